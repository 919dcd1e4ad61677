// The SVG writer: a laid-out formula (a tree of boxes in em) becomes a self-contained SVG document whose
// user units are points. Glyphs of the math font are written as outline paths read from the font; the
// outlines are cached for the whole process, so each glyph is drawn from the font once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "mathset/color.h"
#include "mathset/dim.h"
#include "mathset/error.h"
#include "mathset/font/math_font.h"
#include "mathset/layout/box.h"

namespace mathset {

struct SvgOptions {
    Dim size = Dim::from_i64(12);  // points per em
    Color color;                   // colour of everything without a colour of its own
};

// The SVG text of the formula `box`, laid out with `font`. The only failure is a math-font glyph
// without an outline (the font's MissingGlyph error for the glyph's character).
std::expected<std::string, Error> render_svg(const MathBox& box, const MathFont& font,
                                             const SvgOptions& options);

// One entry of the writer's work stack, which replaces recursion over the box tree.
struct SvgTask {
    enum class Kind : std::uint8_t { Draw, Close };
    Kind kind = Kind::Draw;
    const MathBox* box = nullptr;  // Draw: the box
    Dim x;                         // Draw: left end of the box's baseline, before its own shift
    Dim y;
    Color color;  // Draw: the current colour
};

// Appends the element lines of `root`, placed at (x, y) in the current colour `color`, to `out`.
// `scale` is points per font unit (size / units per em).
std::expected<void, Error> emit(std::string& out, const MathBox& root, const MathFont& font,
                                const SvgOptions& options, const Dim& scale, const Dim& x, const Dim& y,
                                Color color);

// Writes an outline as SVG path text: each command letter and each coordinate is followed by one
// space; coordinates are the floats' exact values in decimal.
class PathBuilder final : public OutlinePen {
  public:
    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void quad_to(float x1, float y1, float x, float y) override;
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
    void close() override;

    const std::string& text() const { return text_; }
    // The text without its final space.
    std::string take();

  private:
    void command(char letter);
    void coordinate(float v);
    std::string text_;
};

// The exact value of a float (NaN for infinities and NaN). Values too small to show in 24 decimal
// places keep their sign but are rounded to the nearest representable fraction.
Dim dim_from_float(float v);

// How many glyph outlines this process has drawn from a font so far (the shared cache's misses).
std::uint64_t svg_outlines_drawn();

}  // namespace mathset
