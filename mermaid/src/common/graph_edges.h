// Edges of the box-and-line diagram types (class, state, ER): split at a node that holds the label for
// layout, and drawn with the marks at their ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_draw.h"
#include "graph_layout.h"

namespace mermaid {

// An edge as laid out: one layout edge, or two through a middle node (which holds its label).
struct SplitEdge {
    int first = -1, second = -1;  // layout edges; the second only with a middle node
    int middle = -1;              // the middle node, or -1
};

// Adds the edge to the layout as it is.
SplitEdge add_edge(LayoutInput& in, const LayoutEdge& edge);
// Adds the edge through a middle node of the given size in `cluster`: the edge's tail end (and its tail
// cluster) goes to the first half, its head end to the second half, which also takes its minlen.
SplitEdge add_edge_through(LayoutInput& in, const LayoutEdge& edge, double w, double h, int cluster);

// The laid-out path of the whole edge, joined through the middle node's centre.
std::vector<Point> edge_path(const LayoutResult& laid, const SplitEdge& edge);

struct EdgeStroke {
    std::string_view color;
    std::string_view width = "1";
    std::string_view dash;        // stroke-dasharray, or empty for a solid line
    std::string_view background;  // fill of hollow marks
    EndMark head = EndMark::None, tail = EndMark::None;
};
// Draws the path with its end marks; the line stops short of each mark so that it does not show
// through.
void draw_edge(std::string& svg, std::vector<Point> path, const EdgeStroke& stroke);

}  // namespace mermaid
