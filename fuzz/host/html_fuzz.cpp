// Raw HTML through the host's subset: the input is cut at NUL bytes into pieces that become the
// library's tokens as a document would place them. A piece's first byte picks its kind: mostly HTML
// (`literal`), sometimes Markdown text or a block around it, so that HTML elements stay open across
// Markdown, lists, quotes, tables and code. Pictures resolve against a folder that does not exist.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/payload.h"
#include "render_check.h"

namespace {

// Tokens without text that open or close what HTML may stand in; a value where the token needs one.
struct Structural {
    const char* kind;
    double value;
};
constexpr std::array<Structural, 16> structurals = {{
    {"paragraph", 0},
    {"paragraph_end", 0},
    {"heading", 2},
    {"heading_end", 0},
    {"list", 1},
    {"list_end", 0},
    {"item", 0},
    {"item_end", 0},
    {"quote", 0},
    {"quote_end", 0},
    {"table", 2},
    {"row", 0},
    {"cell", 0},
    {"cell_end", 0},
    {"row_end", 0},
    {"table_end", 0},
}};

std::vector<tavi::PreviewToken> tokensOf(std::string_view input) {
    std::vector<tavi::PreviewToken> tokens;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view piece = input.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        const auto selector = static_cast<unsigned char>(piece.front());
        const std::string rest(piece.substr(1));
        switch (selector % 8) {
            case 0:
                tokens.push_back(tavi::PreviewToken{"text", rest, std::nullopt, std::nullopt});
                break;
            case 1: {
                const Structural& s = structurals[(selector / 8) % structurals.size()];
                tokens.push_back(tavi::PreviewToken{s.kind, std::nullopt, s.value, std::nullopt});
                if (!rest.empty()) {
                    tokens.push_back(tavi::PreviewToken{"literal", rest, std::nullopt, std::nullopt});
                }
                break;
            }
            default:
                tokens.push_back(
                    tavi::PreviewToken{"literal", std::string(piece), std::nullopt, std::nullopt});
                break;
        }
    }
    return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65'536) {
        return 0;
    }
    const std::vector<tavi::PreviewToken> tokens =
        tokensOf(std::string_view(reinterpret_cast<const char*>(data), size));
    tavi_fuzz::render_and_check(tokens, size % 2 == 1);
    return 0;
}
