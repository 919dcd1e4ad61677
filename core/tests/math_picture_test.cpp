// Formulas as pictures: the typesetter glue's SVG, ratio and messages, and what a document shows.
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "mathset/error.h"
#include "mathset/font/math_font.h"
#include "mathset/layout/layout.h"
#include "mathset/parser/parse.h"
#include "native/math_fallback.h"
#include "native/native.h"
#include "picture.h"
#include "quick_look_model.h"
#include "rasterize.h"
#include "token_kinds.h"

namespace tavi {
namespace {

// Ink colours for the light and dark appearances; the PNG test looks for them in opaque pixels.
constexpr Rgb kLight{30, 30, 35};
constexpr Rgb kDark{225, 225, 230};

// Runs the whole preview. A failure is reported, and the empty vector it returns makes later size
// checks fail, not crash.
std::vector<Token> tokens_of(std::string_view markdown, bool dark = false) {
    auto result = preview(reinterpret_cast<const std::uint8_t*>(markdown.data()), markdown.size(), dark,
                          nullptr, nullptr);
    EXPECT_TRUE(result) << result.error();
    return result ? std::move(*result) : std::vector<Token>{};
}

// Kinds of the tokens, with the text of inline_code, joined by spaces.
std::string kinds_of(const std::vector<Token>& tokens) {
    std::string out;
    for (const auto& token : tokens) {
        out += out.empty() ? "" : " ";
        out += token.kind;
        // Only inline_code carries its text, which is how formulas shown as their source become
        // visible in the expected strings.
        if (std::string_view(token.kind) == kind::inline_code) {
            out += ":" + token.text;
        }
    }
    return out;
}

std::string base64_decode(const std::string& text) {
    gsize length = 0;
    // GLib allocates the decoded bytes, which are copied and then released with g_free.
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // As cairo reads it, fully opaque pixels hold their colour unchanged in the low 24 bits.
    std::vector<std::uint32_t> argb;  // premultiplied, as cairo reads it
};

// Feeds the PNG to cairo from memory. An empty Png, with zero size, marks bytes that could not be
// read.
Png read_png(const std::string& bytes) {
    struct Source {
        const std::string* bytes;
        std::size_t read = 0;
    } source{&bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* s = static_cast<Source*>(closure);
            // A request past the end of the bytes is refused, so truncated data fails instead of
            // reading beyond the string.
            if (s->read + length > s->bytes->size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, s->bytes->data() + s->read, length);
            s->read += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &source);
    Png png;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        png.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
        png.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (std::uint32_t y = 0; y < png.height; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            png.argb.insert(png.argb.end(), row, row + png.width);
        }
    }
    cairo_surface_destroy(surface);
    return png;
}

TEST(MathSvg, DrawsInTheFormulaColour) {
    for (const Rgb colour : {kLight, kDark}) {
        const auto svg = native::math_svg("x^2", false, colour);
        ASSERT_TRUE(svg) << svg.error();
        // The hex form of the colour must appear in the SVG for both appearances.
        const std::string hex = mathset::Color{colour[0], colour[1], colour[2]}.hex();
        EXPECT_NE(svg->svg.find(hex), std::string::npos) << hex;
    }
}

TEST(MathSvg, BaselineRatio) {
    // "=" sits on the baseline; "y" and a fraction's denominator reach below it.
    const auto flat = native::math_svg("=", false, kLight);
    ASSERT_TRUE(flat) << flat.error();
    // baseline_ratio is the share of the height below the baseline: 0 for "=", and strictly
    // between 0 and 1 when something descends.
    EXPECT_EQ(flat->baseline_ratio, 0.0f);
    for (const auto& [source, display] : {std::pair{"y", false}, {"y", true}, {"\\frac{1}{2}", true}}) {
        const auto below = native::math_svg(source, display, kLight);
        ASSERT_TRUE(below) << below.error();
        EXPECT_GT(below->baseline_ratio, 0.0f) << source;
        EXPECT_LT(below->baseline_ratio, 1.0f) << source;
    }
    // Display style sets a fraction larger, with more of it below the baseline.
    const auto inline_fraction = native::math_svg("\\frac{1}{2}", false, kLight);
    const auto display_fraction = native::math_svg("\\frac{1}{2}", true, kLight);
    ASSERT_TRUE(inline_fraction && display_fraction);
    EXPECT_NE(inline_fraction->svg, display_fraction->svg);
}

TEST(MathSvg, SurroundingWhiteSpaceIsTrimmed) {
    const auto plain = native::math_svg("x+y", true, kLight);
    ASSERT_TRUE(plain) << plain.error();
    // Trimming covers Unicode white space such as U+3000, U+00A0, U+2029 and U+205F, not only
    // ASCII, and trimmed input must give identical output.
    for (std::string_view padded : {" x+y", "x+y\n", "\t\n x+y \r\n", "\u3000x+y\u00A0", "\u2029x+y\u205F"}) {
        const auto result = native::math_svg(padded, true, kLight);
        ASSERT_TRUE(result) << padded;
        EXPECT_EQ(result->svg, plain->svg) << padded;
        EXPECT_EQ(result->baseline_ratio, plain->baseline_ratio) << padded;
    }
}

TEST(MathSvg, Messages) {
    // The 64 KiB guard counts the source as given, before trimming.
    const std::string longest = "x" + std::string(65'535, ' ');
    EXPECT_TRUE(native::math_svg(longest, false, kLight));
    EXPECT_EQ(native::math_svg(longest + " ", false, kLight).error(), "公式超出 64 KiB 渲染预算；原文已保留");

    for (std::string_view source : {"\\frac{1", "\\nosuchcommand", "x^^2", "\\\\"}) {
        // Each source must fail to parse, and the message is a fixed prefix followed by the
        // parser's own display text.
        const auto parsed = mathset::parse(source);
        ASSERT_FALSE(parsed) << source;
        EXPECT_EQ(native::math_svg(source, false, kLight).error(),
                  "公式解析失败：" + parsed.error().display());
    }
}

TEST(MathSvg, ErrorDescriptions) {
    // describe_math_error picks its prefix by whether the diagnostic text holds MissingGlyph, so
    // the Malformed case takes the same prefix as a real missing glyph.
    const std::pair<mathset::Error, std::string_view> cases[] = {
        {mathset::FontError::missing_glyph(U'中'),
         "公式缺少可用字形（已尝试系统字体）：Font(MissingGlyph { ch: '中' })"},
        {mathset::FontError::invalid_face(), "公式渲染失败：Font(InvalidFace)"},
        {mathset::Error::unsupported("公式字体回退超过本次排版预算"),
         "公式渲染失败：Unsupported { what: \"公式字体回退超过本次排版预算\" }"},
        {mathset::ParseError::unknown("\\x"), "公式渲染失败：Parse(Unknown(\"\\\\x\"))"},
        // The test is on the diagnostic text, wherever the name appears.
        {mathset::Error::malformed("MissingGlyph"),
         "公式缺少可用字形（已尝试系统字体）：Malformed { what: \"MissingGlyph\" }"},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(native::describe_math_error(error), message);
    }
}

TEST(MathSvg, ChineseTextComesFromASystemFont) {
    // A default MathFallback searches the installed fonts, so the probe decides which of the two
    // outcomes this system should give.
    const native::MathFallback probe;
    const auto glyph = probe.glyph(U'中', mathset::TextStyle::Text);
    ASSERT_TRUE(glyph);
    const auto svg = native::math_svg("\\text{中文} = x", false, kLight);
    if (!*glyph) {
        // A system without a font for the characters: the formula fails, naming the missing glyph.
        ASSERT_FALSE(svg);
        EXPECT_EQ(svg.error(), "公式缺少可用字形（已尝试系统字体）：Font(MissingGlyph { ch: '中' })");
        GTEST_SKIP() << "no installed font has U+4E2D (scripts/setup installs fonts-wqy-microhei)";
    }
    ASSERT_TRUE(svg) << svg.error();
    // The system face's outline is written as it came.
    EXPECT_NE(svg->svg.find(*(*glyph)->outline), std::string::npos);
    const auto picture = parse_svg(svg->svg);
    ASSERT_TRUE(picture) << picture.error();
    // Two ideographs at 12 points are already 24 wide, and "= x" adds more.
    EXPECT_GT(picture->width(), 24.0);  // two 12-point ideographs and more
}

TEST(MathSvg, ThreadsDrawFallbackGlyphsAtOnce) {
    const std::string_view source = "\\text{速度} v = \\frac{\\text{距离}}{\\text{时间}}";
    const auto expected = native::math_svg(source, false, kLight);
    std::vector<std::thread> threads;
    // Each thread writes only its own counter, and all four are read after join.
    std::vector<int> matches(4, 0);
    for (std::size_t t = 0; t < matches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const auto svg = native::math_svg(source, false, kLight);
                // Every result must match the single-threaded one exactly, whether SVG or error
                // text.
                matches[t] += svg.has_value() == expected.has_value() &&
                              (svg ? svg->svg == expected->svg : svg.error() == expected.error());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int m : matches)
        EXPECT_EQ(m, 20);
}

TEST(MathSvg, WithoutAFontTheFormulaNamesTheMissingGlyph) {
    // A null database leaves layout without any face for U+4E2D.
    const native::MathFallback fallback([] { return std::shared_ptr<const native::FontDatabase>(); });
    const auto font = mathset::MathFont::stix_two_math();
    ASSERT_TRUE(font);
    const auto tree = mathset::parse("\\text{中}");
    ASSERT_TRUE(tree);
    const auto box = mathset::layout_with_glyph_fallback(*tree, *font, mathset::MathStyle::Text,
                                                         mathset::Dim::from_i64(12), &fallback);
    ASSERT_FALSE(box);
    EXPECT_EQ(native::describe_math_error(box.error()),
              "公式缺少可用字形（已尝试系统字体）：Font(MissingGlyph { ch: '中' })");
}

TEST(FormulaPictures, PicturesCarryWhatTheyShow) {
    struct Case {
        const char* markdown;
        const char* kind;
        const char* source;
        const char* diagram;
    };
    // Sources are trimmed of the spaces inside $`…`$ and of the trailing newlines of a math fence.
    // A mermaid "graph" is named flowchart, and a mermaid source keeps its final newline.
    const Case cases[] = {
        {"a $x^2$ b", kind::raster, "x^2", ""},
        {"a $` x^2 `$ b", kind::raster, "x^2", ""},
        {"$$\\frac{1}{2}$$", kind::block_raster, "\\frac{1}{2}", ""},
        {"```math\n\\sum_i i\n\n```", kind::block_raster, "\\sum_i i", ""},
        {"```mermaid\npie\n  \"A\" : 1\n```", kind::block_raster, "pie\n  \"A\" : 1\n", "pie"},
        {"```mermaid\ngraph TD\n  A-->B\n```", kind::block_raster, "graph TD\n  A-->B\n", "flowchart"},
        // The same formula twice is drawn once and both pictures name it.
        {"$y$ and $`y `$", kind::raster, "y", ""},
    };
    for (const Case& c : cases) {
        auto tokens = tokens_of(c.markdown);
        // A diagram that misses its drawing deadline on a busy machine is shown as code; ask again.
        for (int attempt = 0; attempt < 5 && kinds_of(tokens).starts_with("code_start"); ++attempt) {
            tokens = tokens_of(c.markdown);
        }
        bool seen = false;
        for (const Token& token : tokens) {
            if (std::string_view(token.kind) == c.kind) {
                seen = true;
                EXPECT_EQ(token.source, c.source) << c.markdown;
                EXPECT_EQ(token.diagram, c.diagram) << c.markdown;
            } else {
                // Only the picture tokens carry a source: text and structure tokens keep it empty.
                EXPECT_EQ(token.source, "") << c.markdown << " " << token.kind;
            }
        }
        EXPECT_TRUE(seen) << c.markdown << ": " << kinds_of(tokens);
    }
    // A formula shown as its source carries none.
    const auto declined = tokens_of("$`\\frac{1`$");
    // The declined $`…`$ formula is shown with its dollars and without its backticks.
    ASSERT_EQ(kinds_of(declined), "paragraph inline_code:$\\frac{1$ paragraph_end");
    EXPECT_EQ(declined[1].source, "");
}

TEST(FormulaPictures, InlineAndDisplayFormulasArePngPictures) {
    const auto tokens = tokens_of("Text $y$ and\n\n$$\\frac{1}{2}$$");
    // Tokens 2 and 6 are the inline and the display picture.
    ASSERT_EQ(kinds_of(tokens),
              "paragraph text raster text paragraph_end paragraph block_raster paragraph_end");
    for (const auto* token : {&tokens[2], &tokens[6]}) {
        const bool display = token == &tokens[6];
        const auto svg = native::math_svg(display ? "\\frac{1}{2}" : "y", display, kLight);
        ASSERT_TRUE(svg);
        // The token's value is the SVG's baseline ratio, widened to double.
        EXPECT_EQ(token->value, static_cast<double>(svg->baseline_ratio));
        const std::string png = base64_decode(token->text);
        // The first eight bytes must be the PNG signature.
        EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
        // Twice the SVG's size in CSS pixels, rounded up.
        const auto picture = parse_svg(svg->svg);
        ASSERT_TRUE(picture);
        // picture_size gives the expected pixel size from the SVG's width and height.
        const PictureSize size = picture_size(picture->width(), picture->height());
        const Png decoded = read_png(png);
        EXPECT_EQ(decoded.width, size.width);
        EXPECT_EQ(decoded.height, size.height);
    }
}

TEST(FormulaPictures, InkTakesTheAppearancesFormulaColour) {
    for (const bool dark : {false, true}) {
        // \blacksquare gives solid ink, so some pixel is fully opaque and shows the colour
        // unblended.
        const auto tokens = tokens_of("$$\\blacksquare x$$", dark);
        ASSERT_EQ(tokens.size(), 3u);
        const Png png = read_png(base64_decode(tokens[1].text));
        ASSERT_FALSE(png.argb.empty());
        const Rgb expected = dark ? kDark : kLight;
        bool solid = false;
        for (std::uint32_t pixel : png.argb) {
            // Only fully opaque pixels are compared, because partly covered edges are blended with
            // transparency.
            if (pixel >> 24 == 0xFF) {
                solid = true;
                EXPECT_EQ(pixel & 0xFFFFFF,
                          static_cast<std::uint32_t>(expected[0]) << 16 | expected[1] << 8 | expected[2]);
                break;
            }
        }
        EXPECT_TRUE(solid) << "no opaque pixel";
        EXPECT_EQ(png.argb.front() >> 24, 0u);  // the corner is outside the drawing
    }
}

// n different formulas that all draw, and differently in display style: "\sum x_{0}", "\sum x_{1}", ...
std::string distinct_formulas(int n, int first = 0) {
    std::string out;
    for (int i = first; i < first + n; ++i) {
        out += i == first ? "" : " ";
        out += "$\\sum x_{" + std::to_string(i) + "}$";
    }
    return out;
}

// A slow build must not turn a test of many pictures into a test of the time budget.
Budget::Clock::time_point frozen_now() {
    // The clock never advances, so no deadline expires however long drawing takes.
    return {};
}

TEST(FormulaPictures, IdenticalFormulasAreDrawnOnceAndCountOnce) {
    // 1,023 different formulas, each written twice, two of them a third time (once with spaces around
    // the source), and a display formula with the same source as an inline one: 1,024 requests.
    const std::string document = distinct_formulas(1'023) + "\n\n" + distinct_formulas(1'023) +
                                 "\n\n$\\sum x_{0}$ $` \\sum x_{1} `$\n\n$$\\sum x_{2}$$\n\n$\\sum x_{1024}$";
    Budget budget(nullptr, nullptr, false, &frozen_now);
    const auto tokens =
        preview(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(), budget);
    ASSERT_TRUE(tokens);
    std::vector<const Token*> pictures;
    std::vector<std::string> declined;
    for (const auto& token : *tokens) {
        const std::string_view kind = token.kind;
        if (kind == kind::raster || kind == kind::block_raster)
            pictures.push_back(&token);
        if (kind == kind::inline_code)
            declined.push_back(token.text);
    }
    // 2,046 from the two paragraphs plus x_0, x_1 and the display x_2 make 2,049. x_{1024} is
    // declined and becomes inline code.
    ASSERT_EQ(pictures.size(), 2u * 1'023 + 3);
    EXPECT_EQ(declined, std::vector<std::string>{"$\\sum x_{1024}$"});
    // Each distinct drawing counts once: 1,023 inline, the display x_2, and x_{1024}, whose
    // request is the one declined.
    EXPECT_EQ(budget.pictures(), 1'025u);
    for (std::size_t i = 0; i < 1'023; ++i) {
        EXPECT_EQ(pictures[i]->text, pictures[1'023 + i]->text) << i;
        EXPECT_EQ(pictures[i]->value, pictures[1'023 + i]->value) << i;
    }
    // The third x_0, and x_1 with spaces around its source, reuse the first drawings.
    EXPECT_EQ(pictures[2'046]->text, pictures[0]->text);
    EXPECT_EQ(pictures[2'047]->text, pictures[1]->text);
    EXPECT_STREQ(pictures[2'048]->kind, kind::block_raster);
    // Display style draws x_2 differently, so it is a separate picture despite sharing the source.
    EXPECT_NE(pictures[2'048]->text, pictures[2]->text);
}

TEST(FormulaPictures, ReusedPicturesStillCountTowardThePayload) {
    const auto tokens = tokens_of("$x$ $x$");
    // paragraph, raster, text, raster, paragraph_end.
    ASSERT_EQ(tokens.size(), 5u);
    Budget budget(nullptr, nullptr, false);
    auto first = budget.image("x", false, false, false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(budget.push(std::move(*first)));
    const std::uint64_t once = budget.text_bytes();
    auto again = budget.image("x", false, false, false);
    ASSERT_TRUE(again);
    ASSERT_TRUE(budget.push(std::move(*again)));
    // The second push reuses the drawing but still adds its full text to the payload size.
    EXPECT_EQ(budget.text_bytes(), 2 * once);
    EXPECT_EQ(budget.pictures(), 1u);
}

TEST(FormulaPictures, MathCodeBlocksAreDisplayFormulas) {
    // The fence word is matched without regard to case, so MATH counts; "mathematica" stays code.
    const auto drawn = tokens_of("```math\n\\frac{1}{2}\n```\n\n```MATH\nx\n```");
    ASSERT_EQ(kinds_of(drawn), "block_raster block_raster");
    // A math block gives the same PNG as the same formula written with $$.
    EXPECT_EQ(drawn[0].text, tokens_of("$$\\frac{1}{2}$$")[1].text);
    // A formula that does not draw is shown as the code block it was written as.
    const auto declined = tokens_of("```math\n\\frac{1\n```");
    EXPECT_EQ(kinds_of(declined), "code_start text code_end");
    EXPECT_EQ(declined[0].text, "math");
    EXPECT_EQ(declined[1].text, "\\frac{1\n");
    EXPECT_EQ(kinds_of(tokens_of("```mathematica\nx\n```")).substr(0, 10), "code_start");
}

TEST(FormulaPictures, DollarBacktickFormulas) {
    const auto tokens = tokens_of("$`\\sqrt2`$ $`\\frac{1`$");
    EXPECT_EQ(kinds_of(tokens), "paragraph raster text inline_code:$\\frac{1$ paragraph_end");
    EXPECT_EQ(tokens[1].text, tokens_of("$\\sqrt2$")[1].text);
}

// "x\text{" is 7 bytes, so formula(8,192) pads 8,184 spaces before "}" and is exactly 8,192 bytes
// long.
TEST(FormulaPictures, SourcesOverEightKibibytesAreNotDrawn) {
    // \text{} of spaces pads the formula to an exact length without adding ink.
    const auto formula = [](std::size_t length) {
        std::string source = "x\\text{";
        source += std::string(length - source.size() - 1, ' ');
        return source + "}";
    };
    EXPECT_EQ(kinds_of(tokens_of("$" + formula(8'192) + "$")), "paragraph raster paragraph_end");
    const std::string over = "$" + formula(8'193) + "$";
    // One byte over, and the whole formula, dollars included, is shown as inline code.
    EXPECT_EQ(kinds_of(tokens_of(over)), "paragraph inline_code:" + over + " paragraph_end");
}

TEST(FormulaPictures, PixelBudgetDeclinesLaterFormulasButNotCode) {
    // 100 em square: 1,200 points, drawn at the 2,048-pixel cap, so two use all 8,388,608 pixels.
    const std::string big = "$$\\hspace{100em}\\rule{1em}{100em}$$\n\n";
    const std::string big_too = "$$\\rule{1em}{100em}\\hspace{100em}$$\n\n";
    const auto tokens = tokens_of(big + big_too + "$$x$$\n\n```python\nprint(1)\n```\n");
    ASSERT_GE(tokens.size(), 9u);
    // The third formula, $$x$$, finds the pixel budget spent and is shown as inline code "$x$".
    // The code block after it still opens at token 9.
    EXPECT_EQ(kinds_of({tokens.begin(), tokens.begin() + 10}),
              "paragraph block_raster paragraph_end paragraph block_raster paragraph_end paragraph "
              "inline_code:$x$ paragraph_end code_start");
    const Png first = read_png(base64_decode(tokens[1].text));
    EXPECT_EQ(first.width, 2048u);
    EXPECT_EQ(first.height, 2048u);
    bool coloured = false;
    // The text tokens right after code_start are the block's lines, and at least one must carry a
    // highlight colour.
    for (auto it = tokens.begin() + 10; it != tokens.end() && std::string_view(it->kind) == kind::text;
         ++it) {
        coloured = coloured || it->color.has_value();
    }
    EXPECT_TRUE(coloured) << "the code block after the declined formula is still highlighted";
}

TEST(FormulaPictures, EmptyPicturesAreDeclined) {
    Budget budget(nullptr, nullptr, false);
    // Formulas with no ink are refused, and the pixel count stays at zero.
    EXPECT_EQ(budget.image("{}", false, false, false).error(), "empty image");
    EXPECT_EQ(budget.image("\\,", true, false, false).error(), "empty image");
    EXPECT_EQ(budget.pixels(), 0u);
    EXPECT_EQ(kinds_of(tokens_of("a $\\,$ b")), "paragraph text inline_code:$\\,$ text paragraph_end");
}

TEST(FormulaPictures, PictureTextCountsTowardTheTextBudget) {
    Budget probe(nullptr, nullptr, false);
    const auto picture = probe.image("x", false, false, false);
    ASSERT_TRUE(picture) << picture.error();
    // The formula's source travels with the picture and counts too.
    ASSERT_EQ(picture->source, "x");
    // The picture's base64 text and its source both count toward kMaxTextBytes.
    const std::size_t size = picture->text.size() + picture->source.size();
    for (const bool fits : {true, false}) {
        Budget budget(nullptr, nullptr, false);
        ASSERT_TRUE(budget.push(
            Token{.kind = kind::text, .text = std::string(kMaxTextBytes - size + (fits ? 0 : 1), 'a')}));
        auto token = budget.image("x", false, false, false);
        ASSERT_TRUE(token);
        EXPECT_EQ(budget.push(std::move(*token)).has_value(), fits);
    }
}

}  // namespace
}  // namespace tavi
