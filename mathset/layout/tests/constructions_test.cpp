// Scripts, fractions, radicals and big operators: positions checked against the font constants they
// must respect, with the children laid out on their own for comparison.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string_view>

#include "layout_fixture.h"
#include "mathset/font/math_params.h"
#include "mathset/layout/layout.h"
#include "mathset/layout/style.h"

namespace mathset {

namespace {

using namespace fixture;

// The scale the tests expect for script style, used wherever a position is set by a box laid out
// in script style.
const Dim kS = d(7, 10);

MathNode row_of(std::vector<MathNode> items) {
    node::Row r;
    r.items = std::move(items);
    return r;
}
MathNode row3(MathNode a, MathNode b, MathNode c) {
    std::vector<MathNode> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    v.push_back(std::move(c));
    return row_of(std::move(v));
}

// The script column of a laid-out script node: the Overlay child of its HBox.
const std::vector<MathBox>& script_column(const MathBox& b) {
    // Finds the first Overlay child of the HBox. When none is found, the failure is recorded and a
    // static empty vector is returned.
    for (const MathBox& c : b.get<content::HBox>()->children) {
        if (const auto* o = c.get<content::Overlay>()) {
            return o->children;
        }
    }
    static const std::vector<MathBox> none;
    ADD_FAILURE() << "no script column";
    return none;
}

TEST(Scripts, SuperscriptShifts) {
    struct Case {
        bool glyph_base;
        MathStyle style;
    };
    for (auto [glyph_base, style] : {Case{true, MathStyle::Text}, Case{false, MathStyle::Text},
                                     Case{true, MathStyle::TextCramped}, Case{true, MathStyle::Script}}) {
        SCOPED_TRACE(std::to_string(glyph_base) + " " + std::to_string(int(style)));
        MathNode base = glyph_base ? atom(U'x') : row3(atom(U'x'), atom(U'+', AtomKind::Bin), atom(U'y'));
        const MathBox two = lay(atom(U'2'), static_cast<MathStyle>(style_code(style) >= 4 ? 7 : 5));
        const MathBox b = lay(node::Sup{bx(std::move(base)), bx(atom(U'2'))}, style);
        const Dim k = P().scale(style);
        const Dim up = (is_cramped(style) ? P().superscript_shift_up_cramped : P().superscript_shift_up) * k;
        // The height of the x+y row. Only the non-glyph case reads it.
        const Dim base_height = lay(row3(atom(U'x'), atom(U'+', AtomKind::Bin), atom(U'y')), style).height;
        // A glyph base keeps the plain shift up. Any other base raises it to a fixed drop below
        // its top. For example, with up 0.40, height 0.70 and drop 0.25, the shift becomes 0.45.
        const Dim drop = glyph_base ? up : max2(up, base_height - P().superscript_baseline_drop_max * k);
        // The exponent's bottom must also clear superscript_bottom_min: the larger of the two
        // bounds wins.
        const Dim expected = max2(drop, P().superscript_bottom_min * k + two.depth);
        ASSERT_EQ(script_column(b).size(), 1u);
        EXPECT_EQ(script_column(b)[0].shift, expected);
        EXPECT_EQ(script_column(b)[0].width, two.width);
        // The result's height is the higher of the exponent's top and the height of x laid out
        // alone.
        EXPECT_EQ(b.height, max2(expected + two.height, lay(atom(U'x'), style).height));
    }
}

TEST(Scripts, TallBasesCarryTheirScripts) {
    // A base other than a glyph raises its superscript to a fixed drop below its top and lowers its
    // subscript to a fixed drop below its bottom: (a/b)^2, \left.\right|_{x=0}.
    struct Case {
        const char* name;
        std::function<MathNode()> base;
        MathStyle style;
    };
    const auto frac = [] { return MathNode(node::Frac{bx(atom(U'a')), bx(atom(U'b'))}); };
    const auto paren = [frac] {
        return MathNode(node::Delimited{Delimiter::of_char(U'('), Delimiter::of_char(U')'), bx(frac())});
    };
    const Case cases[] = {
        {"frac text", frac, MathStyle::Text},
        {"frac display", frac, MathStyle::Display},
        {"parens display", paren, MathStyle::Display},
        {"parens script", paren, MathStyle::Script},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dim k = P().scale(c.style);
        const MathBox base = lay(c.base(), c.style);
        const MathBox two = lay(atom(U'2'), cramped(sup_style(c.style)));
        const MathBox n = lay(atom(U'n'), sup_style(c.style));
        const MathBox sup = lay(node::Sup{bx(c.base()), bx(atom(U'2'))}, c.style);
        const MathBox sub = lay(node::Sub{bx(c.base()), bx(atom(U'n'))}, c.style);
        // The uncramped shift, since every case style here is uncramped.
        const Dim up = P().superscript_shift_up * k;
        // The same chain of lower bounds as the layout code: the plain shift, a drop from the
        // base's edge, and the script's own clearance. The largest wins.
        const Dim sup_shift = max2(max2(up, base.height - P().superscript_baseline_drop_max * k),
                                   P().superscript_bottom_min * k + two.depth);
        const Dim sub_shift =
            max2(max2(P().subscript_shift_down * k, base.depth + P().subscript_baseline_drop_min * k),
                 n.height - P().subscript_top_max * k);
        EXPECT_EQ(script_column(sup)[0].shift, sup_shift);
        // Subscripts are stored with a negative shift.
        EXPECT_EQ(script_column(sub)[0].shift, -sub_shift);
        EXPECT_EQ(sup.height, max2(base.height, sup_shift + two.height));
    }
}

TEST(Scripts, PrimesAreTheFontsPrimesAtTheBasesSize) {
    // f' and f^\prime put the prime glyph after the base on its baseline, at the base's size; '' is one
    // double prime glyph.
    for (MathStyle style : {MathStyle::Text, MathStyle::Script}) {
        for (char32_t prime : {U'\u2032', U'\u2033'}) {
            const MathBox b = lay(node::Sup{bx(atom(U'f')), bx(atom(prime))}, style);
            const auto& col = script_column(b);
            ASSERT_EQ(col.size(), 1u);
            EXPECT_EQ(col[0].shift, Dim{});
            const auto* g = col[0].get<content::Glyph>();
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->ch, prime);
            // The prime keeps the base style's scale, not the smaller script scale.
            EXPECT_EQ(g->scale, P().scale(style));
        }
    }
    const MathBox named = lay(node::Sup{bx(atom(U'f')), bx(MathNode(node::Symbol{"prime"}))});
    EXPECT_EQ(script_column(named)[0].shift, Dim{});
    // With a subscript the prime stays put and the subscript takes its usual place.
    const MathBox both = lay(node::SubSup{bx(atom(U'f')), bx(atom(U'n')), bx(atom(U'\u2032'))});
    EXPECT_EQ(script_column(both)[0].shift, Dim{});
    // The subscript takes only its own lower bounds. No scale factor appears because the
    // text-style scale is 1, as the fraction cases also use.
    EXPECT_EQ(
        script_column(both)[1].shift,
        -max2(P().subscript_shift_down, lay(atom(U'n'), MathStyle::Script).height - P().subscript_top_max));
}

TEST(Scripts, PairedScriptsKeepTheirGap) {
    const MathBox b = lay(node::SubSup{bx(atom(U'x')), bx(atom(U'i')), bx(atom(U'2'))}, MathStyle::Text);
    const auto& col = script_column(b);
    ASSERT_EQ(col.size(), 2u);
    const MathBox& sup = col[0];
    const MathBox& sub = col[1];
    const Dim sup_shift = sup.shift, sub_shift = -sub.shift;
    // The space between the superscript's bottom and the subscript's top, computed as the layout
    // code computes it.
    const Dim gap = (sup_shift - sup.depth) - (sub.height - sub_shift);
    EXPECT_TRUE(ge(gap, P().sub_superscript_gap_min));
    EXPECT_TRUE(ge(sub_shift, P().subscript_shift_down));
    // For a glyph base with both scripts, the superscript's bottom is raised to at least
    // superscript_bottom_max_with_subscript.
    EXPECT_TRUE(ge(sup_shift - sup.depth, P().superscript_bottom_max_with_subscript));
    // The italic correction of x moves the whole column right of the letter.
    const Dim ic = *stix().italic_correction(*stix().glyph_for_char(U'\U0001D465'));
    const auto& parts = b.get<content::HBox>()->children;
    ASSERT_GE(parts.size(), 3u);
    // The kern after the base is the italic correction, present because there is a superscript and
    // the correction is non-zero.
    EXPECT_EQ(parts[1].get<content::Kern>()->amount, ic);
    // Width adds the base, the correction, the wider script and the space after the script.
    EXPECT_EQ(b.width, parts[0].width + ic + max2(sup.width, sub.width) + P().space_after_script);
}

TEST(Scripts, SuperscriptOfSuperscriptIsCramped) {
    // In x^{y^z} the y sits in S' (cramped), so z is raised by the cramped shift of that style.
    const MathBox b = lay(node::Sup{bx(atom(U'x')), bx(MathNode(node::Sup{bx(atom(U'y')), bx(atom(U'z'))}))},
                          MathStyle::Text);
    const MathBox& inner = script_column(b)[0];
    const MathBox& z = script_column(inner)[0];
    // z is two levels down, so its glyph scale is the scriptscript scale.
    const Dim ss = P().scale(MathStyle::ScriptScript);
    EXPECT_EQ(z.get<content::Glyph>()->scale, ss);
    // z is shifted within y's script-style box, so the constants scale by kS and the cramped shift
    // applies.
    EXPECT_EQ(z.shift,
              max2(P().superscript_shift_up_cramped * kS, P().superscript_bottom_min * kS + z.depth));
    // A subscript stays uncramped: x_{y^z} raises z by the plain script shift.
    const MathBox sub = lay(
        node::Sub{bx(atom(U'x')), bx(MathNode(node::Sup{bx(atom(U'y')), bx(atom(U'z'))}))}, MathStyle::Text);
    const MathBox& z2 = script_column(script_column(sub)[0])[0];
    EXPECT_EQ(z2.shift, max2(P().superscript_shift_up * kS, P().superscript_bottom_min * kS + z2.depth));
}

TEST(Fractions, ShiftsFollowTheirStyleConstants) {
    struct Case {
        FracStyle kind;
        MathStyle style;
        bool display_constants;
        Dim k;
    };
    // Display constants apply to Frac in Display and to DFrac even in Script, where k stays 1.
    // TFrac in Display uses the text constants.
    const Case cases[] = {
        {FracStyle::Frac, MathStyle::Display, true, d(1)},
        {FracStyle::Frac, MathStyle::Text, false, d(1)},
        {FracStyle::TFrac, MathStyle::Display, false, d(1)},
        {FracStyle::DFrac, MathStyle::Script, true, d(1)},
        {FracStyle::Frac, MathStyle::Script, false, kS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " in " + std::to_string(int(c.style)));
        const MathBox f = lay(node::Frac{bx(atom(U'a')), bx(atom(U'b')), c.kind}, c.style);
        // The stack between two null delimiters of 1.2pt at 10pt.
        const auto& row = f.get<content::HBox>()->children;
        ASSERT_EQ(row.size(), 3u);
        // Each null delimiter is 0.12 wide, which is where the 0.24 added to the width below comes
        // from.
        EXPECT_EQ(row[0].width, d(12, 100));
        EXPECT_EQ(row[2].width, d(12, 100));
        const MathBox& stack = row[1];
        const auto& parts = stack.get<content::Overlay>()->children;
        ASSERT_EQ(parts.size(), 3u);
        const MathBox& num = parts[0];
        const MathBox& bar = parts[1];
        const MathBox& den = parts[2];
        const Dim a = P().axis_height * c.k;
        const Dim t = P().fraction_rule_thickness * c.k;
        const Dim up_min = (c.display_constants ? P().fraction_numerator_display_style_shift_up
                                                : P().fraction_numerator_shift_up) *
                           c.k;
        const Dim num_gap =
            (c.display_constants ? P().fraction_num_display_style_gap_min : P().fraction_numerator_gap_min) *
            c.k;
        const Dim down_min = (c.display_constants ? P().fraction_denominator_display_style_shift_down
                                                  : P().fraction_denominator_shift_down) *
                             c.k;
        const Dim den_gap = (c.display_constants ? P().fraction_denom_display_style_gap_min
                                                 : P().fraction_denominator_gap_min) *
                            c.k;
        // The numerator's shift is the larger of its minimum and what keeps its bottom num_gap
        // above the rule's top, the axis plus half the thickness.
        EXPECT_EQ(num.shift, max2(up_min, a + t / d(2) + num_gap + num.depth));
        // The denominator's shift is the larger of its minimum and what keeps its top den_gap
        // below the rule's bottom.
        EXPECT_EQ(-den.shift, max2(down_min, max2(Dim{}, den.height + den_gap + t / d(2) - a)));
        EXPECT_EQ(bar.height, t);
        // The bar's bottom sits half a thickness below the axis, so the bar is centred on it.
        EXPECT_EQ(bar.shift, a - t / d(2));
        EXPECT_EQ(bar.width, stack.width);
        EXPECT_EQ(num.width, stack.width);
        EXPECT_EQ(f.width, stack.width + d(24, 100));
        EXPECT_EQ(f.height, num.shift + num.height);
        EXPECT_EQ(f.depth, -den.shift + den.depth);
    }
}

// A fraction without a bar keeps the fraction's shifts unless its parts come closer than 7 rule
// thicknesses (display) or 3 (text), then both move apart by half the shortfall.
TEST(Fractions, BarlessStackKeepsItsClearance) {
    struct Case {
        MathStyle style;
        MathNode (*num)();
        bool display_constants;
        std::int64_t clearance_rules;
    };
    auto small = [] { return atom(U'a'); };
    // A strut of height 1 and depth 1 is tall enough to force a shortfall at the plain shifts.
    auto tall = [] { return MathNode(node::Strut{d(1), d(1)}); };
    const Case cases[] = {
        {MathStyle::Display, +small, true, 7},
        {MathStyle::Text, +small, false, 3},
        {MathStyle::Display, +tall, true, 7},
        {MathStyle::Text, +tall, false, 3},
    };
    for (const Case& c : cases) {
        const MathBox f = lay(node::Frac{bx(c.num()), bx(c.num()), FracStyle::Atop}, c.style);
        const auto& stack = f.get<content::HBox>()->children.at(1);
        const auto& parts = stack.get<content::Overlay>()->children;
        ASSERT_EQ(parts.size(), 2u) << "no bar";
        const MathBox& num = parts[0];
        const MathBox& den = parts[1];
        const Dim up = c.display_constants ? P().fraction_numerator_display_style_shift_up
                                           : P().fraction_numerator_shift_up;
        const Dim down = c.display_constants ? P().fraction_denominator_display_style_shift_down
                                             : P().fraction_denominator_shift_down;
        // For example, clearance 0.3 with a gap of 0.1 gives extra 0.1 on each side, so the gap
        // becomes exactly 0.3.
        const Dim clearance = P().fraction_rule_thickness * d(c.clearance_rules);
        const Dim gap = (up - num.depth) - (den.height - down);
        const Dim extra = ge(gap, clearance) ? Dim{} : (clearance - gap) / d(2);
        EXPECT_EQ(num.shift, up + extra);
        EXPECT_EQ(-den.shift, down + extra);
    }
}

TEST(Radicals, SignCoversRadicandAndSplitsExcess) {
    // A short radicand takes a size variant; one taller than the largest variant an assembly.
    auto short_radicand = [] { return atom(U'x'); };
    auto tall_radicand = [] { return MathNode(node::Strut{d(3), d(3)}); };
    for (auto radicand_node : {+short_radicand, +tall_radicand})
        for (MathStyle style : {MathStyle::Display, MathStyle::Text}) {
            const MathBox r = lay(node::Sqrt{bx(radicand_node()), nullptr}, style);
            const auto& parts = r.get<content::HBox>()->children;
            ASSERT_EQ(parts.size(), 2u);
            const MathBox& sign = parts[0];
            const MathBox& barred = parts[1];
            const MathBox& bar = barred.get<content::Overlay>()->children[0];
            const MathBox& radicand = barred.get<content::Overlay>()->children[1];
            const Dim g =
                is_display(style) ? P().radical_display_style_vertical_gap : P().radical_vertical_gap;
            const Dim t = P().radical_rule_thickness;
            // The sign must cover the radicand's total height plus the vertical gap and the rule.
            const Dim need = radicand.height + radicand.depth + g + t;
            const Dim total = sign.height + sign.depth;
            EXPECT_TRUE(ge(total, need));
            // Only the 3+3 strut is taller than every variant, so only it gets an assembly, which
            // is an Overlay.
            EXPECT_EQ(sign.is<content::Overlay>(), radicand_node == +tall_radicand);
            // The chosen variant is the smallest that reaches: no listed variant lies in between.
            const auto sqrt_glyph = *stix().glyph_for_char(U'\u221A');
            for (auto v : stix().variants(sqrt_glyph, false)) {
                auto m = *stix().metrics_for(U'\u221A', v);
                const Dim t2 = m.height + m.depth;
                // No variant may reach the need while being shorter than the one chosen.
                EXPECT_FALSE(ge(t2, need) && cmp(t2, total) == Ordering::Less);
            }
            const Dim clearance = bar.shift - radicand.height;
            // Any excess of the sign over the need is split, and half of it is added to the gap.
            // For example, total 2, t 0.1, radicand 1.5 and g 0.2 give (2 − 0.1 − 1.5 + 0.2)/2 =
            // 0.3.
            EXPECT_EQ(clearance, max2(g, (total - t - (radicand.height + radicand.depth) + g) / d(2)));
            EXPECT_EQ(bar.height, t);
            EXPECT_EQ(sign.shift + sign.height, bar.shift + t);  // the sign's top meets the bar's top
            EXPECT_EQ(r.height, bar.shift + t + P().radical_extra_ascender);
        }
}

TEST(Radicals, IndexSitsOnTheSign) {
    const MathBox r = lay(node::Sqrt{bx(atom(U'x')), bx(atom(U'3'))}, MathStyle::Text);
    const auto& parts = r.get<content::HBox>()->children;
    // The parts are the kern before the index, the index, the kern after it, the sign, and the
    // barred radicand.
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].width, P().radical_kern_before_degree);
    EXPECT_EQ(parts[2].width, P().radical_kern_after_degree);
    const MathBox& index = parts[1];
    const MathBox& sign = parts[3];
    EXPECT_EQ(index.get<content::Glyph>()->scale, P().scale(MathStyle::ScriptScript));
    const Dim sign_bottom = sign.shift - sign.depth;  // below the baseline: negative
    const Dim total = sign.height + sign.depth;
    // The index's bottom rises from the sign's bottom by the given percent of the sign's height.
    // For example, 60% of 2 from −0.5 gives 0.7.
    EXPECT_EQ(index.shift - index.depth,
              sign_bottom + total * Dim::ratio(P().radical_degree_bottom_raise_percent, 100));
}

TEST(Operators, SumStacksLimitsInDisplayOnly) {
    auto sum = [] { return MathNode(node::Sum{bx(atom(U'i')), bx(atom(U'n'))}); };
    const MathBox display = lay(sum(), MathStyle::Display);
    const auto& parts = display.get<content::Overlay>()->children;
    ASSERT_EQ(parts.size(), 3u);
    const MathBox& upper = parts[0];
    const MathBox& sign = parts[1];
    const MathBox& lower = parts[2];
    // No variant of the sum sign reaches DisplayOperatorMinHeight in this font: the largest is used.
    const auto variants = stix().variants(*stix().glyph_for_char(U'\u2211'), false);
    // For this font the test asserts that no variant reaches the minimum height, so the last
    // variant, the largest, must be used.
    EXPECT_FALSE(ge(sign.height + sign.depth, P().display_operator_min_height));
    EXPECT_EQ(first_glyph_id(sign), variants.back());
    // The sign is centred on the axis.
    EXPECT_EQ((sign.height + sign.shift) + (sign.shift - sign.depth), P().axis_height * d(2));
    const Dim top = sign.height + sign.shift;
    const Dim bottom = sign.depth - sign.shift;
    // The upper limit's baseline rises above the sign's top by at least the rise minimum and by
    // enough to clear its own depth by the gap.
    EXPECT_EQ(upper.shift - top,
              max2(P().upper_limit_baseline_rise_min, P().upper_limit_gap_min + upper.depth));
    EXPECT_EQ(-lower.shift - bottom,
              max2(P().lower_limit_baseline_drop_min, P().lower_limit_gap_min + lower.height));
    EXPECT_EQ(upper.width, display.width);
    EXPECT_EQ(lower.width, display.width);

    const MathBox text = lay(sum(), MathStyle::Text);
    ASSERT_TRUE(text.is<content::HBox>());
    EXPECT_EQ(script_column(text).size(), 2u);
    // Text style uses the base glyph, not a display size.
    EXPECT_EQ(text.get<content::HBox>()->children[0].get<content::Glyph>()->glyph,
              *stix().glyph_for_char(U'\u2211'));

    // \limits and \nolimits on sums, products and integrals.
    struct Case {
        const char* name;
        std::function<MathNode()> make;
        MathStyle style;
        bool stacked;
    };
    // Limits forces stacking even in text and script style, and NoLimits prevents it in display. A
    // plain integral never stacks, even in display style.
    const Case cases[] = {
        {"sum \\nolimits display",
         [] {
             return MathNode(node::Sum{bx(atom(U'i')), bx(atom(U'n')), LimitsMode::NoLimits});
         },
         MathStyle::Display, false},
        {"sum \\limits text",
         [] {
             return MathNode(node::Sum{bx(atom(U'i')), bx(atom(U'n')), LimitsMode::Limits});
         },
         MathStyle::Text, true},
        {"prod \\limits script",
         [] {
             return MathNode(node::Prod{bx(atom(U'i')), nullptr, LimitsMode::Limits});
         },
         MathStyle::Script, true},
        {"int \\limits display",
         [] {
             return MathNode(
                 node::Integral{bx(atom(U'0')), bx(atom(U'1')), IntegralKind::Int, LimitsMode::Limits});
         },
         MathStyle::Display, true},
        {"int display",
         [] {
             return MathNode(node::Integral{bx(atom(U'0')), bx(atom(U'1'))});
         },
         MathStyle::Display, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MathBox b = lay(c.make(), c.style);
        EXPECT_EQ(b.is<content::Overlay>(), c.stacked);
    }
}

TEST(Operators, OperatorsWithLimitsStackTheirScriptsInDisplay) {
    // \bigcup_i^n and \max\limits_x: scripts go above and below in display style, beside in text.
    // \limits stacks them in every style, \nolimits never.
    auto op_with = [](const char* name, bool limits, LimitsMode mode) {
        return MathNode(
            node::SubSup{bx(MathNode(node::Op{name, limits, mode})), bx(atom(U'n')), bx(atom(U'i'))});
    };
    struct Case {
        const char* name;
        bool limits;
        MathStyle style;
        bool stacked;
        LimitsMode mode = LimitsMode::Auto;
    };
    // With Auto, the flag stacks in display styles, cramped too, but not in text. Limits stacks
    // even without the flag, and NoLimits never stacks.
    const Case cases[] = {
        {"bigcup", true, MathStyle::Display, true},
        {"bigcup", true, MathStyle::DisplayCramped, true},
        {"bigcup", true, MathStyle::Text, false},
        {"bigcup", false, MathStyle::Display, false},
        {"max", true, MathStyle::Display, true},
        {"max", false, MathStyle::Display, false},
        {"max", true, MathStyle::Text, true, LimitsMode::Limits},
        {"sin", false, MathStyle::Script, true, LimitsMode::Limits},
        {"bigcup", true, MathStyle::Display, false, LimitsMode::NoLimits},
        {"max", true, MathStyle::Display, false, LimitsMode::NoLimits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.limits ? " limits " : " ") + std::to_string(int(c.style)) +
                     " " + std::to_string(int(c.mode)));
        const MathBox b = lay(op_with(c.name, c.limits, c.mode), c.style);
        EXPECT_EQ(b.is<content::Overlay>(), c.stacked);
        if (!c.stacked) {
            continue;
        }
        const auto& parts = b.get<content::Overlay>()->children;
        ASSERT_EQ(parts.size(), 3u);
        const MathBox& upper = parts[0];
        const MathBox& base = parts[1];
        const MathBox& lower = parts[2];
        // The upper limit's bottom clears the base's top, and the base's bottom clears the lower
        // limit's top.
        EXPECT_TRUE(ge(upper.shift - upper.depth, base.height + base.shift));
        EXPECT_TRUE(ge(base.shift - base.depth, lower.shift + lower.height));
        if (std::string(c.name) == "bigcup") {
            // The sign is centred on the axis, as for \sum.
            EXPECT_EQ((base.height + base.shift) + (base.shift - base.depth),
                      P().axis_height * P().scale(c.style) * d(2));
        } else {
            EXPECT_EQ(base.shift, d(0));  // a name stays on the baseline
        }
    }
}

TEST(Operators, MathopAndSidesetTakeLimitsInDisplay) {
    // \mathop{...} is an operator with TeX's \displaylimits: its scripts go below and above in display
    // style, beside it inline.
    struct Case {
        std::string_view formula;
        MathStyle style;
        bool stacked;
    };
    const Case cases[] = {
        {R"(\mathop{\rm res}_{z=0})", MathStyle::Display, true},
        {R"(\mathop{\rm res}_{z=0})", MathStyle::Text, false},
        {R"(\mathop{\rm res}\nolimits_{z=0})", MathStyle::Display, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const MathBox b = lay(tex(c.formula), c.style);
        std::optional<PlacedGlyph> s, z;
        for (const PlacedGlyph& g : placed_glyphs(b)) {
            if (g.ch == U's') {
                s = g;
            } else if (g.ch == U'\U0001D467') {
                z = g;
            }
        }
        ASSERT_TRUE(s && z);
        // Stacked exactly when z starts before the right end of s, that is, under the name rather
        // than after it.
        EXPECT_EQ(!ge(z->x, s->x + s->width), c.stacked);
        // z's top lies at least lower_limit_gap_min below the baseline only when it is stacked.
        EXPECT_EQ(ge(Dim{} - z->y - z->height, P().lower_limit_gap_min), c.stacked);
    }

    // \sideset puts its scripts at the four corners of the operator and the operator's own limits
    // below it, as amsmath does.
    const MathBox b = lay(tex(R"(\sideset{_a^b}{_c^d}\sum_{i})"), MathStyle::Display);
    std::map<char32_t, PlacedGlyph> at;
    for (const PlacedGlyph& g : placed_glyphs(b)) {
        // operator[] keeps the last glyph found for each character.
        at[g.ch] = g;
    }
    const char32_t a = U'\U0001D44E', bb = U'\U0001D44F', cc = U'\U0001D450', dd = U'\U0001D451',
                   i = U'\U0001D456', sigma = U'\u2211';
    ASSERT_EQ(at.count(sigma), 1u);
    const PlacedGlyph& op = at[sigma];
    ASSERT_TRUE(at.count(a) && at.count(bb) && at.count(cc) && at.count(dd) && at.count(i));
    for (char32_t left : {a, bb}) {
        EXPECT_TRUE(ge(op.x, at[left].x + at[left].width));
    }
    for (char32_t right : {cc, dd}) {
        // The right scripts may reach into the last quarter of the operator's width but no further
        // left.
        EXPECT_TRUE(ge(at[right].x, op.x + op.width - op.width / d(4)));
    }
    // Left and right scripts rise and drop alike, with the operator's height and depth.
    EXPECT_EQ(at[bb].y, at[dd].y);
    EXPECT_EQ(at[a].y, at[cc].y);
    // The 1/100 allows for rounding against the drop from the operator's top.
    EXPECT_TRUE(ge(at[bb].y, op.y + op.height - P().superscript_baseline_drop_max - d(1, 100)));
    // The limit is below the sign, under it.
    EXPECT_TRUE(ge(op.y - op.depth, at[i].y + at[i].height));
    EXPECT_TRUE(ge(at[i].x, op.x) && ge(op.x + op.width, at[i].x + at[i].width));

    // With scripts wider on one side the limits still centre on the operator, not on the whole.
    for (std::string_view formula : {R"(\sideset{}{'}\sum_{i})", R"(\sideset{_a}{_{cccc}}\sum_{i})"}) {
        SCOPED_TRACE(formula);
        const MathBox one = lay(tex(formula), MathStyle::Display);
        std::map<char32_t, PlacedGlyph> g;
        for (const PlacedGlyph& p : placed_glyphs(one)) {
            // emplace keeps the first glyph for each character, unlike operator[] above.
            g.emplace(p.ch, p);
        }
        ASSERT_TRUE(g.count(sigma) && g.count(i));
        EXPECT_EQ(g[i].x + g[i].width / d(2), g[sigma].x + g[sigma].width / d(2));
    }
}

TEST(Operators, IntegralLimitsBesideTheSign) {
    // In display and inline alike the sign sits on the axis and only the upper limit moves right by the
    // italic correction: the lower one tucks under the sign.
    for (MathStyle style : {MathStyle::Display, MathStyle::Text}) {
        SCOPED_TRACE(int(style));
        const MathBox b = lay(node::Integral{bx(atom(U'0')), bx(atom(U'1')), IntegralKind::Int}, style);
        const auto& parts = b.get<content::HBox>()->children;
        const MathBox& sign = parts[0];
        if (style == MathStyle::Display) {
            EXPECT_TRUE(ge(sign.height + sign.depth, P().display_operator_min_height));
        }
        EXPECT_EQ((sign.height + sign.shift) + (sign.shift - sign.depth), P().axis_height * d(2));
        const Dim ic = *stix().italic_correction(sign.get<content::Glyph>()->glyph);
        ASSERT_FALSE(ic.is_zero());
        // A negative kern of the italic correction follows the sign, pulling the column left.
        EXPECT_EQ(parts[1].get<content::Kern>()->amount, -ic);
        const auto& col = script_column(b);
        ASSERT_EQ(col.size(), 2u);
        // The upper limit starts ic further right than the lower one.
        EXPECT_EQ(col[0].get<content::HBox>()->children[0].width, ic);
        const Dim top = sign.height + sign.shift;
        // Both limits keep their drops from the sign's edges, as scripts on a non-glyph base do.
        EXPECT_TRUE(ge(col[0].shift, top - P().superscript_baseline_drop_max));
        EXPECT_TRUE(ge(-col[1].shift, sign.depth - sign.shift + P().subscript_baseline_drop_min));
    }

    // Each integral kind draws its own sign.
    const char32_t signs[] = {U'\u222B', U'\u222C', U'\u222D', U'\u222E', U'\u222F', U'\u2A0C'};
    // The kinds are cast from 0 to 5 in the same order as the signs array.
    for (int kind = 0; kind < 6; ++kind) {
        const MathBox t =
            lay(node::Integral{nullptr, nullptr, static_cast<IntegralKind>(kind)}, MathStyle::Text);
        EXPECT_EQ(t.get<content::Glyph>()->ch, signs[kind]);
        // In display style each takes its display size.
        const MathBox big =
            lay(node::Integral{nullptr, nullptr, static_cast<IntegralKind>(kind)}, MathStyle::Display);
        EXPECT_TRUE(ge(big.height + big.depth, P().display_operator_min_height)) << kind;
    }
}

}  // namespace
}  // namespace mathset
