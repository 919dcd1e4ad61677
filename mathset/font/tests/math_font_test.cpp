// MathFont and MathParams on the embedded font and on damaged copies of it.
#include <gtest/gtest.h>

#include <thread>

#include "font_fixture.h"
#include "mathset/font/math_font.h"
#include "mathset/font/math_params.h"

namespace mathset {
namespace {

using test::HbFont;

// Built once on first call and shared by every test in this file; the dereference assumes the
// embedded font always loads.
const MathFont& stix() {
    static const MathFont font = *MathFont::stix_two_math();
    return font;
}

// Converts font units to em by dividing by 1000, so 250 units gives 250/1000 em; this matches the
// font only because FixedTables checks that units_per_em is 1000.
Dim em(std::int64_t units) {
    return Dim::ratio(units, 1000);
}

TEST(MathFontStix, FixedTables) {
    HbFont hb;
    EXPECT_EQ(stix().units_per_em(), 1000);
    // HarfBuzz reads the same bytes independently, so agreement here checks our head-table reading
    // rather than a constant.
    EXPECT_EQ(stix().units_per_em(), hb_face_get_upem(hb.face()));
    EXPECT_EQ(stix().glyph_count(), 5169);
    EXPECT_GT(stix().ascender(), 0);
    EXPECT_LT(stix().descender(), 0);
    hb_position_t x_height = 0;
    ASSERT_TRUE(hb_ot_metrics_get_position(hb.font(), HB_OT_METRICS_TAG_X_HEIGHT, &x_height));
    // HarfBuzz reports the x-height as a plain position, so it is wrapped in an optional to
    // compare with our optional sxHeight.
    EXPECT_EQ(stix().x_height(), std::optional<std::int16_t>(x_height));
    EXPECT_TRUE(stix().math_table().has_value());
}

TEST(MathFontStix, MetricsMatchHarfBuzz) {
    HbFont hb;
    // The characters cover a plain letter, a delimiter, a large operator, an italic letter outside
    // the Basic Multilingual Plane, a descender, an integral, a relation and an inkless space.
    for (char32_t ch : {U'x', U'(', U'\u2211', U'\U0001D453', U'g', U'\u222B', U'=', U' '}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(ch));
        auto glyph = stix().glyph_for_char(ch);
        ASSERT_TRUE(glyph.has_value());
        auto m = stix().metrics_for(ch, *glyph);
        ASSERT_TRUE(m.has_value());
        hb_glyph_extents_t ext{};
        hb_font_get_glyph_extents(hb.font(), *glyph, &ext);
        const hb_position_t advance = hb_font_get_glyph_h_advance(hb.font(), *glyph);
        EXPECT_EQ(m->advance_units, advance);
        EXPECT_EQ(m->advance, em(advance));
        // In HarfBuzz extents y grows upward and height is negative, so y_bearing is the ink top
        // and y_bearing + height the ink bottom. Both are clamped at zero: a bearing of 450 and a
        // height of -460 give height 450/1000 em and depth 10/1000 em.
        EXPECT_EQ(m->height, em(std::max(0, ext.y_bearing)));
        EXPECT_EQ(m->depth, em(std::max(0, -(ext.y_bearing + ext.height))));
        EXPECT_EQ(m->glyph, *glyph);
        EXPECT_EQ(m->ch, ch);
    }
    // A descender gives depth, a space nothing but its advance.
    auto g = *stix().metrics_for(U'g', *stix().glyph_for_char(U'g'));
    EXPECT_GT(g.depth.num, 0);
    auto space = *stix().metrics_for(U' ', *stix().glyph_for_char(U' '));
    // A space has no ink, so its extents are all zero and both clamped values vanish.
    EXPECT_TRUE(space.height.is_zero());
    EXPECT_TRUE(space.depth.is_zero());
    EXPECT_GT(space.advance.num, 0);
}

TEST(MathFontStix, MissingGlyphs) {
    // Glyph ids run from 0 to glyph_count - 1, so glyph_count itself is the first id that does not
    // exist.
    const std::uint16_t past_end = stix().glyph_count();
    auto m = stix().metrics_for(U'x', past_end);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), FontError::missing_glyph(U'x'));
    EXPECT_EQ(m.error().display(), "missing glyph for 'x'");
    // The last valid id still succeeds, which pins the boundary at exactly glyph_count.
    EXPECT_TRUE(stix().metrics_for(U'x', static_cast<std::uint16_t>(past_end - 1)).has_value());
    // U+10FFFF is the highest code point and has no mapping; 0x110000 lies outside Unicode
    // altogether.
    EXPECT_FALSE(stix().glyph_for_char(U'\U0010FFFF').has_value());
    EXPECT_FALSE(stix().glyph_for_char(0x110000).has_value());
}

TEST(MathFontStix, VariantsAndAssemblies) {
    HbFont hb;
    const std::uint16_t x = *stix().glyph_for_char(U'x');
    // A glyph without a MATH construction yields a list holding only itself, in either direction.
    EXPECT_EQ(stix().variants(x, false), std::vector<std::uint16_t>{x});
    EXPECT_EQ(stix().variants(x, true), std::vector<std::uint16_t>{x});
    EXPECT_TRUE(stix().horizontal_assembly_parts(x).empty());

    for (char32_t ch : {U'(', U'\u221A'}) {
        const std::uint16_t glyph = *stix().glyph_for_char(ch);
        auto expected = hb.variants(glyph, false);
        // MathFont::variants puts the base glyph in front of the font's own variant list, so the
        // expected list is HarfBuzz's list with the glyph prepended.
        expected.insert(expected.begin(), glyph);
        EXPECT_EQ(stix().variants(glyph, false), expected);
        // Vertical assemblies are not offered: tall delimiters use size variants.
        EXPECT_TRUE(stix().horizontal_assembly_parts(glyph).empty());
    }
    // This glyph grows horizontally, so its horizontal assembly must match HarfBuzz part by part,
    // including the extender flag.
    const std::uint16_t brace = *stix().glyph_for_char(U'\u23DE');
    const auto parts = stix().horizontal_assembly_parts(brace);
    const auto hb_parts = hb.assembly(brace, true);
    ASSERT_EQ(parts.size(), hb_parts.size());
    ASSERT_FALSE(parts.empty());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].glyph, hb_parts[i].glyph);
        EXPECT_EQ(parts[i].extender, (hb_parts[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0);
    }
}

TEST(MathParamsStix, ConstantsInEm) {
    HbFont hb;
    auto p = MathParams::from_font(stix());
    ASSERT_TRUE(p.has_value());
    // Converts a HarfBuzz constant, read at one unit per font unit, to em so that it can be
    // compared with the em values in MathParams.
    auto c = [&](hb_ot_math_constant_t k) { return em(hb_ot_math_get_constant(hb.font(), k)); };
    EXPECT_EQ(p->axis_height, c(HB_OT_MATH_CONSTANT_AXIS_HEIGHT));
    EXPECT_EQ(p->fraction_rule_thickness, c(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS));
    EXPECT_EQ(p->superscript_shift_up_cramped, c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED));
    EXPECT_EQ(p->stack_gap_min, c(HB_OT_MATH_CONSTANT_STACK_GAP_MIN));
    EXPECT_EQ(p->radical_kern_before_degree, c(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE));
    EXPECT_EQ(p->underbar_extra_descender, c(HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER));
    EXPECT_EQ(p->lower_limit_baseline_drop_min, c(HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN));
    EXPECT_EQ(p->display_operator_min_height, c(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT));
    // Percentages are kept as plain numbers and are not converted to em.
    EXPECT_EQ(p->radical_degree_bottom_raise_percent,
              hb_ot_math_get_constant(hb.font(), HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT));
    EXPECT_EQ(p->script_script_percent_scale_down,
              hb_ot_math_get_constant(hb.font(), HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN));
    EXPECT_EQ(p->x_height, em(*stix().x_height()));
    EXPECT_EQ(p->base_em, Dim::from_i64(1));
    EXPECT_EQ(p->units_per_em, 1000);
}

TEST(MathParamsStix, StyleScaling) {
    auto p = *MathParams::from_font(stix());
    ASSERT_EQ(p.script_percent_scale_down, 70);
    const Dim one = Dim::from_i64(1);
    const Dim script = Dim::ratio(7, 10);
    // The script-script factor is read from the font rather than written down, so only the script
    // factor of 70% is fixed by this test.
    const Dim scriptscript = Dim::ratio(p.script_script_percent_scale_down, 100);
    const std::pair<MathStyle, Dim> cases[] = {
        {MathStyle::Display, one},
        {MathStyle::DisplayCramped, one},
        {MathStyle::Text, one},
        {MathStyle::TextCramped, one},
        {MathStyle::Script, script},
        {MathStyle::ScriptCramped, script},
        {MathStyle::ScriptScript, scriptscript},
        {MathStyle::ScriptScriptCramped, scriptscript},
    };
    for (auto [style, scale] : cases) {
        EXPECT_EQ(p.scale(style), scale) << int(style);
        // With base_em equal to 1, the em of each style equals its scale, and mu is one eighteenth
        // of it; in Script style that is 0.7 / 18.
        EXPECT_EQ(p.em(style), scale) << int(style);
        EXPECT_EQ(p.mu(style), scale / Dim::from_i64(18)) << int(style);
    }
}

// Damaged copies of the font: a patch function per case and what loading must give.
std::vector<std::uint8_t> patched(void (*patch)(std::vector<std::uint8_t>&)) {
    // Each case gets its own fresh copy of the font, so patches never leak into other cases; the
    // captureless lambdas passed in convert to the function pointer.
    auto bytes = test::font_bytes();
    patch(bytes);
    return bytes;
}

std::size_t table_offset(const std::vector<std::uint8_t>& b, const char (&tag)[5]) {
    // Dereferences the found record, so it must only be used for tables the font is known to
    // contain.
    return test::find_table(b, tag)->offset;
}

TEST(MathFontDamaged, RefusedWithInvalidFace) {
    const auto whole = test::font_bytes();
    // The cases are: no bytes, 200 bytes that form no sfnt header, the 12-byte header without its
    // 16-byte directory entries, a cut partway in, half the file, each of three required tables
    // hidden, and a zero unit-per-em value.
    std::vector<std::vector<std::uint8_t>> cases{
        {},
        std::vector<std::uint8_t>(200, 0x41),
        {whole.begin(), whole.begin() + 12},
        {whole.begin(), whole.begin() + 300},
        {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)},
        patched([](auto& b) { test::hide_table(b, "head"); }),
        patched([](auto& b) { test::hide_table(b, "hhea"); }),
        patched([](auto& b) { test::hide_table(b, "maxp"); }),
        patched([](auto& b) { test::put16(b, table_offset(b, "head") + 18, 0); }),  // units per em 0
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto font = MathFont::from_bytes(cases[i]);
        ASSERT_FALSE(font.has_value()) << i;
        // Every kind of damage collapses into the same error, so callers see only that the face is
        // invalid.
        EXPECT_EQ(font.error(), FontError::invalid_face()) << i;
        EXPECT_EQ(font.error().display(), "invalid OpenType face");
    }
}

TEST(MathFontDamaged, OptionalTables) {
    // No MATH table: the font loads, every glyph is its own only variant, parameters are refused.
    auto no_math = MathFont::from_bytes(patched([](auto& b) { test::hide_table(b, "MATH"); }));
    ASSERT_TRUE(no_math.has_value());
    EXPECT_FALSE(no_math->math_table().has_value());
    const std::uint16_t paren = *no_math->glyph_for_char(U'(');
    EXPECT_EQ(no_math->variants(paren, false), std::vector<std::uint16_t>{paren});
    // Italic corrections come from the MATH table, so without it there are none.
    EXPECT_FALSE(no_math->italic_correction(paren).has_value());
    auto params = MathParams::from_font(*no_math);
    ASSERT_FALSE(params.has_value());
    EXPECT_EQ(params.error(), Error::unsupported("OpenType MATH table"));
    EXPECT_EQ(params.error().display(), "unsupported: OpenType MATH table");

    // A MATH table without constants is refused the same way.
    auto no_constants =
        MathFont::from_bytes(patched([](auto& b) { test::put16(b, table_offset(b, "MATH") + 4, 0); }));
    ASSERT_TRUE(no_constants.has_value());
    EXPECT_EQ(MathParams::from_font(*no_constants).error(), Error::unsupported("OpenType MATH table"));

    // OS/2 before version 2 has no sxHeight: half an em. A zero sxHeight stays zero.
    auto old_os2 = MathFont::from_bytes(patched([](auto& b) { test::put16(b, table_offset(b, "OS/2"), 1); }));
    ASSERT_TRUE(old_os2.has_value());
    EXPECT_FALSE(old_os2->x_height().has_value());
    // Without an x-height, MathParams falls back to half an em.
    EXPECT_EQ(MathParams::from_font(*old_os2)->x_height, Dim::ratio(1, 2));
    auto zero_x =
        MathFont::from_bytes(patched([](auto& b) { test::put16(b, table_offset(b, "OS/2") + 86, 0); }));
    ASSERT_TRUE(zero_x.has_value());
    EXPECT_TRUE(MathParams::from_font(*zero_x)->x_height.is_zero());
    auto no_os2 = MathFont::from_bytes(patched([](auto& b) { test::hide_table(b, "OS/2"); }));
    ASSERT_TRUE(no_os2.has_value());
    EXPECT_EQ(MathParams::from_font(*no_os2)->x_height, Dim::ratio(1, 2));

    // A script percentage of 0 scales to nothing.
    auto zero_scale = MathFont::from_bytes(patched([](auto& b) {
        const std::size_t math = table_offset(b, "MATH");
        // Follows the constants offset from the MATH header and zeroes the first constant, which
        // is the script percentage, so Script style scales by 0/100.
        const std::size_t constants = (std::size_t{b[math + 4]} << 8) | b[math + 5];
        test::put16(b, math + constants, 0);
    }));
    ASSERT_TRUE(zero_scale.has_value());
    EXPECT_TRUE(MathParams::from_font(*zero_scale)->scale(MathStyle::Script).is_zero());
}

TEST(MathFontDamaged, TruncatedFontsLoadOrRefuseSafely) {
    const auto whole = test::font_bytes();
    // The lengths step by about a 37th of the file, starting at 0 and never reaching the whole
    // length.
    for (std::size_t length = 0; length < whole.size(); length += whole.size() / 37) {
        auto font = MathFont::from_bytes({whole.data(), length});
        // A font that cannot be loaded must fail with invalid_face and nothing else.
        if (!font) {
            EXPECT_EQ(font.error(), FontError::invalid_face());
            continue;
        }
        // Whatever loaded answers without reading outside its copy of the bytes.
        for (char32_t ch : {U'x', U'(', U'\u221A', U'\u23DE'}) {
            // The results are discarded; the test only requires that each accessor returns without
            // crashing on whatever part of the data survived.
            if (auto g = font->glyph_for_char(ch)) {
                (void)font->metrics_for(ch, *g);
                (void)font->variants(*g, false);
                (void)font->horizontal_assembly_parts(*g);
                (void)font->italic_correction(*g);
            }
        }
        (void)MathParams::from_font(*font);
    }
}

TEST(MathFontStix, OwnsCopiedBytes) {
    std::optional<MathFont> font;
    {
        const auto bytes = test::font_bytes();
        // The byte vector is destroyed when the block ends, so the lookups that follow show that
        // the font kept its own copy of the bytes.
        font.emplace(*MathFont::from_bytes(bytes));
    }
    const std::uint16_t x = *font->glyph_for_char(U'x');
    EXPECT_TRUE(font->metrics_for(U'x', x).has_value());
    EXPECT_TRUE(MathParams::from_font(*font).has_value());
}

TEST(MathFontStix, SharedBetweenThreads) {
    std::vector<char32_t> chars;
    for (char32_t ch = U'!'; ch <= U'~'; ++ch) {
        chars.push_back(ch);
    }
    // The list is printable ASCII from '!' to '~' plus four mathematical characters; survey
    // dereferences each glyph lookup, so every character must be mapped.
    chars.insert(chars.end(), {U'\u2211', U'\u222B', U'\u221A', U'\U0001D453'});
    auto survey = [&](const MathFont& font) {
        std::vector<Dim> out;
        for (char32_t ch : chars) {
            const std::uint16_t g = *font.glyph_for_char(ch);
            auto m = *font.metrics_for(ch, g);
            // A missing italic correction becomes a zero Dim, so all survey vectors have the same
            // shape and compare element by element.
            out.insert(out.end(), {m.advance, m.height, m.depth, font.italic_correction(g).value_or(Dim{})});
            // Counts are stored as Dim only so that one vector can hold every result.
            out.push_back(Dim::from_i64(static_cast<std::int64_t>(font.variants(g, false).size())));
            struct CountingPen : OutlinePen {
                std::int64_t n = 0;
                void move_to(float, float) override { ++n; }
                void line_to(float, float) override { ++n; }
                void quad_to(float, float, float, float) override { ++n; }
                void curve_to(float, float, float, float, float, float) override { ++n; }
                void close() override { ++n; }
            } pen;
            font.draw_outline(g, pen);
            out.push_back(Dim::from_i64(pen.n));
        }
        return out;
    };
    // A font fresh from loading, so that HarfBuzz's lazily built tables are first touched concurrently.
    const MathFont font = *MathFont::stix_two_math();
    // The results vector is sized before any thread starts, so the reference each thread holds to
    // its own element stays valid.
    std::vector<std::vector<Dim>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&] { r = survey(font); });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The reference answers are computed single-threaded on the shared font after all threads have
    // joined.
    const auto expected = survey(stix());
    for (const auto& r : results) {
        EXPECT_EQ(r, expected);
    }
}

}  // namespace
}  // namespace mathset

namespace mathset {
namespace {

// Records an outline as command letters and checks every point against a box.
struct RecordingPen : OutlinePen {
    std::string commands;
    // The box starts inverted, so the first point replaces all four bounds.
    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
    void point(float x, float y) {
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    void move_to(float x, float y) override {
        commands += 'M';
        point(x, y);
    }
    void line_to(float x, float y) override {
        commands += 'L';
        point(x, y);
    }
    void quad_to(float x1, float y1, float x, float y) override {
        commands += 'Q';
        // Control points count as well, so the box covers every coordinate the pen receives and
        // not only on-curve points.
        point(x1, y1);
        point(x, y);
    }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
        commands += 'C';
        point(x1, y1);
        point(x2, y2);
        point(x, y);
    }
    void close() override { commands += 'Z'; }
};

// Outlines are drawn in font units with y up, unlike the em values of the metrics.
TEST(MathFontStix, OutlinesInFontUnits) {
    test::HbFont hb;
    for (char32_t ch : {U'x', U'\u2211', U'\u221A', U'\U0001D453'}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(ch));
        const std::uint16_t g = *stix().glyph_for_char(ch);
        RecordingPen pen;
        ASSERT_TRUE(stix().draw_outline(g, pen));
        ASSERT_FALSE(pen.commands.empty());
        EXPECT_EQ(pen.commands.front(), 'M');
        EXPECT_EQ(pen.commands.back(), 'Z');
        // The points span exactly the glyph's bounding box, which the metrics report in em.
        hb_glyph_extents_t ext{};
        ASSERT_TRUE(hb_font_get_glyph_extents(hb.font(), g, &ext));
        // The highest point is the ink top and the lowest is y_bearing + height, because HarfBuzz
        // heights are negative.
        EXPECT_EQ(pen.max_y, static_cast<float>(ext.y_bearing));
        EXPECT_EQ(pen.min_y, static_cast<float>(ext.y_bearing + ext.height));
        EXPECT_EQ(pen.min_x, static_cast<float>(ext.x_bearing));
        EXPECT_EQ(pen.max_x, static_cast<float>(ext.x_bearing + ext.width));
    }
    RecordingPen space;
    // An inkless glyph still draws successfully; it simply produces no commands.
    EXPECT_TRUE(stix().draw_outline(*stix().glyph_for_char(U' '), space));
    EXPECT_TRUE(space.commands.empty());
    RecordingPen none;
    // A glyph id past the end cannot be drawn, so the call reports failure.
    EXPECT_FALSE(stix().draw_outline(stix().glyph_count(), none));
}

}  // namespace
}  // namespace mathset
