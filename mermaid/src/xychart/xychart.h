// The XY chart model: a category or numeric x-axis, a value axis, and bar and line series.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "mermaid/render.h"

namespace mermaid {

struct XySeries {
    bool bar = true;  // false: a line
    std::string name;
    std::vector<double> values;
};

struct XyChart {
    std::string title;
    Accessibility accessibility;
    bool horizontal = false;
    std::string x_title, y_title;
    std::vector<std::string> categories;  // empty: numbered positions, or the numeric range below
    std::optional<std::pair<double, double>> x_range, y_range;
    std::vector<XySeries> series;
};

std::expected<XyChart, Error> parse_xychart(std::string_view body, std::size_t first_line);

}  // namespace mermaid
