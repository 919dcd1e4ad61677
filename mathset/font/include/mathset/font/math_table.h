// Reader of the OpenType MATH table. Every lookup is bounds-checked against the table's bytes: a
// truncated or inconsistent sub-table makes the affected value absent instead of failing, so a damaged
// font degrades to plainer layout but is never read out of bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mathset {

// One piece of a glyph assembly (OpenType GlyphPart), in font units.
struct Part {
    std::uint16_t glyph = 0;
    std::uint16_t start_connector = 0;
    std::uint16_t end_connector = 0;
    std::uint16_t full_advance = 0;
    bool extender = false;

    friend bool operator==(const Part&, const Part&) = default;
};

// A glyph's size variants (the glyph ids, in table order) and the parts of its assembly (empty when it
// has none).
struct Construction {
    std::vector<std::uint16_t> variants;
    std::vector<Part> parts;
};

// The MATH constants read for layout, in the order of the layout parameters (see math_constant below).
enum class MathConstant : std::uint8_t {
    AxisHeight,
    AccentBaseHeight,
    FlattenedAccentBaseHeight,
    FractionRuleThickness,
    FractionNumeratorShiftUp,
    FractionNumeratorDisplayStyleShiftUp,
    FractionDenominatorShiftDown,
    FractionDenominatorDisplayStyleShiftDown,
    FractionNumeratorGapMin,
    FractionNumDisplayStyleGapMin,
    FractionDenominatorGapMin,
    FractionDenomDisplayStyleGapMin,
    SuperscriptShiftUp,
    SuperscriptShiftUpCramped,
    SubscriptShiftDown,
    SubscriptTopMax,
    SubscriptBaselineDropMin,
    SuperscriptBottomMin,
    SuperscriptBottomMaxWithSubscript,
    SuperscriptBaselineDropMax,
    SubSuperscriptGapMin,
    SpaceAfterScript,
    StackTopShiftUp,
    StackBottomShiftDown,
    StackGapMin,
    RadicalVerticalGap,
    RadicalDisplayStyleVerticalGap,
    RadicalRuleThickness,
    RadicalExtraAscender,
    RadicalKernBeforeDegree,
    RadicalKernAfterDegree,
    OverbarVerticalGap,
    OverbarRuleThickness,
    OverbarExtraAscender,
    UnderbarVerticalGap,
    UnderbarRuleThickness,
    UnderbarExtraDescender,
    UpperLimitGapMin,
    UpperLimitBaselineRiseMin,
    LowerLimitGapMin,
    LowerLimitBaselineDropMin,
    DisplayOperatorMinHeight,
    RadicalDegreeBottomRaisePercent,
    ScriptPercentScaleDown,
    ScriptScriptPercentScaleDown,
};

inline constexpr std::size_t kMathConstantCount = 45;

// The 45 constants indexed by MathConstant. DisplayOperatorMinHeight is unsigned in the font, the
// others signed; all fit an int32.
using MathConstants = std::array<std::int32_t, kMathConstantCount>;

inline std::int32_t math_constant(const MathConstants& c, MathConstant which) {
    return c[static_cast<std::size_t>(which)];
}

// Sub-tables of MathGlyphInfo that map a glyph to one value; the enumerator is the byte offset of the
// sub-table's offset field.
enum class GlyphInfoTable : std::uint8_t { ItalicsCorrection = 0, TopAccentAttachment = 2 };

// Index of `glyph` in an OpenType Coverage table (formats 1 and 2), or none.
std::optional<std::uint16_t> coverage_index(std::span<const std::uint8_t> coverage, std::uint16_t glyph);

// A view of a MATH table. It does not own the bytes: the font that holds them outlives it.
class MathTable {
  public:
    // None when the table is shorter than 2 bytes or its major version is not 1.
    static std::optional<MathTable> parse(std::span<const std::uint8_t> bytes);

    // None when the table has no MathConstants; a constant whose bytes lie past the end reads as 0.
    std::optional<MathConstants> constants() const;

    // The value of `glyph` in the italics-correction or top-accent-attachment sub-table, or none.
    std::optional<std::int16_t> glyph_value(GlyphInfoTable table, std::uint16_t glyph) const;

    // The vertical or horizontal construction of `glyph`, or none when it has none or it is damaged.
    std::optional<Construction> construction(std::uint16_t glyph, bool horizontal) const;
    // The least overlap between neighbouring assembly parts (MathVariants.minConnectorOverlap), in font
    // units; 0 without a MathVariants table.
    std::uint16_t min_connector_overlap() const;

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    bool has_constants() const { return constants_ != 0; }
    bool has_glyph_info() const { return glyph_info_ != 0; }
    bool has_variants() const { return variants_ != 0; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint16_t constants_ = 0;
    std::uint16_t glyph_info_ = 0;
    std::uint16_t variants_ = 0;
};

}  // namespace mathset
