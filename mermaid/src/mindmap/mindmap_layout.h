// Mindmap layout: the root in the middle, its branches shared out between its right and left so that both
// sides are about as tall, and every subtree stacked in a band of its own so that no two nodes overlap.
#pragma once

#include <vector>

#include "mindmap.h"

namespace mermaid {

struct MindmapBox {
    double cx = 0, cy = 0, w = 0, h = 0;
    int side = 1;            // +1 right of the root, -1 left of it
    std::size_t branch = 0;  // index of the root's child this node descends from; 0 for the root
};

// `sizes` gives each node's width and height; the result has the centres, the root at (0, 0).
std::vector<MindmapBox> layout_mindmap(const Mindmap& map,
                                       const std::vector<std::pair<double, double>>& sizes);

inline constexpr double kMindmapColumnGap = 50;
inline constexpr double kMindmapRowGap = 12;

}  // namespace mermaid
