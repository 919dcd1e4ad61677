// The diagram types the renderer draws, each found by the keyword that opens its text.
#pragma once

#include <string_view>

#include "diagram.h"

namespace mermaid {

struct DiagramType {
    std::string_view name;      // what detect_diagram_type reports
    std::string_view keywords;  // the header words that select the type, separated by spaces
    RenderFn* render = nullptr;
};

const DiagramType* find_diagram_type(std::string_view keyword);

}  // namespace mermaid
