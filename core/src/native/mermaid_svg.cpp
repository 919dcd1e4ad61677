#include "native/native.h"

namespace tavi::native {

std::expected<std::string, std::string> mermaid_svg(std::string_view /*source*/, bool /*dark*/,
                                                    std::chrono::steady_clock::time_point /*deadline*/) {
    // The diagram renderer is not linked into the preview yet.
    return std::unexpected(std::string("diagram rendering unavailable"));
}

}  // namespace tavi::native
