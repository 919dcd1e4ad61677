// Where a git graph's lanes, commits and parent lines go. Commits step along the main axis (x for LR,
// y for TB and BT), one step each in the order they were made, or one past their latest parent when
// commits run in parallel; each branch has a lane across it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gitgraph.h"

namespace mermaid {

struct GitPoint {
    double x = 0, y = 0;
};

// A line from a parent to its child, as the corner points it runs through.
struct GitLine {
    std::size_t parent = 0, child = 0;  // commit indexes
    std::size_t lane = 0;               // the lane whose colour it takes
    std::vector<GitPoint> points;       // from the parent's centre to the child's
    double radius = 20;                 // of its rounded corners
};

struct GitLayoutOptions {
    bool rotated_labels = true;        // rotated commit labels need wider lanes
    bool parallel = false;             // commits one step past their latest parent
    std::vector<double> label_widths;  // per lane: its branch label's width (TB and BT lanes make room)
};

struct GitLayout {
    std::vector<std::size_t> lane_of_branch;  // per branch: its lane, 0 first
    std::vector<double> lanes;                // per lane: its cross-axis coordinate
    std::vector<GitPoint> commits;
    double axis_begin = 0, axis_end = 0;  // the lanes' extent along the main axis
    std::vector<GitLine> lines;
};

inline constexpr double kGitCommitStep = 50;

GitLayout layout_gitgraph(const GitGraph& g, GitDirection direction, const GitLayoutOptions& options);

}  // namespace mermaid
