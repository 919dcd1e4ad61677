// The class diagram model and its parser.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/graph_draw.h"
#include "mermaid/render.h"

namespace mermaid {

struct ClassMember {
    std::string text;  // as displayed: generics as <…>, a method's return type after " : "
    bool method = false;
    bool is_static = false;    // underlined
    bool is_abstract = false;  // italic
};

struct ClassNode {
    std::string id;
    std::string label;                     // the name as displayed, with its generic part
    std::vector<std::string> annotations;  // "interface", "enumeration", …
    std::vector<ClassMember> fields, methods;
    std::vector<std::string> classes;
    StyleList style;
    int ns = -1;  // innermost namespace, or -1
};

enum class RelationEnd { None, Inheritance, Composition, Aggregation, Arrow, Lollipop };

struct ClassRelation {
    int from = 0, to = 0;
    RelationEnd from_end = RelationEnd::None, to_end = RelationEnd::None;
    bool dashed = false;
    std::string from_card, to_card, label;
    std::size_t line = 0;
};

struct ClassNote {
    std::string text;
    int target = -1;  // the class it belongs to, or -1 for a free note
};

struct ClassNamespace {
    std::string name;
    int parent = -1;
};

struct ClassDiagram {
    char direction = 'B';
    std::string title;
    std::vector<ClassNode> classes;
    std::vector<ClassRelation> relations;
    std::vector<ClassNote> notes;
    std::vector<ClassNamespace> namespaces;  // parents before children
    ClassDefs class_defs;
};

// Mermaid's generic notation with tildes, "List~List~int~~", as "List<List<int>>".
std::string expand_generics(std::string_view text);
// One member line as Mermaid shows it: visibility kept, classifiers `$` and `*` read off.
ClassMember parse_class_member(std::string_view text);

// `body` starts after the "classDiagram" keyword; `first_line` is the keyword's line number.
std::expected<ClassDiagram, Error> parse_class_diagram(std::string_view body, std::size_t first_line);

}  // namespace mermaid
