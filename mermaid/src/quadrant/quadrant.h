// The quadrant chart model: axis and quadrant labels, and points placed by coordinates from 0 to 1.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "mermaid/render.h"

namespace mermaid {

struct QuadrantStyle {
    double radius = 0;  // 0: the chart's own
    std::string color, stroke_color;
    double stroke_width = -1;  // below 0: none
};

struct QuadrantPoint {
    std::string label;
    double x = 0, y = 0;
    std::vector<std::string> classes;
    QuadrantStyle style;
};

struct QuadrantChart {
    std::string title;
    Accessibility accessibility;
    std::string x_low, x_high, y_low, y_high;
    std::array<std::string, 4> quadrants;  // quadrant-1 (top right) to quadrant-4 (bottom right)
    std::vector<QuadrantPoint> points;
    std::map<std::string, QuadrantStyle, std::less<>> classes;
};

std::expected<QuadrantChart, Error> parse_quadrant(std::string_view body, std::size_t first_line);

}  // namespace mermaid
