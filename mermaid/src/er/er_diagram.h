// The entity-relationship diagram model and its parser.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/graph_draw.h"
#include "mermaid/render.h"

namespace mermaid {

struct ErAttribute {
    std::string type, name, keys, comment;  // keys as written, e.g. "PK, FK"
};

struct ErEntity {
    std::string id;
    std::string label;
    std::vector<ErAttribute> attributes;
    std::vector<std::string> classes;
    StyleList style;
};

enum class Cardinality { ZeroOrOne, ExactlyOne, ZeroOrMore, OneOrMore };

struct ErRelationship {
    int from = 0, to = 0;
    Cardinality from_card = Cardinality::ExactlyOne, to_card = Cardinality::ExactlyOne;
    bool identifying = true;  // solid; non-identifying is dashed
    std::string label;
};

struct ErDiagram {
    char direction = 'B';
    std::vector<ErEntity> entities;
    std::vector<ErRelationship> relationships;
    ClassDefs class_defs;
};

// `body` starts after the "erDiagram" keyword; `first_line` is the keyword's line number.
std::expected<ErDiagram, Error> parse_er_diagram(std::string_view body, std::size_t first_line);

}  // namespace mermaid
