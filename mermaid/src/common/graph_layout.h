// Layered graph layout through Graphviz's dot, shared by the graph-shaped diagram types.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "util.h"

namespace mermaid {

struct Point {
    double x = 0, y = 0;
};

struct Box {
    double x = 0, y = 0, w = 0, h = 0;  // top-left corner and size
};

enum class NodeOutline { Box, Ellipse, Diamond, Hexagon, Triangle, InvTriangle, Parallelogram };

struct LayoutNode {
    double w = 0, h = 0;
    NodeOutline outline = NodeOutline::Box;
    int cluster = -1;  // innermost cluster, or -1
};

struct LayoutEdge {
    int from = 0, to = 0;
    int minlen = 1;
    bool invisible = false;
    int head_cluster = -1;  // the edge ends at this cluster's border instead of at the node
    int tail_cluster = -1;
};

struct LayoutCluster {
    int parent = -1;
    double label_w = 0, label_h = 0;  // space kept free at the top for the title
    // All of the cluster's own nodes share one rank: the cluster runs across the graph's direction.
    bool same_rank = false;
    // With same_rank: links between the cluster's nodes run against dot's order within a rank (which is
    // left to right, or bottom to top when the graph runs sideways).
    bool reverse_order = false;
};

struct LayoutInput {
    std::vector<LayoutNode> nodes;
    std::vector<LayoutEdge> edges;
    std::vector<LayoutCluster> clusters;
    char direction = 'B';  // 'B' top to bottom, 'T' bottom to top, 'R' left to right, 'L' right to left
    double node_gap = 50;
    double rank_gap = 50;
};

struct LayoutResult {
    std::vector<Point> centers;             // per node
    std::vector<std::vector<Point>> paths;  // per edge: cubic Bézier points p0 c1 c2 p1 c1 c2 p2 ...
    std::vector<Box> clusters;              // per cluster
    double width = 0, height = 0;
};

// Graphs larger than this are refused before layout: dot needs about 60 ms of CPU for 200 nodes and
// grows faster than linearly, so beyond this a diagram's 150 ms are gone before drawing starts.
inline constexpr std::size_t kMaxLayoutNodes = 250;
inline constexpr std::size_t kMaxLayoutEdges = 500;
// Tangled graphs cost far more than their size suggests: dot's time grows with the square of the
// ranks the links cross. The sum of the links' lengths under a longest-path ranking predicts it well.
inline constexpr std::size_t kMaxLayoutSpan = 1600;

// Lays the graph out in pixels with y growing downwards, the drawing starting at (0, 0). Time spent
// waiting for another thread's layout to finish moves `deadline` later by as much.
std::expected<LayoutResult, std::string> layout_graph(const LayoutInput& input, Deadline& deadline);

}  // namespace mermaid
