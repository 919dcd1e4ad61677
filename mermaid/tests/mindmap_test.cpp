// Mindmaps: the tree read from indentation, node shapes, and a layout whose nodes never overlap.
#include <gtest/gtest.h>

#include <chrono>

#include "mermaid/render.h"
#include "mindmap/mindmap.h"
#include "mindmap/mindmap_layout.h"

namespace mermaid {
namespace {

// A failed parse is recorded without stopping the test, and an empty Mindmap is returned. The
// caller's size assertion then fails instead of reading through an error.
Mindmap parse(std::string_view body) {
    auto r = parse_mindmap(body, 1);
    EXPECT_TRUE(r.has_value()) << (r ? "" : describe(r.error()));
    return r ? *r : Mindmap{};
}

// Doubled delimiters are told apart from single ones: (( is Circle and ( is Rounded, )) is Bang
// and ) is Cloud. {{ makes a Hexagon, but a single brace stays plain text. With no text before the
// bracket the label doubles as the id, and quotes let brackets appear in a label.
TEST(MindmapParse, Shapes) {
    struct Case {
        const char* line;
        MindmapShape shape;
        const char* id;
        const char* label;
    } cases[] = {
        {"id[I am a square]", MindmapShape::Square, "id", "I am a square"},
        {"id(I am rounded)", MindmapShape::Rounded, "id", "I am rounded"},
        {"id((I am a circle))", MindmapShape::Circle, "id", "I am a circle"},
        {"id))I am a bang((", MindmapShape::Bang, "id", "I am a bang"},
        {"id)I am a cloud(", MindmapShape::Cloud, "id", "I am a cloud"},
        {"id{{I am a hexagon}}", MindmapShape::Hexagon, "id", "I am a hexagon"},
        {"I am the default shape", MindmapShape::Default, "I am the default shape", "I am the default shape"},
        {"[no id]", MindmapShape::Square, "no id", "no id"},
        {"id[\"quoted (text)\"]", MindmapShape::Square, "id", "quoted (text)"},
        {"a {single brace}", MindmapShape::Default, "a {single brace}", "a {single brace}"},
    };
    for (const Case& c : cases) {
        // Each case sits under an empty first line, indented by two spaces, so it is the only node
        // and becomes the root.
        Mindmap m = parse(std::string("\n  ") + c.line + "\n");
        ASSERT_EQ(m.nodes.size(), 1u) << c.line;
        EXPECT_EQ(m.nodes[0].shape, c.shape) << c.line;
        EXPECT_EQ(m.nodes[0].id, c.id) << c.line;
        EXPECT_EQ(m.nodes[0].label, c.label) << c.line;
    }
}

TEST(MindmapParse, ParentsFollowIndentation) {
    // C is indented less than B but more than A: its parent is A, the nearest line indented less.
    Mindmap m = parse("\nRoot\n    A\n        B\n      C\n    D\n\tE\n");
    ASSERT_EQ(m.nodes.size(), 6u);
    // The root gives its own index, 0, as its parent.
    const std::size_t want_parent[] = {0, 0, 1, 1, 0, 0};
    const std::size_t want_depth[] = {0, 1, 2, 2, 1, 1};
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        EXPECT_EQ(m.nodes[i].parent, want_parent[i]) << m.nodes[i].label;
        EXPECT_EQ(m.nodes[i].depth, want_depth[i]) << m.nodes[i].label;
    }
}

TEST(MindmapParse, IconsClassesAndMarkdown) {
    // The ::icon and ::: lines attach to A, the node above them, and make no nodes of their own.
    // That leaves four nodes: Root, A, id1 and B. The accTitle line at the end goes to
    // accessibility, not into the tree.
    Mindmap m = parse(R"(
    Root
        A[A]
        ::icon(fa fa-book)
        :::urgent large
        id1["`**Bold** with
a second line`"]
        B
    accTitle: Ideas
    )");
    ASSERT_EQ(m.nodes.size(), 4u);
    EXPECT_EQ(m.nodes[1].icon, "fa fa-book");
    EXPECT_EQ(m.nodes[1].classes, (std::vector<std::string>{"urgent", "large"}));
    EXPECT_TRUE(m.nodes[2].markdown);
    // The backtick-quoted label keeps its newline and drops the backticks, and the node is flagged
    // as markdown.
    EXPECT_EQ(m.nodes[2].label, "**Bold** with\na second line");
    EXPECT_EQ(m.nodes[3].line, 8u);  // after the two lines of the markdown string
    EXPECT_EQ(m.accessibility.title, "Ideas");
}

TEST(MindmapParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\nRoot\n  A\nSecond root\n", 4, "one root"},
        {"\nRoot\n  A[unclosed\n", 3, "not closed"},
        {"\n::icon(fa fa-book)\n", 2, "follows its node"},
        {"\nRoot\n  a[\"`never closed\n", 3, "unterminated"},
    };
    for (const Case& c : cases) {
        auto r = parse_mindmap(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

// The inequalities are strict, so boxes that only touch along an edge do not count as overlapping.
bool overlap(const MindmapBox& a, const MindmapBox& b) {
    return std::abs(a.cx - b.cx) < (a.w + b.w) / 2 && std::abs(a.cy - b.cy) < (a.h + b.h) / 2;
}

TEST(MindmapLayout, NodesNeverOverlapAndBranchesSpreadBothWays) {
    // Uneven branches: one deep and wide, the others small, with nodes of differing sizes.
    std::string text = "\nroot((centre))\n";
    for (int b = 0; b < 5; ++b) {
        text += "  branch" + std::to_string(b) + "\n";
        for (int c = 0; c < (b == 0 ? 6 : 2); ++c) {
            text += "    leaf" + std::to_string(b) + std::to_string(c) + "\n";
            for (int g = 0; g < (b == 0 ? 3 : 1); ++g)
                text += "      twig" + std::to_string(b) + std::to_string(c) + std::to_string(g) + "\n";
        }
    }
    Mindmap m = parse(text);
    std::vector<std::pair<double, double>> sizes;
    // Sizes are given per node, in node order. Widths cycle from 40 to 118 in steps of 13, and
    // heights cycle through 30, 40 and 50, so neighbours differ.
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        sizes.emplace_back(40 + 13.0 * static_cast<double>(i % 7), 30 + 10.0 * static_cast<double>(i % 3));
    auto boxes = layout_mindmap(m, sizes);
    ASSERT_EQ(boxes.size(), m.nodes.size());
    // Every pair is checked, so 46 nodes give 1035 comparisons.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(overlap(boxes[i], boxes[j])) << m.nodes[i].label << " / " << m.nodes[j].label;
    int right = 0, left = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        const MindmapBox& p = boxes[m.nodes[i].parent];
        // Every child lies further out than its parent, on its branch's side.
        EXPECT_GT(boxes[i].side * (boxes[i].cx - p.cx), 0) << m.nodes[i].label;
        // Only the root's children are counted. The test requires both sides to be used, so
        // branches are not all put on one side.
        if (m.nodes[i].parent == 0)
            (boxes[i].side > 0 ? right : left) += 1;
    }
    EXPECT_GT(right, 0);
    EXPECT_GT(left, 0);
}

TEST(MindmapRender, ShapesLabelsAndAccessibility) {
    Request r;
    r.text =
        "mindmap\n  accDescr: A map of <ideas>\n  root((Centre))\n    A[Square]\n    B))Bang((\n    "
        "C{{Hex}}\n";
    r.id_prefix = "m-7";
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto svg = render(r);
    ASSERT_TRUE(svg.has_value()) << describe(svg.error());
    EXPECT_NE(svg->find("<desc id=\"m-7-desc\">A map of &lt;ideas&gt;</desc>"), std::string::npos);
    // The root uses the circle syntax, so at least one circle must appear, and at least one of the
    // other shapes must be drawn as a polygon.
    EXPECT_NE(svg->find("<circle"), std::string::npos);
    EXPECT_NE(svg->find("<polygon"), std::string::npos);
    for (const char* label : {">Centre<", ">Square<", ">Bang<", ">Hex<"})
        EXPECT_NE(svg->find(label), std::string::npos) << label;
}

}  // namespace
}  // namespace mermaid
