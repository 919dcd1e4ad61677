// The picture module's entry point: the typesetter, the diagram renderer and the rasteriser behind the
// library's drawing table.
#include "picture_drawing.h"
#include "rasterize.h"

namespace tavi {
namespace {

std::expected<std::string, std::string> svg_to_png(std::string_view svg, const PictureSizeRule& rule) {
    auto picture = parse_svg(svg);
    if (!picture) {
        return std::unexpected(std::move(picture.error()));
    }
    const auto size = rule(picture->width(), picture->height());
    if (!size) {
        return std::unexpected(size.error());
    }
    return picture->render_png(size->scale, size->width, size->height);
}

constexpr PictureDrawing kDrawing{
    .version = kPictureDrawingVersion,
    .math_svg = &native::math_svg,
    .mermaid_svg = &native::mermaid_svg,
    .load_diagram_fonts = &native::load_diagram_fonts,
    .mermaid_type = &native::mermaid_type,
    .svg_to_png = &svg_to_png,
};

}  // namespace
}  // namespace tavi

extern "C" __attribute__((visibility("default"))) const tavi::PictureDrawing* tavi_picture_drawing() {
    return &tavi::kDrawing;
}
