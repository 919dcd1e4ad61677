/*
 * Turns raw grammars into numbered rules and builds the regex lists that a tokenizer matches
 * against. Registry loads raw grammars by scope and keeps one Grammar per root scope. Each Grammar
 * is set up by a GrammarBuilder that gives ids to the root rule and its injections, but leaves
 * each rule's list of included rules to be looked up later. The builder stays with the Grammar,
 * and pattern_list calls its resolve and empty while flattening include-only rules. Lists are
 * built once per \A/\G slot and kept in the Grammar's shared tables, guarded by mutex_.
 */
#include "grammar.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "stable_sort.h"

namespace highlight {

namespace {

// True when the text has '$' followed by a digit or '{', so resolve_name will need to scan it. For
// example "entity.$1" is true, while "a$" is false because the loop stops before the last
// character. "${x" is also true even though resolve_name leaves it literal.
bool has_name_captures(const std::optional<std::string>& text) {
    if (!text) {
        return false;
    }
    const std::string& s = *text;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '$' && ((s[i + 1] >= '0' && s[i + 1] <= '9') || s[i + 1] == '{')) {
            return true;
        }
    }
    return false;
}

// ASCII only: bytes outside A-Z pass through unchanged, so multibyte UTF-8 sequences are never
// altered.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// A layer of repository names visible to a rule: nested repositories shadow outer ones.
struct RepoContext {
    // The outer layer, searched after this one; null at a grammar's top level.
    const RepoContext* parent = nullptr;
    packed::List entries;
    // self and base are what "$self" and "$base" resolve to in this layer.
    const RawRule* self = nullptr;
    const RawRule* base = nullptr;
    const RawGrammar* grammar = nullptr;

    // Walks from the innermost layer outward, and the first layer that has the name wins.
    const RawRule* find(std::string_view name) const {
        for (const RepoContext* c = this; c != nullptr; c = c->parent) {
            if (const RawRule* found = c->grammar->find(c->entries, name)) {
                return found;
            }
        }
        return nullptr;
    }
};

// Copies an optional view into an owned string; an absent view stays absent.
std::optional<std::string> owned(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

// Replaces "$n", "${n:/downcase}" and "${n:/upcase}" with the text of capture n in the line. Any
// other '$' is copied literally. For example, with line "let .foo" and capture 1 covering [4, 8),
// "meta.$1.x" becomes "meta.foo.x", because the leading '.' of ".foo" is stripped.
std::optional<std::string> Rule::resolve_name(const std::optional<std::string>& text, bool has_captures,
                                              std::string_view line,
                                              const std::vector<CaptureRange>& captures) const {
    if (!text || !has_captures) {
        return text;
    }
    const std::string& s = *text;
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (s[pos] == '$') {
            std::size_t end = pos + 1;
            std::string_view command;
            bool braced = false;
            if (end < s.size() && s[end] == '{') {
                braced = true;
                ++end;
            }
            const std::size_t digits = end;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9') {
                ++end;
            }
            // At least one digit is needed, so "$x" or "${}" falls through and its '$' is copied
            // as a plain character.
            bool ok = end > digits;
            if (ok && braced) {
                const std::string_view rest = std::string_view(s).substr(end);
                // The braced form must end in exactly one of these two commands. "${1}" therefore
                // fails, and it stays literal one character at a time.
                if (rest.starts_with(":/downcase}")) {
                    command = "downcase";
                    end += 11;
                } else if (rest.starts_with(":/upcase}")) {
                    command = "upcase";
                    end += 9;
                } else {
                    ok = false;
                }
            }
            if (ok) {
                std::size_t number = 0;
                // Reads at most the first six digits and stops at the first non-digit. For
                // example, "$1234567" yields 123456, which has no capture, so the whole reference
                // is copied verbatim below.
                for (std::size_t i = digits; i < digits + std::min<std::size_t>(end - digits, 6); ++i) {
                    if (s[i] < '0' || s[i] > '9') {
                        break;
                    }
                    number = number * 10 + static_cast<std::size_t>(s[i] - '0');
                }
                // The capture must exist, must have taken part in the match, must have a
                // non-negative length, and must lie inside the line. Otherwise the reference text
                // from pos to end is kept as written.
                if (number < captures.size() && captures[number].start >= 0 &&
                    captures[number].length() >= 0 &&
                    static_cast<std::size_t>(captures[number].end) <= line.size()) {
                    const CaptureRange& range = captures[number];
                    std::string value(line.substr(static_cast<std::size_t>(range.start),
                                                  static_cast<std::size_t>(range.length())));
                    // Leading dots are dropped from the captured value, so a capture "..x" inserts
                    // just "x".
                    std::size_t dots = 0;
                    while (dots < value.size() && value[dots] == '.') {
                        ++dots;
                    }
                    value.erase(0, dots);
                    if (command == "downcase") {
                        value = lower(std::move(value));
                    } else if (command == "upcase") {
                        value = upper(std::move(value));
                    }
                    out += value;
                    pos = end;
                    continue;
                }
                out.append(s, pos, end - pos);
                pos = end;
                continue;
            }
        }
        out += s[pos];
        ++pos;
    }
    return out;
}

// Appends a rule into fixed-size chunks and returns nullptr once kMaxChunks chunks are full. A new
// chunk is allocated when size_ is a multiple of kChunk, and its pointer is published with release
// ordering for readers that load chunks_ with acquire. Each chunk is its own heap array, so adding
// never moves an existing Rule. The new rule's id is its index in the table.
Rule* RuleTable::add() {
    const std::size_t chunk = size_ / kChunk;
    if (chunk >= kMaxChunks) {
        return nullptr;
    }
    if (size_ % kChunk == 0) {
        owned_.push_back(std::make_unique<Rule[]>(kChunk));
        chunks_[chunk].store(owned_.back().get(), std::memory_order_release);
    }
    Rule* rule = &owned_.back()[size_ % kChunk];
    rule->id = static_cast<int>(size_++);
    return rule;
}

// Turns raw rules into numbered rules without recursion: a rule gets its id and description when
// first referenced; the includes among its patterns are looked up when `resolve` asks, and a rule
// whose patterns all name missing rules is left out of every list (`empty`), as editors do.
class GrammarBuilder {
  public:
    GrammarBuilder(const Registry& registry, Grammar& grammar) : registry_(registry), grammar_(grammar) {
        // Because of this reserved slot, every real rule id is at least 1, and callers treat an id
        // <= 0 as failure.
        grammar_.rules_.add();  // id 0 means "no rule"
    }

    // The root rule gets its id first, and a non-positive id means the table filled up. Next come
    // the root's own injections, then those of injection grammars listed for this scope; a listed
    // scope with no grammar or no selector is skipped. The stable sort orders by priority but
    // keeps insertion order within a priority, so the root's own injections stay ahead of external
    // ones.
    std::expected<void, std::string> build(const RawGrammar& root, const std::vector<std::string>& injected) {
        const RepoContext* root_ctx = context_for(root, nullptr);
        grammar_.root_scope_ = std::string(root.scope_name());
        grammar_.root_id_ = rule_id(root.self(), root_ctx);
        if (grammar_.root_id_ <= 0) {
            return std::unexpected("grammar has too many rules");
        }
        for (const auto& [selector, rule] : root.injections()) {
            add_injections(selector, rule_id(rule, root_ctx));
        }
        for (const std::string& scope : injected) {
            const RawGrammar* raw = registry_.raw(scope);
            if (raw == nullptr || !raw->injection_selector()) {
                continue;
            }
            // With no including place, the injected grammar's $base is its own top-level rule.
            const RepoContext* ctx = external(*raw, nullptr);
            add_injections(*raw->injection_selector(), rule_id(raw->self(), ctx));
        }
        highlight::stable_sort(grammar_.injections_, [](const Injection& a, const Injection& b) {
            return a.priority < b.priority;
        });
        return {};
    }

    // Looks up the rules a rule's patterns name, once.
    void resolve(int id) {
        Rule& rule = grammar_.rules_.at(id);
        if (rule.resolved) {
            return;
        }
        rule.resolved = true;
        if (auto outside = outside_.find(id); outside != outside_.end()) {
            // A whole grammar named by scope: opened now, its top-level rule the only pattern.
            const RawGrammar* raw = registry_.raw(outside->second.scope);
            const RepoContext* from = outside->second.ctx;
            outside_.erase(outside);
            // If the grammar cannot be opened, patterns stays empty while pattern_count is 1.
            // empty() then treats the placeholder as a rule whose only pattern is missing, so it
            // reports it empty.
            const int self = raw != nullptr ? rule_id(raw->self(), external(*raw, from)) : -1;
            Rule& done = grammar_.rules_.at(id);
            done.pattern_count = 1;
            if (self > 0) {
                done.patterns.push_back(self);
            }
            return;
        }
        auto pending = pending_.find(id);
        // Match and capture rules, and rules already processed, have no job and nothing to look
        // up.
        if (pending == pending_.end()) {
            return;
        }
        const Job job = pending->second;
        pending_.erase(pending);
        // Includes are looked up in the job's context, which may be a nested repository layer.
        const RawGrammar& grammar = *job.ctx->grammar;
        std::vector<const RawRule*> raw_patterns;
        if (RawGrammar::present(job.raw->patterns)) {
            for (std::uint32_t index : grammar.entries(job.raw->patterns, 1)) {
                raw_patterns.push_back(grammar.rule(index));
            }
        } else if (rule.kind == Rule::Kind::include_only && job.raw->include.size != packed::kAbsent) {
            // A bare {"include": ...} behaves as a one-element pattern list.
            raw_patterns.push_back(job.raw);
        }
        std::vector<int> ids;
        for (const RawRule* pattern : raw_patterns) {
            int found = -1;
            // Each pattern is either an include or an inline rule with its own id. A missing
            // target leaves found at -1, so it is dropped from ids but still counted in
            // pattern_count. For example, patterns [{include: "#nope"}] give an empty ids list and
            // a pattern_count of 1, which empty() reads as empty.
            if (auto include = grammar.text(pattern->include)) {
                if (is_whole_grammar(*include)) {
                    found = whole_grammar_id(*include, job.ctx);
                } else if (auto [target, ctx] = resolve_include(*include, job.ctx); target != nullptr) {
                    found = rule_id(target, ctx);
                }
            } else {
                found = rule_id(pattern, job.ctx);
            }
            if (found > 0) {
                ids.push_back(found);
            }
        }
        // Written last: the lists above may have added rules to the table.
        Rule& done = grammar_.rules_.at(id);
        done.patterns = std::move(ids);
        done.pattern_count = raw_patterns.size();
    }

    // Whether a rule matches nothing because every pattern it has names a missing rule or one
    // that is empty in turn. A rule inside a cycle of includes is not empty.
    bool empty(int id) {
        std::vector<std::pair<int, std::size_t>> stack;  // rule, next pattern
        // Returns true for a rule already known to be empty, and for a rule just pushed for a
        // visit. Returns false for any rule that is known not to be empty.
        auto enter = [&](int rule_id) -> bool {          // false: the rule is known not to be empty
            Rule& r = grammar_.rules_.at(rule_id);
            if (r.emptiness == Rule::Emptiness::empty) {
                return true;
            }
            // A grammar that exists is taken to have patterns, so that it need not be opened yet.
            if (r.emptiness != Rule::Emptiness::unknown || r.kind == Rule::Kind::match ||
                r.kind == Rule::Kind::capture || outside_.contains(rule_id)) {
                return false;
            }
            resolve(rule_id);
            Rule& resolved = grammar_.rules_.at(rule_id);
            if (resolved.pattern_count == 0) {
                resolved.emptiness = Rule::Emptiness::not_empty;
                return false;
            }
            resolved.emptiness = Rule::Emptiness::visiting;
            stack.emplace_back(rule_id, 0);
            return true;
        };
        if (!enter(id)) {
            return false;
        }
        while (!stack.empty()) {
            auto& [current, next] = stack.back();
            Rule& r = grammar_.rules_.at(current);
            // Every pattern was visited and none could match, so this rule is empty.
            if (next == r.patterns.size()) {
                r.emptiness = Rule::Emptiness::empty;
                stack.pop_back();
                continue;
            }
            const int child = r.patterns[next++];
            if (grammar_.rules_[child].emptiness == Rule::Emptiness::empty) {
                continue;
            }
            if (!enter(child)) {
                // One pattern that can match keeps every rule that leads to it.
                for (const auto& [rule_id, ignored] : stack) {
                    grammar_.rules_.at(rule_id).emptiness = Rule::Emptiness::not_empty;
                }
                return false;
            }
        }
        return grammar_.rules_[id].emptiness == Rule::Emptiness::empty;
    }

  private:
    // A raw rule together with the repository context its includes are looked up in.
    struct Job {
        const RawRule* raw;
        const RepoContext* ctx;
    };

    const Registry& registry_;
    Grammar& grammar_;
    // Raw rule to id, so a raw rule reached from several places gets one id. It keeps the context
    // of its first reference.
    std::unordered_map<const RawRule*, int> ids_;
    // Rules whose pattern lists still wait for resolve; resolve removes each entry as it handles
    // it.
    std::unordered_map<int, Job> pending_;
    struct Outside {
        std::string scope;
        const RepoContext* ctx;  // where it was first included, for its $base
    };
    // Rules standing for a whole grammar named by scope, not yet opened.
    std::unordered_map<int, Outside> outside_;
    // Maps a scope to its placeholder id, so repeated includes of one scope share one rule.
    std::map<std::string, int, std::less<>> outside_ids_;

    // True for an include that names only a scope: "source.js" qualifies, but "source.js#expr",
    // "#expr" and "$self" do not.
    static bool is_whole_grammar(std::string_view include) {
        return !include.empty() && include.front() != '$' && include.find('#') == std::string_view::npos;
    }

    // The rule for a whole grammar named by scope; -1 when there is no such grammar.
    int whole_grammar_id(std::string_view scope, const RepoContext* ctx) {
        if (auto it = outside_ids_.find(scope); it != outside_ids_.end()) {
            return it->second;
        }
        if (auto opened = externals_.find(scope); opened != externals_.end()) {
            return rule_id(opened->second->self, opened->second);
        }
        if (!registry_.exists(scope)) {
            return -1;
        }
        Rule* rule = grammar_.rules_.add();
        if (rule == nullptr) {
            return -1;
        }
        rule->kind = Rule::Kind::include_only;
        outside_.emplace(rule->id, Outside{std::string(scope), ctx});
        outside_ids_.emplace(std::string(scope), rule->id);
        return rule->id;
    }
    // A deque keeps earlier contexts in place as new ones are added, which matters because Jobs,
    // parent links and externals_ hold pointers to them.
    std::deque<RepoContext> contexts_;
    std::map<std::string, const RepoContext*, std::less<>> externals_;

    // With no base given, the grammar's own top-level rule serves as its $base.
    const RepoContext* context_for(const RawGrammar& raw, const RawRule* base) {
        RepoContext& ctx = contexts_.emplace_back();
        ctx.entries = raw.repository();
        ctx.self = raw.self();
        ctx.base = base != nullptr ? base : raw.self();
        ctx.grammar = &raw;
        return &ctx;
    }

    // A grammar included by scope name is set up once per root grammar, with the $base of the
    // place that first included it.
    const RepoContext* external(const RawGrammar& raw, const RepoContext* from) {
        // Keyed by scope, so later includes from other places reuse the first context and its
        // $base.
        auto it = externals_.find(raw.scope_name());
        if (it != externals_.end()) {
            return it->second;
        }
        const RepoContext* ctx = context_for(raw, from != nullptr ? from->base : nullptr);
        externals_.emplace(std::string(raw.scope_name()), ctx);
        return ctx;
    }

    // One selector string may parse into several selectors, each with its own priority, and each
    // becomes an Injection sharing the rule id. An id <= 0 from a full table adds nothing.
    void add_injections(std::string_view selector, int id) {
        if (id <= 0) {
            return;
        }
        for (auto& parsed : parse_selectors(std::string(selector))) {
            grammar_.injections_.push_back(
                {std::shared_ptr<const SelectorNode>(std::move(parsed.matcher)), id, parsed.priority});
        }
    }

    // Entries come in pairs of (group number, raw rule index). The result is indexed by group
    // number, with 0 where a group has no capture rule. For example, entries {1, a, 3, b} give max
    // 4 and the result [0, id_a, 0, id_b]. A capture that has patterns retokenizes with its own
    // rule id, or with 0 if the table is full.
    std::vector<int> captures(packed::List raw, const RepoContext* ctx) {
        const RawGrammar& grammar = *ctx->grammar;
        const auto entries = grammar.entries(raw, 2);
        std::uint32_t max = 0;
        for (std::size_t i = 0; i < entries.size(); i += 2) {
            max = std::max(max, entries[i] + 1);
        }
        std::vector<int> out(max, 0);
        for (std::size_t i = 0; i < entries.size(); i += 2) {
            const RawRule* desc = grammar.rule(entries[i + 1]);
            int retokenize = 0;
            if (RawGrammar::present(desc->patterns)) {
                retokenize = std::max(rule_id(desc, ctx), 0);
            }
            Rule* capture = grammar_.rules_.add();
            if (capture == nullptr) {
                continue;
            }
            capture->kind = Rule::Kind::capture;
            capture->name = owned(grammar.text(desc->name));
            capture->content_name = owned(grammar.text(desc->content_name));
            capture->name_has_captures = has_name_captures(capture->name);
            capture->content_name_has_captures = has_name_captures(capture->content_name);
            capture->retokenize_rule_id = retokenize;
            out[entries[i]] = capture->id;
        }
        return out;
    }

    // The capture groups a match of a rule's pattern is read for: those its captures name, and
    // those the scope names of the rule and of its captures refer to.
    std::size_t groups_read(const Rule& rule, const std::vector<int>& captures, bool with_names) const {
        // Starts from the highest group that has a capture rule: three entries give 2, and an
        // empty list gives 0. Passing with_names as false leaves out the rule's own name and
        // content name.
        std::size_t highest = captures.empty() ? 0 : captures.size() - 1;
        auto names = [&](const Rule& r) {
            for (const auto* text : {&r.name, &r.content_name}) {
                if (*text) {
                    highest = std::max(highest, highest_name_reference(**text));
                }
            }
        };
        if (with_names) {
            names(rule);
        }
        for (const int capture : captures) {
            if (capture != 0) {
                names(grammar_.rules_[capture]);
            }
        }
        return highest;
    }

    // The id of a rule, given one when first seen; -1 when the table is full.
    int rule_id(const RawRule* desc, const RepoContext* ctx) {
        if (auto it = ids_.find(desc); it != ids_.end()) {
            return it->second;
        }
        Rule* rule = grammar_.rules_.add();
        if (rule == nullptr) {
            return -1;
        }
        const int id = rule->id;
        ids_.emplace(desc, id);
        const RawGrammar& grammar = *ctx->grammar;
        rule->name = owned(grammar.text(desc->name));
        rule->content_name = owned(grammar.text(desc->content_name));
        rule->name_has_captures = has_name_captures(rule->name);
        rule->content_name_has_captures = has_name_captures(rule->content_name);

        if (auto match = grammar.text(desc->match)) {
            rule->kind = Rule::Kind::match;
            rule->match = RegexSource(*match, id);
            // The content name is cleared for a match rule, so only name applies to it.
            rule->content_name.reset();
            auto caps = captures(desc->captures, ctx);
            Rule& stored = grammar_.rules_.at(id);
            stored.captures = std::move(caps);
            // The match regex keeps only the groups that its captures and scope names read.
            stored.match.keep_groups(groups_read(stored, stored.captures, true));
            return id;
        }
        auto begin = grammar.text(desc->begin);
        if (!begin) {
            rule->kind = Rule::Kind::include_only;
            const RepoContext* inner = ctx;
            if (RawGrammar::present(desc->repository)) {
                // The nested layer is a copy of ctx, so $self and $base stay the same while names
                // in this repository shadow outer ones.
                RepoContext& nested = contexts_.emplace_back(*ctx);
                nested.parent = ctx;
                nested.entries = desc->repository;
                inner = &nested;
            }
            pending_.emplace(id, Job{desc, inner});
            return id;
        }
        const auto while_ = grammar.text(desc->while_);
        rule->kind = while_ ? Rule::Kind::begin_while : Rule::Kind::begin_end;
        rule->match = RegexSource(*begin, id);
        if (while_) {
            rule->end = RegexSource(*while_, kWhileRuleId);
        } else {
            rule->end = RegexSource(grammar.text(desc->end).value_or("\xEF\xBF\xBF"), kEndRuleId);
            rule->apply_end_pattern_last = (desc->flags & packed::kApplyEndPatternLast) != 0;
        }
        // Begin, end and while captures each fall back to the rule's plain captures when their own
        // list is absent.
        auto begin_caps =
            captures(RawGrammar::present(desc->begin_captures) ? desc->begin_captures : desc->captures, ctx);
        const packed::List second_raw =
            while_ ? (RawGrammar::present(desc->while_captures) ? desc->while_captures : desc->captures)
                   : (RawGrammar::present(desc->end_captures) ? desc->end_captures : desc->captures);
        auto end_caps = captures(second_raw, ctx);
        Rule& stored = grammar_.rules_.at(id);
        stored.captures = std::move(begin_caps);
        stored.end_captures = std::move(end_caps);
        std::size_t begin_groups = groups_read(stored, stored.captures, true);
        // An end pattern with back references is filled in from the begin match, so the begin
        // regex must keep groups up to the highest back reference. Otherwise a plain end keeps
        // only the groups its captures read, and a while pattern keeps all of its groups.
        if (stored.end.has_back_references) {
            begin_groups = std::max(begin_groups, highest_back_reference(stored.end.source));
        } else if (!while_) {
            stored.end.keep_groups(groups_read(stored, stored.end_captures, false));
        }
        stored.match.keep_groups(begin_groups);
        pending_.emplace(id, Job{desc, ctx});
        return id;
    }

    // The rule an include names, in the context it is compiled in; nullptr when missing.
    std::pair<const RawRule*, const RepoContext*> resolve_include(std::string_view include,
                                                                  const RepoContext* ctx) {
        if (include == "$self") {
            return {ctx->self, ctx};
        }
        if (include == "$base") {
            return {ctx->base, ctx};
        }
        const std::size_t sharp = include.find('#');
        if (sharp == 0) {
            return {ctx->find(include.substr(1)), ctx};
        }
        const RawGrammar* raw = registry_.raw(include.substr(0, sharp));
        if (raw == nullptr) {
            return {nullptr, nullptr};
        }
        const RepoContext* ext = external(*raw, ctx);
        if (sharp == std::string_view::npos) {
            return {raw->self(), ext};
        }
        return {ext->find(include.substr(sharp + 1)), ext};
    }
};

Grammar::Grammar() = default;
Grammar::~Grammar() = default;

const PatternList& Grammar::pattern_list(int rule_id, bool allow_a, bool allow_g) const {
    const Rule& top = rule(rule_id);
    // The slot index is 2 for \A allowed plus 1 for \G allowed, so allowing both gives slot 3.
    const std::size_t slot = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
    if (const PatternList* ready = top.lists[slot].load(std::memory_order_acquire)) {
        return *ready;
    }
    std::lock_guard lock(mutex_);
    // Checked again under the lock, because another thread may have built this list between the
    // first load and the lock.
    if (const PatternList* ready = top.lists[slot].load(std::memory_order_acquire)) {
        return *ready;
    }
    // Flatten include-only rules in order; a rule reached twice adds nothing, since its first
    // occurrence already wins every tie.
    std::vector<const RegexSource*> sources;
    std::unordered_set<int> seen;
    // A stack of (pattern list, next index) pairs, so include-only rules expand in place and keep
    // the order of their patterns.
    std::vector<std::pair<const std::vector<int>*, std::size_t>> work;
    auto collect_from = [&](const std::vector<int>& ids) {
        work.emplace_back(&ids, 0);
        while (!work.empty()) {
            auto& [list, next] = work.back();
            if (next >= list->size()) {
                work.pop_back();
                continue;
            }
            const int id = (*list)[next++];
            if (!seen.insert(id).second) {
                continue;
            }
            const Rule& r = rule(id);
            if (r.kind == Rule::Kind::include_only) {
                builder_->resolve(id);
                work.emplace_back(&r.patterns, 0);
            } else if (r.kind == Rule::Kind::match || !builder_->empty(id)) {
                sources.push_back(&r.match);
            }
        }
    };
    if (top.kind == Rule::Kind::match) {
        sources.push_back(&top.match);
    } else {
        builder_->resolve(rule_id);
        collect_from(top.patterns);
    }
    auto dynamic = PatternList::Dynamic::none;
    // The end pattern goes after the patterns when apply_end_pattern_last is set, and first
    // otherwise so it wins ties. An end with back references is left out, and dynamic records
    // where it will be placed. A begin/while rule's while pattern is never in this list;
    // while_regex compiles it separately.
    if (top.kind == Rule::Kind::begin_end) {
        if (top.end.has_back_references) {
            dynamic = top.apply_end_pattern_last ? PatternList::Dynamic::last : PatternList::Dynamic::first;
        } else if (top.apply_end_pattern_last) {
            sources.push_back(&top.end);
        } else {
            sources.insert(sources.begin(), &top.end);
        }
    }
    std::vector<std::string> texts;
    std::vector<int> ids;
    bool anchored = false;
    for (const RegexSource* source : sources) {
        texts.push_back(source->resolve_anchors(allow_a, allow_g));
        ids.push_back(source->rule_id);
        anchored = anchored || source->has_anchor;
    }
    const PatternList& list = lists_.emplace_back(std::move(texts), std::move(ids), dynamic, kEndRuleId);
    // Without \A or \G the four variants are one list.
    for (std::size_t s = 0; s < top.lists.size(); ++s) {
        // When no source has \A or \G, the list is also stored into each slot still empty, so
        // other flag combinations reuse it. An anchored list fills only its own slot.
        if (s == slot || (!anchored && top.lists[s].load(std::memory_order_relaxed) == nullptr)) {
            top.lists[s].store(&list, std::memory_order_release);
        }
    }
    return list;
}

// Bit i of mask selects injections_[i], counting only the first kMaxJoinedInjections. Results are
// cached by (base, mask). The build runs outside the lock because pattern_list takes mutex_
// itself. If another thread stores the same key first, its list is returned and this one is
// dropped.
const PatternList& Grammar::injected_list(const PatternList& base, std::uint64_t mask, bool allow_a,
                                          bool allow_g, ThreadClock::duration& build_time) const {
    if (mask == 0) {
        return base;
    }
    {
        std::lock_guard lock(mutex_);
        if (auto it = injected_.find({&base, mask}); it != injected_.end()) {
            return *it->second;
        }
    }
    const ThreadClock::time_point started = ThreadClock::now();
    // Its destructor adds the elapsed time to build_time on every return after this point,
    // including the early return under the second lock.
    struct AddTime {
        ThreadClock::duration& total;
        ThreadClock::time_point started;
        ~AddTime() { total += ThreadClock::now() - started; }
    } add_time{build_time, started};
    std::vector<const PatternList*> lists;  // per injection in mask, in priority order
    std::vector<int> priorities;
    for (std::size_t i = 0; i < injections_.size() && i < kMaxJoinedInjections; ++i) {
        if ((mask >> i) & 1U) {
            lists.push_back(&pattern_list(injections_[i].rule_id, allow_a, allow_g));
            priorities.push_back(injections_[i].priority);
        }
    }
    std::vector<std::string> sources;
    std::vector<int> ids;
    // A pattern already in the list wins every tie with a later copy of itself, so copies (an
    // injection listed under several selectors, a pattern shared by two injections) are left out.
    std::unordered_set<std::string_view> present;
    auto append = [&](const PatternList& list) {
        for (std::size_t i = 0; i < list.rule_ids.size(); ++i) {
            // Copies are detected by source text alone, so an identical pattern under another rule
            // id keeps only its first occurrence.
            if (present.insert(list.set.sources()[i]).second) {
                sources.push_back(list.set.sources()[i]);
                ids.push_back(list.rule_ids[i]);
            }
        }
    };
    // Injections are sorted by priority: the "L:" ones (-1) come first and win ties with the rule.
    std::size_t next = 0;
    for (; next < lists.size() && priorities[next] < 0; ++next) {
        append(*lists[next]);
    }
    // Marks where the base rule's patterns sit in the merged list. For example, a "L:" injection
    // with 2 patterns ahead of a base with 3 gives rule_begin 2 and rule_end 5, provided nothing
    // is dropped as a copy.
    const int rule_begin = static_cast<int>(sources.size());
    append(base);
    const int rule_end = static_cast<int>(sources.size());
    for (; next < lists.size(); ++next) {
        append(*lists[next]);
    }
    std::lock_guard lock(mutex_);
    if (auto it = injected_.find({&base, mask}); it != injected_.end()) {
        return *it->second;
    }
    PatternList& list =
        lists_.emplace_back(std::move(sources), std::move(ids), base.dynamic, base.dynamic_rule_id);
    list.rule_begin = rule_begin;
    list.rule_end = rule_end;
    injected_.emplace(std::pair{&base, mask}, &list);
    return list;
}

// Builds the while pattern the same double-checked way, once per anchor slot. Slots are never
// shared, even when the pattern has no anchors.
const Regex& Grammar::while_regex(int rule_id, bool allow_a, bool allow_g) const {
    const Rule& top = rule(rule_id);
    const std::size_t slot = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
    if (const Regex* ready = top.while_regexes[slot].load(std::memory_order_acquire)) {
        return *ready;
    }
    std::lock_guard lock(mutex_);
    if (const Regex* ready = top.while_regexes[slot].load(std::memory_order_acquire)) {
        return *ready;
    }
    const Regex& regex = regexes_.emplace_back(top.end.resolve_anchors(allow_a, allow_g));
    top.while_regexes[slot].store(&regex, std::memory_order_release);
    return regex;
}

Registry::Registry(Loader loader, InjectionsFor injections, Exists exists)
    : loader_(std::move(loader)), injections_(std::move(injections)), exists_(std::move(exists)) {}

Registry::~Registry() = default;

// Results are cached per scope, failures included: a null entry is stored, so a scope that cannot
// be loaded is never tried again. Bytes with lasting storage are opened in place; otherwise the
// owned copy is parsed.
const RawGrammar* Registry::raw(std::string_view scope) const {
    std::lock_guard lock(raw_mutex_);
    auto it = raw_.find(scope);
    if (it != raw_.end()) {
        return it->second.get();
    }
    std::unique_ptr<RawGrammar> opened;
    if (auto bytes = loader_(scope)) {
        if (auto grammar = bytes->lasting.data() != nullptr ? RawGrammar::open_in_place(bytes->lasting)
                                                            : RawGrammar::open(bytes->owned)) {
            opened = std::move(*grammar);
        }
    }
    const RawGrammar* result = opened.get();
    raw_.emplace(std::string(scope), std::move(opened));
    return result;
}

// Built under grammar_mutex_, while raw() takes raw_mutex_, so calling raw() inside does not
// re-lock the same mutex. A failed build is not stored, so a later call tries again. The builder
// stays with the Grammar, because pattern_list resolves includes through it later.
std::expected<const Grammar*, std::string> Registry::grammar(std::string_view scope) const {
    std::lock_guard lock(grammar_mutex_);
    auto it = grammars_.find(scope);
    if (it != grammars_.end()) {
        return it->second.get();
    }
    const RawGrammar* root = raw(scope);
    if (root == nullptr) {
        return std::unexpected("no grammar for scope " + std::string(scope));
    }
    auto grammar = std::make_unique<Grammar>();
    grammar->builder_ = std::make_unique<GrammarBuilder>(*this, *grammar);
    const std::vector<std::string> injected = injections_ ? injections_(scope) : std::vector<std::string>{};
    if (auto built = grammar->builder_->build(*root, injected); !built) {
        return std::unexpected(built.error());
    }
    const Grammar* result = grammar.get();
    grammars_.emplace(std::string(scope), std::move(grammar));
    return result;
}

}  // namespace highlight
