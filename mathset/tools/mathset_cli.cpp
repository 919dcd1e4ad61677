// mathset parse 'TEX'  — prints the gold form of the parsed formula.
// mathset svg [--display [--width W]] [--size N] [--color '#rrggbb'] 'TEX'  — prints the formula as SVG.
// mathset box [--display [--width W]] [--size N] 'TEX'  — prints the formula's width, height and depth
//                                                        in em.
// --width sets a display formula on a line W em wide: equation numbers and tags go to its right end.
// mathset check  — reads one formula a line from stdin; prints "ok" or "error: MESSAGE" for each after
//                  parsing and laying it out in display style.
#include <cstdio>
#include <expected>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "mathset/color.h"
#include "mathset/layout/layout.h"
#include "mathset/parser/parse.h"
#include "mathset/svg/render_svg.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: mathset parse 'TEX'\n"
                 "       mathset svg [--display [--width W]] [--size N] [--color '#rrggbb'] 'TEX'\n"
                 "       mathset box [--display [--width W]] [--size N] 'TEX'\n"
                 "       mathset check < FORMULAS\n");
    return 2;
}

int fail(const mathset::Error& e) {
    std::printf("error: %s\n", e.display().c_str());
    return 1;
}

// "#rrggbb", read by the colour table's HTML model.
std::optional<mathset::Color> parse_hex_color(std::string_view text) {
    if (text.size() != 7 || text[0] != '#' || text[1] == '+') {
        return std::nullopt;
    }
    auto color = mathset::parse_color_spec("HTML", text.substr(1), mathset::builtin_colors());
    return color ? std::optional(*color) : std::nullopt;
}

// svg and box: the formula laid out, then drawn or measured.
int typeset(int argc, char** argv, bool draw) {
    bool display = false;
    mathset::Dim line_width;
    mathset::SvgOptions options;
    std::optional<std::string_view> tex;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--display") {
            display = true;
        } else if (arg == "--width") {
            if (i + 1 >= argc) {
                return usage();
            }
            line_width = mathset::Dim::parse(argv[++i]);
            if (line_width.is_nan() || mathset::cmp(line_width, mathset::Dim{}) == mathset::Ordering::Less) {
                return fail(mathset::Error::invalid_option("width must be a number of em, 0 or more"));
            }
        } else if (arg == "--size" || (draw && arg == "--color")) {
            if (i + 1 >= argc) {
                return usage();
            }
            const std::string_view value = argv[++i];
            if (arg == "--size") {
                options.size = mathset::Dim::parse(value);
                if (mathset::cmp(options.size, mathset::Dim{}) != mathset::Ordering::Greater) {
                    return fail(mathset::Error::invalid_option("size must be a positive number"));
                }
            } else {
                auto color = parse_hex_color(value);
                if (!color) {
                    return fail(mathset::Error::invalid_option("color must be #rrggbb"));
                }
                options.color = *color;
            }
        } else if (!tex && !(arg.size() > 2 && arg.starts_with("--"))) {
            tex = arg;
        } else {
            return usage();
        }
    }
    if (!tex) {
        return usage();
    }
    auto node = mathset::parse(*tex);
    if (!node) {
        return fail(node.error());
    }
    auto font = mathset::MathFont::stix_two_math();
    if (!font) {
        return fail(font.error());
    }
    const auto style = display ? mathset::MathStyle::Display : mathset::MathStyle::Text;
    auto box = display ? mathset::layout_display_line(*node, *font, options.size, line_width, nullptr)
                       : mathset::layout_with_glyph_fallback(*node, *font, style, options.size, nullptr);
    if (!box) {
        return fail(box.error());
    }
    if (!draw) {
        std::printf("%s %s %s\n", mathset::to_dec_string(box->width).c_str(),
                    mathset::to_dec_string(box->height).c_str(), mathset::to_dec_string(box->depth).c_str());
        return 0;
    }
    auto text = mathset::render_svg(*box, *font, options);
    if (!text) {
        return fail(text.error());
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
}

// Every line of stdin parsed and laid out; the exit status is 1 when any formula failed.
int check() {
    auto font = mathset::MathFont::stix_two_math();
    if (!font) {
        return fail(font.error());
    }
    int status = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto node = mathset::parse(line);
        if (!node) {
            std::printf("error: %s\n", node.error().display().c_str());
            status = 1;
            continue;
        }
        auto laid = mathset::layout_with_glyph_fallback(*node, *font, mathset::MathStyle::Display,
                                                        mathset::Dim::from_i64(12), nullptr);
        if (!laid) {
            std::printf("error: %s\n", laid.error().display().c_str());
            status = 1;
            continue;
        }
        std::printf("ok\n");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "check") {
        return check();
    }
    if (argc < 3) {
        return usage();
    }
    const std::string_view command = argv[1];
    if (command == "parse" && argc == 3) {
        auto node = mathset::parse(argv[2]);
        if (!node) {
            return fail(node.error());
        }
        std::printf("%s\n", node->gold().c_str());
        return 0;
    }
    if (command == "svg" || command == "box") {
        return typeset(argc, argv, command == "svg");
    }
    return usage();
}
