// Text runs, operator names, \lim and over/under constructions.
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "mathset/font/math_params.h"
#include "mathset/layout/layout.h"

namespace mathset {
namespace {

using namespace fixture;

// The drawn characters and kerns (in mu of the style) of an HBox, as a compact string.
std::string describe(const MathBox& b, MathStyle style) {
    // Expects `b` to be an HBox and looks only at its direct children, so any nested box shows up
    // only as "box ".
    std::string out;
    for (const MathBox& c : b.get<content::HBox>()->children) {
        if (const auto* g = c.get<content::Glyph>()) {
            out += 'g';
            out += std::to_string(static_cast<std::uint32_t>(g->ch));
            out += ' ';
        } else if (const auto* k = c.get<content::Kern>()) {
            out += 'k';
            // Dividing by the style's mu makes a kern read the same in every style, which is why
            // one expected string serves both styles in the loop below.
            out += to_dec_string(k->amount / P().mu(style));
            out += ' ';
        } else {
            out += "box ";
        }
    }
    return out;
}

TEST(TextRuns, TextNodes) {
    struct Case {
        TextRun run;
        TextStyle style;
        std::string expected;
    };
    TextRun with_math = TextRun::plain("a ");
    with_math.push(TextItem{item::Math{bx(MathNode(node::Atom{U'x', AtomKind::Ord}))}});
    TextRun nested = TextRun::plain("a");
    TextRun inner = TextRun::plain("b");
    nested.push(TextItem{TextItem::Nested{std::move(inner), TextStyle::Bf}});
    nested.push(TextItem{item::Symbol{"quad"}});
    nested.push(TextItem{item::Symbol{"ldots"}});
    std::vector<Case> cases;
    // The space between words comes out as a 4 mu kern, written "k4.0".
    cases.push_back({TextRun::plain("a b"), TextStyle::Text, "g97 k4.0 g98 "});
    cases.push_back({std::move(with_math), TextStyle::Text, "g97 k4.0 g119909 "});
    // The nested run's b is drawn from a different code point than plain text letters, and the
    // quad symbol becomes an 18 mu kern rather than a glyph.
    cases.push_back({std::move(nested), TextStyle::Text, "g97 g119835 k18.0 g8230 "});
    cases.push_back({TextRun::plain("x"), TextStyle::It, "g119909 "});
    // Each case is laid out in Text and in Script; the expected strings are shared because kerns
    // are measured in that style's mu.
    for (MathStyle style : {MathStyle::Text, MathStyle::Script}) {
        for (const Case& c : cases) {
            // `c` is const and reused across both styles, so each layout gets its own copy of the
            // run.
            const MathBox b = lay(node::Text{clone_run(c.run), c.style}, style);
            EXPECT_EQ(describe(b, style), c.expected);
        }
    }
    // The math piece is laid out in the text's style: x is italic.
    TextRun math_only;
    math_only.push(TextItem{item::Math{bx(MathNode(node::Atom{U'x', AtomKind::Ord}))}});
    const MathBox m = lay(node::Text{std::move(math_only), TextStyle::Text});
    // The math item's x becomes an italic code point, unlike the plain letters around it.
    EXPECT_EQ(m.get<content::HBox>()->children[0].get<content::Glyph>()->ch, U'\U0001D465');
}

TEST(TextRuns, PoorMansBold) {
    const MathBox plain = lay(node::Text{TextRun::plain("x"), TextStyle::Rm});
    const MathBox bold = lay(node::Text{TextRun::plain("x"), TextStyle::Pmb});
    // The bold copy is offset by this amount, so the overlay is exactly that much wider than the
    // plain text while its height does not change.
    const Dim e = d(1, 25);
    EXPECT_EQ(bold.width, plain.width + e);
    EXPECT_EQ(bold.height, plain.height);
    const auto& parts = bold.get<content::Overlay>()->children;
    ASSERT_EQ(parts.size(), 2u);
    // The second overlay child starts with a kern of the offset, which pushes the repeated glyph
    // to the right.
    EXPECT_EQ(parts[1].get<content::HBox>()->children[0].get<content::Kern>()->amount, e);
}

TEST(Operators, NamesAndLim) {
    const MathBox sin = lay(node::Op{"sin", false});
    EXPECT_EQ(describe(sin, MathStyle::Text), "g115 g105 g110 ");
    const MathBox cup = lay(node::Op{"bigcup", true}, MathStyle::Display);
    ASSERT_TRUE(cup.is<content::Glyph>());
    EXPECT_EQ(cup.get<content::Glyph>()->ch, U'\u22C3');

    // \lim puts its limit below the word in display style (or after \limits), beside it otherwise.
    const MathBox word = lay(node::Op{"lim", false});
    struct Case {
        MathStyle style;
        LimitsMode mode;
        bool below;
    };
    // Display with Auto puts the limit below and Text with Auto puts it beside; Limits and
    // NoLimits override the style either way.
    for (auto [style, mode, below] :
         {Case{MathStyle::Display, LimitsMode::Auto, true}, Case{MathStyle::Text, LimitsMode::Auto, false},
          Case{MathStyle::Text, LimitsMode::Limits, true},
          Case{MathStyle::Display, LimitsMode::NoLimits, false}}) {
        SCOPED_TRACE(std::to_string(int(style)) + " " + std::to_string(int(mode)));
        const MathBox lim = lay(node::Lim{bx(MathNode(node::Atom{U'x', AtomKind::Ord})), mode}, style);
        // A limit below makes the result an Overlay of word and limit, while a limit beside stays
        // an HBox row.
        ASSERT_EQ(lim.is<content::Overlay>(), below);
        if (!below) {
            EXPECT_TRUE(lim.is<content::HBox>());
            continue;
        }
        const auto& parts = lim.get<content::Overlay>()->children;
        ASSERT_EQ(parts.size(), 2u);
        const MathBox& lower = parts[1];
        // Shift is taken upwards, so the lower part's negated shift is its baseline's distance
        // under the word's baseline, and subtracting the word's depth leaves the gap below the
        // word.
        const Dim gap = -lower.shift - word.depth;
        // The gap is the larger of the minimum baseline drop and the minimum gap plus the limit's
        // height; the comparator is needed because Dim is ordered through cmp.
        EXPECT_EQ(gap, std::max(P().lower_limit_baseline_drop_min, P().lower_limit_gap_min + lower.height,
                                [](const Dim& a, const Dim& b) { return cmp(a, b) == Ordering::Less; }));
        // A limit below never raises the box above the word.
        EXPECT_EQ(lim.height, word.height);
    }
    // \liminf and \limsup have a thin space between their words.
    const MathBox liminf = lay(node::Op{"liminf", true});
    const MathBox inf = lay(node::Op{"inf", true});
    // The 3 mu is the thin space between "lim" and "inf".
    EXPECT_EQ(liminf.width, word.width + inf.width + P().mu(MathStyle::Text) * d(3));
}

TEST(Operators, OverUnderStretchesItsBase) {
    node::Row label;
    for (char32_t c : std::u32string_view(U"abcdefgh")) {
        label.items.push_back(node::Atom{c, AtomKind::Ord});
    }
    // The label is measured in Script style, the style it takes above the arrow; the row is built
    // a second time because this one has been moved.
    const MathBox measured = lay(MathNode(clone_node(MathNode(std::move(label)))), MathStyle::Script);
    node::Row label2;
    for (char32_t c : std::u32string_view(U"abcdefgh")) {
        label2.items.push_back(node::Atom{c, AtomKind::Ord});
    }
    const MathBox b = lay(
        node::OverUnder{bx(MathNode(node::Atom{U'\u2192', AtomKind::Rel})), bx(std::move(label2)), nullptr});
    const auto& parts = b.get<content::Overlay>()->children;
    ASSERT_EQ(parts.size(), 2u);
    // The arrow has grown to at least the label's width through its assembly.
    EXPECT_TRUE(cmp(parts[1].width, measured.width) != Ordering::Less);
    // A result that is not a single glyph shows the arrow was built from its assembly parts.
    EXPECT_FALSE(parts[1].is<content::Glyph>());
    // The whole box is only as wide as the stretched arrow, so the label never sticks out past it.
    EXPECT_EQ(b.width, parts[1].width);
}

TEST(Operators, ExtensibleArrowsReachPastTheirLabels) {
    // \xrightarrow[under]{over}: the arrow is as long as the wider label plus 14 mu of script style, and
    // each label keeps 0 mu before and 3 mu after itself.
    auto word = [](std::u32string_view w) {
        node::Row r;
        for (char32_t c : w) {
            r.items.push_back(node::Atom{c, AtomKind::Ord});
        }
        return MathNode(std::move(r));
    };
    const Dim mu = P().mu(MathStyle::Script);
    struct Case {
        std::u32string_view over, under;
    };
    // The last case has both labels empty, which leaves only the padding and the arrow's own width
    // to set the length.
    for (auto [over, under] : {Case{U"abcdefgh", U"x"}, Case{U"f", U"abcdefghij"}, Case{U"", U""}}) {
        const Dim wide =
            dim_max(lay(word(over), MathStyle::Script).width, lay(word(under), MathStyle::Script).width);
        node::OverUnder ou{bx(MathNode(node::Symbol{"rightarrow"})), bx(word(over)), bx(word(under)),
                           node::ArrowPadding{0, 3, 14}};
        const MathBox b = lay(MathNode(std::move(ou)));
        const auto& parts = b.get<content::Overlay>()->children;
        ASSERT_EQ(parts.size(), 3u);
        const MathBox& arrow = parts[1];
        // Only a lower bound is checked, because the assembly may come out longer than the
        // requested width.
        EXPECT_TRUE(cmp(arrow.width, wide + mu * d(14)) != Ordering::Less);
        EXPECT_TRUE(cmp(arrow.width, lay(MathNode(node::Symbol{"rightarrow"})).width) != Ordering::Less);
        EXPECT_EQ(b.width, arrow.width);
    }
}

}  // namespace
}  // namespace mathset
