// Pieces shared by the box-and-line diagram types (class, state, ER): style lists, box paint, edge
// paths from the layout and the marks drawn at their ends.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph_layout.h"
#include "text.h"
#include "theme.h"

namespace mermaid {

// CSS-like "fill:#f9f,stroke:#333;stroke-width:2px" as property/value pairs; values that could escape an
// attribute are dropped.
using StyleList = std::vector<std::pair<std::string, std::string>>;
StyleList parse_style_list(std::string_view text);

struct BoxPaint {
    std::string fill, stroke, stroke_width = "1", dash, text;
    bool bold = false, italic = false;
};
void apply_style(BoxPaint& paint, const StyleList& style);
// `fill`, `stroke`, `stroke-width` and, if set, `stroke-dasharray` as SVG attributes.
std::string paint_attributes(const BoxPaint& paint);

// Named style classes of a diagram: the last definition of a name wins, "default" applies to all.
struct ClassDefs {
    std::vector<std::pair<std::string, StyleList>> defs;
    void define(std::string_view names, std::string_view style);  // "a,b" "fill:…"
    const StyleList* find(std::string_view name) const;
};
// Paint for an element: the base, then "default", then its classes in order, then its own style.
BoxPaint resolve_paint(BoxPaint base, const ClassDefs& defs, const std::vector<std::string>& classes,
                       const StyleList& own);

// SVG path data for cubic Bézier points p0 c1 c2 p1 …
std::string path_data(const std::vector<Point>& path);
// Unit direction in which the path arrives at its last point.
Point end_direction(const std::vector<Point>& path);
// Moves the last point back along the arrival direction, so that a mark drawn there covers the line end.
void pull_back_end(std::vector<Point>& path, double by);
// The two halves of an edge that was split at a label node, joined through the label's centre.
std::vector<Point> join_through(std::vector<Point> first, Point via, const std::vector<Point>& second);
// The point `distance` pixels back from the path's end, measured along its control polygon.
Point point_before_end(const std::vector<Point>& path, double distance);

enum class EndMark {
    None,
    Arrow,          // filled triangle
    OpenTriangle,   // hollow triangle: inheritance, realization
    FilledDiamond,  // composition
    OpenDiamond,    // aggregation
    Lollipop,       // hollow circle
    // Crow's foot marks: the bar nearest the box comes first in the name.
    ExactlyOne,
    ZeroOrOne,
    OneOrMore,
    ZeroOrMore,
};
// How far the line stops short of the end point for the mark.
double end_mark_inset(EndMark mark);
// Draws the mark with its tip at `at`, pointing along `dir`; hollow marks are filled with `background`.
void draw_end_mark(std::string& svg, EndMark mark, Point at, Point dir, std::string_view color,
                   std::string_view background);

// A label on a small background box centred at `c`.
void draw_label(std::string& svg, const TextBlock& block, Point c, std::string_view background,
                std::string_view color, std::string_view family, const Measurer& measurer);

// The drawing around a laid-out graph: a margin all round and the title, if any, centred above it. Opens
// the SVG and a group at the graph's origin; `close_graph_page` ends both.
std::string open_graph_page(const LayoutResult& laid, std::string_view title, double margin,
                            std::string_view id_prefix, std::string_view diagram_class, const Theme& theme,
                            const Measurer& measurer);
void close_graph_page(std::string& svg);

// A note: its text on a box padded by `pad_x` and `pad_y`, centred at `c`.
void draw_note(std::string& svg, const TextBlock& text, Point c, double pad_x, double pad_y,
               const Theme& theme, const Measurer& measurer);

// Text as a label wants it when it must not be read as markup: "<" becomes an entity.
std::string literal_label(std::string_view text);

}  // namespace mermaid
