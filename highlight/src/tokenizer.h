// The line tokenizer: runs a compiled grammar over one line at a time, keeping the rule stack from
// line to line, and colours each token with the theme through the scope path it is in.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "grammar.h"
#include "theme.h"

namespace highlight {

struct LineToken {
    int start = 0;
    int end = 0;
    Color foreground = 0;
    const void* scope_path = nullptr;  // equal for equal scope paths within one tokenizer
    std::string scopes;                // space-separated scope path, only when recording
};

class Tokenizer {
  public:
    Tokenizer(const Grammar& grammar, const Theme& theme, bool record_scopes = false);

    // `line` is one line with or without its line feed ("\n" or "\r\n"). The tokens cover the
    // whole line, the line feed included in the last one. An error leaves the tokenizer at the
    // initial state of the grammar.
    std::expected<std::vector<LineToken>, std::string> tokenize_line(std::string_view line);

  private:
    struct ScopeNode {
        const ScopeNode* parent = nullptr;
        std::string_view scope;
        Color foreground = 0;
    };
    struct Frame {
        int rule_id = 0;
        int enter_pos = -1;
        int anchor_pos = -1;
        bool begin_captured_eol = false;
        const std::string* end_rule = nullptr;
        const ScopeNode* name_scopes = nullptr;
        const ScopeNode* content_scopes = nullptr;
    };
    using Stack = std::vector<Frame>;
    struct Match {
        int rule_id = 0;
        std::vector<CaptureRange> captures;
    };
    struct NodeKey {
        const ScopeNode* parent;
        std::string_view scope;
        bool operator==(const NodeKey&) const = default;
    };
    struct NodeKeyHash {
        std::size_t operator()(const NodeKey& k) const {
            return std::hash<std::string_view>()(k.scope) ^ (std::hash<const void*>()(k.parent) * 31);
        }
    };

    std::expected<void, std::string> tokenize_string(std::string_view text, bool first_line, int pos,
                                                     Stack& stack, bool check_while, int depth);
    std::expected<void, std::string> check_while(std::string_view text, bool& first_line, int& pos,
                                                 Stack& stack, int& anchor, int depth);
    std::expected<bool, std::string> match_rule_or_injections(std::string_view text, bool first_line, int pos,
                                                              const Stack& stack, int anchor, Match& out);
    std::expected<void, std::string> handle_captures(std::string_view text, bool first_line,
                                                     const Stack& stack, std::size_t frame,
                                                     const std::vector<int>& captures,
                                                     const std::vector<CaptureRange>& ranges, int depth);
    std::expected<bool, std::string> search(const PatternList& list, const Rule& rule,
                                            const std::string* end_rule, std::string_view text, int pos,
                                            bool allow_a, bool allow_g, Match& out);
    // The end or while pattern of `rule` as searched now: with its back-references filled in from
    // the begin match (`end_rule`) or shared by the grammar, and its anchors resolved.
    const Regex& dynamic_regex(const Rule& rule, const std::string* end_rule, bool allow_a, bool allow_g);
    // The grammar's search list for a rule, its first building not counted against the line.
    const PatternList& pattern_list(int rule_id, bool allow_a, bool allow_g);
    const ScopeNode* push_scopes(const ScopeNode* base, const std::optional<std::string>& path);
    // The node for a rule's name or content name under `base`, $N filled in from the captures.
    const ScopeNode* push_name(const ScopeNode* base, const Rule& rule,
                               const std::optional<std::string>& name, bool has_captures,
                               std::string_view text, const std::vector<CaptureRange>& captures);
    const ScopeNode* push_scope(const ScopeNode* base, std::string_view scope);
    const ScopeNode* root_node();
    std::vector<std::string_view> scope_names(const ScopeNode* node) const;
    void produce(const ScopeNode* scopes, int end);
    const std::string* intern(std::string text);
    void reset();

    const Grammar& grammar_;
    const Theme& theme_;
    bool record_scopes_;
    SearchScratch scratch_;
    Stack stack_;
    bool first_line_ = true;

    std::deque<ScopeNode> nodes_;
    std::unordered_map<NodeKey, const ScopeNode*, NodeKeyHash> node_memo_;
    std::unordered_set<std::string> strings_;
    std::map<std::pair<const std::string*, int>, std::unique_ptr<Regex>> private_regexes_;
    struct JoinedKey {
        const PatternList* list;
        const ScopeNode* scopes;
        bool operator==(const JoinedKey&) const = default;
    };
    struct JoinedKeyHash {
        std::size_t operator()(const JoinedKey& k) const {
            return std::hash<const void*>()(k.list) ^ (std::hash<const void*>()(k.scopes) * 31);
        }
    };
    // The search list of a rule joined with the injections its scopes select.
    std::unordered_map<JoinedKey, const PatternList*, JoinedKeyHash> joined_lists_;
    struct NamedKey {
        const ScopeNode* base;
        const std::string* name;
        bool operator==(const NamedKey&) const = default;
    };
    struct NamedKeyHash {
        std::size_t operator()(const NamedKey& k) const {
            return std::hash<const void*>()(k.base) ^ (std::hash<const void*>()(k.name) * 31);
        }
    };
    // The node of a scope name without captures under a node.
    std::unordered_map<NamedKey, const ScopeNode*, NamedKeyHash> named_nodes_;
    // The injections (bit i: the grammar's injections()[i]) that the scopes of a node select.
    std::unordered_map<const ScopeNode*, std::uint64_t> injection_masks_;

    std::vector<LineToken> tokens_;
    int last_end_ = 0;
    std::size_t steps_ = 0;
};

}  // namespace highlight
