/*
 * Registers diagram edges in a LayoutInput, either as they are or split through an extra node that
 * holds the label. After layout it turns the layout's paths back into one path per edge and draws
 * that path. add_edge and add_edge_through return the SplitEdge indices that edge_path reads once
 * layout_graph has filled the LayoutResult; draw_edge then strokes the path and places the marks
 * at both ends.
 */
#include "graph_edges.h"

#include <algorithm>

namespace mermaid {

SplitEdge add_edge(LayoutInput& in, const LayoutEdge& edge) {
    SplitEdge out;
    out.first = static_cast<int>(in.edges.size());
    in.edges.push_back(edge);
    return out;
}

// The middle node is appended first, so its index is the old node count. The first half ends at
// the middle node, so it drops the head cluster; otherwise dot would clip it at the original
// head's cluster.
SplitEdge add_edge_through(LayoutInput& in, const LayoutEdge& edge, double w, double h, int cluster) {
    SplitEdge out;
    out.middle = static_cast<int>(in.nodes.size());
    in.nodes.push_back({w, h, NodeOutline::Box, cluster});
    LayoutEdge first = edge, second = edge;
    first.to = out.middle;
    first.head_cluster = -1;
    first.minlen = 1;
    second.from = out.middle;
    second.tail_cluster = -1;
    out.first = static_cast<int>(in.edges.size());
    in.edges.push_back(first);
    out.second = static_cast<int>(in.edges.size());
    in.edges.push_back(second);
    return out;
}

// No edge gives an empty path, one edge gives its own path, and a split edge joins both halves
// through the middle node's centre.
std::vector<Point> edge_path(const LayoutResult& laid, const SplitEdge& edge) {
    if (edge.first < 0)
        return {};
    if (edge.second < 0)
        return laid.paths[edge.first];
    return join_through(laid.paths[edge.first], laid.centers[edge.middle], laid.paths[edge.second]);
}

void draw_edge(std::string& svg, std::vector<Point> path, const EdgeStroke& stroke) {
    if (path.size() < 2)
        return;
    // The ends and arrival directions are read before any pull-back, so the marks sit at the true
    // ends. pull_back_end only moves the last point, so the reversal lets it shorten the tail too;
    // the second reversal restores the order before the head is shortened.
    const Point head_at = path.back(), head_dir = end_direction(path);
    std::reverse(path.begin(), path.end());
    const Point tail_at = path.back(), tail_dir = end_direction(path);
    pull_back_end(path, end_mark_inset(stroke.tail));
    std::reverse(path.begin(), path.end());
    pull_back_end(path, end_mark_inset(stroke.head));
    svg += "<path d=\"" + path_data(path) + "\" fill=\"none\" stroke=\"";
    svg += stroke.color;
    svg += "\" stroke-width=\"";
    svg += stroke.width;
    svg += "\"";
    if (!stroke.dash.empty()) {
        svg += " stroke-dasharray=\"";
        svg += stroke.dash;
        svg += "\"";
    }
    svg += "/>";
    draw_end_mark(svg, stroke.head, head_at, head_dir, stroke.color, stroke.background);
    draw_end_mark(svg, stroke.tail, tail_at, tail_dir, stroke.color, stroke.background);
}

}  // namespace mermaid
