#include "theme.h"

#include <simdjson.h>

#include <algorithm>

namespace highlight {

namespace {

struct ParsedRule {
    std::string scope;
    std::vector<std::string> parent_scopes;  // innermost first
    bool has_parents = false;
    std::size_t index = 0;
    Color foreground = kNoColor;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = s.find(sep, start);
        out.emplace_back(
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) {
            break;
        }
        start = pos + 1;
    }
    return out;
}

bool matches_scope(std::string_view scope, std::string_view pattern) {
    return scope == pattern ||
           (scope.size() > pattern.size() && scope.starts_with(pattern) && scope[pattern.size()] == '.');
}

bool path_matches_parents(const ScopePathView& path, const std::vector<std::string>& parents) {
    std::size_t at = 1;  // the parents of the innermost scope
    for (std::size_t i = 0; i < parents.size(); ++i) {
        std::string_view pattern = parents[i];
        bool must_match = false;
        if (pattern == ">") {
            if (i + 1 == parents.size()) {
                return false;
            }
            pattern = parents[++i];
            must_match = true;
        }
        while (at < path.size()) {
            if (matches_scope(path.at(at), pattern)) {
                break;
            }
            if (must_match) {
                return false;
            }
            ++at;
        }
        if (at >= path.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

int compare_parents(const std::vector<std::string>* a, const std::vector<std::string>* b) {
    if (a == nullptr && b == nullptr) {
        return 0;
    }
    if (a == nullptr) {
        return -1;
    }
    if (b == nullptr) {
        return 1;
    }
    if (a->size() == b->size()) {
        for (std::size_t i = 0; i < a->size(); ++i) {
            const int c = (*a)[i].compare((*b)[i]);
            if (c != 0) {
                return c < 0 ? -1 : 1;
            }
        }
        return 0;
    }
    return static_cast<int>(a->size()) - static_cast<int>(b->size());
}

// More specific first: deeper scope, then longer parent selectors pairwise, then more parents.
bool more_specific(const Theme::Rule* a, const Theme::Rule* b) {
    if (a->scope_depth != b->scope_depth) {
        return a->scope_depth > b->scope_depth;
    }
    std::size_t ai = 0;
    std::size_t bi = 0;
    while (true) {
        if (ai < a->parent_scopes.size() && a->parent_scopes[ai] == ">") {
            ++ai;
        }
        if (bi < b->parent_scopes.size() && b->parent_scopes[bi] == ">") {
            ++bi;
        }
        if (ai >= a->parent_scopes.size() || bi >= b->parent_scopes.size()) {
            break;
        }
        const auto diff =
            static_cast<long>(b->parent_scopes[bi].size()) - static_cast<long>(a->parent_scopes[ai].size());
        if (diff != 0) {
            return diff < 0;
        }
        ++ai;
        ++bi;
    }
    return a->parent_scopes.size() > b->parent_scopes.size();
}

void accept_overwrite(Theme::Rule& rule, int depth, Color foreground) {
    rule.scope_depth = std::max(rule.scope_depth, depth);
    if (foreground != kNoColor) {
        rule.foreground = foreground;
    }
}

void insert_here(Theme::Node& node, int depth, const ParsedRule& parsed) {
    if (!parsed.has_parents) {
        accept_overwrite(node.main, depth, parsed.foreground);
        return;
    }
    for (auto& rule : node.with_parents) {
        if (compare_parents(&rule.parent_scopes, &parsed.parent_scopes) == 0) {
            accept_overwrite(rule, depth, parsed.foreground);
            return;
        }
    }
    Theme::Rule rule{depth, parsed.parent_scopes, parsed.foreground};
    if (rule.foreground == kNoColor) {
        rule.foreground = node.main.foreground;
    }
    node.with_parents.push_back(std::move(rule));
}

void insert(Theme::Node& root, const ParsedRule& parsed) {
    Theme::Node* node = &root;
    int depth = 0;
    std::string_view rest = parsed.scope;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view head = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        auto it = node->children.find(head);
        if (it == node->children.end()) {
            auto child = std::make_unique<Theme::Node>();
            child->main = node->main;
            child->with_parents = node->with_parents;
            it = node->children.emplace(std::string(head), std::move(child)).first;
        }
        node = it->second.get();
        ++depth;
    }
    insert_here(*node, depth, parsed);
}

void rank_all(Theme::Node& root) {
    std::vector<Theme::Node*> work{&root};
    while (!work.empty()) {
        Theme::Node* node = work.back();
        work.pop_back();
        node->ranked.clear();
        for (const auto& rule : node->with_parents) {
            node->ranked.push_back(&rule);
        }
        node->ranked.push_back(&node->main);
        std::stable_sort(node->ranked.begin(), node->ranked.end(), more_specific);
        for (auto& [name, child] : node->children) {
            work.push_back(child.get());
        }
    }
}

}  // namespace

std::expected<Color, std::string> parse_color(std::string_view text) {
    if (text.empty() || text[0] != '#') {
        return std::unexpected("not a colour: " + std::string(text));
    }
    const std::string_view hex = text.substr(1);
    for (char c : hex) {
        if (hex_digit(c) < 0) {
            return std::unexpected("not a colour: " + std::string(text));
        }
    }
    auto pair = [&](std::size_t i) {
        return static_cast<Color>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
    };
    auto single = [&](std::size_t i) { return static_cast<Color>(hex_digit(hex[i]) * 17); };
    if (hex.size() == 6 || hex.size() == 8) {
        return (pair(0) << 16) | (pair(2) << 8) | pair(4);
    }
    if (hex.size() == 3 || hex.size() == 4) {
        return (single(0) << 16) | (single(1) << 8) | single(2);
    }
    return std::unexpected("not a colour: " + std::string(text));
}

std::expected<Theme, std::string> Theme::parse(std::string_view json) {
    simdjson::dom::parser parser;
    simdjson::padded_string padded(json);
    simdjson::dom::element doc;
    if (auto error = parser.parse(padded).get(doc); error != simdjson::SUCCESS) {
        return std::unexpected(std::string("theme is not valid JSON: ") + simdjson::error_message(error));
    }
    simdjson::dom::array settings;
    if (doc["settings"].get_array().get(settings) != simdjson::SUCCESS &&
        doc["tokenColors"].get_array().get(settings) != simdjson::SUCCESS) {
        return std::unexpected("theme has no rules");
    }

    // Editors colour unmatched text with the theme's editor foreground unless a rule without scope
    // says otherwise; that rule goes first.
    std::vector<ParsedRule> rules;
    std::string_view global_fg;
    bool has_global = false;
    for (simdjson::dom::element entry : settings) {
        simdjson::dom::element scope;
        std::string_view name;
        if (entry["scope"].get(scope) != simdjson::SUCCESS &&
            entry["name"].get_string().get(name) != simdjson::SUCCESS) {
            has_global = true;
            if (entry["settings"]["foreground"].get_string().get(global_fg) != simdjson::SUCCESS) {
                global_fg = {};
            }
            break;
        }
    }
    std::string_view editor_fg;
    if (doc["colors"]["editor.foreground"].get_string().get(editor_fg) != simdjson::SUCCESS) {
        editor_fg = {};
    }
    std::size_t index = 0;
    bool first_is_global = false;
    {
        auto it = settings.begin();
        if (it != settings.end()) {
            simdjson::dom::element scope;
            simdjson::dom::object settings_obj;
            first_is_global = (*it)["scope"].get(scope) != simdjson::SUCCESS &&
                              (*it)["settings"].get_object().get(settings_obj) == simdjson::SUCCESS;
        }
    }
    if (!first_is_global) {
        std::string_view fg = has_global && !global_fg.empty() ? global_fg : editor_fg;
        ParsedRule global;
        if (auto color = parse_color(fg)) {
            global.foreground = *color;
        } else {
            global.foreground = 0xBBBBBB;
        }
        global.index = index++;
        rules.push_back(std::move(global));
    }

    for (simdjson::dom::element entry : settings) {
        const std::size_t rule_index = index++;
        simdjson::dom::object entry_settings;
        if (entry["settings"].get_object().get(entry_settings) != simdjson::SUCCESS) {
            continue;
        }
        Color foreground = kNoColor;
        std::string_view fg;
        if (entry_settings["foreground"].get_string().get(fg) == simdjson::SUCCESS) {
            if (auto color = parse_color(fg)) {
                foreground = *color;
            }
        }
        std::vector<std::string> scopes;
        std::string_view scope_text;
        simdjson::dom::array scope_array;
        if (entry["scope"].get_string().get(scope_text) == simdjson::SUCCESS) {
            while (!scope_text.empty() && scope_text.front() == ',') {
                scope_text.remove_prefix(1);
            }
            while (!scope_text.empty() && scope_text.back() == ',') {
                scope_text.remove_suffix(1);
            }
            scopes = split(scope_text, ',');
        } else if (entry["scope"].get_array().get(scope_array) == simdjson::SUCCESS) {
            for (simdjson::dom::element s : scope_array) {
                std::string_view text;
                if (s.get_string().get(text) == simdjson::SUCCESS) {
                    scopes.emplace_back(text);
                }
            }
        } else {
            scopes.emplace_back();
        }
        for (const std::string& selector : scopes) {
            std::vector<std::string> segments = split(trim(selector), ' ');
            ParsedRule rule;
            rule.scope = segments.back();
            if (segments.size() > 1) {
                rule.has_parents = true;
                rule.parent_scopes.assign(segments.rbegin() + 1, segments.rend());
            }
            rule.index = rule_index;
            rule.foreground = foreground;
            rules.push_back(std::move(rule));
        }
    }

    std::stable_sort(rules.begin(), rules.end(), [](const ParsedRule& a, const ParsedRule& b) {
        if (const int c = a.scope.compare(b.scope); c != 0) {
            return c < 0;
        }
        const int c = compare_parents(a.has_parents ? &a.parent_scopes : nullptr,
                                      b.has_parents ? &b.parent_scopes : nullptr);
        if (c != 0) {
            return c < 0;
        }
        return a.index < b.index;
    });

    Theme theme;
    theme.default_foreground_ = 0;
    std::size_t first = 0;
    while (first < rules.size() && rules[first].scope.empty()) {
        if (rules[first].foreground != kNoColor) {
            theme.default_foreground_ = rules[first].foreground;
        }
        ++first;
    }
    theme.root_ = std::make_shared<Node>();
    theme.root_->main.foreground = kNoColor;
    for (std::size_t i = first; i < rules.size(); ++i) {
        insert(*theme.root_, rules[i]);
    }
    rank_all(*theme.root_);
    return theme;
}

Color Theme::match(const ScopePathView& path) const {
    if (path.size() == 0) {
        return kNoColor;
    }
    const Node* node = root_.get();
    std::string_view rest = path.at(0);
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view head = rest.substr(0, dot);
        auto it = node->children.find(head);
        if (it == node->children.end()) {
            break;
        }
        node = it->second.get();
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    for (const Rule* rule : node->ranked) {
        if (path_matches_parents(path, rule->parent_scopes)) {
            return rule->foreground;
        }
    }
    return kNoColor;
}

}  // namespace highlight
