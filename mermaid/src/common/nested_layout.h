// Layout of a graph some of whose clusters run in a direction of their own. Such a cluster, when no link
// crosses its border, is laid out on its own first (innermost first) and then stands in the layout
// around it as one box, the way Mermaid treats a subgraph with its own direction.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "graph_layout.h"

namespace mermaid {

// `directions` holds per cluster its own direction ('B', 'T', 'R', 'L') or 0 to follow the layout around
// it; with `turn_unlinked`, a cluster without a direction that no link crosses runs across the layout
// around it (left to right inside top to bottom, else top to bottom), as Mermaid's flowcharts draw it.
// Without any cluster to lay out on its own this is `layout_graph`.
std::expected<LayoutResult, std::string> layout_with_directions(const LayoutInput& input,
                                                                const std::vector<char>& directions,
                                                                bool turn_unlinked, Deadline& deadline);

// The direction each cluster's content runs in under `layout_with_directions`.
std::vector<char> cluster_directions(const LayoutInput& input, const std::vector<char>& directions,
                                     bool turn_unlinked);

}  // namespace mermaid
