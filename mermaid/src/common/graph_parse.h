// Statements the box-and-line diagram types (class, state, ER) read alike: direction, accessibility
// lines, and the style statements classDef, class and style.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_draw.h"

namespace mermaid {

// "TB" or "TD", "BT", "LR", "RL" as the layout's direction letter ('B', 'T', 'R', 'L').
std::optional<char> direction_letter(std::string_view word);
// "direction LR": its letter; nullopt when `line` is no direction statement, a message when the direction
// is unknown.
std::expected<std::optional<char>, std::string> read_direction_statement(std::string_view line);

// Lines that only describe the diagram for assistive technology: "accTitle: …", "accDescr: …" and a
// multi-line "accDescr { … }" block. True when `line` is one of them or lies inside such a block.
bool skip_accessibility_line(std::string_view line, bool& in_block);

// Calls `each` with every non-empty, trimmed name of a comma-separated list.
void for_each_listed(std::string_view list, const std::function<void(std::string_view)>& each);

// "classDef a,b fill:…": `rest` follows the keyword.
std::expected<void, std::string> read_class_def(std::string_view rest, ClassDefs& defs);

// What a style statement changes on one element of the diagram.
struct StyleTarget {
    std::vector<std::string>& classes;
    StyleList& style;
};
using StyleTargetOf = std::function<StyleTarget(std::string_view name)>;

// "classDef a,b fill:…", "class a,b name" and "style id fill:…". False when `line` is none of these;
// `what` names the elements in messages ("state", "entity").
std::expected<bool, std::string> read_styling(std::string_view line, ClassDefs& defs, std::string_view what,
                                              const StyleTargetOf& target);

}  // namespace mermaid
