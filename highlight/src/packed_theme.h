// The flat form of a colour theme: its scope tree with the rules of each node already ranked.
//
// Layout: Header, Node[node_count], Rule[rule_count], Text[parent_count], char text[text_size].
// Node 0 is the root; the children of a node are consecutive and sorted by name. Numbers are in
// the byte order of the machine that packed them (the build machine is the target).
#pragma once

#include <cstdint>

namespace highlight::packed_theme {

inline constexpr std::uint32_t kMagic = 0x314D5454;  // "TTM1"

struct Text {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct Node {
    Text name;  // one dot-separated segment of a scope
    std::uint32_t first_child = 0;
    std::uint32_t child_count = 0;
    std::uint32_t first_rule = 0;  // the node's rules, in the order they are tried
    std::uint32_t rule_count = 0;
};

struct Rule {
    std::uint32_t foreground = 0;
    std::uint32_t first_parent = 0;  // parent scope selectors, innermost first (">" for a child)
    std::uint32_t parent_count = 0;
};

struct Header {
    std::uint32_t magic = kMagic;
    std::uint32_t default_foreground = 0;
    std::uint32_t node_count = 0;
    std::uint32_t rule_count = 0;
    std::uint32_t parent_count = 0;
    std::uint32_t text_size = 0;
};

}  // namespace highlight::packed_theme
