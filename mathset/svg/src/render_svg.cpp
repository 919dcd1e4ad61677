/*
 * Writes a laid-out box as a whole SVG document in points. Em extents are multiplied by the size,
 * and emit fills the body with the baseline one box height below the top. The header, viewBox and
 * default fill group are added only once emit succeeds.
 */
#include "mathset/svg/render_svg.h"

namespace mathset {

std::expected<std::string, Error> render_svg(const MathBox& box, const MathFont& font,
                                             const SvgOptions& options) {
    const Dim& size = options.size;
    // Points per font unit: with 1000 units per em, 12 pt gives 0.012.
    const Dim scale = size / Dim::from_i64(font.units_per_em());
    const Dim w = box.width * size;
    const Dim h = (box.height + box.depth) * size;
    const Dim baseline = box.height * size;

    std::string body;
    if (auto done = emit(body, box, font, options, scale, Dim{}, baseline, options.color); !done) {
        return std::unexpected(std::move(done.error()));
    }

    const std::string ws = to_svg_string(w);
    const std::string hs = to_svg_string(h);
    std::string out;
    out.reserve(body.size() + 200);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + ws + "pt\" height=\"" + hs +
           "pt\" viewBox=\"0 0 " + ws + " " + hs + "\">\n";
    out += "<g fill=\"" + options.color.hex() + "\">\n";
    out += body;
    out += "</g>\n</svg>\n";
    return out;
}

}  // namespace mathset
