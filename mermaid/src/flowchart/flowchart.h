// The flowchart model and its parser.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mermaid/render.h"

namespace mermaid {

enum class Shape {
    Rect,
    Rounded,
    Stadium,
    Subroutine,
    Cylinder,
    Circle,
    DoubleCircle,
    Asymmetric,
    Diamond,
    Hexagon,
    LeanRight,
    LeanLeft,
    Trapezoid,
    InvTrapezoid,
    Text,
    NotchedRect,
    LinedRect,
    SmallCircle,
    FramedCircle,
    Fork,
    Hourglass,
    BraceLeft,
    BraceRight,
    Braces,
    Bolt,
    Document,
    Delay,
    HCylinder,
    LinedCylinder,
    CurvedTrapezoid,
    DividedRect,
    Triangle,
    FlippedTriangle,
    WindowPane,
    FilledCircle,
    LinedDocument,
    NotchedPentagon,
    SlopedRect,
    StackedDocument,
    StackedRect,
    PaperTape,
    BowTieRect,
    CrossedCircle,
    TaggedDocument,
    TaggedRect,
    Cloud,
    Bang,
    DataStore,
    Icon,
    Image,
};

// The shape for a name of the `@{ shape: … }` form (short names and aliases), if any.
std::optional<Shape> shape_from_name(std::string_view name);

struct StyleProps {
    std::vector<std::pair<std::string, std::string>> props;  // CSS property, value
};

struct FlowNode {
    std::string id;
    std::string label;
    bool markdown = false;
    Shape shape = Shape::Rect;
    std::vector<std::string> classes;
    StyleProps style;
    std::string icon;     // icon name or image address, drawn as a placeholder
    bool shaped = false;  // given a shape or label somewhere, not only referenced
    int subgraph = -1;
    std::size_t line = 0;
};

enum class Stroke { Normal, Thick, Dotted, Invisible };
enum class Tip { None, Arrow, Circle, Cross };

struct FlowEdge {
    int from = 0, to = 0;
    std::string label;
    bool markdown = false;
    Stroke stroke = Stroke::Normal;
    Tip start = Tip::None, end = Tip::Arrow;
    int length = 1;  // 1 for -->, 2 for --->, ...
    StyleProps style;
    std::size_t line = 0;
};

struct FlowSubgraph {
    std::string id;
    std::string title;
    bool markdown = false;
    int parent = -1;
    char direction = 0;  // 0 when not given
    std::vector<std::string> classes;
    StyleProps style;
    std::size_t line = 0;
};

struct Flowchart {
    char direction = 'B';  // B, T, R, L
    std::vector<FlowNode> nodes;
    std::vector<FlowEdge> edges;
    std::vector<FlowSubgraph> subgraphs;  // parents before children
    std::vector<std::pair<std::string, StyleProps>> class_defs;
    StyleProps default_link_style;
};

// `body` starts after the "flowchart"/"graph" keyword; `first_line` is the keyword's line number.
std::expected<Flowchart, Error> parse_flowchart(std::string_view body, std::size_t first_line);

}  // namespace mermaid
