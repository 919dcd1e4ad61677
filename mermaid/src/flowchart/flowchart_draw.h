// Sizes and outlines of the flowchart node shapes.
#pragma once

#include <string>
#include <vector>

#include "common/graph_layout.h"
#include "common/text.h"
#include "flowchart.h"

namespace mermaid {

struct NodeGeometry {
    double w = 0, h = 0;
    double label_dy = 0;              // label centre below the node centre
    double shape_h = 0;               // height of the drawn outline (less than h when the label sits below)
    double inner_w = 0, inner_h = 0;  // the box inside an outline drawn around it (the bang's puffs)
    NodeOutline outline = NodeOutline::Box;
};

NodeGeometry node_geometry(Shape shape, const TextBlock& label, char direction);

struct Paint {
    std::string fill, stroke, stroke_width = "1", dash, opacity;
    std::string accent;  // solid marks such as the fork bar and junction dot
};

// The drawn outline as a polygon (curves approximated), for shapes whose outline differs from the
// layout's box or simple shape; empty when the layout's own outline is exact enough.
std::vector<Point> node_outline(Shape shape, double cx, double cy, const NodeGeometry& g);

// Draws the outline centred at (cx, cy) with the geometry's width and outline height.
void draw_node_shape(std::string& svg, Shape shape, double cx, double cy, const NodeGeometry& g,
                     const Paint& paint, std::string_view icon_text, std::string_view font_family,
                     const Measurer& measurer);

}  // namespace mermaid
