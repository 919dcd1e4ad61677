// Scope selectors of injections ("L:source.js -comment -string, R:text.html meta.tag"): a comma
// list of conjunctions of descendant paths, exclusions and parenthesised groups, each with an
// optional priority prefix (L: before the grammar's own rules, R: after).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace highlight {

struct SelectorNode {
    enum class Kind { names, negate, all_of, any_of };
    Kind kind = Kind::all_of;
    std::vector<std::string> names;  // for Kind::names: a descendant path, outermost first
    std::vector<std::unique_ptr<SelectorNode>> children;
};

struct ScopeSelector {
    std::unique_ptr<SelectorNode> matcher;
    int priority = 0;  // -1 for L:, 1 for R:
};

// Parses a selector text; parenthesis nesting beyond a small limit is cut off.
std::vector<ScopeSelector> parse_selectors(std::string_view text);

// `scopes` is the scope path outermost first.
bool selector_matches(const SelectorNode& node, const std::vector<std::string_view>& scopes);

}  // namespace highlight
