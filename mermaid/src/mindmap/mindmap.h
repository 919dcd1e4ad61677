// The mindmap model: a tree read from indentation, and its parser.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "mermaid/render.h"

namespace mermaid {

enum class MindmapShape { Default, Square, Rounded, Circle, Bang, Cloud, Hexagon };

struct MindmapNode {
    std::string id;
    std::string label;
    MindmapShape shape = MindmapShape::Default;
    bool markdown = false;  // a "`…`" string: emphasis read, long lines wrapped
    std::string icon;       // e.g. "fa fa-book"
    std::vector<std::string> classes;
    std::size_t parent = 0;  // index of the parent; the root (index 0) is its own parent
    std::size_t depth = 0;
    std::size_t line = 0;
};

struct Mindmap {
    std::vector<MindmapNode> nodes;  // in source order, so every parent comes before its children
    Accessibility accessibility;
};

std::expected<Mindmap, Error> parse_mindmap(std::string_view body, std::size_t first_line);

}  // namespace mermaid
