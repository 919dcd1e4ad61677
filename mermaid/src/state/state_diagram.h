// The state diagram model and its parser (stateDiagram and stateDiagram-v2 read alike).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/graph_draw.h"
#include "mermaid/render.h"

namespace mermaid {

enum class StateKind { Normal, Start, End, Choice, Fork, Join };

struct StateNode {
    std::string id;
    std::string label;                      // "state \"long\" as s", or a single description
    std::vector<std::string> descriptions;  // more than one: drawn under the name
    StateKind kind = StateKind::Normal;
    int scope = -1;    // the cluster the state lives in, or -1 at the top
    int cluster = -1;  // for a composite state: the cluster it is drawn as
    std::vector<std::string> classes;
    StyleList style;
};

// A composite state, or one concurrency region inside one.
struct StateCluster {
    int state = -1;  // the composite state; -1 for a region
    int parent = -1;
    std::size_t line = 0;
};

struct StateTransition {
    int from = 0, to = 0;
    std::string label;
};

struct StateNote {
    std::string text;
    int target = 0;
    bool left = false;
};

struct StateDiagram {
    char direction = 'B';
    std::vector<StateNode> states;
    std::vector<StateCluster> clusters;  // not necessarily parents first
    std::vector<StateTransition> transitions;
    std::vector<StateNote> notes;
    ClassDefs class_defs;
};

// `body` starts after the "stateDiagram"/"stateDiagram-v2" keyword; `first_line` is the keyword's line.
std::expected<StateDiagram, Error> parse_state_diagram(std::string_view body, std::size_t first_line);

}  // namespace mermaid
