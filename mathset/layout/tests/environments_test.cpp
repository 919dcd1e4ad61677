// Environments and \substack: rows, columns, struts, gaps, delimiters and numbers.
#include <gtest/gtest.h>

#include <string_view>

#include <map>

#include "layout_fixture.h"
#include "mathset/font/math_params.h"
#include "mathset/layout/layout.h"

namespace mathset {
namespace {

using namespace fixture;

// Environment lengths are TeX's points of a 10 pt font: a tenth of an em.
Dim pt(std::int64_t n) {
    return d(n, 10);
}

MathNode cell(std::u32string_view text) {
    node::Row r;
    for (char32_t c : text) {
        r.items.push_back(atom(c, c == U'=' ? AtomKind::Rel : AtomKind::Ord));
    }
    if (r.items.size() == 1) {
        return std::move(r.items.front());
    }
    return r;
}

EnvRow cells(std::vector<std::u32string_view> texts, EqNumber number = {},
             std::vector<std::string> labels = {}) {
    EnvRow r;
    for (auto t : texts) {
        r.cells.push_back(cell(t));
    }
    r.number = std::move(number);
    r.labels = std::move(labels);
    return r;
}
EnvRow hline() {
    EnvRow r;
    r.kind = EnvRow::Kind::HLine;
    return r;
}
EnvRow intertext(const char* text) {
    EnvRow r;
    r.kind = EnvRow::Kind::Intertext;
    r.intertext = std::make_unique<MathNode>(node::Text{TextRun::plain(text), TextStyle::Text});
    return r;
}

template <typename... Rows>
MathNode env(EnvKind kind, Rows... rows) {
    node::Environment e;
    e.env = kind;
    (e.rows.push_back(std::move(rows)), ...);
    return e;
}

const std::vector<MathBox>& kids(const MathBox& b) {
    if (const auto* h = b.get<content::HBox>()) {
        return h->children;
    }
    if (const auto* v = b.get<content::VBox>()) {
        return v->children;
    }
    static const std::vector<MathBox> none;
    ADD_FAILURE() << "not a list box";
    return none;
}

TEST(Matrices, PMatrixRowsStrutsAndParentheses) {
    const MathBox b = lay(env(EnvKind::PMatrix, cells({U"a", U"c"}), cells({U"e", U"x"})));
    const auto& parts = kids(b);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].get<content::Glyph>()->ch, U'(');
    EXPECT_EQ(parts[2].get<content::Glyph>()->ch, U')');
    const MathBox& stack = parts[1];
    const auto& rows = kids(stack);
    // Letters without ascenders fit the strut, so the rows meet exactly 12 pt apart: no spacer.
    ASSERT_EQ(rows.size(), 2u);
    for (const MathBox& row : rows) {
        const auto& items = kids(row);
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].height, pt(12) * d(7, 10));  // strut 8.4 pt
        EXPECT_EQ(items[0].depth, pt(12) * d(3, 10));   // and 3.6 pt
        EXPECT_EQ(items[2].get<content::Kern>()->amount, pt(10));
        EXPECT_EQ(row.height + row.depth, pt(12));
    }
    // Centred on the axis.
    EXPECT_EQ((stack.height + stack.shift) - (stack.depth - stack.shift), P().axis_height * d(2));
    // The parentheses reach the stack's size as far as their variants allow.
    const Dim h = stack.height + stack.shift, dp = stack.depth - stack.shift;
    const Dim m = max2(max2(h - P().axis_height, Dim{}), dp + P().axis_height);
    const Dim target = max2(m * d(2) * d(901, 1000), m * d(2) - d(5, 12));  // 5 pt at the 12 pt size
    EXPECT_TRUE(ge(parts[0].height + parts[0].depth, target));
}

TEST(Matrices, PaddingAndCases) {
    const MathBox m = lay(env(EnvKind::Matrix, cells({U"a", U"c", U"e"}), cells({U"x"})));
    const auto& rows = kids(kids(m)[0]);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(kids(rows[1]).size(), kids(rows[0]).size());
    EXPECT_EQ(rows[1].width, rows[0].width);

    const MathBox one = lay(env(EnvKind::Matrix, cells({U"a"})));
    EXPECT_EQ(kids(kids(one)[0]).size(), 1u);

    const MathBox c = lay(env(EnvKind::Cases, cells({U"x", U"yyy"}), cells({U"xx", U"y"})));
    const auto& parts = kids(c);
    ASSERT_EQ(parts.size(), 2u);  // left brace only
    EXPECT_EQ(parts[0].get<content::Glyph>()->ch, U'{');
    const auto& row = kids(kids(parts[1])[0]);
    EXPECT_EQ(row[0].height, pt(12) * d(6, 5) * d(7, 10));  // the taller cases strut
    EXPECT_EQ(row[2].get<content::Kern>()->amount, d(1));   // one em between the columns
    // Left aligned: the narrow cell is followed by its padding.
    EXPECT_TRUE(row[1].is<content::HBox>());
    EXPECT_TRUE(kids(row[1]).back().is<content::Kern>());
}

TEST(Matrices, SmallMatrixIsAmsmaths) {
    // \null\,\vcenter{\baselineskip6pt \lineskip1.5pt \lineskiplimit1.5pt \ialign{...}}\, with script
    // cells, a thick space between the columns, no struts: rows 0.6 em apart unless they would come
    // closer than 0.15 em.
    struct Case {
        std::string_view formula;
        std::u32string_view top, bottom;  // the first column's characters
        bool lineskip;                    // the rows are too tall for the baseline distance
    };
    const Case cases[] = {
        {R"(\begin{smallmatrix} a & m \\ c & e \end{smallmatrix})", U"\U0001D44E", U"\U0001D450", false},
        {R"(\begin{smallmatrix} \frac{1}{2} & b \\ \frac{3}{4} & d \end{smallmatrix})", U"1", U"3", true},
    };
    const Dim thin = d(3, 18);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const MathBox m = lay(tex(c.formula), MathStyle::Display);
        std::map<char32_t, PlacedGlyph> at;
        for (const PlacedGlyph& g : placed_glyphs(m)) {
            at.emplace(g.ch, g);
        }
        ASSERT_TRUE(at.count(c.top[0]) && at.count(c.bottom[0]));
        const Dim pitch = at[c.top[0]].y - at[c.bottom[0]].y;
        if (!c.lineskip) {
            EXPECT_EQ(at[c.top[0]].scale, P().scale(MathStyle::Script));
            EXPECT_EQ(pitch, d(6, 10));
        } else {
            EXPECT_TRUE(ge(pitch, d(6, 10)) && pitch != d(6, 10));
        }
        // Centred on the axis.
        EXPECT_EQ(m.height - m.depth, P().axis_height * d(2));
    }
    // Columns: a thin space, the first column, a thick space, the second, a thin space.
    const MathBox m = lay(tex(R"(\begin{smallmatrix} a & b \end{smallmatrix})"), MathStyle::Text);
    const MathBox a = lay(atom(U'a'), MathStyle::Script), b = lay(atom(U'b'), MathStyle::Script);
    EXPECT_EQ(m.width, thin + a.width + d(5, 18) + b.width + thin);
}

TEST(Aligned, RelationsKeepTheirSpaceAndRowsAre15ptApart) {
    const MathBox b = lay(env(EnvKind::Aligned, cells({U"a", U"=c"}), cells({U"e", U"=x"})));
    const auto& stack = kids(b)[0];
    const auto& list = kids(stack);
    const MathBox eq_b = lay(cell(U"=c"), MathStyle::Display);
    node::Row prefixed;
    prefixed.items.push_back(node::Row{});
    prefixed.items.push_back(atom(U'=', AtomKind::Rel));
    prefixed.items.push_back(atom(U'c'));
    const Dim thick = lay(MathNode(std::move(prefixed)), MathStyle::Display).width - eq_b.width;
    EXPECT_EQ(thick, d(5, 18));
    const MathBox& first = list[0];
    const auto& items = kids(first);
    // strut, a (right aligned), then the right-hand cell moved by the relation's space.
    const MathBox& right = items[2];
    EXPECT_EQ(kids(kids(right)[0])[0].get<content::Kern>()->amount, thick);
    // Baselines 15 pt apart: spacer depth plus the second row's height.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(first.depth + list[1].depth + list[2].height, pt(15));
}

TEST(Arrays, RulesAndColumns) {
    node::Environment e;
    e.env = EnvKind::Array;
    e.cols = {ColSpec::Center, ColSpec::Rule, ColSpec::Center};
    e.rows.push_back(cells({U"a", U"bbb"}));
    e.rows.push_back(hline());
    e.rows.push_back(cells({U"c", U"d", U"dropped"}));
    const MathBox b = lay(MathNode(std::move(e)));
    // The stack is centred on the axis.
    ASSERT_EQ(kids(b).size(), 1u);
    const MathBox& stack = kids(b)[0];
    EXPECT_EQ((stack.shift + stack.height) + (stack.shift - stack.depth), P().axis_height * d(2));
    EXPECT_EQ(b.height, stack.height + stack.shift);
    const auto& list = kids(stack);
    ASSERT_EQ(list.size(), 3u);  // row, rule, row: no spacer after the rule
    const Dim t = P().fraction_rule_thickness;
    const Dim half_space = pt(5);  // TeX's \arraycolsep
    EXPECT_TRUE(list[1].is<content::Rule>());
    EXPECT_EQ(list[1].height, t);
    EXPECT_EQ(list[1].width, b.width);
    for (int i : {0, 2}) {
        const auto& row = kids(list[i]);
        // Column space, cell, column space, vertical rule, column space, cell, column space: the outer
        // columns keep their space inside the array, so delimiters around it do not touch the cells.
        ASSERT_EQ(row.size(), 7u);
        EXPECT_TRUE(row[3].is<content::Rule>());
        for (int k : {0, 2, 4, 6}) {
            EXPECT_EQ(row[k].width, half_space) << k;
        }
        EXPECT_EQ(row[3].height, list[i].height);
        EXPECT_EQ(row[3].depth, list[i].depth);
        EXPECT_EQ(list[i].width, b.width);
    }
    // Without a column template every column is centred. Rows stand on TeX's array struts, 0.7 and
    // 0.3 of a 12 pt baseline skip, and follow each other directly (baselines 12 pt apart); an
    // intertext has a spacer of em/5 around it.
    node::Environment plain;
    plain.env = EnvKind::Array;
    plain.rows.push_back(cells({U"a", U"x"}));
    plain.rows.push_back(cells({U"ccc"}));
    plain.rows.push_back(intertext("words"));
    plain.rows.push_back(cells({U"e"}));
    const MathBox plain_array = lay(MathNode(std::move(plain)));
    const MathBox& p = kids(plain_array)[0];
    ASSERT_EQ(kids(p).size(), 6u);  // row, row, spacer, intertext, spacer, row
    for (int i : {0, 1, 5}) {
        EXPECT_EQ(kids(p)[i].height, d(84, 100));
        EXPECT_EQ(kids(p)[i].depth, d(36, 100));
    }
    EXPECT_EQ(kids(p)[0].depth + kids(p)[1].height, pt(12));
    EXPECT_EQ(kids(p)[2].depth, d(1, 5));
    EXPECT_EQ(kids(p)[4].depth, d(1, 5));
    EXPECT_EQ(kids(kids(p)[1]).size(), 5u);  // space, ccc, space between columns, empty cell, space
}

TEST(Align, NumbersAndReferences) {
    node::Row formula;
    formula.items.push_back(env(EnvKind::Align, cells({U"a", U"=b"}, {}, {"first"}),
                                cells({U"c", U"=d"}, no_number()), cells({U"e", U"=f"}, {}, {"third"})));
    formula.items.push_back(node::Ref{"third"});
    const MathBox b = lay(MathNode(std::move(formula)), MathStyle::Display);
    const auto& parts = kids(b);
    const auto& list = kids(parts[0]);
    ASSERT_EQ(list.size(), 5u);
    auto number_of = [](const MathBox& row) -> std::string {
        const auto& items = kids(row);
        if (items.size() != 3 || !items[1].is<content::Kern>()) {
            return "";
        }
        std::string out;
        for (const MathBox& g : kids(items[2])) {
            out += static_cast<char>(g.get<content::Glyph>()->ch);
        }
        return out;
    };
    EXPECT_EQ(number_of(list[0]), "(1)");
    EXPECT_EQ(kids(list[0])[1].get<content::Kern>()->amount, d(1));
    EXPECT_EQ(number_of(list[2]), "");
    EXPECT_EQ(number_of(list[4]), "(2)");
    // \ref prints the label's number without its parentheses.
    const MathBox& ref = parts.back();
    const MathBox& digit = ref.is<content::HBox>() ? kids(ref).at(0) : ref;
    ASSERT_TRUE(digit.is<content::Glyph>());
    EXPECT_EQ(digit.get<content::Glyph>()->ch, U'2');

    EXPECT_EQ(try_lay(env(EnvKind::Align, cells({U"a"}), hline())).error().display(),
              "unsupported: hline in align");
}

TEST(Align, RightHandCellsStartAfterAnEmptyGroup) {
    // In split (and align) "a &= b" spaces the relation on both sides, as "a = b" would be.
    node::Row prefixed;
    prefixed.items.push_back(node::Row{});
    prefixed.items.push_back(atom(U'=', AtomKind::Rel));
    prefixed.items.push_back(atom(U'b'));
    const Dim right_width = lay(MathNode(std::move(prefixed)), MathStyle::Display).width;
    const MathBox b = lay(env(EnvKind::Split, cells({U"a", U"=b"})), MathStyle::Display);
    const auto& items = kids(kids(b)[0]);  // the stack's first row
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].width, right_width);
    EXPECT_EQ(items[1].width - lay(cell(U"=b"), MathStyle::Display).width, d(5, 18));
}

TEST(Gather, MultlineAndEquation) {
    const MathBox m = lay(env(EnvKind::Multline, cells({U"aaaa"}), cells({U"b"}), cells({U"c"})));
    const auto& rows = kids(m);
    ASSERT_EQ(rows.size(), 5u);
    // First row at the left edge, last at the right, middle centred; the number beside the last row:
    // the row, the kern and the number.
    EXPECT_TRUE(kids(rows[2]).front().is<content::Kern>());
    EXPECT_TRUE(kids(rows[2]).back().is<content::Kern>());
    ASSERT_EQ(kids(rows[4]).size(), 3u);
    const MathBox& last = kids(rows[4])[0];
    EXPECT_TRUE(kids(last).front().is<content::Kern>());
    EXPECT_EQ(last.width, rows[0].width);
    EXPECT_EQ(kids(rows[4])[1].get<content::Kern>()->amount, d(1));

    EXPECT_EQ(try_lay(env(EnvKind::Gather, cells({U"a"}), hline())).error().display(),
              "unsupported: hline in gather");
    EXPECT_EQ(try_lay(env(EnvKind::Matrix, cells({U"a"}), intertext("so"))).error().display(),
              "unsupported: intertext in this environment");
    EXPECT_EQ(try_lay(env(EnvKind::Equation, hline())).error().display(),
              "unsupported: hline in this environment");

    const MathBox g = lay(env(EnvKind::Gather, cells({U"a"}), intertext("and"), cells({U"bb"})));
    ASSERT_EQ(kids(g).size(), 5u);

    const MathBox eq = lay(env(EnvKind::Equation, cells({U"x", U"y"})));
    ASSERT_EQ(kids(eq).size(), 3u);
    // The two cells are joined with a control space.
    EXPECT_EQ(kids(kids(eq)[0])[1 + 1].get<content::Kern>()->amount, d(1, 3));

    // A split's number stands with its axis half-way between the split's top and bottom.
    const MathBox split = lay(env(EnvKind::Equation, cells({U"a"})), MathStyle::Display);
    node::Environment lines;
    lines.env = EnvKind::Split;
    lines.rows.push_back(cells({U"a", U"=b"}));
    lines.rows.push_back(cells({U"", U"=c"}));
    lines.rows.push_back(cells({U"", U"=d"}));
    node::Environment whole;
    whole.env = EnvKind::Equation;
    EnvRow only;
    only.cells.push_back(MathNode(std::move(lines)));
    whole.rows.push_back(std::move(only));
    const MathBox numbered = lay(MathNode(std::move(whole)), MathStyle::Display);
    ASSERT_EQ(kids(numbered).size(), 3u);
    const MathBox& body = kids(numbered)[0];
    const MathBox& number = kids(numbered)[2];
    EXPECT_EQ(number.shift + P().axis_height, (body.height - body.depth) / d(2));
    EXPECT_TRUE(kids(split)[2].shift.is_zero());  // a one-line equation keeps it on the baseline

    const MathBox empty = lay(env(EnvKind::PMatrix));
    EXPECT_TRUE(empty.is<content::Empty>());
}

TEST(Substack, LinesInScriptStyleAroundTheAxis) {
    node::Substack s;
    s.lines.push_back(cell(U"a"));
    s.lines.push_back(cell(U"bcd"));
    const MathBox b = lay(MathNode(std::move(s)), MathStyle::Display);
    const MathBox& stack = kids(b)[0];
    const auto& lines = kids(stack);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().width, lines.back().width);
    EXPECT_EQ(kids(lines.front())[1].get<content::Glyph>()->scale, d(7, 10));
    EXPECT_EQ((stack.height + stack.shift) - (stack.depth - stack.shift), P().axis_height * d(2));
}

}  // namespace
}  // namespace mathset
