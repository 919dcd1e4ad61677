// Compiled grammars: a rule reachable from a root grammar (its own, and those of grammars it embeds
// by scope name) gets an id and a flat description when first referenced; the rules it includes
// are looked up, and grammars it embeds opened, the first time a state searches its patterns, and
// those patterns are compiled then. A compiled grammar is shared by all threads; what it builds
// lazily is built under a lock and published once.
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
    // Filled in when the rule's patterns are first needed: the rules they name, without those
    // that are missing; `pattern_count` counts the missing ones too.
    std::vector<int> patterns;
    std::size_t pattern_count = 0;
    bool resolved = false;
    enum class Emptiness : std::uint8_t { unknown, visiting, empty, not_empty };
    Emptiness emptiness = Emptiness::unknown;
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
class GrammarBuilder;

// Rules by id: readable from any thread while the holder of the grammar's lock adds more.
class RuleTable {
  public:
    static constexpr std::size_t kChunk = 256;
    static constexpr std::size_t kMaxChunks = 4096;  // a million rules

    RuleTable() = default;
    RuleTable(const RuleTable&) = delete;
    RuleTable& operator=(const RuleTable&) = delete;

    const Rule& operator[](int id) const {
        const auto i = static_cast<std::size_t>(id);
        return chunks_[i / kChunk].load(std::memory_order_acquire)[i % kChunk];
    }
    Rule& at(int id) { return const_cast<Rule&>((*this)[id]); }
    // Only under the lock. The new rule's id is its position; nullptr when the table is full.
    Rule* add();
    std::size_t size() const { return size_; }

  private:
    std::array<std::atomic<Rule*>, kMaxChunks> chunks_{};
    std::vector<std::unique_ptr<Rule[]>> owned_;
    std::size_t size_ = 0;
};

class Grammar {
  public:
    Grammar();
    ~Grammar();
    const Rule& rule(int id) const { return rules_[id]; }
    int root_id() const { return root_id_; }
    const std::string& root_scope() const { return root_scope_; }
    const std::vector<Injection>& injections() const { return injections_; }

    // The search list of a rule that is on top of the stack.
    const PatternList& pattern_list(int rule_id, bool allow_a, bool allow_g) const;
    // Whether that list is built already; building it may open grammars and compile patterns.
    bool has_pattern_list(int rule_id, bool allow_a, bool allow_g) const {
        const std::size_t slot = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
        return rule(rule_id).lists[slot].load(std::memory_order_acquire) != nullptr;
    }
    // The same list with the patterns of the injections in `mask` (bit i: injections()[i]) joined
    // in, ordered so that one leftmost search picks what searching each injection apart would.
    // Grammars with more than kMaxJoinedInjections injections search them apart.
    // The time spent building a new joined list is added to `build_time`.
    const PatternList& injected_list(const PatternList& base, std::uint64_t mask, bool allow_a, bool allow_g,
                                     ThreadClock::duration& build_time) const;
    static constexpr std::size_t kMaxJoinedInjections = 64;
    // The condition of a begin/while rule whose while pattern has no back-references.
    const Regex& while_regex(int rule_id, bool allow_a, bool allow_g) const;
    bool has_while_regex(int rule_id, bool allow_a, bool allow_g) const {
        const std::size_t slot = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
        return rule(rule_id).while_regexes[slot].load(std::memory_order_acquire) != nullptr;
    }

  private:
    friend class GrammarBuilder;
    friend class Registry;
    std::string root_scope_;
    int root_id_ = 0;
    RuleTable rules_;  // id 0 unused
    std::vector<Injection> injections_;

    mutable std::mutex mutex_;
    // Resolves includes on demand, under the lock.
    std::unique_ptr<GrammarBuilder> builder_;
    mutable std::deque<PatternList> lists_;
    mutable std::deque<Regex> regexes_;
    mutable std::map<std::pair<const PatternList*, std::uint64_t>, const PatternList*> injected_;
};

// The bytes of a grammar: its packed form or JSON text, held here, or a packed form that lasts as
// long as the registry and is read where it lies.
struct GrammarBytes {
    std::string owned;
    std::string_view lasting;

    GrammarBytes(std::string text) : owned(std::move(text)) {}  // NOLINT: a string is held bytes
    static GrammarBytes in_place(std::string_view bytes) {
        GrammarBytes out{std::string()};
        out.lasting = bytes;
        return out;
    }
};

// Finds raw grammars by scope name and builds compiled grammars on first request; thread-safe.
class Registry {
  public:
    // The bytes of the grammar with this scope name, or nothing when it is not available.
    using Loader = std::function<std::optional<GrammarBytes>(std::string_view scope)>;
    // Scope names of the grammars injected into a root grammar with this scope name.
    using InjectionsFor = std::function<std::vector<std::string>(std::string_view scope)>;

    // Whether a grammar with this scope name is available, answered without loading it.
    using Exists = std::function<bool(std::string_view scope)>;

    // Without `exists`, a grammar is available when it loads.
    Registry(Loader loader, InjectionsFor injections, Exists exists = nullptr);
    ~Registry();

    // nullptr when the scope is unknown or its grammar does not parse.
    const RawGrammar* raw(std::string_view scope) const;
    bool exists(std::string_view scope) const { return exists_ ? exists_(scope) : raw(scope) != nullptr; }
    std::expected<const Grammar*, std::string> grammar(std::string_view scope) const;

  private:
    Loader loader_;
    InjectionsFor injections_;
    Exists exists_;
    mutable std::mutex raw_mutex_;
    mutable std::map<std::string, std::unique_ptr<RawGrammar>, std::less<>> raw_;
    mutable std::mutex grammar_mutex_;
    mutable std::map<std::string, std::unique_ptr<Grammar>, std::less<>> grammars_;
};

}  // namespace highlight
