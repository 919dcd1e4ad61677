// Equation numbers and labels assigned before layout, and the nodes that show them.
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "mathset/layout/layout.h"
#include "mathset/layout/numbering.h"

namespace mathset {
namespace {

using namespace fixture;

using Numbers = std::vector<std::optional<std::string>>;

EqNumber tag(MathNode body, bool star = false) {
    EqNumber n;
    n.kind = EqNumber::Kind::Tag;
    n.star = star;
    n.body = std::make_unique<MathNode>(std::move(body));
    return n;
}

EnvRow row(MathNode cell, EqNumber number = {}, std::vector<std::string> labels = {}) {
    EnvRow r;
    r.kind = EnvRow::Kind::Cells;
    r.cells.push_back(std::move(cell));
    r.labels = std::move(labels);
    r.number = std::move(number);
    return r;
}

MathNode env(EnvKind kind, std::vector<EnvRow> rows) {
    node::Environment e;
    e.env = kind;
    e.rows = std::move(rows);
    return e;
}

template <typename... Rows>
std::vector<EnvRow> rows(Rows... r) {
    std::vector<EnvRow> v;
    (v.push_back(std::move(r)), ...);
    return v;
}

NumberingState collected(const MathNode& tree) {
    NumberingState s;
    s.collect(tree);
    return s;
}

TEST(Numbering, RowsOfAlignAndGather) {
    EXPECT_EQ(collected(env(EnvKind::Align, rows(row(atom(U'a')), row(atom(U'b'))))).numbers,
              (Numbers{"(1)", "(2)"}));
    EXPECT_EQ(
        collected(env(EnvKind::Gather, rows(row(atom(U'a')), row(atom(U'b'), no_number()), row(atom(U'c')))))
            .numbers,
        (Numbers{"(1)", std::nullopt, "(2)"}));
    // Tags: wrapped, starred as is, symbols by name.
    EXPECT_EQ(collected(env(EnvKind::Align,
                            rows(row(atom(U'a'), tag(atom(U'x'))), row(atom(U'b'), tag(atom(U'x'), true)),
                                 row(atom(U'c'), tag(MathNode(node::Symbol{"alpha"}))), row(atom(U'd')))))
                  .numbers,
              (Numbers{"(x)", "x", "(\u03B1)", "(1)"}));
    // Unnumbered kinds give no entries and ignore their tags.
    EXPECT_TRUE(collected(env(EnvKind::Aligned, rows(row(atom(U'a'), tag(atom(U'x')))))).numbers.empty());
    EXPECT_TRUE(collected(env(EnvKind::Matrix, rows(row(atom(U'a'))))).numbers.empty());
}

TEST(Numbering, WholeEnvironmentNumbers) {
    EXPECT_EQ(collected(env(EnvKind::Equation, rows(row(atom(U'a'))))).numbers, (Numbers{"(1)"}));
    const auto s = collected(
        env(EnvKind::Multline, rows(row(atom(U'a'), tag(atom(U'p')), {"first"}),
                                    row(atom(U'b'), {}, {"second"}), row(atom(U'c'), tag(atom(U'q'))))));
    EXPECT_EQ(s.numbers, (Numbers{"(q)"}));
    EXPECT_EQ(s.labels.at("first"), "q");
    EXPECT_EQ(s.labels.at("second"), "q");
}

TEST(Numbering, LabelsAndNesting) {
    // An environment inside a cell is numbered before the rows around it.
    node::Row outer_cell;
    outer_cell.items.push_back(env(EnvKind::Equation, rows(row(atom(U'i'), {}, {"inner"}))));
    const auto s = collected(env(EnvKind::Align, rows(row(std::move(outer_cell), {}, {"outer"}),
                                                      row(atom(U'b'), no_number(), {"lost"}))));
    EXPECT_EQ(s.numbers, (Numbers{"(1)", "(2)", std::nullopt}));
    EXPECT_EQ(s.labels.at("inner"), "1");
    EXPECT_EQ(s.labels.at("outer"), "2");
    EXPECT_EQ(s.labels.count("lost"), 0u);
    EXPECT_EQ(s.counter, 3u);
}

TEST(Numbering, RefAndTagNodes) {
    const MathFont font = *MathFont::stix_two_math();
    // A \ref to a label no numbered row binds.
    auto missing = layout_with_glyph_fallback(MathNode(node::Ref{"f"}), font, MathStyle::Text,
                                              Dim::from_i64(12), nullptr);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "unsupported: undefined label f");

    // A tag outside an environment: parentheses around its body, or the bare body when starred.
    auto plain =
        layout_with_glyph_fallback(MathNode(node::Tag{std::make_unique<MathNode>(atom(U'1')), false}), font,
                                   MathStyle::Text, Dim::from_i64(12), nullptr);
    ASSERT_TRUE(plain.has_value());
    const auto& parts = plain->get<content::HBox>()->children;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].get<content::Glyph>()->ch, U'(');
    EXPECT_EQ(parts[2].get<content::Glyph>()->ch, U')');
    auto starred =
        layout_with_glyph_fallback(MathNode(node::Tag{std::make_unique<MathNode>(atom(U'1')), true}), font,
                                   MathStyle::Text, Dim::from_i64(12), nullptr);
    ASSERT_TRUE(starred.has_value());
    EXPECT_TRUE(starred->is<content::Glyph>());

    // In a row the tag follows the formula a quad away; in display as much room is left on the left.
    for (MathStyle style : {MathStyle::Display, MathStyle::Text}) {
        node::Row r;
        r.items.push_back(atom(U'x'));
        r.items.push_back(node::Tag{std::make_unique<MathNode>(atom(U'1')), false});
        auto tagged =
            layout_with_glyph_fallback(MathNode(std::move(r)), font, style, Dim::from_i64(12), nullptr);
        ASSERT_TRUE(tagged.has_value());
        const auto& row = tagged->get<content::HBox>()->children;
        const bool display = style == MathStyle::Display;
        ASSERT_EQ(row.size(), display ? 4u : 3u);
        const MathBox& tag = row.back();
        EXPECT_EQ(row[row.size() - 2].get<content::Kern>()->amount, P().em(MathStyle::Text));
        if (display) {
            EXPECT_EQ(row[0].get<content::Kern>()->amount, tag.width + P().em(MathStyle::Text));
        }
    }
}

TEST(Numbering, RefAndEqref) {
    // \ref shows the number alone, \eqref in parentheses; a starred tag's text stays as it is.
    struct Case {
        EqNumber number;
        bool parens;
        std::u32string want;
    };
    auto tagged = [](char32_t ch, bool star) {
        EqNumber n;
        n.kind = EqNumber::Kind::Tag;
        n.star = star;
        n.body = std::make_unique<MathNode>(atom(ch));
        return n;
    };
    Case cases[] = {
        {EqNumber{}, false, U"1"},
        {EqNumber{}, true, U"(1)"},
        {tagged(U'A', false), false, U"A"},
        {tagged(U'A', true), true, U"(A)"},
    };
    for (Case& c : cases) {
        node::Environment e;
        e.env = EnvKind::Gather;
        EnvRow r;
        r.cells.push_back(atom(U'a'));
        r.labels = {"e"};
        r.number = std::move(c.number);
        e.rows.push_back(std::move(r));
        node::Row top;
        top.items.push_back(MathNode(std::move(e)));
        top.items.push_back(node::Ref{"e", c.parens});
        const MathBox b = lay(MathNode(std::move(top)), MathStyle::Display);
        const MathBox& ref = b.get<content::HBox>()->children.back();
        std::u32string got;
        const std::vector<MathBox>* glyphs =
            ref.is<content::HBox>() ? &ref.get<content::HBox>()->children : nullptr;
        if (glyphs == nullptr) {
            got += ref.get<content::Glyph>()->ch;
        } else {
            for (const MathBox& g : *glyphs) {
                if (const auto* glyph = g.get<content::Glyph>()) {
                    got += glyph->ch;
                }
            }
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(Numbering, TagMathStaysMath) {
    // Math in a tag is laid out as math: italic alpha, not the letters of its name or an upright glyph;
    // the number stands right of the formula, after at least a quad.
    struct Case {
        std::string_view formula;
        bool parens;
    };
    const Case cases[] = {
        {R"(x=y \tag{$\alpha$})", true},
        {R"(x=y \tag*{$\alpha$})", false},
        {R"(\begin{align} x &= y \tag{$\alpha$} \end{align})", true},
        {R"(\begin{align} u &= v \nonumber \\ x &= y \tag*{$\alpha$} \end{align})", false},
        {R"(\begin{gather} x = y \tag{$\alpha$} \end{gather})", true},
        {R"(\begin{equation} x = y \tag{$\alpha$} \end{equation})", true},
        {R"(\begin{multline} a \\ x = y \tag{$\alpha$} \end{multline})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const MathBox b = lay(tex(c.formula), MathStyle::Display);
        const auto glyphs = placed_glyphs(b);
        std::optional<PlacedGlyph> alpha, y, open;
        for (const PlacedGlyph& g : glyphs) {
            EXPECT_NE(g.ch, U'l');  // no "alpha" spelled out
            if (g.ch == U'\U0001D6FC') {
                alpha = g;
            } else if (g.ch == U'\U0001D466') {
                y = g;
            } else if (g.ch == U'(') {
                open = g;
            }
        }
        ASSERT_TRUE(alpha && y);
        EXPECT_EQ(open.has_value(), c.parens);
        const Dim label_left = open ? open->x : alpha->x;
        EXPECT_TRUE(ge(label_left, y->x + y->width + d(1))) << to_dec_string(label_left);
        EXPECT_EQ(alpha->y, y->y);
    }
}

TEST(Numbering, NumbersAtTheRightEndOfTheLine) {
    // On a line of known width a numbered display formula is as wide as the line: the formula centred
    // on it, the number's right edge at its end. A line too narrow keeps a quad before the number and
    // widens the box; a formula without a number is left as it is.
    struct Case {
        std::string_view formula;
        std::string_view body;  // the formula without its number
        std::int64_t line;      // em
        bool widened;           // the line is narrower than the formula needs
    };
    const Case cases[] = {
        {R"(x=y \tag{1})", "x=y", 30, false},
        {R"(x=y \tag{$\alpha$})", "x=y", 30, false},
        {R"(\begin{equation} x=y \end{equation})", "x=y", 30, false},
        {R"(\begin{gather} x=y \\ a \end{gather})", "x=y", 30, false},
        {R"(\begin{align} x &= y \\ a &= b \end{align})", R"(\begin{aligned} x &= y \\ a &= b \end{aligned})",
         30, false},
        {R"(\begin{multline} x=y \\ a \end{multline})", "x=y", 30, false},
        {R"(x=y \tag{1})", "x=y", 3, true},
        {R"(\begin{equation} x=y \end{equation})", "x=y", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        auto laid = layout_display_line(tex(c.formula), stix(), d(12), d(c.line), nullptr);
        ASSERT_TRUE(laid.has_value());
        const MathBox body = lay(tex(c.body), MathStyle::Display);
        std::optional<PlacedGlyph> first, close;
        for (const PlacedGlyph& g : placed_glyphs(*laid)) {
            if (g.ch == U'\U0001D465' && (!first || !ge(g.x, first->x))) {
                first = g;  // the x that starts the formula
            } else if (g.ch == U')') {
                close = g;
            }
        }
        ASSERT_TRUE(first && close);
        if (c.widened) {
            EXPECT_TRUE(ge(laid->width, d(c.line)) && laid->width != d(c.line));
            EXPECT_EQ(close->x + close->width, laid->width);
            continue;
        }
        EXPECT_EQ(laid->width, d(c.line));
        EXPECT_EQ(close->x + close->width, d(c.line));
        // Centred: as much room on the left of the formula as on its right, up to the line's end.
        EXPECT_EQ(first->x, (d(c.line) - body.width) / d(2));
    }
    // Only the formula that fills the line reaches its end: a numbered environment inside a tag does not.
    auto nested =
        layout_display_line(tex(R"(\begin{align} x \tag{$\begin{align} y \end{align}$} \end{align})"), stix(),
                            d(12), d(30), nullptr);
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->width, d(30));
    // Without a number the line changes nothing.
    for (std::string_view plain : {"x=y", R"(\begin{align*} x &= y \end{align*})", R"(x=y \notag)"}) {
        auto laid = layout_display_line(tex(plain), stix(), d(12), d(30), nullptr);
        ASSERT_TRUE(laid.has_value());
        EXPECT_EQ(laid->width, lay(tex(plain), MathStyle::Display).width) << plain;
    }
}

TEST(Numbering, TagTextFallsBackToGold) {
    node::Row r;
    r.items.push_back(atom(U'a'));
    r.items.push_back(node::Text{TextRun::plain("b c"), TextStyle::Text});
    r.items.push_back(node::Frac{std::make_unique<MathNode>(atom(U'1')),
                                 std::make_unique<MathNode>(atom(U'2')), FracStyle::Frac});
    EXPECT_EQ(tag_text(MathNode(std::move(r))), "ab c(frac (atom Ord \"1\") (atom Ord \"2\"))");
}

}  // namespace
}  // namespace mathset
