#include "native/native.h"

namespace tavi::native {

std::expected<MathSvg, std::string> math_svg(std::string_view /*source*/, bool /*display*/, Rgb /*colour*/) {
    // The typesetter is not linked into the preview yet.
    return std::unexpected(std::string("math rendering unavailable"));
}

}  // namespace tavi::native
