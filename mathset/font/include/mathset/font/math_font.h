// The math font: an OpenType font with a MATH table, loaded once from bytes and then only read, so one
// instance may serve any number of threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "mathset/dim.h"
#include "mathset/error.h"
#include "mathset/font/math_table.h"
#include "mathset/font/script_alternates.h"

namespace mathset {

// Horizontal advance and vertical extent of one glyph, in em.
struct GlyphMetrics {
    Dim advance;
    Dim height;
    Dim depth;
    // The ink's top and bottom, signed (height and depth stop at the baseline).
    Dim ink_top;
    Dim ink_bottom;
    char32_t ch = 0;
    std::uint16_t glyph = 0;
    std::uint16_t advance_units = 0;  // the raw advance in font units
};

// Receives a glyph outline in font units, y pointing up.
class OutlinePen {
  public:
    virtual ~OutlinePen() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    virtual void quad_to(float x1, float y1, float x, float y) = 0;
    virtual void curve_to(float x1, float y1, float x2, float y2, float x, float y) = 0;
    virtual void close() = 0;
};

class MathFont {
  public:
    // Loads a font from its bytes (the bytes are copied). Fails with InvalidFace when the table
    // directory, `head` (or a units-per-em of 0), `hhea` or `maxp` cannot be read.
    static std::expected<MathFont, FontError> from_bytes(std::span<const std::uint8_t> bytes);
    // The STIX Two Math font compiled into the program; nothing is read from disk.
    static std::expected<MathFont, FontError> stix_two_math();

    MathFont(MathFont&&) noexcept;
    MathFont& operator=(MathFont&&) noexcept;
    ~MathFont();

    // The glyph the character map gives for `ch`, or none.
    std::optional<std::uint16_t> glyph_for_char(char32_t ch) const;
    // Metrics of `glyph`; `ch` only names the character in the MissingGlyph error.
    std::expected<GlyphMetrics, FontError> metrics_for(char32_t ch, std::uint16_t glyph) const;
    // Italic correction and top-accent attachment from the MATH table, in em.
    std::optional<Dim> italic_correction(std::uint16_t glyph) const;
    std::optional<Dim> top_accent_attachment(std::uint16_t glyph) const;
    // The glyph itself, then its vertical or horizontal size variants in table order.
    std::vector<std::uint16_t> variants(std::uint16_t glyph, bool horizontal) const;
    // Parts of the glyph's horizontal assembly, or empty.
    std::vector<Part> horizontal_assembly_parts(std::uint16_t glyph) const;
    // Parts of the glyph's vertical assembly, bottom first, or empty.
    std::vector<Part> vertical_assembly_parts(std::uint16_t glyph) const;
    // Draws the unhinted outline of `glyph` into `pen` (nothing for an empty glyph); false for a glyph
    // id past the end of the font.
    bool draw_outline(std::uint16_t glyph, OutlinePen& pen) const;
    // The `ssty` entry of `glyph`, or null.
    const ScriptAlternateEntry* script_alternate(std::uint16_t glyph) const;

    const std::optional<MathTable>& math_table() const;
    const std::vector<ScriptAlternateEntry>& script_alternates() const;
    std::optional<std::int16_t> x_height() const;
    std::uint16_t units_per_em() const;
    std::int16_t ascender() const;
    std::int16_t descender() const;
    std::uint16_t glyph_count() const;
    std::span<const std::uint8_t> data() const;
    // Font units to em, exactly.
    Dim to_em(std::int64_t units) const;

    struct Impl;

  private:
    explicit MathFont(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace mathset
