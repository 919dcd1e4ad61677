// The laid-out formula: a tree of exclusively owned boxes, each with an advance width, a height above
// and a depth below its baseline, all exact lengths in em. Trees can be as deep as the input allows,
// so release and copy walk them with heap work lists instead of recursing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mathset/color.h"
#include "mathset/dim.h"

namespace mathset {

struct MathBox;

namespace content {
struct Empty {};
// A filled rectangle over the box's extent; with width 0 an invisible strut.
struct Rule {};
// A glyph of the math font, or, with an outline, a glyph of the fallback font (then `glyph` is 0).
struct Glyph {
    Dim scale;
    std::shared_ptr<const std::string> outline;
    char32_t ch = 0;
    std::uint16_t glyph = 0;
};
// Children left to right, each raised by its shift.
struct HBox {
    std::vector<MathBox> children;
};
// The first child on the baseline, every further one directly below the previous one.
struct VBox {
    std::vector<MathBox> children;
};
struct Kern {
    Dim amount;
};
struct Color {
    std::unique_ptr<MathBox> child;
    ::mathset::Color rgb;
};
struct BackColor {
    std::unique_ptr<MathBox> child;
    ::mathset::Color rgb;
};
// All children at the same origin, each raised by its shift.
struct Overlay {
    std::vector<MathBox> children;
};
// A stroke in the box's own coordinates (origin at the left end of the baseline, y upwards).
struct Line {
    Dim x1, y1, x2, y2, thickness;
};
// The child with a rectangle stroked around the box; without a colour in the current one.
struct Frame {
    Dim thickness;
    std::unique_ptr<MathBox> child;
    std::optional<::mathset::Color> rgb;
};
}  // namespace content

using BoxContent =
    std::variant<content::Empty, content::Rule, content::Glyph, content::HBox, content::VBox, content::Kern,
                 content::Color, content::BackColor, content::Overlay, content::Line, content::Frame>;

struct MathBox {
    BoxContent content;
    Dim width;
    Dim height;
    Dim depth;
    Dim italic;  // italic correction carried up from a glyph, for script attachment and kerns
    Dim shift;   // raise relative to the container's baseline, positive upwards

    MathBox() = default;
    MathBox(BoxContent c, Dim w, Dim h, Dim d) : content(std::move(c)), width(w), height(h), depth(d) {}
    MathBox(MathBox&&) noexcept = default;
    MathBox& operator=(MathBox&&) noexcept = default;
    MathBox(const MathBox&) = delete;
    MathBox& operator=(const MathBox&) = delete;
    // Releases the subtree through a work list.
    ~MathBox();

    static MathBox empty() { return {}; }

    template <typename T>
    T* get() {
        return std::get_if<T>(&content);
    }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&content);
    }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(content);
    }

    // Sum of the widths, maximum height and depth; shifts are not taken into account.
    static MathBox hpack(std::vector<MathBox> children);
    // Maximum width; height of the first child; depth of the first plus the totals of the others.
    static MathBox vpack(std::vector<MathBox> children);
};

// Moves the direct children of `box` into `out`, leaving the box childless.
void drain_box(MathBox& box, std::vector<MathBox>& out);

// Deep copy without recursion.
MathBox clone_box(const MathBox& box);

// The box centred in `width` with kerns on both sides; unchanged when it is that wide already.
MathBox center_in(MathBox box, const Dim& width);
// The box moved right by dx (kept as is for dx = 0).
MathBox shift_x(MathBox box, const Dim& dx);
// hpack whose height and depth account for each child's shift.
MathBox shifted_hpack(std::vector<MathBox> children);

// The first math-font glyph in depth-first order (through colour and frame children), or none.
std::optional<std::uint16_t> first_glyph_id(const MathBox& box);
// The glyph id when the tree, ignoring Empty and Kern boxes, is exactly one math-font glyph.
std::optional<std::uint16_t> single_glyph_id(const MathBox& box);

// Larger and smaller of two lengths; NaN absorbs.
Dim dim_max(const Dim& a, const Dim& b);
Dim dim_min(const Dim& a, const Dim& b);

}  // namespace mathset
