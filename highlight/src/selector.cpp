/*
 * Parses injection scope selectors into a tree of SelectorNode and tests that tree against a scope
 * path. tokenize splits the text into priority prefixes, scope words and the punctuation - , | (
 * ). Parser turns those tokens into nested any_of, all_of, negate and names nodes, and
 * parse_selectors reads the top-level comma list, each item with an optional priority.
 * selector_matches walks a node recursively, and names_match checks a descendant path as an
 * ordered subsequence of the scopes.
 */
#include "selector.h"

namespace highlight {

namespace {

// Groups deeper than this are not parsed, which bounds the recursion between operand and
// inner_expression.
constexpr int kMaxGroupDepth = 16;

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':';
}

std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        // Checked before words because L, R and ':' are word characters; without this check
        // "L:source.js" would be a single word.
        if ((c == 'L' || c == 'R') && pos + 1 < text.size() && text[pos + 1] == ':') {
            tokens.emplace_back(text.substr(pos, 2));
            pos += 2;
        } else if (word_char(c)) {
            std::size_t end = pos + 1;
            // A '-' inside a word stays part of it ("meta.foo-bar"); only a leading '-' becomes an
            // exclusion token.
            while (end < text.size() && (word_char(text[end]) || text[end] == '-')) {
                ++end;
            }
            tokens.emplace_back(text.substr(pos, end - pos));
            pos = end;
        } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
            tokens.emplace_back(1, c);
            ++pos;
        } else {
            // Spaces and any other characters only separate tokens.
            ++pos;
        }
    }
    return tokens;
}

// Punctuation tokens contain no word character, so this tells a scope word apart from - , | ( ).
bool is_identifier(const std::string* token) {
    if (token == nullptr) {
        return false;
    }
    for (char c : *token) {
        if (word_char(c)) {
            return true;
        }
    }
    return false;
}

struct Parser {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    int depth = 0;

    const std::string* token() const { return at < tokens.size() ? &tokens[at] : nullptr; }
    bool is(std::string_view s) const { return token() != nullptr && *token() == s; }
    void next() { ++at; }

    std::unique_ptr<SelectorNode> operand() {
        // An exclusion applies to the single operand after it. With nothing after it, the negate
        // node has no child and never matches.
        if (is("-")) {
            next();
            auto node = std::make_unique<SelectorNode>();
            node->kind = SelectorNode::Kind::negate;
            auto inner = operand();
            if (inner) {
                node->children.push_back(std::move(inner));
            }
            return node;
        }
        if (is("(")) {
            next();
            std::unique_ptr<SelectorNode> inner;
            // Past kMaxGroupDepth the group becomes an empty any_of, which never matches, and the
            // tokens inside it are not consumed here.
            if (depth < kMaxGroupDepth) {
                ++depth;
                inner = inner_expression();
                --depth;
            } else {
                inner = std::make_unique<SelectorNode>();
                inner->kind = SelectorNode::Kind::any_of;
            }
            if (is(")")) {
                next();
            }
            return inner;
        }
        // Consecutive words form one descendant path: "source.js string" becomes names {source.js,
        // string}.
        if (is_identifier(token())) {
            auto node = std::make_unique<SelectorNode>();
            node->kind = SelectorNode::Kind::names;
            do {
                node->names.push_back(*token());
                next();
            } while (is_identifier(token()));
            return node;
        }
        return nullptr;
    }

    std::unique_ptr<SelectorNode> conjunction() {
        auto node = std::make_unique<SelectorNode>();
        node->kind = SelectorNode::Kind::all_of;
        // Stops at the first token that starts no operand (a separator, ')' or the end). An all_of
        // with no children matches every path.
        while (auto child = operand()) {
            node->children.push_back(std::move(child));
        }
        return node;
    }

    std::unique_ptr<SelectorNode> inner_expression() {
        auto node = std::make_unique<SelectorNode>();
        node->kind = SelectorNode::Kind::any_of;
        node->children.push_back(conjunction());
        while (is("|") || is(",")) {
            // A run of separators counts as one.
            while (is("|") || is(",")) {
                next();
            }
            node->children.push_back(conjunction());
        }
        return node;
    }
};

bool scope_matches(std::string_view scope, std::string_view name) {
    // Matches on segment boundaries: "string.quoted" matches the name "string", but "stringx" does
    // not.
    return scope == name ||
           (scope.size() > name.size() && scope.starts_with(name) && scope[name.size()] == '.');
}

// Each name must match a scope later than the previous match, not necessarily the next one. For
// example, {source.js, string} matches [source.js, meta.block, string.quoted]. Empty scopes are
// skipped.
bool names_match(const std::vector<std::string>& names, const std::vector<std::string_view>& scopes) {
    // With fewer scopes than names, some name can never be matched.
    if (scopes.size() < names.size()) {
        return false;
    }
    std::size_t last = 0;
    for (const auto& name : names) {
        bool found = false;
        for (std::size_t i = last; i < scopes.size(); ++i) {
            if (!scopes[i].empty() && scope_matches(scopes[i], name)) {
                last = i + 1;
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<ScopeSelector> parse_selectors(std::string_view text) {
    Parser parser{tokenize(text)};
    std::vector<ScopeSelector> result;
    // Each top-level item is one conjunction, and parsing ends at the first item not followed by a
    // comma, so '|' acts as a separator only inside parentheses.
    while (parser.token() != nullptr) {
        int priority = 0;
        const std::string& t = *parser.token();
        if (t.size() == 2 && t[1] == ':') {
            // L: gives -1 and R: gives 1; any other two-character token ending in ':' is consumed
            // with priority 0.
            priority = t[0] == 'R' ? 1 : (t[0] == 'L' ? -1 : 0);
            parser.next();
        }
        result.push_back({parser.conjunction(), priority});
        if (!parser.is(",")) {
            break;
        }
        parser.next();
    }
    return result;
}

bool selector_matches(const SelectorNode& node, const std::vector<std::string_view>& scopes) {
    switch (node.kind) {
        case SelectorNode::Kind::names:
            return names_match(node.names, scopes);
        case SelectorNode::Kind::negate:
            // A negate node without a child gives false, not true.
            return !node.children.empty() && !selector_matches(*node.children[0], scopes);
        case SelectorNode::Kind::all_of:
            for (const auto& child : node.children) {
                if (!selector_matches(*child, scopes)) {
                    return false;
                }
            }
            return true;
        case SelectorNode::Kind::any_of:
            for (const auto& child : node.children) {
                if (selector_matches(*child, scopes)) {
                    return true;
                }
            }
            return false;
    }
    return false;
}

}  // namespace highlight
