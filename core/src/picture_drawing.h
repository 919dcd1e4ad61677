// Drawing formulas and diagrams needs the typesetter, the diagram renderer, the SVG rasteriser and the
// font stack, which a document without pictures never uses. They live in a module of their own that the
// library loads when a conversion first asks for a picture; the library reaches them only through this
// table.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "native/native.h"
#include "token.h"

namespace tavi {

struct PictureSize {
    double scale;
    std::uint32_t width;
    std::uint32_t height;
};

// Given a parsed SVG's size in user units, the size to draw it at, or why it is not drawn.
using PictureSizeRule = std::function<std::expected<PictureSize, std::string>(double width, double height)>;

struct PictureDrawing {
    int version = 0;
    // A formula drawn as SVG in the given colour, 12 points to the em; or the message why not.
    std::expected<native::MathSvg, std::string> (*math_svg)(std::string_view source, bool display,
                                                            Rgb colour);
    // A Mermaid diagram drawn as SVG under the light or dark configuration, within the deadline.
    std::expected<std::string, std::string> (*mermaid_svg)(std::string_view source, bool dark,
                                                           std::chrono::steady_clock::time_point deadline);
    // Loads the fonts diagrams are measured with, once per process.
    void (*load_diagram_fonts)();
    // The diagram type a Mermaid text declares ("flowchart", "sequence", "pie"); empty when unknown.
    std::string (*mermaid_type)(std::string_view source);
    // Parses an SVG, asks `rule` for the size to draw it at, and draws it as 8-bit RGBA PNG bytes.
    std::expected<std::string, std::string> (*svg_to_png)(std::string_view svg, const PictureSizeRule& rule);
};

// The table's layout; a module built from other sources is refused.
inline constexpr int kPictureDrawingVersion = 1;
inline constexpr std::string_view kPictureModuleName = "tavi-pictures.so";
// extern "C" const tavi::PictureDrawing* tavi_picture_drawing();
inline constexpr const char* kPictureModuleEntry = "tavi_picture_drawing";

// The module's table, loaded once per process on first use by whichever thread gets there first; or the
// message why pictures cannot be drawn, which is also written once to standard error.
std::expected<const PictureDrawing*, std::string> picture_drawing();

}  // namespace tavi
