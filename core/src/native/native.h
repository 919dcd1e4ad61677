// The glue between the preview and the program's own typesetter and diagram renderer.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "token.h"

namespace mathset {
struct Error;
}

namespace tavi::native {

struct MathSvg {
    std::string svg;
    float baseline_ratio = 0;  // the part of the picture's height below the baseline, 0 to 1
};

// A formula drawn as SVG in the given colour, 12 points to the em; or the message why not.
std::expected<MathSvg, std::string> math_svg(std::string_view source, bool display, Rgb colour);

// The message for a typesetter error, built from its diagnostic form.
std::string describe_math_error(const mathset::Error& error);

// A Mermaid diagram drawn as SVG under the preview's light or dark configuration, within the deadline.
std::expected<std::string, std::string> mermaid_svg(std::string_view source, bool dark,
                                                    std::chrono::steady_clock::time_point deadline);

// Loads the fonts diagrams are measured with (once per process), so that a diagram's deadline is
// spent on the diagram alone.
void load_diagram_fonts();

// The diagram type a Mermaid text declares ("flowchart", "sequence", "pie"); empty when unknown.
std::string mermaid_type(std::string_view source);

}  // namespace tavi::native
