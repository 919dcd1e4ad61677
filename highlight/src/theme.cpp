/*
 * Turns a colour theme into a packed scope tree and looks up the foreground colour of a scope path
 * in it. Theme::parse reads the rule list from settings or tokenColors and makes one ParsedRule
 * per selector. It sorts them, inserts them into a TreeNode tree keyed by dot-separated segments,
 * ranks each node's rules with more_specific and flattens the tree into the packed_theme layout.
 * Theme::open checks every count and offset of packed bytes and keeps a view of them. Theme::match
 * walks the tree along the innermost scope and returns the colour of the first ranked rule whose
 * parent selectors the path satisfies.
 */
#include "theme.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "packed_theme.h"
#include "stable_sort.h"

namespace highlight {

namespace {

// The scope tree as parsing builds it, before it is flattened.
struct TreeRule {
    // The number of dot segments in the deepest scope that set this rule; ranking puts deeper
    // rules first.
    int scope_depth = 0;
    // A ">" entry means the selector after it must match the immediately enclosing scope.
    std::vector<std::string> parent_scopes;  // innermost first
    Color foreground = kNoColor;
};
struct TreeNode {
    TreeRule main;
    // Rules that also require ancestor scopes, at most one for each distinct parent list.
    std::vector<TreeRule> with_parents;
    // std::less<> lets find take a string_view segment without building a string.
    std::map<std::string, std::unique_ptr<TreeNode>, std::less<>> children;
    // main and with_parents in the order they are tried
    std::vector<const TreeRule*> ranked;
};

struct ParsedRule {
    std::string scope;
    std::vector<std::string> parent_scopes;  // innermost first
    bool has_parents = false;
    // The entry's position in the settings, counted after the synthetic global rule. Among rules
    // with equal scope and parents, the later entry is inserted later and therefore overwrites.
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

// Keeps empty pieces and always yields at least one piece: "a,,b" gives {a, "", b}, and "" gives
// {""}.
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

// `parent(i)` gives parent selector i of `count`, innermost first.
template <typename Parent>
bool path_matches_parents(const ScopePathView& path, std::size_t count, Parent parent) {
    // path.at(0) is the innermost scope, which the tree walk has already matched, so parents are
    // searched outward from index 1.
    std::size_t at = 1;  // the parents of the innermost scope
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view pattern = parent(i);
        bool must_match = false;
        // ">" requires the next selector to match at exactly the next position. At the end of the
        // list there is no next selector, so the rule cannot match.
        if (pattern == ">") {
            if (i + 1 == count) {
                return false;
            }
            pattern = parent(++i);
            must_match = true;
        }
        // Without ">", outer scopes are skipped until one matches, and each selector is searched
        // for beyond the previous match. For example, parents {meta.tag} against the path [string,
        // meta.tag.html, text.html] match at index 1.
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

// A three-way order: no parent list sorts before any list, lists of different length compare by
// length, and lists of equal length compare element by element. A result of 0 means the same list.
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
bool more_specific(const TreeRule* a, const TreeRule* b) {
    // For example, a rule set by "string.quoted" (depth 2) ranks above one inherited from "string"
    // (depth 1), whatever their parents.
    if (a->scope_depth != b->scope_depth) {
        return a->scope_depth > b->scope_depth;
    }
    std::size_t ai = 0;
    std::size_t bi = 0;
    while (true) {
        // ">" markers are skipped so that only selector texts are compared.
        if (ai < a->parent_scopes.size() && a->parent_scopes[ai] == ">") {
            ++ai;
        }
        if (bi < b->parent_scopes.size() && b->parent_scopes[bi] == ">") {
            ++bi;
        }
        if (ai >= a->parent_scopes.size() || bi >= b->parent_scopes.size()) {
            break;
        }
        // A longer selector at the same position counts as more specific: "meta.tag.html" ranks
        // above "meta.tag".
        const auto diff =
            static_cast<long>(b->parent_scopes[bi].size()) - static_cast<long>(a->parent_scopes[ai].size());
        if (diff != 0) {
            return diff < 0;
        }
        ++ai;
        ++bi;
    }
    // When one list runs out, the one with more entries wins, so main, which has none, ranks after
    // a parent-qualified rule of equal depth.
    return a->parent_scopes.size() > b->parent_scopes.size();
}

void accept_overwrite(TreeRule& rule, int depth, Color foreground) {
    // Depth only grows. A rule without a foreground keeps the colour already there, whether
    // inherited or set by an earlier entry.
    rule.scope_depth = std::max(rule.scope_depth, depth);
    if (foreground != kNoColor) {
        rule.foreground = foreground;
    }
}

void insert_here(TreeNode& node, int depth, const ParsedRule& parsed) {
    if (!parsed.has_parents) {
        accept_overwrite(node.main, depth, parsed.foreground);
        return;
    }
    for (auto& rule : node.with_parents) {
        // An entry with the same parent list updates the existing rule instead of adding a second
        // one.
        if (compare_parents(&rule.parent_scopes, &parsed.parent_scopes) == 0) {
            accept_overwrite(rule, depth, parsed.foreground);
            return;
        }
    }
    TreeRule rule{depth, parsed.parent_scopes, parsed.foreground};
    // A parent-qualified rule without a colour takes the colour of the node's unqualified rule.
    if (rule.foreground == kNoColor) {
        rule.foreground = node.main.foreground;
    }
    node.with_parents.push_back(std::move(rule));
}

void insert(TreeNode& root, const ParsedRule& parsed) {
    TreeNode* node = &root;
    int depth = 0;
    std::string_view rest = parsed.scope;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view head = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        auto it = node->children.find(head);
        if (it == node->children.end()) {
            auto child = std::make_unique<TreeNode>();
            // A new node starts as a copy of its parent's rules, so less specific colours still
            // apply below it. The sort in parse puts every scope before any scope that extends it,
            // so the parent's rules are complete by the time this copy is made.
            child->main = node->main;
            child->with_parents = node->with_parents;
            it = node->children.emplace(std::string(head), std::move(child)).first;
        }
        node = it->second.get();
        ++depth;
    }
    insert_here(*node, depth, parsed);
}

void rank_all(TreeNode& root) {
    // An explicit stack instead of recursion, so a deep scope tree does not deepen the call stack.
    std::vector<TreeNode*> work{&root};
    while (!work.empty()) {
        TreeNode* node = work.back();
        work.pop_back();
        node->ranked.clear();
        for (const auto& rule : node->with_parents) {
            node->ranked.push_back(&rule);
        }
        // main goes after the parent-qualified rules, so the stable sort keeps it last among
        // equally specific rules. These pointers stay valid because nothing is inserted once
        // ranking starts.
        node->ranked.push_back(&node->main);
        highlight::stable_sort(node->ranked, more_specific);
        for (auto& [name, child] : node->children) {
            work.push_back(child.get());
        }
    }
}

template <typename T>
T load(const char* at) {
    // memcpy reads a value from any address, so the packed bytes need no particular alignment.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The parts of a flat theme, read with memcpy (the bytes need no alignment).
struct Layout {
    const char* nodes;
    const char* rules;
    const char* parents;
    const char* text_start;

    // Each part starts where the previous one ends, sized by the header's counts, which
    // Theme::open checks against the byte size.
    Layout(const char* bytes, const packed_theme::Header& header)
        : nodes(bytes + sizeof(packed_theme::Header)),
          rules(nodes + std::size_t{header.node_count} * sizeof(packed_theme::Node)),
          parents(rules + std::size_t{header.rule_count} * sizeof(packed_theme::Rule)),
          text_start(parents + std::size_t{header.parent_count} * sizeof(packed_theme::Text)) {}

    packed_theme::Node node(std::uint32_t i) const {
        return load<packed_theme::Node>(nodes + std::size_t{i} * sizeof(packed_theme::Node));
    }
    packed_theme::Rule rule(std::uint32_t i) const {
        return load<packed_theme::Rule>(rules + std::size_t{i} * sizeof(packed_theme::Rule));
    }
    packed_theme::Text parent(std::uint32_t i) const {
        return load<packed_theme::Text>(parents + std::size_t{i} * sizeof(packed_theme::Text));
    }
    // No bounds check here: the offsets either come from flatten or have been checked by open
    // against text_size.
    std::string_view text(packed_theme::Text t) const { return {text_start + t.offset, t.size}; }
};

// The tree in the flat form: nodes breadth first, so that the children of each are consecutive
// (a map keeps them sorted by name).
std::string flatten(const TreeNode& root, Color default_foreground) {
    using namespace packed_theme;
    std::vector<const TreeNode*> order{&root};
    std::vector<std::string_view> names{""};
    std::vector<Node> nodes(1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Children are appended at the current end of order, which breadth-first order makes the
        // next free index. For example, with root children a and b, the root gets first_child 1
        // and a's children start at 3.
        nodes[i].first_child = static_cast<std::uint32_t>(order.size());
        nodes[i].child_count = static_cast<std::uint32_t>(order[i]->children.size());
        for (const auto& [name, child] : order[i]->children) {
            order.push_back(child.get());
            names.push_back(name);
            // nodes grows along with order, so nodes[i] exists when i is reached.
            nodes.emplace_back();
        }
    }
    std::vector<Rule> rules;
    std::vector<Text> parents;
    std::string text;
    const auto add_text = [&](std::string_view piece) {
        // Pieces are appended without sharing, and each records its own offset in the text pool.
        const Text t{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(piece.size())};
        text += piece;
        return t;
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        nodes[i].name = add_text(names[i]);
        nodes[i].first_rule = static_cast<std::uint32_t>(rules.size());
        nodes[i].rule_count = static_cast<std::uint32_t>(order[i]->ranked.size());
        for (const TreeRule* rule : order[i]->ranked) {
            // Each rule's parent texts are consecutive in parents, and a node's rules follow its
            // ranked order.
            rules.push_back({rule->foreground, static_cast<std::uint32_t>(parents.size()),
                             static_cast<std::uint32_t>(rule->parent_scopes.size())});
            for (const std::string& parent : rule->parent_scopes) {
                parents.push_back(add_text(parent));
            }
        }
    }
    Header header;
    header.default_foreground = default_foreground;
    header.node_count = static_cast<std::uint32_t>(nodes.size());
    header.rule_count = static_cast<std::uint32_t>(rules.size());
    header.parent_count = static_cast<std::uint32_t>(parents.size());
    header.text_size = static_cast<std::uint32_t>(text.size());
    std::string out;
    const auto append = [&out](const void* data, std::size_t size) {
        out.append(static_cast<const char*>(data), size);
    };
    // Written in the machine's byte order and struct layout, in the same order that Layout and
    // open read them back.
    append(&header, sizeof header);
    append(nodes.data(), nodes.size() * sizeof(Node));
    append(rules.data(), rules.size() * sizeof(Rule));
    append(parents.data(), parents.size() * sizeof(Text));
    out += text;
    return out;
}

}  // namespace

std::expected<Color, std::string> parse_color(std::string_view text) {
    // A colour is '#' followed only by hex digits.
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
    // Six or eight digits give 0xRRGGBB; the last two of eight are dropped.
    if (hex.size() == 6 || hex.size() == 8) {
        return (pair(0) << 16) | (pair(2) << 8) | pair(4);
    }
    // Each of three or four digits is doubled: "#a3c" gives 0xAA33CC, since 0xA * 17 = 0xAA. A
    // fourth digit is dropped.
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
    // settings is tried first, then tokenColors.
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
        // The first entry with neither a scope nor a string name is the global one, and only that
        // first entry is read.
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
            // When the first entry has no scope and has a settings object, it already serves as
            // the global rule, so no synthetic rule is added.
            first_is_global = (*it)["scope"].get(scope) != simdjson::SUCCESS &&
                              (*it)["settings"].get_object().get(settings_obj) == simdjson::SUCCESS;
        }
    }
    if (!first_is_global) {
        // The global entry's foreground takes precedence over editor.foreground, and when neither
        // parses as a colour, 0xBBBBBB is used.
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
        // The index is taken before the settings check, so entries without settings still use up a
        // position.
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
            // Leading and trailing commas are removed so that they add no empty selectors.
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
            // An entry without a string or array scope gets one empty selector, which the default
            // colour step below reads.
            scopes.emplace_back();
        }
        for (const std::string& selector : scopes) {
            std::vector<std::string> segments = split(trim(selector), ' ');
            ParsedRule rule;
            // The last word is the scope and the earlier words are its ancestors, reversed:
            // "source.js meta.tag string" gives scope string with parents {meta.tag, source.js}.
            // split always returns at least one segment, so back() has an element.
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

    // Orders by scope text, then rules without parents before those with parents, then entry
    // position. As a result, every scope precedes the scopes that extend it, and empty scopes come
    // first.
    highlight::stable_sort(rules, [](const ParsedRule& a, const ParsedRule& b) {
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

    Color default_foreground = 0;
    std::size_t first = 0;
    // The leading empty-scope rules set the default colour, with the last coloured one winning;
    // none of them go into the tree, and the default stays 0 when none has a colour.
    while (first < rules.size() && rules[first].scope.empty()) {
        if (rules[first].foreground != kNoColor) {
            default_foreground = rules[first].foreground;
        }
        ++first;
    }
    TreeNode root;
    root.main.foreground = kNoColor;
    for (std::size_t i = first; i < rules.size(); ++i) {
        insert(root, rules[i]);
    }
    rank_all(root);
    Theme theme;
    theme.owned_ = flatten(root, default_foreground);
    theme.default_foreground_ = default_foreground;
    return theme;
}

std::expected<Theme, std::string> Theme::open(std::string_view bytes) {
    using namespace packed_theme;
    const auto bad = [] { return std::unexpected(std::string("damaged theme data")); };
    if (bytes.size() < sizeof(Header)) {
        return bad();
    }
    const auto header = load<Header>(bytes.data());
    const std::uint64_t size = sizeof(Header) + std::uint64_t{header.node_count} * sizeof(Node) +
                               std::uint64_t{header.rule_count} * sizeof(Rule) +
                               std::uint64_t{header.parent_count} * sizeof(Text) + header.text_size;
    // Node 0 must exist as the root, and the parts must sum to exactly the byte size, computed in
    // 64 bits.
    if (header.magic != kMagic || header.node_count == 0 || size != bytes.size()) {
        return bad();
    }
    const Layout layout(bytes.data(), header);
    const auto text_fits = [&](Text t) { return std::uint64_t{t.offset} + t.size <= header.text_size; };
    // Every run of children, rules and parents must end inside its table, so match can index
    // without checks.
    const auto run_fits = [](std::uint32_t first, std::uint32_t count, std::uint32_t total) {
        return std::uint64_t{first} + count <= total;
    };
    for (std::uint32_t i = 0; i < header.node_count; ++i) {
        const Node node = layout.node(i);
        if (!text_fits(node.name) || !run_fits(node.first_child, node.child_count, header.node_count) ||
            !run_fits(node.first_rule, node.rule_count, header.rule_count)) {
            return bad();
        }
    }
    for (std::uint32_t i = 0; i < header.rule_count; ++i) {
        const Rule rule = layout.rule(i);
        if (!run_fits(rule.first_parent, rule.parent_count, header.parent_count)) {
            return bad();
        }
    }
    for (std::uint32_t i = 0; i < header.parent_count; ++i) {
        if (!text_fits(layout.parent(i))) {
            return bad();
        }
    }
    Theme theme;
    // The bytes are read where they lie, so they must outlast the theme.
    theme.view_ = bytes;
    theme.default_foreground_ = header.default_foreground;
    return theme;
}

Color Theme::match(const ScopePathView& path) const {
    using namespace packed_theme;
    // An empty path has no innermost scope to walk.
    if (path.size() == 0) {
        return kNoColor;
    }
    const std::string_view bytes = packed();
    const Layout layout(bytes.data(), load<Header>(bytes.data()));
    Node node = layout.node(0);
    // Only the innermost scope chooses the node; the outer scopes are checked through each rule's
    // parent selectors.
    std::string_view rest = path.at(0);
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view head = rest.substr(0, dot);
        // The children are sorted by name.
        std::uint32_t low = node.first_child;
        std::uint32_t high = node.first_child + node.child_count;
        while (low < high) {
            // A lower-bound search over the consecutive, name-sorted children, with a midpoint
            // form that cannot overflow.
            const std::uint32_t mid = low + (high - low) / 2;
            if (layout.text(layout.node(mid).name) < head) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        if (low == node.first_child + node.child_count || layout.text(layout.node(low).name) != head) {
            // A segment with no matching child ends the walk at the deepest node found, so
            // "string.quoted.double" uses the rules of "string.quoted" when the theme has nothing
            // deeper.
            break;
        }
        node = layout.node(low);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    // Rules are already ranked most specific first, and each node carries the rules it inherited;
    // the first rule whose parents the path satisfies gives the colour.
    for (std::uint32_t r = node.first_rule; r < node.first_rule + node.rule_count; ++r) {
        const Rule rule = layout.rule(r);
        const auto parent = [&](std::size_t i) {
            return layout.text(layout.parent(rule.first_parent + static_cast<std::uint32_t>(i)));
        };
        if (path_matches_parents(path, rule.parent_count, parent)) {
            return rule.foreground;
        }
    }
    return kNoColor;
}

}  // namespace highlight
