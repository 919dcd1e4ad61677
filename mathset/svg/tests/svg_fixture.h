// Boxes built by hand for the SVG writer's tests, and the writer's output split into its parts.
#pragma once

#include <string>
#include <vector>

#include "layout_fixture.h"
#include "mathset/svg/render_svg.h"

namespace mathset::fixture {

inline MathBox rule(Dim w, Dim h, Dim dp, Dim shift = {}) {
    MathBox b(content::Rule{}, w, h, dp);
    b.shift = shift;
    return b;
}
inline MathBox kern(Dim w) {
    return MathBox(content::Kern{w}, w, {}, {});
}
// A math-font glyph box with made-up extents.
inline MathBox glyph(std::uint16_t id, char32_t ch = U'x', Dim scale = d(1)) {
    return MathBox(content::Glyph{scale, nullptr, ch, id}, d(1, 2), d(1, 2), d(0));
}
inline std::uint16_t glyph_of(char32_t ch) {
    return *stix().glyph_for_char(ch);
}
template <typename... Boxes>
std::vector<MathBox> boxes(Boxes... b) {
    std::vector<MathBox> v;
    (v.push_back(std::move(b)), ...);
    return v;
}
// A container with the given children and extent.
template <typename T>
MathBox with_children(std::vector<MathBox> children, Dim w, Dim h, Dim dp) {
    return MathBox(T{std::move(children)}, w, h, dp);
}

// The outline text of a glyph as the font draws it.
inline std::string outline_of(std::uint16_t id) {
    PathBuilder pen;
    stix().draw_outline(id, pen);
    return pen.take();
}

// The element lines between the document's colour group and its end.
inline std::vector<std::string> body_lines(const std::string& svg) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < svg.size()) {
        const std::size_t end = svg.find('\n', start);
        lines.push_back(svg.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 5) {
        ADD_FAILURE() << "not a document: " << svg;
        return {};
    }
    return {lines.begin() + 3, lines.end() - 2};
}

}  // namespace mathset::fixture
