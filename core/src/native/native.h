// The glue between the preview and the program's own typesetter and diagram renderer.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "token.h"

namespace tavi::native {

struct MathSvg {
    std::string svg;
    double baseline_ratio = 0;  // the part of the picture's height below the baseline, 0 to 1
};

// A formula drawn as SVG in the given colour.
std::expected<MathSvg, std::string> math_svg(std::string_view source, bool display, Rgb colour);

// A Mermaid diagram drawn as SVG under the preview's light or dark configuration, within the deadline.
std::expected<std::string, std::string> mermaid_svg(std::string_view source, bool dark,
                                                    std::chrono::steady_clock::time_point deadline);

}  // namespace tavi::native
