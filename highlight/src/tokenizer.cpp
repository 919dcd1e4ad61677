/*
 * Splits text into coloured tokens one line at a time under a TextMate-style grammar, and keeps
 * the rule stack in stack_ from one line to the next. tokenize_line normalises the line ending and
 * resets the per-line counters and limits. It then calls tokenize_string, which checks the open
 * while rules first and then repeatedly searches the top rule's patterns, joined with any
 * injections, to push a frame, pop one or emit tokens. Scope paths are shared ScopeNode chains
 * linked to their parents; they are memoised by parent and scope, so each new pair is matched
 * against the theme only once. Every token goes through produce, which only emits past last_end_,
 * so output stays in position order. When a line fails, the stack is reset to the root and an
 * error is returned.
 */
#include "tokenizer.h"

#include <algorithm>
#include <chrono>

namespace highlight {

namespace {

// Deeper than any real program nests; beyond it the line fails instead of growing the state.
constexpr std::size_t kMaxStackDepth = 1000;
// Captures whose own patterns match captures with patterns again, nested this deep, fail the line.
constexpr int kMaxCaptureDepth = 32;
// Every step advances, pushes or pops; a line that takes more steps than this is given up.
constexpr std::size_t kMaxStepsPerLine = 1'000'000;
// A line whose searches take more of the thread's time than this is given up, so that one hostile
// line cannot hold the conversion past its own time checks for long. Compiling patterns and
// opening grammars on first use does not count.
constexpr std::chrono::milliseconds kLineTimeLimit{1000};

// Presents a vector of names as a ScopePathView by reference, so the vector must outlive the call
// it is passed to.
struct VectorPath final : ScopePathView {
    const std::vector<std::string_view>& names;  // innermost first
    explicit VectorPath(const std::vector<std::string_view>& n) : names(n) {}
    std::size_t size() const override { return names.size(); }
    std::string_view at(std::size_t i) const override { return names[i]; }
};

}  // namespace

Tokenizer::Tokenizer(const Grammar& grammar, const Theme& theme, bool record_scopes)
    : grammar_(grammar), theme_(theme), record_scopes_(record_scopes) {
    // Puts the root frame on the stack so that the first tokenize_line has a rule to search.
    reset();
}

const std::string* Tokenizer::intern(std::string text) {
    // An equal text already stored is returned instead of being added again, so equal texts share
    // one address, which the caches below use as a key.
    return &*strings_.insert(std::move(text)).first;
}

const Regex& Tokenizer::dynamic_regex(const Rule& rule, const std::string* end_rule, bool allow_a,
                                      bool allow_g) {
    // Packs the two anchor flags into 0..3; for example, allow_a true and allow_g false give slot
    // 2.
    const int slot = (allow_a ? 2 : 0) + (allow_g ? 1 : 0);
    // A while rule without a back-referenced while text uses the grammar's shared regex; the time
    // is only charged to compile_time when the grammar has not built it yet.
    if (end_rule == nullptr && rule.kind == Rule::Kind::begin_while) {
        if (grammar_.has_while_regex(rule.id, allow_a, allow_g)) {
            return grammar_.while_regex(rule.id, allow_a, allow_g);
        }
        const auto before = ThreadClock::now();
        const Regex& shared = grammar_.while_regex(rule.id, allow_a, allow_g);
        scratch_.compile_time() += ThreadClock::now() - before;
        return shared;
    }
    // Other patterns are cached per tokenizer, keyed by the interned end text and the slot, so the
    // same resolved text with the same flags is compiled once.
    auto& regex = private_regexes_[{end_rule, slot}];
    if (!regex) {
        const auto before = ThreadClock::now();
        // With no end text, a fixed pattern text is compiled instead.
        const std::string_view text =
            end_rule != nullptr ? std::string_view(*end_rule) : std::string_view("\xEF\xBF\xBF");
        regex = std::make_unique<Regex>(RegexSource(text, 0).resolve_anchors(allow_a, allow_g));
        scratch_.compile_time() += ThreadClock::now() - before;
    }
    return *regex;
}

const PatternList& Tokenizer::pattern_list(int rule_id, bool allow_a, bool allow_g) {
    // Already built lists are returned untimed; the first build is timed into compile_time so it
    // is kept apart from the search time that kLineTimeLimit bounds.
    if (grammar_.has_pattern_list(rule_id, allow_a, allow_g)) {
        return grammar_.pattern_list(rule_id, allow_a, allow_g);
    }
    const auto before = ThreadClock::now();
    const PatternList& list = grammar_.pattern_list(rule_id, allow_a, allow_g);
    scratch_.compile_time() += ThreadClock::now() - before;
    return list;
}

const Tokenizer::ScopeNode* Tokenizer::push_scope(const ScopeNode* base, std::string_view scope) {
    // Returns the existing node for this parent and scope, so repeated pushes give the same
    // pointer and skip the theme lookup.
    if (auto it = node_memo_.find(NodeKey{base, scope}); it != node_memo_.end()) {
        return it->second;
    }
    const std::string_view stored = *intern(std::string(scope));
    // Builds the path innermost first, the new scope and then its ancestors, which is the order
    // ScopePathView expects.
    std::vector<std::string_view> path{stored};
    for (const ScopeNode* n = base; n != nullptr; n = n->parent) {
        path.push_back(n->scope);
    }
    const Color matched = theme_.match(VectorPath(path));
    ScopeNode& node = nodes_.emplace_back();
    node.parent = base;
    node.scope = stored;
    // With no theme rule the colour is inherited; for example, "string.quoted" under a coloured
    // "source.x" node takes the colour of "source.x", and a scope without a parent takes the
    // default foreground.
    node.foreground =
        matched != kNoColor ? matched : (base != nullptr ? base->foreground : theme_.default_foreground());
    node_memo_.emplace(NodeKey{base, stored}, &node);
    return &node;
}

const Tokenizer::ScopeNode* Tokenizer::push_scopes(const ScopeNode* base,
                                                   const std::optional<std::string>& path) {
    if (!path) {
        return base;
    }
    // Each space-separated part becomes a child of the one before it, so "meta.tag entity.name"
    // ends with entity.name innermost and that node is returned.
    std::string_view rest = *path;
    const ScopeNode* node = base;
    while (true) {
        const std::size_t space = rest.find(' ');
        node = push_scope(node, rest.substr(0, space));
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    return node;
}

const Tokenizer::ScopeNode* Tokenizer::push_name(const ScopeNode* base, const Rule& rule,
                                                 const std::optional<std::string>& name, bool has_captures,
                                                 std::string_view text,
                                                 const std::vector<CaptureRange>& captures) {
    if (!name) {
        return base;
    }
    // A name that refers to captures depends on the matched text, so it is resolved for each match
    // and not memoised here.
    if (has_captures) {
        return push_scopes(base, rule.resolve_name(name, true, text, captures));
    }
    // Keyed by the base node and the address of the rule's own name string, so the same rule at
    // the same base reuses its node.
    const ScopeNode*& pushed = named_nodes_[{base, &*name}];
    if (pushed == nullptr) {
        pushed = push_scopes(base, name);
    }
    return pushed;
}

const Tokenizer::ScopeNode* Tokenizer::root_node() {
    const auto& name = grammar_.rule(grammar_.root_id()).name;
    // The root scope is the root rule's name, or "unknown" when it has none.
    return push_scope(nullptr, name ? std::string_view(*name) : std::string_view("unknown"));
}

std::vector<std::string_view> Tokenizer::scope_names(const ScopeNode* node) const {
    std::vector<std::string_view> names;
    for (; node != nullptr; node = node->parent) {
        names.push_back(node->scope);
    }
    // Reversed so the names run outermost first, the reverse of VectorPath's order; selectors and
    // recorded scope strings use this order.
    std::reverse(names.begin(), names.end());
    return names;
}

void Tokenizer::reset() {
    stack_.clear();
    const ScopeNode* root = root_node();
    // The root frame has no enter or anchor position (-1), did not end on the line feed, and has
    // no end text; its name and content scopes are both the root node.
    stack_.push_back(Frame{grammar_.root_id(), -1, -1, false, nullptr, root, root});
    // The next line is treated as the first line again, so \A patterns can match on it.
    first_line_ = true;
}

void Tokenizer::produce(const ScopeNode* scopes, int end) {
    // An end at or before what is already emitted adds nothing, so callers may call produce with
    // positions that are already covered.
    if (last_end_ >= end) {
        return;
    }
    LineToken token{last_end_, end, scopes->foreground, scopes, {}};
    if (record_scopes_) {
        // When recording is on, the scope names are joined outermost first with single spaces.
        for (std::string_view name : scope_names(scopes)) {
            if (!token.scopes.empty()) {
                token.scopes += ' ';
            }
            token.scopes += name;
        }
    }
    tokens_.push_back(std::move(token));
    last_end_ = end;
}

std::expected<bool, std::string> Tokenizer::search(const PatternList& list, const Rule& rule,
                                                   const std::string* end_rule, std::string_view text,
                                                   int pos, bool allow_a, bool allow_g, Match& out) {
    // Scans the list's combined set first; the index of the winning pattern is mapped to its rule
    // id.
    ScanResult result = scan(list.set, text, pos, scratch_);
    if (result.index == kScanAborted) {
        return std::unexpected("pattern search gave up");
    }
    int rule_id = result.index >= 0 ? list.rule_ids[static_cast<std::size_t>(result.index)] : 0;
    // A dynamic list leaves out the rule's end or while pattern, which is scanned on its own with
    // back references resolved, and the two results are compared.
    if (list.dynamic != PatternList::Dynamic::none) {
        ScanResult own = scan(dynamic_regex(rule, end_rule, allow_a, allow_g), text, pos, scratch_);
        if (own.index == kScanAborted) {
            return std::unexpected("pattern search gave up");
        }
        if (own.index >= 0) {
            const int own_start = own.captures[0].start;
            // On a tie the end pattern ranks as the first or last of the rule's own patterns.
            const int tie_from =
                list.dynamic == PatternList::Dynamic::first ? list.rule_begin : list.rule_end;
            // The earlier start wins. For example, with Dynamic::first, rule_begin 3 and a set
            // winner of index 5 at the same start, the end pattern wins because 5 >= 3; with
            // Dynamic::last and rule_end 7, the set winner of index 5 is kept.
            const bool wins = result.index < 0 || own_start < result.captures[0].start ||
                              (own_start == result.captures[0].start && result.index >= tie_from);
            if (wins) {
                result = std::move(own);
                rule_id = list.dynamic_rule_id;
            }
        }
    }
    if (result.index < 0) {
        return false;
    }
    out.rule_id = rule_id;
    out.captures = std::move(result.captures);
    return true;
}

std::expected<bool, std::string> Tokenizer::match_rule_or_injections(std::string_view text, bool first_line,
                                                                     int pos, const Stack& stack, int anchor,
                                                                     Match& out) {
    const Frame& top = stack.back();
    const Rule& rule = grammar_.rule(top.rule_id);
    // allow_a is on only for the first line, and allow_g only when the search starts at the
    // anchor, where \G may match.
    const PatternList& list = pattern_list(top.rule_id, first_line, pos == anchor);
    const auto& injections = grammar_.injections();
    // With few enough injections, they are folded into one joined list, cached per pattern list
    // and content scope node.
    if (injections.size() <= Grammar::kMaxJoinedInjections) {
        // The rule and the injections that apply here in one search.
        const PatternList*& joined = joined_lists_[{&list, top.content_scopes}];
        if (joined == nullptr) {
            // Which injections apply depends on the scopes alone, whatever rule is on top.
            auto [known, fresh] = injection_masks_.try_emplace(top.content_scopes, 0);
            if (fresh && !injections.empty()) {
                const std::vector<std::string_view> scopes = scope_names(top.content_scopes);
                for (std::size_t i = 0; i < injections.size(); ++i) {
                    if (selector_matches(*injections[i].matcher, scopes)) {
                        known->second |= std::uint64_t{1} << i;
                    }
                }
            }
            joined = &grammar_.injected_list(list, known->second, first_line, pos == anchor,
                                             scratch_.compile_time());
        }
        return search(*joined, rule, top.end_rule, text, pos, first_line, pos == anchor, out);
    }
    // With many injections, the rule is searched first and then each injection whose selector
    // matches is searched on its own.
    auto found = search(list, rule, top.end_rule, text, pos, first_line, pos == anchor, out);
    if (!found) {
        return found;
    }
    const std::vector<std::string_view> scopes = scope_names(top.content_scopes);
    Match best;
    int best_start = -1;
    int best_priority = 0;
    for (const Injection& injection : injections) {
        if (!selector_matches(*injection.matcher, scopes)) {
            continue;
        }
        const PatternList& injected = pattern_list(injection.rule_id, first_line, pos == anchor);
        Match candidate;
        auto hit = search(injected, grammar_.rule(injection.rule_id), nullptr, text, pos, first_line,
                          pos == anchor, candidate);
        if (!hit) {
            return hit;
        }
        if (!*hit) {
            continue;
        }
        const int start = candidate.captures[0].start;
        // Only a strictly earlier start replaces the best so far, so on equal starts the first
        // injection in order is kept; a hit at pos cannot be beaten and ends the loop.
        if (best_start >= 0 && start >= best_start) {
            continue;
        }
        best = std::move(candidate);
        best_start = start;
        best_priority = injection.priority;
        if (start == pos) {
            break;
        }
    }
    if (best_start < 0) {
        return *found;
    }
    if (!*found) {
        out = std::move(best);
        return true;
    }
    const int rule_start = out.captures[0].start;
    // An injection beats the rule when it starts earlier, or at the same start when its priority
    // is -1.
    if (best_start < rule_start || (best_priority == -1 && best_start == rule_start)) {
        out = std::move(best);
    }
    return true;
}

std::expected<void, std::string> Tokenizer::handle_captures(std::string_view text, bool first_line,
                                                            const Stack& stack, std::size_t frame,
                                                            const std::vector<int>& captures,
                                                            const std::vector<CaptureRange>& ranges,
                                                            int depth) {
    // captures holds a rule id for each group index, where 0 means that group has no rule; ranges
    // holds the match's group positions.
    if (captures.empty()) {
        return {};
    }
    struct Local {
        const ScopeNode* scopes;
        int end;
    };
    std::vector<Local> local;
    const std::size_t count = std::min(captures.size(), ranges.size());
    // Groups that start past the end of group 0, such as those inside a lookahead, end the loop.
    const int max_end = ranges[0].end;
    const ScopeNode* base_scopes = stack[frame].content_scopes;
    for (std::size_t i = 0; i < count; ++i) {
        if (captures[i] == 0) {
            continue;
        }
        const Rule& capture = grammar_.rule(captures[i]);
        const CaptureRange& range = ranges[i];
        if (range.length() == 0) {
            continue;
        }
        if (range.start > max_end) {
            break;
        }
        // local is a stack of open capture scopes with their ends. Those ending at or before this
        // group are closed first, then the gap up to the group's start gets the enclosing scope.
        while (!local.empty() && local.back().end <= range.start) {
            produce(local.back().scopes, local.back().end);
            local.pop_back();
        }
        // Example: group 0 at [0,10) and a named group 1 at [2,5) emit base up to 2, push group 1
        // ending at 5, and close it at 5 after the loop; the caller then emits up to 10.
        produce(local.empty() ? base_scopes : local.back().scopes, range.start);

        // A capture with its own patterns is tokenized again over its range. This uses a copy of
        // the stack up to frame, with the text cut at the range end, no while check and depth + 1.
        if (capture.retokenize_rule_id != 0) {
            if (depth >= kMaxCaptureDepth) {
                return std::unexpected("captures nest too deeply");
            }
            const ScopeNode* name_scopes =
                push_name(base_scopes, capture, capture.name, capture.name_has_captures, text, ranges);
            const ScopeNode* content_scopes = push_name(name_scopes, capture, capture.content_name,
                                                        capture.content_name_has_captures, text, ranges);
            Stack nested(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(frame) + 1);
            nested.push_back(Frame{capture.retokenize_rule_id, range.start, -1, false, nullptr, name_scopes,
                                   content_scopes});
            auto done =
                tokenize_string(text.substr(0, static_cast<std::size_t>(range.end)),
                                first_line && range.start == 0, range.start, nested, false, depth + 1);
            if (!done) {
                return done;
            }
            continue;
        }
        if (capture.name) {
            const ScopeNode* base = local.empty() ? base_scopes : local.back().scopes;
            local.push_back(
                {push_name(base, capture, capture.name, capture.name_has_captures, text, ranges), range.end});
        }
    }
    while (!local.empty()) {
        produce(local.back().scopes, local.back().end);
        local.pop_back();
    }
    return {};
}

std::expected<void, std::string> Tokenizer::check_while(std::string_view text, bool& first_line, int& pos,
                                                        Stack& stack, int& anchor, int depth) {
    // \G can match at position 0 only when the top frame's begin consumed the previous line's
    // final line feed.
    anchor = stack.back().begin_captured_eol ? 0 : -1;
    // Outermost while rule first; the first that fails ends itself and everything above it.
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const Frame& frame = stack[i];
        const Rule& rule = grammar_.rule(frame.rule_id);
        if (rule.kind != Rule::Kind::begin_while) {
            continue;
        }
        // Each while frame is tested from the outermost inwards at the current position; a failure
        // drops that frame and every frame above it.
        ScanResult match =
            scan(dynamic_regex(rule, frame.end_rule, first_line, pos == anchor), text, pos, scratch_);
        if (match.index == kScanAborted) {
            return std::unexpected("pattern search gave up");
        }
        if (match.index < 0) {
            stack.resize(i);
            break;
        }
        produce(frame.content_scopes, match.captures[0].start);
        // Captures of the while match use the rule's end capture ids, with the frame's content
        // scopes as base.
        if (auto ok = handle_captures(text, first_line, stack, i, rule.end_captures, match.captures, depth);
            !ok) {
            return ok;
        }
        produce(stack[i].content_scopes, match.captures[0].end);
        // The anchor moves to the end of this while match, so the next inner while rule can use \G
        // there.
        anchor = match.captures[0].end;
        if (match.captures[0].end > pos) {
            pos = match.captures[0].end;
            first_line = false;
        }
    }
    return {};
}

std::expected<void, std::string> Tokenizer::tokenize_string(std::string_view text, bool first_line, int pos,
                                                            Stack& stack, bool with_while, int depth) {
    const int length = static_cast<int>(text.size());
    int anchor = -1;
    if (with_while) {
        if (auto ok = check_while(text, first_line, pos, stack, anchor, depth); !ok) {
            return ok;
        }
        if (stack.empty()) {
            // Only happens if the root itself were a while rule; keep a usable state.
            return std::unexpected("rule stack emptied");
        }
    }
    while (true) {
        // The step counter is per line and is shared with nested capture tokenizing, because
        // tokenize_line resets it.
        if (++steps_ > kMaxStepsPerLine) {
            return std::unexpected("line needs too many steps");
        }
        // The clock is a system call, and a step takes microseconds.
        if (steps_ % 16 == 0 && scratch_.out_of_time()) {
            return std::unexpected("line took too long");
        }
        Match match;
        auto found = match_rule_or_injections(text, first_line, pos, stack, anchor, match);
        if (!found) {
            return std::unexpected(found.error());
        }
        // With no more matches, the rest of the line goes to the top frame's content scopes.
        if (!*found) {
            produce(stack.back().content_scopes, length);
            return {};
        }
        const CaptureRange whole = match.captures[0];
        const bool advanced = whole.end > pos;

        if (match.rule_id == kEndRuleId) {
            Frame& top = stack.back();
            const Rule& popped_rule = grammar_.rule(top.rule_id);
            produce(top.content_scopes, whole.start);
            // Before the end captures, the content scopes are reset to the name scopes, so the end
            // text is not in the content name.
            top.content_scopes = top.name_scopes;
            if (auto ok = handle_captures(text, first_line, stack, stack.size() - 1, popped_rule.end_captures,
                                          match.captures, depth);
                !ok) {
                return ok;
            }
            produce(stack.back().content_scopes, whole.end);
            const Frame popped = stack.back();
            stack.pop_back();
            // The anchor goes back to where it was when this frame was pushed.
            anchor = popped.anchor_pos;
            // Popping at the position the frame was entered without consuming anything would
            // repeat, so the frame is restored and the line is finished.
            if (!advanced && popped.enter_pos == pos) {
                // Pushed and popped without moving: stop here rather than loop.
                stack.push_back(popped);
                produce(stack.back().content_scopes, length);
                return {};
            }
        } else {
            const Rule& rule = grammar_.rule(match.rule_id);
            produce(stack.back().content_scopes, whole.start);
            const std::size_t before = stack.size() - 1;
            // The frame records pos, where this search started, as its enter position, and marks
            // whether the begin match reached the final line feed.
            const ScopeNode* name_scopes = push_name(stack.back().content_scopes, rule, rule.name,
                                                     rule.name_has_captures, text, match.captures);
            // The depth is checked before the push, so the stack never exceeds kMaxStackDepth
            // frames.
            if (stack.size() >= kMaxStackDepth) {
                return std::unexpected("rule stack too deep");
            }
            stack.push_back(
                Frame{match.rule_id, pos, anchor, whole.end == length, nullptr, name_scopes, name_scopes});
            if (rule.kind == Rule::Kind::begin_end || rule.kind == Rule::Kind::begin_while) {
                if (auto ok = handle_captures(text, first_line, stack, stack.size() - 1, rule.captures,
                                              match.captures, depth);
                    !ok) {
                    return ok;
                }
                produce(stack.back().content_scopes, whole.end);
                anchor = whole.end;
                // The content name is pushed only after the begin captures and text have been
                // emitted with the name scopes.
                stack.back().content_scopes = push_name(name_scopes, rule, rule.content_name,
                                                        rule.content_name_has_captures, text, match.captures);
                if (rule.end.has_back_references) {
                    // Back references are resolved against this line's text and interned, which
                    // gives the frame a stable end text that also keys dynamic_regex's cache.
                    stack.back().end_rule = intern(rule.end.resolve_back_references(text, match.captures));
                }
                if (!advanced) {
                    // The same rule pushed again at the same place would repeat forever.
                    const Frame& pushed = stack.back();
                    bool same = false;
                    // Walks down from the former top through the frames entered at this same
                    // position; finding the same rule there means the push would cycle.
                    for (std::size_t i = before + 1; i-- > 0;) {
                        if (stack[i].enter_pos != pushed.enter_pos) {
                            break;
                        }
                        if (stack[i].rule_id == pushed.rule_id) {
                            same = true;
                            break;
                        }
                    }
                    if (same) {
                        stack.pop_back();
                        produce(stack.back().content_scopes, length);
                        return {};
                    }
                }
            } else {
                // A plain match rule gets a frame only while its captures are emitted, so its name
                // scopes are the base, and the frame is popped straight after.
                if (auto ok = handle_captures(text, first_line, stack, stack.size() - 1, rule.captures,
                                              match.captures, depth);
                    !ok) {
                    return ok;
                }
                produce(stack.back().content_scopes, whole.end);
                stack.pop_back();
                if (!advanced) {
                    // A zero-width match that changes nothing: give up on the rest of the line.
                    if (stack.size() > 1) {
                        stack.pop_back();
                    }
                    produce(stack.back().content_scopes, length);
                    return {};
                }
            }
        }
        // After moving past the start, \A no longer applies.
        if (whole.end > pos) {
            pos = whole.end;
            first_line = false;
        }
    }
}

std::expected<std::vector<LineToken>, std::string> Tokenizer::tokenize_line(std::string_view line) {
    std::string_view content = line;
    // A trailing "\r\n" or "\n" is stripped, so a line with or without its ending gives the same
    // text.
    if (content.ends_with("\r\n")) {
        content.remove_suffix(2);
    } else if (content.ends_with('\n')) {
        content.remove_suffix(1);
    }
    // Grammars expect every line to end in a line feed, the last one included.
    std::string text;
    text.reserve(content.size() + 1);
    text.append(content);
    text.push_back('\n');

    // Positions kept from the previous line refer to other text; -1 never equals a position here,
    // so the checks against enter_pos and the anchor cannot fire by accident.
    for (Frame& frame : stack_) {
        frame.enter_pos = -1;
        frame.anchor_pos = -1;
    }
    tokens_.clear();
    last_end_ = 0;
    steps_ = 0;
    scratch_.compile_time() = {};
    scratch_.start_limit(kLineTimeLimit);
    scratch_.new_text();
    // first_line_ is cleared before tokenizing, and set false again after reset, so a failed line
    // does not make the next line count as the first.
    const bool first = first_line_;
    first_line_ = false;
    if (auto ok = tokenize_string(text, first, 0, stack_, true, 0); !ok) {
        reset();
        first_line_ = false;
        return std::unexpected(ok.error());
    }
    const int length = static_cast<int>(text.size());
    // The final line feed is not a token of its own; it joins the one before it.
    if (!tokens_.empty() && tokens_.back().start == length - 1) {
        tokens_.pop_back();
    }
    // An empty line gives the single token [0,1), which the check above drops; one token covering
    // the whole text is then emitted from 0.
    if (tokens_.empty()) {
        last_end_ = 0;
        produce(stack_.back().content_scopes, length);
    }
    // The last token is stretched to the input's full length, stripped line ending included; in
    // the example above [0,2) becomes [0,4), and an empty input gives [0,0).
    tokens_.back().end = static_cast<int>(line.size());
    std::vector<LineToken> out = std::move(tokens_);
    tokens_ = {};
    return out;
}

}  // namespace highlight
