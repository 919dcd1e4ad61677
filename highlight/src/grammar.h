// Compiled grammars: every rule reachable from a root grammar (its own, and those of grammars it
// embeds by scope name) gets an id and a flat description; the Oniguruma patterns of each rule
// are compiled the first time the tokenizer needs them. A compiled grammar is shared by all
// threads; its lazily built pattern lists are published once under a lock.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "onig_regex.h"
#include "raw_grammar.h"
#include "selector.h"

namespace highlight {

inline constexpr int kEndRuleId = -1;
inline constexpr int kWhileRuleId = -2;

// The patterns a rule searches with, in priority order, with the rule each one belongs to.
struct PatternList {
    std::vector<const Regex*> regexes;
    std::vector<int> rule_ids;
    // Position of an end/while pattern whose text depends on the begin match, or -1.
    int back_reference_index = -1;
};

struct Rule {
    enum class Kind { capture, match, include_only, begin_end, begin_while };
    Kind kind = Kind::include_only;
    int id = 0;
    std::optional<std::string> name;
    std::optional<std::string> content_name;
    bool name_has_captures = false;
    bool content_name_has_captures = false;

    RegexSource match;              // the match pattern, or the begin pattern
    RegexSource end;                // the end or while pattern
    std::vector<int> captures;      // match or begin captures: capture rule id per group, 0 for none
    std::vector<int> end_captures;  // end or while captures
    std::vector<int> patterns;
    bool has_missing_patterns = false;
    bool apply_end_pattern_last = false;
    int retokenize_rule_id = 0;  // capture rules with patterns of their own

    // The pattern lists, one per (\A allowed, \G allowed); the while list of begin/while rules.
    mutable std::array<std::atomic<const PatternList*>, 4> lists{};
    mutable std::array<std::atomic<const PatternList*>, 4> while_lists{};

    // The scope name with $N / ${N:/downcase} replaced from the captures of the match.
    std::optional<std::string> resolve_name(const std::optional<std::string>& text, bool has_captures,
                                            std::string_view line,
                                            const std::vector<CaptureRange>& captures) const;
};

struct Injection {
    std::shared_ptr<const SelectorNode> matcher;
    int rule_id = 0;
    int priority = 0;
};

class Registry;

class Grammar {
  public:
    const Rule& rule(int id) const { return *rules_[static_cast<std::size_t>(id)]; }
    int root_id() const { return root_id_; }
    const std::string& root_scope() const { return root_scope_; }
    const std::vector<Injection>& injections() const { return injections_; }

    // The search list of a rule that is on top of the stack (or of a while rule's condition).
    const PatternList& pattern_list(int rule_id, bool allow_a, bool allow_g) const;
    const PatternList& while_list(int rule_id, bool allow_a, bool allow_g) const;

  private:
    friend class GrammarBuilder;
    std::string root_scope_;
    int root_id_ = 0;
    std::vector<std::unique_ptr<Rule>> rules_;  // index 0 unused
    std::vector<Injection> injections_;

    mutable std::mutex mutex_;
    mutable std::deque<PatternList> lists_;
    mutable std::unordered_map<std::string, std::unique_ptr<Regex>> regexes_;
    const Regex* regex_locked(const std::string& pattern) const;
};

// Finds raw grammars by scope name and builds compiled grammars on first request; thread-safe.
class Registry {
  public:
    // The JSON text of the grammar with this scope name, or nothing when it is not available.
    using Loader = std::function<std::optional<std::string>(std::string_view scope)>;
    // Scope names of the grammars injected into a root grammar with this scope name.
    using InjectionsFor = std::function<std::vector<std::string>(std::string_view scope)>;

    Registry(Loader loader, InjectionsFor injections);
    ~Registry();

    // nullptr when the scope is unknown or its grammar does not parse.
    const RawGrammar* raw(std::string_view scope) const;
    std::expected<const Grammar*, std::string> grammar(std::string_view scope) const;

  private:
    Loader loader_;
    InjectionsFor injections_;
    mutable std::mutex raw_mutex_;
    mutable std::map<std::string, std::unique_ptr<RawGrammar>, std::less<>> raw_;
    mutable std::mutex grammar_mutex_;
    mutable std::map<std::string, std::unique_ptr<Grammar>, std::less<>> grammars_;
};

}  // namespace highlight
