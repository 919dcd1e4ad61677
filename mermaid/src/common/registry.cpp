// The list of diagram types. A new type is a folder of its own holding its render function, declared
// below, and one line in the table.
#include "registry.h"

namespace mermaid {

RenderFn render_flowchart;
RenderFn render_sequence;
RenderFn render_pie;
RenderFn render_class;
RenderFn render_state;
RenderFn render_er;
RenderFn render_gantt;
RenderFn render_mindmap;
RenderFn render_timeline;
RenderFn render_journey;
RenderFn render_quadrant;
RenderFn render_xychart;
RenderFn render_gitgraph;

namespace {

// The table is searched in order and the first entry listing the keyword wins. So "graph" and
// "flowchart-elk" both select flowchart, and "classDiagram-v2" selects class.
constexpr DiagramType kTypes[] = {
    {"flowchart", "flowchart graph flowchart-elk", render_flowchart},
    {"sequence", "sequenceDiagram", render_sequence},
    {"pie", "pie", render_pie},
    {"class", "classDiagram classDiagram-v2", render_class},
    {"state", "stateDiagram stateDiagram-v2", render_state},
    {"er", "erDiagram", render_er},
    {"gantt", "gantt", render_gantt},
    {"mindmap", "mindmap", render_mindmap},
    {"timeline", "timeline", render_timeline},
    {"journey", "journey", render_journey},
    {"quadrant", "quadrantChart", render_quadrant},
    {"xychart", "xychart xychart-beta", render_xychart},
    {"gitgraph", "gitGraph", render_gitgraph},
};

// Walks the space-separated list one word at a time and compares whole words, so "state" does not
// match "stateDiagram". A missing space makes substr take the rest of the list as the last word.
bool has_keyword(std::string_view keywords, std::string_view keyword) {
    while (!keywords.empty()) {
        std::size_t space = keywords.find(' ');
        if (keywords.substr(0, space) == keyword)
            return true;
        // After the last word the view becomes empty, which ends the loop.
        keywords = space == std::string_view::npos ? std::string_view{} : keywords.substr(space + 1);
    }
    return false;
}

}  // namespace

const DiagramType* find_diagram_type(std::string_view keyword) {
    // An empty keyword, as for a header that does not start with a word, finds no type without
    // scanning the table.
    if (keyword.empty())
        return nullptr;
    for (const DiagramType& type : kTypes)
        if (has_keyword(type.keywords, keyword))
            return &type;
    return nullptr;
}

}  // namespace mermaid
