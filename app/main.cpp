// tavi-preview: previews a Markdown file in a window. Headless modes print what the library and the
// host produce, or draw the window offscreen into a PNG. This launcher links only the preview library:
// it prints the token payload itself and loads the window module, with the widget toolkit, for the modes
// that draw.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "launch_request.h"
#include "token_dump.h"

namespace {

// The help text, printed on its own to standard output for --help and after the message for every
// usage error. Its 760 and 16384 repeat the snapshot's default width in write_snapshot and
// largestSnapshotSide, and the text does not read either of them.
constexpr const char* kUsage =
    "usage: tavi-preview [--dark|--light] FILE\n"
    "       tavi-preview --snapshot OUT.png [--width W] [--height H] [--dark|--light] FILE\n"
    "       tavi-preview --styled [--dark] FILE\n"
    "       tavi-preview --tokens [--dark] FILE\n"
    "       tavi-preview --pdf OUT.pdf [--dark] FILE\n"
    "\n"
    "  (no mode)  open FILE in a preview window of 760 x 640 points\n"
    "  --snapshot draw the preview window offscreen into the PNG file OUT.png: the whole document,\n"
    "             or its first W x H points (W defaults to 760, both at most 16384)\n"
    "  --styled   print the styled text the preview shows for FILE, one run per line\n"
    "  --tokens   print the preview library's JSON payload for FILE\n"
    "  --pdf      write the whole document as A4 pages into the PDF file OUT.pdf\n"
    "  --dark     use the dark appearance (code theme, formula colour, diagram palette, colours)\n"
    "  --light    use the light appearance; without either, the desktop's palette decides\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

// Always returns 2, the exit status for a bad command line, so each caller can return its result
// directly. The message comes first, then the whole usage text.
int usage_error(const char* message) {
    std::fprintf(stderr, "tavi-preview: %s\n%s", message, kUsage);
    return 2;
}

// Accepts only a whole string of decimal digits from 1 to largestSnapshotSide. "12px" fails
// because parsing stops before the end. "+5" and " 5" fail because from_chars takes no sign or
// leading space. "0" and "16385" fail the range check, and a number too large for int fails with
// an error.
std::optional<int> parse_side(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > tavi::app::largestSnapshotSide) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Reads the arguments in one pass, then checks what depends on the whole line. --help and
// --version act where they are met, so "--bogus --help" ends with the unknown-option error and
// status 2, while "--help --bogus" prints help and exits 0.
int main(int argc, char** argv) {
    using tavi::app::Mode;
    Mode mode = Mode::window;
    std::optional<bool> dark;
    const char* file = nullptr;
    const char* output = nullptr;
    std::optional<int> width;
    std::optional<int> height;
    // Lets the mode be set once, or repeated with the same value: "--tokens --tokens" passes and
    // "--tokens --styled" fails. Mode::window is the start value and is never requested here.
    auto set_mode = [&mode](Mode wanted) {
        if (mode != Mode::window && mode != wanted) {
            return false;
        }
        mode = wanted;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("tavi-preview 0.1.0");
            return 0;
        }
        if (arg == "--tokens" || arg == "--styled") {
            if (!set_mode(arg == "--tokens" ? Mode::tokens : Mode::styled)) {
                return usage_error("only one of --tokens, --styled and --snapshot may be given");
            }
        } else if (arg == "--snapshot") {
            if (!set_mode(Mode::snapshot)) {
                return usage_error("only one of --tokens, --styled and --snapshot may be given");
            }
            // The option's value must follow it. This check comes before ++i, so a trailing
            // --snapshot reports the missing file instead of reading past argv.
            if (i + 1 >= argc) {
                return usage_error("--snapshot needs an output file");
            }
            output = argv[++i];
        } else if (arg == "--pdf") {
            if (!set_mode(Mode::pdf)) {
                return usage_error("only one of --tokens, --styled, --snapshot and --pdf may be given");
            }
            if (i + 1 >= argc) {
                return usage_error("--pdf needs an output file");
            }
            output = argv[++i];
        } else if (arg == "--width" || arg == "--height") {
            if (i + 1 >= argc) {
                return usage_error("--width and --height need a number");
            }
            // When --width or --height is given more than once, the last one wins.
            const auto side = parse_side(argv[++i]);
            if (!side) {
                return usage_error("--width and --height take a whole number from 1 to 16384");
            }
            (arg == "--width" ? width : height) = side;
        } else if (arg == "--dark") {
            dark = true;
        } else if (arg == "--light") {
            dark = false;
        } else if (arg == "--") {
            // After "--", option parsing ends. The next argument is taken as FILE even when it
            // begins with '-', and any arguments after that are ignored.
            if (i + 1 < argc) {
                file = argv[++i];
            }
            break;
        } else if (arg.starts_with("-") && arg != "-") {
            // Any other argument beginning with '-' is refused. A lone "-" does not match and is
            // taken as FILE below.
            return usage_error("unknown option");
        } else if (file != nullptr) {
            return usage_error("only one FILE may be given");
        } else {
            file = argv[i];
        }
    }
    // These checks come after the loop, so options may come before or after FILE.
    if (file == nullptr) {
        return usage_error("no FILE given");
    }
    if ((width || height) && mode != Mode::snapshot) {
        return usage_error("--width and --height belong to --snapshot");
    }
    // The launcher prints the token payload itself, without loading the window module. With
    // neither --dark nor --light the payload is for the light appearance.
    if (mode == Mode::tokens) {
        return tavi::app::dump_tokens(file, dark.value_or(false));
    }
    // dark stays optional here, so the module receives no choice when neither --dark nor --light
    // was given.
    return tavi::app::run_window_module({.mode = mode,
                                         .argc = argc,
                                         .argv = argv,
                                         .file = file,
                                         .output = output,
                                         .width = width,
                                         .height = height,
                                         .dark = dark});
}
