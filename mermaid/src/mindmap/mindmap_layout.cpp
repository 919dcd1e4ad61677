/*
 * Places mindmap nodes using their sizes, which are indexed like map.nodes. It first builds child
 * lists and sums each subtree's band height from the leaves up. It then shares the root's children
 * between right and left, and walks forward placing each node's children in a column one gap
 * further out, stacked and centred on their parent. The forward walk needs every parent placed
 * before its children, which source order gives. Each node inherits its side and the root child it
 * descends from.
 */
#include "mindmap_layout.h"

namespace mermaid {

std::vector<MindmapBox> layout_mindmap(const Mindmap& map,
                                       const std::vector<std::pair<double, double>>& sizes) {
    const std::size_t n = map.nodes.size();
    std::vector<MindmapBox> box(n);
    if (n == 0)
        return box;
    std::vector<std::vector<std::size_t>> children(n);
    // Child lists keep source order, so each stack below keeps the order the lines were written
    // in.
    for (std::size_t i = 1; i < n; ++i)
        children[map.nodes[i].parent].push_back(i);
    for (std::size_t i = 0; i < n; ++i) {
        box[i].w = sizes[i].first;
        box[i].h = sizes[i].second;
    }
    // Heights of the bands the subtrees need; children come after their parents, so a backward pass
    // sees every child before its parent.
    std::vector<double> band(n);
    for (std::size_t i = n; i-- > 0;) {
        double stack = 0;
        for (std::size_t c : children[i])
            stack += band[c];
        if (!children[i].empty())
            stack += kMindmapRowGap * static_cast<double>(children[i].size() - 1);
        // For example, children with bands of 30 and 40 need 30 + 12 + 40 = 82; a node 20 tall
        // then gets a band of 82.
        band[i] = std::max(box[i].h, stack);
    }
    // The root's branches go to the shorter side, the first to the right.
    std::vector<std::size_t> sides[2];  // right, left
    double side_h[2] = {0, 0};
    for (std::size_t c : children[0]) {
        // Ties go right, so with equal sides the first child goes right and the next one left.
        int s = side_h[1] < side_h[0] ? 1 : 0;
        sides[s].push_back(c);
        side_h[s] += band[c] + kMindmapRowGap;
    }
    auto place_stack = [&](const std::vector<std::size_t>& kids, std::size_t parent, int dir) {
        double total = 0;
        for (std::size_t c : kids)
            total += band[c];
        if (!kids.empty())
            total += kMindmapRowGap * static_cast<double>(kids.size() - 1);
        double y = box[parent].cy - total / 2;
        for (std::size_t c : kids) {
            box[c].side = dir;
            box[c].cy = y + band[c] / 2;
            // The child's centre lies half of each width plus the column gap away from its
            // parent's, on the side given by `dir`.
            box[c].cx = box[parent].cx + dir * (box[parent].w / 2 + kMindmapColumnGap + box[c].w / 2);
            y += band[c] + kMindmapRowGap;
        }
    };
    place_stack(sides[0], 0, 1);
    place_stack(sides[1], 0, -1);
    for (std::size_t c : children[0])
        box[c].branch = c;
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t c : children[i])
            box[c].branch = box[i].branch;
        place_stack(children[i], i, box[i].side);
    }
    return box;
}

}  // namespace mermaid
