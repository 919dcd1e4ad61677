// The pie chart model and its parser.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "mermaid/render.h"

namespace mermaid {

struct PieSlice {
    std::string label;
    double value = 0;
};

struct PieChart {
    std::string title;
    bool show_data = false;
    std::vector<PieSlice> slices;
};

std::expected<PieChart, Error> parse_pie(std::string_view body, std::size_t first_line);

}  // namespace mermaid
