/*
 * Checks the flowchart parser on its own, each test building chart text that starts with a
 * flowchart or graph header line. parse cuts that header word off and passes what follows with 1
 * as its line. parse_ok turns a parse error into a test failure and returns an empty chart, and
 * find looks a node up by id. The cases pin down directions, bracket and named shapes, shape data,
 * link kinds and labels, chains and groups, subgraphs, classes and styles, the line and wording of
 * errors, and the refusal of deep nesting.
 */
#include <gtest/gtest.h>

#include "flowchart/flowchart.h"

namespace mermaid {
namespace {

// The parser gets the text after the "flowchart"/"graph" keyword, as the driver hands it over.
std::expected<Flowchart, Error> parse(std::string_view text) {
    // The header word ends at the first space, newline or ';': "graph TD; A-->B" hands over " TD;
    // A-->B", while text with none of them, such as "", hands over nothing.
    std::size_t word = text.find_first_of(" \n;");
    return parse_flowchart(word == std::string_view::npos ? "" : text.substr(word), 1);
}

Flowchart parse_ok(std::string_view text) {
    auto r = parse(text);
    EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : describe(r.error()));
    return r ? *r : Flowchart{};
}

// Returns the first node whose id matches exactly, or nullptr; the subgraph test dereferences the
// result unchecked, so the node must exist there.
const FlowNode* find(const Flowchart& c, std::string_view id) {
    for (const FlowNode& n : c.nodes)
        if (n.id == id)
            return &n;
    return nullptr;
}

// The direction is kept as the side the chart runs toward: TD and TB give 'B', BT gives 'T', LR
// 'R', RL 'L', and a bare header defaults to 'B'.
TEST(MermaidFlowchartParse, Directions) {
    struct Case {
        const char* text;
        char dir;
    } cases[] = {{"", 'B'},    {" TD", 'B'}, {" TB", 'B'}, {" BT", 'T'},
                 {" LR", 'R'}, {" RL", 'L'}, {" LR;", 'R'}};
    // Each case text starts at its separator, so parse finds it at index 0 and hands the text over
    // unchanged; " LR;" checks that a trailing ';' ends the direction.
    for (auto c : cases)
        EXPECT_EQ(parse_ok(c.text).direction, c.dir) << c.text;
}

// The delimiters alone choose the shape. A quoted label may hold brackets, a backtick string loses
// its quotes and backticks but keeps its ** marks, and a bare id becomes a Rect labelled with the
// id.
TEST(MermaidFlowchartParse, BracketShapes) {
    struct Case {
        const char* node;
        Shape shape;
        const char* label;
    } cases[] = {
        {"A[Rect]", Shape::Rect, "Rect"},
        {"A(Round)", Shape::Rounded, "Round"},
        {"A([Stadium])", Shape::Stadium, "Stadium"},
        {"A[[Sub]]", Shape::Subroutine, "Sub"},
        {"A[(Database)]", Shape::Cylinder, "Database"},
        {"A((Circle))", Shape::Circle, "Circle"},
        {"A(((Double)))", Shape::DoubleCircle, "Double"},
        {"A>Flag]", Shape::Asymmetric, "Flag"},
        {"A{Decide}", Shape::Diamond, "Decide"},
        {"A{{Hex}}", Shape::Hexagon, "Hex"},
        {"A[/In/]", Shape::LeanRight, "In"},
        {"A[\\Out\\]", Shape::LeanLeft, "Out"},
        {"A[/Trap\\]", Shape::Trapezoid, "Trap"},
        {"A[\\Inv/]", Shape::InvTrapezoid, "Inv"},
        {"A[\"Quoted [with] (brackets)\"]", Shape::Rect, "Quoted [with] (brackets)"},
        {"A[\"`**Bold** text`\"]", Shape::Rect, "**Bold** text"},
        {"A", Shape::Rect, "A"},
    };
    for (auto c : cases) {
        Flowchart chart = parse_ok(std::string("flowchart\n") + c.node);
        ASSERT_EQ(chart.nodes.size(), 1u) << c.node;
        EXPECT_EQ(chart.nodes[0].shape, c.shape) << c.node;
        EXPECT_EQ(chart.nodes[0].label, c.label) << c.node;
    }
}

// Several names map to one shape, such as proc and rect, or start and sm-circ; each is read from
// the node's @{ } data, whose label replaces the id.
TEST(MermaidFlowchartParse, NamedShapesAndAliases) {
    struct Case {
        const char* name;
        Shape shape;
    } cases[] = {
        {"rect", Shape::Rect},
        {"proc", Shape::Rect},
        {"rounded", Shape::Rounded},
        {"event", Shape::Rounded},
        {"stadium", Shape::Stadium},
        {"terminal", Shape::Stadium},
        {"fr-rect", Shape::Subroutine},
        {"subprocess", Shape::Subroutine},
        {"cyl", Shape::Cylinder},
        {"database", Shape::Cylinder},
        {"circle", Shape::Circle},
        {"diam", Shape::Diamond},
        {"decision", Shape::Diamond},
        {"hex", Shape::Hexagon},
        {"prepare", Shape::Hexagon},
        {"lean-r", Shape::LeanRight},
        {"in-out", Shape::LeanRight},
        {"lean-l", Shape::LeanLeft},
        {"trap-b", Shape::Trapezoid},
        {"priority", Shape::Trapezoid},
        {"trap-t", Shape::InvTrapezoid},
        {"manual", Shape::InvTrapezoid},
        {"dbl-circ", Shape::DoubleCircle},
        {"notch-rect", Shape::NotchedRect},
        {"card", Shape::NotchedRect},
        {"lin-rect", Shape::LinedRect},
        {"sm-circ", Shape::SmallCircle},
        {"start", Shape::SmallCircle},
        {"fr-circ", Shape::FramedCircle},
        {"stop", Shape::FramedCircle},
        {"fork", Shape::Fork},
        {"join", Shape::Fork},
        {"hourglass", Shape::Hourglass},
        {"brace", Shape::BraceLeft},
        {"comment", Shape::BraceLeft},
        {"brace-r", Shape::BraceRight},
        {"braces", Shape::Braces},
        {"bolt", Shape::Bolt},
        {"doc", Shape::Document},
        {"delay", Shape::Delay},
        {"h-cyl", Shape::HCylinder},
        {"das", Shape::HCylinder},
        {"lin-cyl", Shape::LinedCylinder},
        {"disk", Shape::LinedCylinder},
        {"curv-trap", Shape::CurvedTrapezoid},
        {"display", Shape::CurvedTrapezoid},
        {"div-rect", Shape::DividedRect},
        {"tri", Shape::Triangle},
        {"extract", Shape::Triangle},
        {"flip-tri", Shape::FlippedTriangle},
        {"win-pane", Shape::WindowPane},
        {"f-circ", Shape::FilledCircle},
        {"junction", Shape::FilledCircle},
        {"lin-doc", Shape::LinedDocument},
        {"notch-pent", Shape::NotchedPentagon},
        {"loop-limit", Shape::NotchedPentagon},
        {"sl-rect", Shape::SlopedRect},
        {"manual-input", Shape::SlopedRect},
        {"docs", Shape::StackedDocument},
        {"st-rect", Shape::StackedRect},
        {"processes", Shape::StackedRect},
        {"flag", Shape::PaperTape},
        {"paper-tape", Shape::PaperTape},
        {"bow-rect", Shape::BowTieRect},
        {"stored-data", Shape::BowTieRect},
        {"cross-circ", Shape::CrossedCircle},
        {"summary", Shape::CrossedCircle},
        {"tag-doc", Shape::TaggedDocument},
        {"tag-rect", Shape::TaggedRect},
        {"tagged-process", Shape::TaggedRect},
        {"text", Shape::Text},
        {"cloud", Shape::Cloud},
        {"bang", Shape::Bang},
        {"datastore", Shape::DataStore},
        {"data-store", Shape::DataStore},
    };
    for (auto c : cases) {
        std::string text = std::string("flowchart LR\n  A@{ shape: ") + c.name + ", label: \"Hi there\" }";
        Flowchart chart = parse_ok(text);
        ASSERT_EQ(chart.nodes.size(), 1u) << c.name;
        EXPECT_EQ(chart.nodes[0].shape, c.shape) << c.name;
        EXPECT_EQ(chart.nodes[0].label, "Hi there") << c.name;
    }
}

// Shape data may span lines, and a comma inside a quoted label stays in the label. Icon data gives
// the Icon shape with the icon kept, img data gives the Image shape, and the two-link chain yields
// two edges.
TEST(MermaidFlowchartParse, ShapeDataSpansLinesAndIconsAreKept) {
    Flowchart chart = parse_ok(
        "flowchart TD\n"
        "  A@{\n    shape: diamond,\n    label: \"Multi, line\"\n  }\n"
        "  B@{ icon: \"fa:user\", form: \"square\", label: \"User\" }\n"
        "  C@{ img: \"https://example.com/a.png\", label: \"Pic\", w: 60, h: 60 }\n"
        "  A --> B --> C");
    ASSERT_EQ(chart.nodes.size(), 3u);
    EXPECT_EQ(chart.nodes[0].shape, Shape::Diamond);
    EXPECT_EQ(chart.nodes[0].label, "Multi, line");
    EXPECT_EQ(chart.nodes[1].shape, Shape::Icon);
    EXPECT_EQ(chart.nodes[1].icon, "fa:user");
    EXPECT_EQ(chart.nodes[2].shape, Shape::Image);
    EXPECT_EQ(chart.edges.size(), 2u);
}

// length counts the link's extra stroke characters: "-->" and "-.->" are 1, "--->" and "-..->" are
// 2. Tips are read at each end, and a label may sit between pipes after the link or between its
// opening and closing halves, with quotes and backticks stripped.
TEST(MermaidFlowchartParse, EdgeKinds) {
    struct Case {
        const char* link;
        Stroke stroke;
        Tip start, end;
        int length;
        const char* label;
    } cases[] = {
        {"-->", Stroke::Normal, Tip::None, Tip::Arrow, 1, ""},
        {"--->", Stroke::Normal, Tip::None, Tip::Arrow, 2, ""},
        {"---", Stroke::Normal, Tip::None, Tip::None, 1, ""},
        {"----", Stroke::Normal, Tip::None, Tip::None, 2, ""},
        {"-.->", Stroke::Dotted, Tip::None, Tip::Arrow, 1, ""},
        {"-..->", Stroke::Dotted, Tip::None, Tip::Arrow, 2, ""},
        {"-.-", Stroke::Dotted, Tip::None, Tip::None, 1, ""},
        {"==>", Stroke::Thick, Tip::None, Tip::Arrow, 1, ""},
        {"===", Stroke::Thick, Tip::None, Tip::None, 1, ""},
        {"--o", Stroke::Normal, Tip::None, Tip::Circle, 1, ""},
        {"--x", Stroke::Normal, Tip::None, Tip::Cross, 1, ""},
        {"<-->", Stroke::Normal, Tip::Arrow, Tip::Arrow, 1, ""},
        {"o--o", Stroke::Normal, Tip::Circle, Tip::Circle, 1, ""},
        {"x--x", Stroke::Normal, Tip::Cross, Tip::Cross, 1, ""},
        {"~~~", Stroke::Invisible, Tip::None, Tip::None, 1, ""},
        {"-->|yes|", Stroke::Normal, Tip::None, Tip::Arrow, 1, "yes"},
        {"-- some text -->", Stroke::Normal, Tip::None, Tip::Arrow, 1, "some text"},
        {"-- open text ---", Stroke::Normal, Tip::None, Tip::None, 1, "open text"},
        {"-. dotted .->", Stroke::Dotted, Tip::None, Tip::Arrow, 1, "dotted"},
        {"== thick ==>", Stroke::Thick, Tip::None, Tip::Arrow, 1, "thick"},
        {"==>|\"quoted\"|", Stroke::Thick, Tip::None, Tip::Arrow, 1, "quoted"},
        {"-- \"`**bold** text`\" -->", Stroke::Normal, Tip::None, Tip::Arrow, 1, "**bold** text"},
        {"-->|\"`md`\"|", Stroke::Normal, Tip::None, Tip::Arrow, 1, "md"},
    };
    for (auto c : cases) {
        // Every link joins A and B, so each case must leave exactly two nodes and one edge.
        std::string text = std::string("graph LR\nA ") + c.link + " B";
        Flowchart chart = parse_ok(text);
        ASSERT_EQ(chart.edges.size(), 1u) << c.link;
        const FlowEdge& e = chart.edges[0];
        EXPECT_EQ(e.stroke, c.stroke) << c.link;
        EXPECT_EQ(e.start, c.start) << c.link;
        EXPECT_EQ(e.end, c.end) << c.link;
        EXPECT_EQ(e.length, c.length) << c.link;
        EXPECT_EQ(e.label, c.label) << c.link;
        EXPECT_EQ(chart.nodes.size(), 2u) << c.link;
    }
}

// A hyphen inside an id does not start a link, so my-node stays one node: A to E, my-node and F
// make 7 nodes across 5 edges.
TEST(MermaidFlowchartParse, LinksWithoutSpaces) {
    Flowchart chart = parse_ok("graph TD\nA-->B\nB-.->C\nC==>D\nD---E\nmy-node-->F");
    EXPECT_EQ(chart.nodes.size(), 7u);
    EXPECT_EQ(chart.edges.size(), 5u);
    EXPECT_NE(find(chart, "my-node"), nullptr);
}

// The id before @ names the link, and a later id@{ } on that name sets link properties instead of
// making a node.
TEST(MermaidFlowchartParse, NamedLinksAndTheirProperties) {
    Flowchart chart = parse_ok("flowchart LR\n  A e1@--> B\n  B e2@==> C\n  e1@{ animate: true }\n");
    EXPECT_EQ(chart.nodes.size(), 3u);  // e1 is a link, not a node
    ASSERT_EQ(chart.edges.size(), 2u);
    EXPECT_EQ(chart.edges[1].stroke, Stroke::Thick);
}

// A chain links each neighbouring pair, and & links every node on the left to every node on the
// right: A-->B-->C gives 2 edges, and D & E --> F & G gives 2 x 2 = 4. Semicolons separate
// statements just as newlines do.
TEST(MermaidFlowchartParse, ChainsAndGroups) {
    Flowchart chart = parse_ok("flowchart LR\n A --> B --> C\n D & E --> F & G\n");
    EXPECT_EQ(chart.edges.size(), 2u + 4u);
    EXPECT_EQ(chart.nodes.size(), 7u);
    Flowchart semi = parse_ok("graph TD; A-->B; B-->C;");
    EXPECT_EQ(semi.edges.size(), 2u);
}

// Subgraphs are indexed in the order they open: one is 0, inner 1, the quoted one 2, the
// multi-word one 3. A bracket gives a title apart from the id, and an unbracketed title may be
// quoted or several words. parent and a node's subgraph hold these indices, with -1 for the top
// level.
TEST(MermaidFlowchartParse, SubgraphsNestAndKeepTheirDirection) {
    Flowchart chart = parse_ok(
        "flowchart TB\n"
        "  c1-->a2\n"
        "  subgraph one [First one]\n"
        "    direction LR\n"
        "    a1-->a2\n"
        "    subgraph inner\n"
        "      x\n"
        "    end\n"
        "  end\n"
        "  subgraph \"Quoted title\"\n"
        "    b1\n"
        "  end\n"
        "  subgraph Some words here\n"
        "    b2\n"
        "  end\n"
        "  one --> b1\n");
    ASSERT_EQ(chart.subgraphs.size(), 4u);
    EXPECT_EQ(chart.subgraphs[0].id, "one");
    EXPECT_EQ(chart.subgraphs[0].title, "First one");
    EXPECT_EQ(chart.subgraphs[0].direction, 'R');
    EXPECT_EQ(chart.subgraphs[1].parent, 0);
    EXPECT_EQ(chart.subgraphs[2].title, "Quoted title");
    EXPECT_EQ(chart.subgraphs[3].title, "Some words here");
    EXPECT_EQ(find(chart, "a1")->subgraph, 0);
    EXPECT_EQ(find(chart, "a2")->subgraph, 0);  // first seen outside, listed inside
    EXPECT_EQ(find(chart, "x")->subgraph, 1);
    EXPECT_EQ(find(chart, "c1")->subgraph, -1);
    // Linking to the subgraph id one leaves a node entry under that id whose shaped flag is false.
    EXPECT_FALSE(find(chart, "one")->shaped);
}

// A %% line is skipped even when it holds a link. classDef a,b defines two classes, making three
// in all, and a comma inside parentheses does not split a property value.
TEST(MermaidFlowchartParse, ClassesStylesAndComments) {
    Flowchart chart = parse_ok(
        "flowchart LR\n"
        "  %% a comment --> not an edge\n"
        "  A:::hot --> B\n"
        "  classDef hot fill:#f96,stroke:#333,stroke-width:4px\n"
        "  classDef a,b color:rgb(1, 2, 3)\n"
        "  class B cold\n"
        "  style A fill:#bbf,stroke-dasharray: 5 5\n"
        "  linkStyle 0 stroke:#ff3,stroke-width:4px\n"
        "  linkStyle default stroke:red\n"
        "  click A callback \"Tooltip\"\n");
    ASSERT_EQ(chart.nodes.size(), 2u);
    EXPECT_EQ(chart.nodes[0].classes, std::vector<std::string>{"hot"});
    EXPECT_EQ(chart.nodes[1].classes, std::vector<std::string>{"cold"});
    ASSERT_EQ(chart.class_defs.size(), 3u);
    EXPECT_EQ(chart.class_defs[0].second.props.size(), 3u);
    EXPECT_EQ(chart.class_defs[1].second.props[0].second, "rgb(1, 2, 3)");
    ASSERT_EQ(chart.nodes[0].style.props.size(), 2u);
    // Property values may hold spaces, such as the dash pattern "5 5".
    EXPECT_EQ(chart.nodes[0].style.props[1].second, "5 5");
    ASSERT_EQ(chart.edges[0].style.props.size(), 2u);
    EXPECT_EQ(chart.default_link_style.props.size(), 1u);
}

// A closing ';' ends the statement rather than joining the last value, and the space before it is
// trimmed: "#333;" gives #333 and "#000 ;" gives #000.
TEST(MermaidFlowchartParse, AClosingSemicolonKeepsTheLastProperty) {
    Flowchart chart = parse_ok(
        "flowchart LR\n  A:::warm --> B\n  classDef warm fill:#f9f,stroke:#333;\n"
        "  style B fill:#bbf,color:#000 ;\n");
    ASSERT_EQ(chart.class_defs.size(), 1u);
    const auto& props = chart.class_defs[0].second.props;
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[1], (std::pair<std::string, std::string>{"stroke", "#333"}));
    ASSERT_EQ(chart.nodes[1].style.props.size(), 2u);
    EXPECT_EQ(chart.nodes[1].style.props[1].second, "#000");
}

// A value holding a '"' is dropped entirely, yet the property after it is still read, leaving only
// stroke.
TEST(MermaidFlowchartParse, UnsafeStyleValuesAreDropped) {
    Flowchart chart = parse_ok("flowchart LR\nA\nstyle A fill:red\" onload=\"x,stroke:#000");
    ASSERT_EQ(chart.nodes[0].style.props.size(), 1u);
    EXPECT_EQ(chart.nodes[0].style.props[0].first, "stroke");
}

// Lines count from the header as 1. An unterminated node text or an unclosed subgraph is reported
// at the line where it opens, and a stray end at its own line.
TEST(MermaidFlowchartParse, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"flowchart XY", 1, "unknown direction"},
        {"flowchart TD\nA[unterminated\nB", 2, "unterminated node text"},
        {"flowchart TD\nA --> B\nA[\"open string]", 3, "unterminated string"},
        {"flowchart TD\nsubgraph S\nA\n", 2, "not closed"},
        {"flowchart TD\nA\nend", 3, "without a subgraph"},
        {"flowchart TD\nA -->", 2, "expected a node"},
        {"flowchart TD\nA --> B\nC -- label\n", 3, "unterminated link text"},
        {"flowchart TD\nA -->|never closed B", 2, "unterminated link label"},
        {"flowchart TD\nA@{ shape: blob }", 2, "unknown shape"},
        {"flowchart TD\nA@{ shape: rect", 2, "unterminated shape data"},
        {"flowchart TD\nA[x] ]", 2, "unexpected"},
    };
    for (auto c : cases) {
        auto r = parse(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos)
            << c.text << " -> " << r.error().message;
    }
}

// Two hundred nested subgraphs must be refused with a "nested deeper" message, so the parser's
// depth limit lies below 200.
TEST(MermaidFlowchartParse, DeepSubgraphNestingIsRefused) {
    std::string text = "flowchart TD\n";
    for (int i = 0; i < 200; ++i)
        text += "subgraph s" + std::to_string(i) + "\n";
    for (int i = 0; i < 200; ++i)
        text += "end\n";
    auto r = parse(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("nested deeper"), std::string::npos);
}

}  // namespace
}  // namespace mermaid
