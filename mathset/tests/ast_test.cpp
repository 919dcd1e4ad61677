/*
 * Checks the parser's tree types without parsing: how a text run merges pushed items and the
 * parenthesised gold form each node kind prints. It also checks that cloning is deep and that very
 * deep trees are cloned, printed and destroyed without recursing per level. Last, it checks how
 * \big-family command names map to delimiter sizes.
 */
#include "mathset/parser/ast.h"

#include <gtest/gtest.h>

namespace mathset {
namespace {

MathNode atom(char32_t c, AtomKind k = AtomKind::Ord) {
    return node::Atom{c, k};
}

// Adjacent texts merge into one item and empty text adds nothing, so a, empty, b leaves one item,
// "ab".
TEST(TextRunMerging, PushKeepsInvariants) {
    TextRun run;
    run.push(TextItem{item::Text{"a"}});
    run.push(TextItem{item::Text{""}});
    run.push(TextItem{item::Text{"b"}});
    ASSERT_EQ(run.items.size(), 1u);
    EXPECT_EQ(std::get<item::Text>(run.items[0].v).text, "ab");

    // Repeated spaces collapse into one, but an Nbsp between them stops that, so Space, Nbsp,
    // Space stays three items.
    TextRun spaces;
    spaces.push(TextItem{item::Space{}});
    spaces.push(TextItem{item::Space{}});
    EXPECT_EQ(spaces.items.size(), 1u);
    spaces.push(TextItem{item::Nbsp{}});
    spaces.push(TextItem{item::Space{}});
    EXPECT_EQ(spaces.items.size(), 3u);

    // plain splits on spaces and collapses the double space into text x, one space and text y;
    // push_char then extends the last text.
    TextRun plain = TextRun::plain("x  y");
    ASSERT_EQ(plain.items.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<item::Space>(plain.items[1].v));
    plain.push_char(U'z');
    EXPECT_EQ(std::get<item::Text>(plain.items[2].v).text, "yz");
}

TEST(TextRunMerging, PlainString) {
    TextRun inner = TextRun::plain("y");
    TextRun run;
    run.push(TextItem{item::Text{"x"}});
    run.push(TextItem{item::Symbol{"ldots"}});
    run.push(TextItem{TextItem::Nested{std::move(inner), TextStyle::Bf}});
    run.push(TextItem{item::Math{box(atom(U'q'))}});
    // The Symbol prints as its character and the nested run gives its own text, while the math
    // item adds nothing.
    EXPECT_EQ(run.to_plain_string(), "x\u2026y");
}

TEST(GoldForm, Nodes) {
    EXPECT_EQ(MathNode(node::Sup{box(atom(U'x')), box(atom(U'2'))}).gold(),
              R"~((sup (atom Ord "x") (atom Ord "2")))~");
    // The node holds the radicand before the index, yet the gold form prints the index first. A
    // missing index is left out, while a missing Sum limit prints as _.
    EXPECT_EQ(MathNode(node::Sqrt{box(atom(U'a')), box(atom(U'3'))}).gold(),
              R"~((sqrt (atom Ord "3") (atom Ord "a")))~");
    EXPECT_EQ(MathNode(node::Sqrt{box(atom(U'a')), nullptr}).gold(), R"~((sqrt (atom Ord "a")))~");
    EXPECT_EQ(MathNode(node::Row{}).gold(), "(row)");
    EXPECT_EQ(MathNode(node::Sum{box(atom(U'i')), nullptr}).gold(), R"~((sum (atom Ord "i") _))~");
    // Each atom's text is quoted with the quote mark it does not contain.
    EXPECT_EQ(atom(U'"').gold(), R"~((atom Ord '"'))~");
    EXPECT_EQ(atom(U'\'').gold(), R"~((atom Ord "'"))~");
    // A Dim's gold form is neither always reduced nor always one notation: 1/9 prints as 2/18, 100
    // as 100.0 and −1/4 as −0.25.
    EXPECT_EQ(MathNode(node::Space{SpaceKind::HSpace, Dim::ratio(1, 2)}).gold(), "(space hspace 1/2)");
    EXPECT_EQ(MathNode(node::Space{SpaceKind::HSpace, Dim::from_i64(3)}).gold(), "(space hspace 3)");
    EXPECT_EQ(MathNode(node::Space{SpaceKind::HSpace, Dim::from_i64(100)}).gold(), "(space hspace 100.0)");
    EXPECT_EQ(MathNode(node::Space{SpaceKind::HSpace, Dim::ratio(1, 9)}).gold(), "(space hspace 2/18)");
    EXPECT_EQ(MathNode(node::Space{SpaceKind::HSpace, Dim::ratio(-1, 4)}).gold(), "(space hspace -0.25)");
    EXPECT_EQ(MathNode(node::Strut{Dim::ratio(7, 10), Dim::ratio(3, 10)}).gold(), "(strut 7/10 3/10)");
    EXPECT_EQ(MathNode(node::Space{SpaceKind::Control, {}}).gold(), "(space control)");
    EXPECT_EQ(MathNode(node::Op{"bigcup", true}).gold(), "(op bigcup limits)");
    EXPECT_EQ(MathNode(node::Integral{nullptr, nullptr, IntegralKind::Oiint}).gold(), "(oiint _ _)");
    // An absent delimiter prints as a dot.
    EXPECT_EQ(MathNode(node::Delimited{Delimiter::command("{"), Delimiter::none(), box(node::Row{})}).gold(),
              "(delim \\{ (row) .)");
    EXPECT_EQ(MathNode(node::Big{Delimiter::of_char(U'('), DelimSize::Big3, AtomKind::Open}).gold(),
              "(big bigg Open ()");
    EXPECT_EQ(MathNode(node::FColorBox{box(atom(U'x')), {255, 0, 0}, {0, 0, 255}}).gold(),
              R"~((fcolorbox #ff0000 #0000ff (atom Ord "x")))~");
    EXPECT_EQ(MathNode(node::Phantom{box(node::Row{}), PhantomKind::VPhantom}).gold(), "(vphantom (row))");
}

TEST(GoldForm, TextAndEnvironment) {
    // Quotes and backslashes in the text are escaped with a backslash.
    EXPECT_EQ(MathNode(node::Text{TextRun::plain("a \"b\\"), TextStyle::Text}).gold(),
              R"~((text text "a \"b\\"))~");
    TextRun run = TextRun::plain("x ");
    run.push(TextItem{item::Math{box(atom(U'y'))}});
    run.push(TextItem{item::CtrlSpace{}});
    run.push(TextItem{TextItem::Nested{TextRun::plain("z"), TextStyle::Bf}});
    EXPECT_EQ(MathNode(node::Text{std::move(run), TextStyle::Rm}).gold(),
              R"~((text rm (run "x" space (math (atom Ord "y")) ctrlspace (nested bf (run "z")))))~");

    node::Environment env;
    env.env = EnvKind::Array;
    // The column specs print without spaces, with the rule as | between l and c.
    env.cols = {ColSpec::Left, ColSpec::Rule, ColSpec::Center};
    EnvRow r1;
    r1.cells.push_back(atom(U'a'));
    r1.cells.push_back(atom(U'b'));
    r1.number.kind = EqNumber::Kind::Tag;
    r1.number.body = box(atom(U'1'));
    r1.labels = {"e1", "e2"};
    env.rows.push_back(std::move(r1));
    EnvRow r2;
    r2.kind = EnvRow::Kind::HLine;
    env.rows.push_back(std::move(r2));
    EnvRow r3;
    r3.cells.push_back(node::Row{});
    r3.number.kind = EqNumber::Kind::NoNumber;
    env.rows.push_back(std::move(r3));
    MathNode n = std::move(env);
    // Each row lists its cells, then its number, then one entry per label. The hline row and the
    // nonumber row have forms of their own, and the clone prints the same text.
    const char* want =
        R"~((matrix array l|c ((atom Ord "a") (atom Ord "b") (tag (atom Ord "1")) (label e1) (label e2)) (hline) ((row) (nonumber))))~";
    EXPECT_EQ(n.gold(), want);
    EXPECT_EQ(clone_node(n).gold(), want);
}

TEST(TreeOps, CloneIsDeep) {
    MathNode n = node::Frac{box(node::Row{}), box(atom(U'x')), FracStyle::DFrac};
    // The row gains a child before the clone and the denominator changes after it, so the clone
    // must show the first change and not the second.
    std::get<node::Row>(std::get<node::Frac>(n.v).num->v).items.push_back(atom(U'a'));
    MathNode c = clone_node(n);
    std::get<node::Frac>(n.v).den = box(atom(U'z'));
    EXPECT_EQ(c.gold(), R"~((dfrac (row (atom Ord "a")) (atom Ord "x")))~");
}

// 100,000 levels built directly: copy, print and destroy must not recurse per level.
TEST(TreeOps, DeepChainsUseNoDeepRecursion) {
    // The three shapes nest through different members: Sup boxes, Row item vectors and math inside
    // a text run. Copies are destroyed each iteration, and the originals at the end of the test.
    constexpr int kDepth = 100000;
    constexpr int kOther = 10000;  // the other shapes need not be as deep to show the same
    MathNode boxes = atom(U'x');
    for (int i = 0; i < kDepth; ++i) {
        boxes = node::Sup{box(std::move(boxes)), box(atom(U'2'))};
    }
    MathNode rows = atom(U'y');
    for (int i = 0; i < kOther; ++i) {
        node::Row r;
        r.items.push_back(std::move(rows));
        rows = std::move(r);
    }
    MathNode texts = atom(U't');
    for (int i = 0; i < kOther; ++i) {
        TextRun run;
        run.push(TextItem{item::Math{box(std::move(texts))}});
        texts = node::Text{std::move(run), TextStyle::Text};
    }
    for (MathNode* n : {&boxes, &rows, &texts}) {
        MathNode copy = clone_node(*n);
        std::string a = n->gold();
        // EXPECT_TRUE reports a mismatch without printing the two very long strings.
        EXPECT_TRUE(a == copy.gold());
        EXPECT_EQ(a.substr(0, 1), "(");
    }
}

TEST(Tables, DelimSizeFromCommand) {
    // The size comes from the stem (big, Big, bigg, Bigg), optionally followed by l, r or m;
    // another suffix or a shorter name gives none.
    EXPECT_EQ(delim_size_from_command("big"), DelimSize::Big1);
    EXPECT_EQ(delim_size_from_command("Bigl"), DelimSize::Big2);
    EXPECT_EQ(delim_size_from_command("biggr"), DelimSize::Big3);
    EXPECT_EQ(delim_size_from_command("Biggm"), DelimSize::Big4);
    EXPECT_EQ(delim_size_from_command("bigx"), std::nullopt);
    EXPECT_EQ(delim_size_from_command("bi"), std::nullopt);
}

}  // namespace
}  // namespace mathset
