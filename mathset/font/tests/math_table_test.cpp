// MATH table reading: compared with HarfBuzz's own reader on the real font, then hand-built and
// truncated tables, which must degrade to absent values without reading out of bounds.
#include <gtest/gtest.h>

#include <utility>

#include "byte_writer.h"
#include "font_fixture.h"
#include "mathset/font/math_font.h"
#include "mathset/font/math_table.h"

namespace mathset {
namespace {

using test::ByteWriter;
using test::HbFont;

// Created once and shared; each test reads it only.
const MathFont& stix() {
    static const MathFont font = *MathFont::stix_two_math();
    return font;
}

const MathTable& stix_math() {
    // Dereferences the optional MATH table, so this requires the embedded font to have one.
    return *stix().math_table();
}

// Pairs each of our constants with HarfBuzz's enumerator so that one loop can compare them all.
constexpr std::pair<MathConstant, hb_ot_math_constant_t> kHbConstants[] = {
    {MathConstant::AxisHeight, HB_OT_MATH_CONSTANT_AXIS_HEIGHT},
    {MathConstant::AccentBaseHeight, HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT},
    {MathConstant::FlattenedAccentBaseHeight, HB_OT_MATH_CONSTANT_FLATTENED_ACCENT_BASE_HEIGHT},
    {MathConstant::FractionRuleThickness, HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS},
    {MathConstant::FractionNumeratorShiftUp, HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP},
    {MathConstant::FractionNumeratorDisplayStyleShiftUp,
     HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP},
    {MathConstant::FractionDenominatorShiftDown, HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN},
    {MathConstant::FractionDenominatorDisplayStyleShiftDown,
     HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN},
    {MathConstant::FractionNumeratorGapMin, HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN},
    {MathConstant::FractionNumDisplayStyleGapMin, HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN},
    {MathConstant::FractionDenominatorGapMin, HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN},
    {MathConstant::FractionDenomDisplayStyleGapMin, HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN},
    {MathConstant::SuperscriptShiftUp, HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP},
    {MathConstant::SuperscriptShiftUpCramped, HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED},
    {MathConstant::SubscriptShiftDown, HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN},
    {MathConstant::SubscriptTopMax, HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX},
    {MathConstant::SubscriptBaselineDropMin, HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN},
    {MathConstant::SuperscriptBottomMin, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN},
    {MathConstant::SuperscriptBottomMaxWithSubscript,
     HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT},
    {MathConstant::SuperscriptBaselineDropMax, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX},
    {MathConstant::SubSuperscriptGapMin, HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN},
    {MathConstant::SpaceAfterScript, HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT},
    {MathConstant::StackTopShiftUp, HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP},
    {MathConstant::StackBottomShiftDown, HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN},
    {MathConstant::StackGapMin, HB_OT_MATH_CONSTANT_STACK_GAP_MIN},
    {MathConstant::RadicalVerticalGap, HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP},
    {MathConstant::RadicalDisplayStyleVerticalGap, HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP},
    {MathConstant::RadicalRuleThickness, HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS},
    {MathConstant::RadicalExtraAscender, HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER},
    {MathConstant::RadicalKernBeforeDegree, HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE},
    {MathConstant::RadicalKernAfterDegree, HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE},
    {MathConstant::OverbarVerticalGap, HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP},
    {MathConstant::OverbarRuleThickness, HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS},
    {MathConstant::OverbarExtraAscender, HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER},
    {MathConstant::UnderbarVerticalGap, HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP},
    {MathConstant::UnderbarRuleThickness, HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS},
    {MathConstant::UnderbarExtraDescender, HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER},
    {MathConstant::UpperLimitGapMin, HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN},
    {MathConstant::UpperLimitBaselineRiseMin, HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN},
    {MathConstant::LowerLimitGapMin, HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN},
    {MathConstant::LowerLimitBaselineDropMin, HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN},
    {MathConstant::DisplayOperatorMinHeight, HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT},
    {MathConstant::RadicalDegreeBottomRaisePercent, HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT},
    {MathConstant::ScriptPercentScaleDown, HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN},
    {MathConstant::ScriptScriptPercentScaleDown, HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN},
};
// A constant added to MathConstant without an entry here stops compilation; only the count is
// checked, not the order.
static_assert(std::size(kHbConstants) == kMathConstantCount);

TEST(MathTableStix, ConstantsMatchHarfBuzz) {
    HbFont hb;
    auto constants = stix_math().constants();
    ASSERT_TRUE(constants.has_value());
    for (auto [ours, theirs] : kHbConstants) {
        // Both sides are raw font units, because the fixture's HarfBuzz font uses one unit per
        // font unit.
        EXPECT_EQ(math_constant(*constants, ours), hb_ot_math_get_constant(hb.font(), theirs))
            << "constant " << static_cast<int>(ours);
    }
    // The values the layout relies on most are plausible for a 1000-unit em.
    EXPECT_GT(math_constant(*constants, MathConstant::AxisHeight), 0);
    EXPECT_EQ(math_constant(*constants, MathConstant::ScriptPercentScaleDown), 70);
}

TEST(MathTableStix, GlyphValuesMatchHarfBuzzForEveryGlyph) {
    HbFont hb;
    int italic_count = 0, accent_count = 0;
    // Every glyph id is visited, including those outside any coverage table.
    for (std::uint32_t g = 0; g < stix().glyph_count(); ++g) {
        const auto glyph = static_cast<std::uint16_t>(g);
        auto italic = stix_math().glyph_value(GlyphInfoTable::ItalicsCorrection, glyph);
        // HarfBuzz answers 0 for glyphs outside the coverage.
        EXPECT_EQ(italic.value_or(0), hb_ot_math_get_glyph_italics_correction(hb.font(), glyph)) << g;
        // The totals guard against a coverage lookup that silently finds nothing, which would
        // otherwise pass every comparison.
        italic_count += italic.has_value();
        auto accent = stix_math().glyph_value(GlyphInfoTable::TopAccentAttachment, glyph);
        // Top-accent values are compared only where the table has one.
        if (accent) {
            EXPECT_EQ(*accent, hb_ot_math_get_glyph_top_accent_attachment(hb.font(), glyph)) << g;
            ++accent_count;
        }
    }
    EXPECT_GT(italic_count, 100);
    EXPECT_GT(accent_count, 100);
}

TEST(MathTableStix, KnownItalicCorrection) {
    // Mathematical italic f leans to the right: STIX Two Math gives it a correction of 20 units.
    auto f = stix().glyph_for_char(U'\U0001D453');
    ASSERT_TRUE(f.has_value());
    auto italic = stix_math().glyph_value(GlyphInfoTable::ItalicsCorrection, *f);
    ASSERT_TRUE(italic.has_value());
    EXPECT_EQ(*italic, 20);
    // italic_correction returns em, so the 20 units here become 20/1000 em through to_em.
    EXPECT_EQ(stix().italic_correction(*f), stix().to_em(*italic));
    // An upright digit has none.
    EXPECT_FALSE(stix_math().glyph_value(GlyphInfoTable::ItalicsCorrection, *stix().glyph_for_char(U'1')));
}

TEST(MathTableStix, ConstructionsMatchHarfBuzz) {
    HbFont hb;
    struct Case {
        char32_t ch;
        bool horizontal;
        std::size_t min_variants;
        bool has_assembly;
    };
    // Each case states the direction, the least number of variants expected and whether an
    // assembly exists: the summation sign and the combining circumflex have variants without an
    // assembly, while the arrow has an assembly with only one variant.
    const Case cases[] = {
        {U'(', false, 2, true},     {U')', false, 2, true},      {U'\u221A', false, 2, true},
        {U'{', false, 2, true},     {U'\u222B', false, 2, true}, {U'\u2211', false, 2, false},
        {U'\u23DE', true, 2, true}, {U'\u2192', true, 1, true},  {U'\u0302', true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.ch));
        // The glyph comes from HarfBuzz's cmap, and a value of 0 means the character is unmapped.
        const std::uint16_t glyph = hb.glyph(c.ch);
        ASSERT_NE(glyph, 0);
        auto construction = stix_math().construction(glyph, c.horizontal);
        ASSERT_TRUE(construction.has_value());
        // Unlike MathFont::variants, the construction's list is the font's own list, with no base
        // glyph added in front.
        EXPECT_EQ(construction->variants, hb.variants(glyph, c.horizontal));
        EXPECT_GE(construction->variants.size(), c.min_variants);
        const auto parts = hb.assembly(glyph, c.horizontal);
        // The sizes must match before the loop, which indexes both lists.
        ASSERT_EQ(construction->parts.size(), parts.size());
        EXPECT_EQ(!parts.empty(), c.has_assembly);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(construction->parts[i].glyph, parts[i].glyph);
            EXPECT_EQ(construction->parts[i].start_connector, parts[i].start_connector_length);
            EXPECT_EQ(construction->parts[i].end_connector, parts[i].end_connector_length);
            EXPECT_EQ(construction->parts[i].full_advance, parts[i].full_advance);
            EXPECT_EQ(construction->parts[i].extender,
                      (parts[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0);
        }
    }
    // The parenthesis grows vertically only; a letter has no construction at all.
    EXPECT_FALSE(stix_math().construction(hb.glyph(U'('), true).has_value());
    EXPECT_FALSE(stix_math().construction(hb.glyph(U'x'), false).has_value());
}

TEST(MathTableStix, EveryConstructionMatchesHarfBuzz) {
    HbFont hb;
    for (std::uint32_t g = 0; g < stix().glyph_count(); ++g) {
        for (bool horizontal : {false, true}) {
            const auto glyph = static_cast<std::uint16_t>(g);
            auto construction = stix_math().construction(glyph, horizontal);
            const auto expected = hb.variants(glyph, horizontal);
            // A missing construction counts as an empty list and zero parts, which is what
            // HarfBuzz reports for such glyphs.
            EXPECT_EQ(construction ? construction->variants : std::vector<std::uint16_t>{}, expected) << g;
            EXPECT_EQ(construction ? construction->parts.size() : 0u, hb.assembly(glyph, horizontal).size())
                << g;
        }
    }
}

TEST(Coverage, FormatsOneAndTwo) {
    ByteWriter f1;
    // Format 1: a count of 3 followed by the sorted glyphs 3, 7 and 9; a glyph's index is its
    // position in that list.
    f1.u16(1).u16(3).u16(3).u16(7).u16(9);
    ByteWriter f2;
    // Format 2: two ranges, 10 to 12 starting at index 0 and 20 to 25 starting at index 3, so
    // glyph 25 maps to 3 + (25 - 20) = 8, and glyph 13, which falls between the ranges, maps to
    // nothing.
    f2.u16(2).u16(2).u16(10).u16(12).u16(0).u16(20).u16(25).u16(3);
    ByteWriter f3;
    // An unknown format yields no index for any glyph.
    f3.u16(3).u16(1).u16(5);
    ByteWriter truncated;  // claims three glyphs, holds two
    truncated.u16(1).u16(3).u16(3).u16(7);
    struct Case {
        const ByteWriter* table;
        std::uint16_t glyph;
        std::optional<std::uint16_t> index;
    };
    const Case cases[] = {
        {&f1, 3, 0},  {&f1, 7, 1},   {&f1, 9, 2},  {&f1, 4, {}},       {&f1, 0, {}},        {&f1, 10, {}},
        {&f2, 10, 0}, {&f2, 11, 1},  {&f2, 12, 2}, {&f2, 20, 3},       {&f2, 25, 8},        {&f2, 13, {}},
        {&f2, 9, {}}, {&f2, 26, {}}, {&f3, 5, {}}, {&truncated, 3, 0}, {&truncated, 9, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coverage_index(c.table->bytes, c.glyph), c.index) << c.glyph;
    }
    // An empty table has no format to read, so every lookup is absent.
    EXPECT_EQ(coverage_index({}, 0), std::nullopt);
}

// A MATH table with only an italics-correction sub-table whose coverage lists more glyphs than it has
// values, and a vertical construction whose coverage index is out of the construction count.
std::vector<std::uint8_t> inconsistent_math() {
    ByteWriter w;
    // Version 1.0 with a constants offset of 0, meaning the table has no constants.
    w.u16(1).u16(0).u16(0);
    const std::size_t info_slot = w.slot();
    const std::size_t variants_slot = w.slot();
    // Every offset is relative to the start of its parent table, so patch takes that parent's
    // position as the base.
    w.patch(info_slot, 0);
    const std::size_t info = w.here();
    const std::size_t italics_slot = w.slot();
    // The top-accent, extended-shape and kern offsets are null.
    w.u16(0).u16(0).u16(0);
    w.patch(italics_slot, info);
    const std::size_t italics = w.here();
    const std::size_t italics_cov = w.slot();
    // Three fields: a count of 1, the value 50 and a null device offset.
    w.u16(1).u16(50).u16(0);  // one value record: 50
    w.patch(italics_cov, italics);
    w.u16(1).u16(2).u16(5).u16(6);  // coverage of glyphs 5 and 6
    w.patch(variants_slot, 0);
    const std::size_t variants = w.here();
    w.u16(0);
    const std::size_t vert_cov = w.slot();
    // The fields are a null horizontal coverage offset, one vertical construction and zero
    // horizontal ones; the leading zero before the coverage slot is the minimum connector overlap.
    w.u16(0).u16(1).u16(0);  // one vertical construction, no horizontal ones
    const std::size_t construction_slot = w.slot();
    w.patch(vert_cov, variants);
    w.u16(1).u16(2).u16(5).u16(6);
    w.patch(construction_slot, variants);
    const std::size_t construction = w.here();
    const std::size_t assembly_slot = w.slot();
    // A variant count of 2, then the pairs (glyph 5, advance 100) and (glyph 7, advance 200).
    w.u16(2).u16(5).u16(100).u16(7).u16(200);
    w.patch(assembly_slot, construction);
    // A zero italic correction with a null device offset, then one part: glyph 8, connectors 1 and
    // 2, full advance 30, and flag 1, which marks an extender.
    w.u16(0).u16(0).u16(1).u16(8).u16(1).u16(2).u16(30).u16(1);
    return w.bytes;
}

TEST(MathTableHandBuilt, InconsistentSubtablesGiveAbsentValues) {
    const auto bytes = inconsistent_math();
    auto table = MathTable::parse(bytes);
    ASSERT_TRUE(table.has_value());
    EXPECT_FALSE(table->constants().has_value());
    // Glyph 5 has coverage index 0, inside the single value record.
    EXPECT_EQ(table->glyph_value(GlyphInfoTable::ItalicsCorrection, 5), std::optional<std::int16_t>(50));
    EXPECT_EQ(table->glyph_value(GlyphInfoTable::ItalicsCorrection, 6), std::nullopt);  // index past count
    EXPECT_EQ(table->glyph_value(GlyphInfoTable::TopAccentAttachment, 5), std::nullopt);

    auto five = table->construction(5, false);
    ASSERT_TRUE(five.has_value());
    // Only the glyph ids are kept; the advances 100 and 200 are dropped.
    EXPECT_EQ(five->variants, (std::vector<std::uint16_t>{5, 7}));
    ASSERT_EQ(five->parts.size(), 1u);
    EXPECT_EQ(five->parts[0], (Part{8, 1, 2, 30, true}));
    EXPECT_FALSE(table->construction(6, false).has_value());  // coverage index past the count
    EXPECT_FALSE(table->construction(5, true).has_value());   // no horizontal coverage
}

TEST(MathTableHandBuilt, Header) {
    const std::vector<std::uint8_t> one_byte{0};
    // A major version of 2 is refused.
    const std::vector<std::uint8_t> version2{0, 2, 0, 0, 0, 10, 0, 0, 0, 0};
    // Six bytes hold the version and a constants offset of 10 but none of the later offsets.
    const std::vector<std::uint8_t> short_header{0, 1, 0, 0, 0, 10};
    EXPECT_FALSE(MathTable::parse({}).has_value());
    EXPECT_FALSE(MathTable::parse(one_byte).has_value());
    EXPECT_FALSE(MathTable::parse(version2).has_value());
    auto t = MathTable::parse(short_header);
    ASSERT_TRUE(t.has_value());
    // A constants offset can be present even though it points past the end of the data.
    EXPECT_TRUE(t->has_constants());
    EXPECT_FALSE(t->has_glyph_info());
    EXPECT_FALSE(t->has_variants());
    // The constants' offset points past the end: every constant reads as 0.
    auto constants = t->constants();
    ASSERT_TRUE(constants.has_value());
    EXPECT_EQ(*constants, MathConstants{});
}

// Every answer of a truncated copy of the real table is either absent (0 for constants) or exactly
// what the whole table says; each copy lives in a buffer of its own size so that the address
// sanitizer sees any read past its end.
TEST(MathTableTruncated, AnswersAreAbsentOrUnchanged) {
    // The real table's bytes are cut at many lengths; every answer must be absent or identical to
    // the whole table's.
    const auto whole = stix_math().bytes();
    const auto full_constants = *stix_math().constants();
    std::vector<std::uint16_t> glyphs;
    for (char32_t ch : {U'(', U'\u221A', U'\u23DE', U'\U0001D453', U'\U0001D44E', U'\u0302', U'\u2192'}) {
        glyphs.push_back(*stix().glyph_for_char(ch));
    }
    auto check = [&](std::size_t length) {
        // The copy is exactly length bytes long, so any read past the end leaves its buffer.
        std::vector<std::uint8_t> copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        auto table = MathTable::parse(copy);
        // Fewer than two bytes cannot hold the major version, so parsing must fail.
        if (length < 2) {
            EXPECT_FALSE(table.has_value());
            return;
        }
        ASSERT_TRUE(table.has_value());
        if (auto constants = table->constants()) {
            for (std::size_t i = 0; i < kMathConstantCount; ++i) {
                // A constant cut off by the truncation reads as 0 instead of being reported as
                // absent.
                EXPECT_TRUE((*constants)[i] == 0 || (*constants)[i] == full_constants[i])
                    << length << " " << i;
            }
        }
        for (std::uint16_t g : glyphs) {
            for (auto which : {GlyphInfoTable::ItalicsCorrection, GlyphInfoTable::TopAccentAttachment}) {
                auto v = table->glyph_value(which, g);
                EXPECT_TRUE(!v || v == stix_math().glyph_value(which, g)) << length;
            }
            for (bool horizontal : {false, true}) {
                auto c = table->construction(g, horizontal);
                if (c) {
                    auto full = stix_math().construction(g, horizontal);
                    ASSERT_TRUE(full.has_value());
                    EXPECT_EQ(c->variants, full->variants) << length;
                    EXPECT_EQ(c->parts, full->parts) << length;
                }
            }
        }
    };
    // Every length inside the first 512 bytes, where the headers and top-level offsets lie, is
    // checked one by one.
    for (std::size_t length = 0; length < 512; ++length) {
        check(length);
    }
    // Beyond 512 bytes a step of 61 keeps the run short while still landing inside many
    // sub-tables.
    for (std::size_t length = 512; length < whole.size(); length += 61) {
        check(length);
    }
    // Removing only the final byte tests the case closest to the whole table.
    check(whole.size() - 1);
}

}  // namespace
}  // namespace mathset
