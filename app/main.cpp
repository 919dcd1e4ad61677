// tavi-preview: previews a Markdown file. Headless modes print what the library and host produce.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "token_dump.h"

namespace {

constexpr const char* kUsage =
    "usage: tavi-preview --tokens [--dark] FILE\n"
    "\n"
    "  --tokens   print the preview library's JSON payload for FILE\n"
    "  --dark     use the dark appearance (code theme, formula colour, diagram palette)\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

int usage_error(const char* message) {
    std::fprintf(stderr, "tavi-preview: %s\n%s", message, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool tokens = false;
    bool dark = false;
    const char* file = nullptr;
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
        if (arg == "--tokens") {
            tokens = true;
        } else if (arg == "--dark") {
            dark = true;
        } else if (arg == "--light") {
            dark = false;
        } else if (arg == "--") {
            if (i + 1 < argc)
                file = argv[++i];
            break;
        } else if (arg.starts_with("-") && arg != "-") {
            return usage_error("unknown option");
        } else if (file != nullptr) {
            return usage_error("only one FILE may be given");
        } else {
            file = argv[i];
        }
    }
    if (file == nullptr) {
        return usage_error("no FILE given");
    }
    if (!tokens) {
        return usage_error("the preview window is not available in this build; use --tokens");
    }
    return tavi::app::dump_tokens(file, dark);
}
