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

// The patterns a rule searches with, in priority order, with the rule each one belongs to. An end
// or while pattern whose text depends on the begin match cannot join the shared set: it is
// searched on its own and ranks before or after the whole set.
struct PatternList {
    enum class Dynamic { none, first, last };
    PatternSet set;
    std::vector<int> rule_ids;  // per position in the set
    Dynamic dynamic = Dynamic::none;
    int dynamic_rule_id = 0;
    // With injections joined in: positions before `rule_begin` belong to injections that win a
    // tie with the rule ("L:"), positions from `rule_end` on to injections that lose one.
    int rule_begin = 0;
    int rule_end = 0;

    PatternList(std::vector<std::string> sources, std::vector<int> ids, Dynamic where, int where_rule)
        : set(std::move(sources)),
          rule_ids(std::move(ids)),
          dynamic(where),
          dynamic_rule_id(where_rule),
          rule_end(static_cast<int>(rule_ids.size())) {}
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

    // The pattern lists, one per (\A allowed, \G allowed); the same for the while pattern of a
    // begin/while rule when it does not depend on the begin match.
    mutable std::array<std::atomic<const PatternList*>, 4> lists{};
    mutable std::array<std::atomic<const Regex*>, 4> while_regexes{};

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

    // The search list of a rule that is on top of the stack.
    const PatternList& pattern_list(int rule_id, bool allow_a, bool allow_g) const;
    // The same list with the patterns of the injections in `mask` (bit i: injections()[i]) joined
    // in, ordered so that one leftmost search picks what searching each injection apart would.
    // Grammars with more than kMaxJoinedInjections injections search them apart.
    const PatternList& injected_list(const PatternList& base, std::uint64_t mask, bool allow_a,
                                     bool allow_g) const;
    static constexpr std::size_t kMaxJoinedInjections = 64;
    // The condition of a begin/while rule whose while pattern has no back-references.
    const Regex& while_regex(int rule_id, bool allow_a, bool allow_g) const;

  private:
    friend class GrammarBuilder;
    std::string root_scope_;
    int root_id_ = 0;
    std::vector<std::unique_ptr<Rule>> rules_;  // index 0 unused
    std::vector<Injection> injections_;

    mutable std::mutex mutex_;
    mutable std::deque<PatternList> lists_;
    mutable std::deque<Regex> regexes_;
    mutable std::map<std::pair<const PatternList*, std::uint64_t>, const PatternList*> injected_;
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
