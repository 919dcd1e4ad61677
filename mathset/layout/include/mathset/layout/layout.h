// The layout entry: a parsed formula and the math font in, a tree of boxes in em out.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "mathset/dim.h"
#include "mathset/error.h"
#include "mathset/font/math_font.h"
#include "mathset/font/math_style.h"
#include "mathset/layout/box.h"
#include "mathset/parser/ast.h"

namespace mathset {

// A glyph from another font for a character the math font lacks: its outline in that font's units,
// its extents in em (font units divided by that font's units per em).
struct FallbackGlyph {
    std::shared_ptr<const std::string> outline;  // path data; empty for a blank character
    Dim advance;
    Dim height;
    Dim depth;
    std::uint32_t units_per_em = 0;
};

// Supplies fallback glyphs. Called from the layout's thread only, once per missing character drawn.
class GlyphFallback {
  public:
    virtual ~GlyphFallback() = default;
    // An error ends the layout with that error; none means the character has no glyph anywhere.
    virtual std::expected<std::optional<FallbackGlyph>, Error> glyph(char32_t ch, TextStyle style) const = 0;
};

// Formulas may nest at most this deep; deeper trees are refused rather than laid out.
inline constexpr std::uint32_t kLayoutDepthLimit = 32;

std::expected<MathBox, Error> layout_with_glyph_fallback(const MathNode& tree, const MathFont& font,
                                                         MathStyle style, const Dim& em_size_pt,
                                                         const GlyphFallback* fallback);

// A display formula set on a line `line_width` em wide: a formula with an equation number or tag
// comes out as wide as the line, the formula centred on it and the number flush right, at least a
// quad from the formula (wider than the line when it must be). Formulas without numbers, and a line
// width of 0, give what layout_with_glyph_fallback gives.
std::expected<MathBox, Error> layout_display_line(const MathNode& tree, const MathFont& font,
                                                  const Dim& em_size_pt, const Dim& line_width,
                                                  const GlyphFallback* fallback);

// The work loop with an explicit nesting limit.
std::expected<MathBox, Error> layout_impl(const MathNode& tree, const MathFont& font, MathStyle style,
                                          std::uint32_t limit, const Dim& em_size_pt,
                                          const GlyphFallback* fallback, const Dim& line_width = Dim{});

}  // namespace mathset
