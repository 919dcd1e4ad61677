// Any bytes, either appearance: the library answers with a well-formed payload and never crashes, and
// a token stream, whole or truncated, closes every container it opens, in order; every picture names
// its source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "quick_look_model.h"
#include "tavi_quick_look.h"
#include "token_kinds.h"

namespace {

void check_nesting(const std::vector<tavi::Token>& tokens) {
    std::vector<std::string_view> open;
    for (const auto& token : tokens) {
        const std::string_view kind = token.kind;
        // Every picture names what it shows, and nothing else carries a source.
        const bool picture = kind == tavi::kind::raster || kind == tavi::kind::block_raster;
        if (picture == token.source.empty() || (!token.diagram.empty() && !picture))
            std::abort();
        if (const auto end = tavi::kind::end_of(kind); !end.empty()) {
            open.push_back(end);
        } else if (kind.ends_with("_end")) {
            if (open.empty() || open.back() != kind)
                std::abort();
            open.pop_back();
        }
    }
    if (!open.empty())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool dark = size > 0 && (data[0] & 1) != 0;
    const char* payload = tavi_preview_create(data, size, dark, nullptr, nullptr);
    if (payload == nullptr || (std::strncmp(payload, "{\"events\":[", 11) != 0 &&
                               std::strncmp(payload, "{\"error\":\"", 10) != 0)) {
        std::abort();
    }
    const std::size_t length = std::strlen(payload);
    if (length < 2 || payload[length - 1] != '}') {
        std::abort();
    }
    tavi_preview_free(payload);
    if (const auto tokens = tavi::preview(data, size, dark, nullptr, nullptr)) {
        check_nesting(*tokens);
    }
    return 0;
}
