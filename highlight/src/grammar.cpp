#include "grammar.h"

#include <algorithm>
#include <unordered_set>

namespace highlight {

namespace {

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
    const RepoContext* parent = nullptr;
    const RawRepository* entries = nullptr;
    const RawRule* self = nullptr;
    const RawRule* base = nullptr;
    const RawGrammar* grammar = nullptr;

    const RawRule* find(std::string_view name) const {
        for (const RepoContext* c = this; c != nullptr; c = c->parent) {
            if (c->entries != nullptr) {
                auto it = c->entries->find(name);
                if (it != c->entries->end()) {
                    return it->second;
                }
            }
        }
        return nullptr;
    }
};

}  // namespace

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
            bool ok = end > digits;
            if (ok && braced) {
                const std::string_view rest = std::string_view(s).substr(end);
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
                for (std::size_t i = digits; i < digits + std::min<std::size_t>(end - digits, 6); ++i) {
                    if (s[i] < '0' || s[i] > '9') {
                        break;
                    }
                    number = number * 10 + static_cast<std::size_t>(s[i] - '0');
                }
                if (number < captures.size() && captures[number].start >= 0 &&
                    captures[number].length() >= 0 &&
                    static_cast<std::size_t>(captures[number].end) <= line.size()) {
                    const CaptureRange& range = captures[number];
                    std::string value(line.substr(static_cast<std::size_t>(range.start),
                                                  static_cast<std::size_t>(range.length())));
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

// Turns raw rules into numbered rules without recursion: a rule gets its id when first seen, its
// pattern references are resolved from a work list, and rules whose every include is missing are
// dropped from the lists that reference them.
class GrammarBuilder {
  public:
    GrammarBuilder(const Registry& registry, Grammar& grammar) : registry_(registry), grammar_(grammar) {
        grammar_.rules_.emplace_back();  // id 0 means "no rule"
    }

    std::expected<void, std::string> build(const RawGrammar& root, const std::vector<std::string>& injected) {
        const RepoContext* root_ctx = context_for(root, nullptr);
        grammar_.root_scope_ = root.scope_name;
        grammar_.root_id_ = rule_id(root.self, root_ctx);
        for (const auto& [selector, rule] : root.injections) {
            add_injections(selector, rule_id(rule, root_ctx));
        }
        for (const std::string& scope : injected) {
            const RawGrammar* raw = registry_.raw(scope);
            if (raw == nullptr || !raw->injection_selector) {
                continue;
            }
            const RepoContext* ctx = external(*raw, nullptr);
            add_injections(*raw->injection_selector, rule_id(raw->self, ctx));
        }
        drain();
        drop_empty_rules();
        std::stable_sort(grammar_.injections_.begin(), grammar_.injections_.end(),
                         [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
        return {};
    }

  private:
    struct Job {
        int id;
        const RawRule* raw;
        const RepoContext* ctx;
    };

    const Registry& registry_;
    Grammar& grammar_;
    std::unordered_map<const RawRule*, int> ids_;
    std::vector<Job> jobs_;
    std::deque<RepoContext> contexts_;
    std::map<std::string, const RepoContext*, std::less<>> externals_;
    // Raw pattern counts, for the "every include missing" test.
    std::unordered_map<int, std::size_t> raw_pattern_counts_;

    const RepoContext* context_for(const RawGrammar& raw, const RawRule* base) {
        RepoContext& ctx = contexts_.emplace_back();
        ctx.entries = &raw.repository;
        ctx.self = raw.self;
        ctx.base = base != nullptr ? base : raw.self;
        ctx.grammar = &raw;
        return &ctx;
    }

    // A grammar included by scope name is set up once per root grammar, with the $base of the
    // place that first included it.
    const RepoContext* external(const RawGrammar& raw, const RepoContext* from) {
        auto it = externals_.find(raw.scope_name);
        if (it != externals_.end()) {
            return it->second;
        }
        const RepoContext* ctx = context_for(raw, from != nullptr ? from->base : nullptr);
        externals_.emplace(raw.scope_name, ctx);
        return ctx;
    }

    void add_injections(const std::string& selector, int id) {
        for (auto& parsed : parse_selectors(selector)) {
            grammar_.injections_.push_back(
                {std::shared_ptr<const SelectorNode>(std::move(parsed.matcher)), id, parsed.priority});
        }
    }

    std::vector<int> captures(const RawCaptures& raw, const RepoContext* ctx) {
        int max = -1;
        for (const auto& [number, rule] : raw) {
            max = std::max(max, number);
        }
        std::vector<int> out(static_cast<std::size_t>(max + 1), 0);
        for (const auto& [number, desc] : raw) {
            int retokenize = 0;
            if (desc->patterns) {
                retokenize = rule_id(desc, ctx);
            }
            auto capture = std::make_unique<Rule>();
            capture->kind = Rule::Kind::capture;
            capture->id = static_cast<int>(grammar_.rules_.size());
            capture->name = desc->name;
            capture->content_name = desc->content_name;
            capture->name_has_captures = has_name_captures(capture->name);
            capture->content_name_has_captures = has_name_captures(capture->content_name);
            capture->retokenize_rule_id = retokenize;
            out[static_cast<std::size_t>(number)] = capture->id;
            grammar_.rules_.push_back(std::move(capture));
        }
        return out;
    }

    int rule_id(const RawRule* desc, const RepoContext* ctx) {
        if (auto it = ids_.find(desc); it != ids_.end()) {
            return it->second;
        }
        const int id = static_cast<int>(grammar_.rules_.size());
        ids_.emplace(desc, id);
        grammar_.rules_.push_back(std::make_unique<Rule>());
        Rule* rule = grammar_.rules_.back().get();
        rule->id = id;
        rule->name = desc->name;
        rule->content_name = desc->content_name;
        rule->name_has_captures = has_name_captures(rule->name);
        rule->content_name_has_captures = has_name_captures(rule->content_name);

        if (desc->match) {
            rule->kind = Rule::Kind::match;
            rule->match = RegexSource(*desc->match, id);
            rule->content_name.reset();
            auto caps = captures(desc->captures, ctx);
            grammar_.rules_[static_cast<std::size_t>(id)]->captures = std::move(caps);
            return id;
        }
        if (!desc->begin) {
            rule->kind = Rule::Kind::include_only;
            const RepoContext* inner = ctx;
            if (desc->repository) {
                RepoContext& nested = contexts_.emplace_back(*ctx);
                nested.parent = ctx;
                nested.entries = &*desc->repository;
                inner = &nested;
            }
            jobs_.push_back({id, desc, inner});
            return id;
        }
        const bool is_while = desc->while_.has_value();
        rule->kind = is_while ? Rule::Kind::begin_while : Rule::Kind::begin_end;
        rule->match = RegexSource(*desc->begin, id);
        if (is_while) {
            rule->end = RegexSource(*desc->while_, kWhileRuleId);
        } else {
            rule->end = RegexSource(
                desc->end ? std::string_view(*desc->end) : std::string_view("\xEF\xBF\xBF"), kEndRuleId);
            rule->apply_end_pattern_last = desc->apply_end_pattern_last;
        }
        auto begin_caps = captures(desc->has_begin_captures ? desc->begin_captures : desc->captures, ctx);
        const RawCaptures& second_raw =
            is_while ? (desc->has_while_captures ? desc->while_captures : desc->captures)
                     : (desc->has_end_captures ? desc->end_captures : desc->captures);
        auto end_caps = captures(second_raw, ctx);
        Rule& stored = *grammar_.rules_[static_cast<std::size_t>(id)];
        stored.captures = std::move(begin_caps);
        stored.end_captures = std::move(end_caps);
        jobs_.push_back({id, desc, ctx});
        return id;
    }

    // The rule an include names, in the context it is compiled in; nullptr when missing.
    std::pair<const RawRule*, const RepoContext*> resolve_include(const std::string& include,
                                                                  const RepoContext* ctx) {
        if (include == "$self") {
            return {ctx->self, ctx};
        }
        if (include == "$base") {
            return {ctx->base, ctx};
        }
        const std::size_t sharp = include.find('#');
        if (sharp == 0) {
            return {ctx->find(std::string_view(include).substr(1)), ctx};
        }
        const std::string scope = include.substr(0, sharp);
        const RawGrammar* raw = registry_.raw(scope);
        if (raw == nullptr) {
            return {nullptr, nullptr};
        }
        const RepoContext* ext = external(*raw, ctx);
        if (sharp == std::string::npos) {
            return {raw->self, ext};
        }
        return {ext->find(std::string_view(include).substr(sharp + 1)), ext};
    }

    void drain() {
        while (!jobs_.empty()) {
            const Job job = jobs_.back();
            jobs_.pop_back();
            std::vector<const RawRule*> fallback;
            const std::vector<const RawRule*>* raw_patterns = nullptr;
            if (job.raw->patterns) {
                raw_patterns = &*job.raw->patterns;
            } else if (grammar_.rules_[static_cast<std::size_t>(job.id)]->kind == Rule::Kind::include_only &&
                       job.raw->include) {
                // A bare {"include": ...} behaves as a one-element pattern list.
                fallback.push_back(job.raw);
                raw_patterns = &fallback;
            }
            std::vector<int> ids;
            std::size_t count = 0;
            if (raw_patterns != nullptr) {
                count = raw_patterns->size();
                for (const RawRule* pattern : *raw_patterns) {
                    int id = -1;
                    if (pattern->include) {
                        auto [target, ctx] = resolve_include(*pattern->include, job.ctx);
                        if (target != nullptr) {
                            id = rule_id(target, ctx);
                        }
                    } else {
                        id = rule_id(pattern, job.ctx);
                    }
                    if (id > 0) {
                        ids.push_back(id);
                    }
                }
            }
            Rule& rule = *grammar_.rules_[static_cast<std::size_t>(job.id)];
            rule.patterns = std::move(ids);
            raw_pattern_counts_[job.id] = count;
            rule.has_missing_patterns = count != rule.patterns.size();
        }
    }

    // A rule whose patterns were all missing includes matches nothing and is dropped, which can
    // empty its referrers in turn.
    void drop_empty_rules() {
        auto skippable = [&](int id) {
            const Rule& r = *grammar_.rules_[static_cast<std::size_t>(id)];
            return (r.kind == Rule::Kind::include_only || r.kind == Rule::Kind::begin_end ||
                    r.kind == Rule::Kind::begin_while) &&
                   r.has_missing_patterns && r.patterns.empty();
        };
        bool changed = true;
        while (changed) {
            changed = false;
            for (std::size_t i = 1; i < grammar_.rules_.size(); ++i) {
                Rule& rule = *grammar_.rules_[i];
                const std::size_t before = rule.patterns.size();
                std::erase_if(rule.patterns, skippable);
                if (rule.patterns.size() != before) {
                    changed = true;
                    rule.has_missing_patterns = true;
                }
            }
        }
    }
};

const PatternList& Grammar::pattern_list(int rule_id, bool allow_a, bool allow_g) const {
    const Rule& top = rule(rule_id);
    const std::size_t slot = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
    if (const PatternList* ready = top.lists[slot].load(std::memory_order_acquire)) {
        return *ready;
    }
    std::lock_guard lock(mutex_);
    if (const PatternList* ready = top.lists[slot].load(std::memory_order_acquire)) {
        return *ready;
    }
    // Flatten include-only rules in order; a rule reached twice adds nothing, since its first
    // occurrence already wins every tie.
    std::vector<const RegexSource*> sources;
    std::unordered_set<int> seen;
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
                work.emplace_back(&r.patterns, 0);
            } else if (r.kind != Rule::Kind::capture) {
                sources.push_back(&r.match);
            }
        }
    };
    if (top.kind == Rule::Kind::match) {
        sources.push_back(&top.match);
    } else {
        collect_from(top.patterns);
    }
    auto dynamic = PatternList::Dynamic::none;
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
        if (s == slot || (!anchored && top.lists[s].load(std::memory_order_relaxed) == nullptr)) {
            top.lists[s].store(&list, std::memory_order_release);
        }
    }
    return list;
}

const PatternList& Grammar::injected_list(const PatternList& base, std::uint64_t mask, bool allow_a,
                                          bool allow_g) const {
    if (mask == 0) {
        return base;
    }
    {
        std::lock_guard lock(mutex_);
        if (auto it = injected_.find({&base, mask}); it != injected_.end()) {
            return *it->second;
        }
    }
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

Registry::Registry(Loader loader, InjectionsFor injections)
    : loader_(std::move(loader)), injections_(std::move(injections)) {}

Registry::~Registry() = default;

const RawGrammar* Registry::raw(std::string_view scope) const {
    std::lock_guard lock(raw_mutex_);
    auto it = raw_.find(scope);
    if (it != raw_.end()) {
        return it->second.get();
    }
    std::unique_ptr<RawGrammar> parsed;
    if (auto text = loader_(scope)) {
        if (auto grammar = parse_raw_grammar(*text)) {
            parsed = std::move(*grammar);
        }
    }
    const RawGrammar* result = parsed.get();
    raw_.emplace(std::string(scope), std::move(parsed));
    return result;
}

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
    GrammarBuilder builder(*this, *grammar);
    const std::vector<std::string> injected = injections_ ? injections_(scope) : std::vector<std::string>{};
    if (auto built = builder.build(*root, injected); !built) {
        return std::unexpected(built.error());
    }
    const Grammar* result = grammar.get();
    grammars_.emplace(std::string(scope), std::move(grammar));
    return result;
}

}  // namespace highlight
