// Formulas follow the rules of code spans: the leftmost valid construct wins and its content is
// taken as written. While looking for the closing dollar, material inside balanced braces is
// skipped, a backslash escapes the next character, and a closing brace without an opener spoils
// the candidate. Inline math is never empty, neither starts nor ends with white space, and its
// closing dollar is not followed by a digit; display math may be empty.
//
// GitHub's inline form "$`...`$" puts the formula in a code span between the dollars: a dollar, a
// run of backticks, the source, the same number of backticks and a dollar. The closing run is the
// next run of exactly that length, as for a code span; when it is not followed by a dollar, or there
// is none, the dollar is ordinary text and the backticks make a code span.
//
// The search for a closer is answered from a table built once per paragraph, so a paragraph full
// of dollars and braces costs linear time, not quadratic.
#include "math_extension.h"

#include <cmark-gfm-extension_api.h>
// The node layout of the same package: a formula node takes its allocator from its parent.
#include <cmark-gfm/node.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "parse_arena.h"

namespace tavi {

namespace {

const char kInlineTag = 'i';
const char kDisplayTag = 'd';

constexpr std::int32_t kNoCloser = -1;

// closer[i]: where a scan that starts at i at brace depth 0 meets its first unescaped dollar, or
// kNoCloser when it first meets an unmatched closing brace or the end of the text.
struct Subject {
    cmark_node* parent = nullptr;
    std::int32_t length = -1;
    std::string text;
    std::vector<std::int32_t> closer;
    // Where each run of backticks starts, by the run's length; built on the first "$`" of a subject.
    std::vector<std::vector<std::int32_t>> runs;
    bool runs_ready = false;
};

constexpr std::size_t kMaxBacktickRun = 80;

std::int32_t subject_length(cmark_inline_parser* parser) {
    // The API has no length query; find the end by testing offsets, then restore the position.
    const int saved = cmark_inline_parser_get_offset(parser);
    std::int32_t low = saved;  // known to be inside the text
    std::int32_t step = 1;
    std::int32_t high = saved + 1;
    for (;;) {
        cmark_inline_parser_set_offset(parser, high);
        if (cmark_inline_parser_is_eof(parser)) {
            break;
        }
        low = high;
        step *= 2;
        high = low + step;
    }
    while (high - low > 1) {  // low is inside, high is at or past the end
        const std::int32_t mid = low + (high - low) / 2;
        cmark_inline_parser_set_offset(parser, mid);
        if (cmark_inline_parser_is_eof(parser)) {
            high = mid;
        } else {
            low = mid;
        }
    }
    cmark_inline_parser_set_offset(parser, saved);
    return high;
}

void build_subject(Subject& s, cmark_node* parent, cmark_inline_parser* parser) {
    const std::int32_t n = subject_length(parser);
    s.parent = parent;
    s.length = n;
    s.text.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        s.text[static_cast<std::size_t>(i)] = static_cast<char>(cmark_inline_parser_peek_at(parser, i));
    }
    s.runs.clear();
    s.runs_ready = false;
    const std::string& t = s.text;

    // Brace pairs, ignoring escaped braces.
    std::vector<std::int32_t> match(static_cast<std::size_t>(n), kNoCloser);
    std::vector<std::int32_t> open;
    for (std::int32_t i = 0; i < n; ++i) {
        const char c = t[static_cast<std::size_t>(i)];
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            open.push_back(i);
        } else if (c == '}' && !open.empty()) {
            match[static_cast<std::size_t>(open.back())] = i;
            open.pop_back();
        }
    }

    s.closer.assign(static_cast<std::size_t>(n) + 2, kNoCloser);
    for (std::int32_t i = n - 1; i >= 0; --i) {
        const auto u = static_cast<std::size_t>(i);
        switch (t[u]) {
            case '$':
                s.closer[u] = i;
                break;
            case '}':
                s.closer[u] = kNoCloser;
                break;
            case '\\':
                s.closer[u] = i + 1 < n ? s.closer[u + 2] : kNoCloser;
                break;
            case '{':
                s.closer[u] =
                    match[u] == kNoCloser ? kNoCloser : s.closer[static_cast<std::size_t>(match[u]) + 1];
                break;
            default:
                s.closer[u] = s.closer[u + 1];
        }
    }
}

void build_runs(Subject& s) {
    s.runs.assign(kMaxBacktickRun + 1, {});
    s.runs_ready = true;
    const std::string& t = s.text;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] != '`') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < t.size() && t[end] == '`') {
            ++end;
        }
        if (end - i <= kMaxBacktickRun) {
            s.runs[end - i].push_back(static_cast<std::int32_t>(i));
        }
        i = end;
    }
}

// The first run of exactly `length` backticks that starts at or after `from`, or kNoCloser.
std::int32_t next_run(Subject& s, std::size_t length, std::int32_t from) {
    if (!s.runs_ready) {
        build_runs(s);
    }
    if (length > kMaxBacktickRun) {
        return kNoCloser;
    }
    const auto& starts = s.runs[length];
    const auto it = std::lower_bound(starts.begin(), starts.end(), from);
    return it == starts.end() ? kNoCloser : *it;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

cmark_node* make_formula(cmark_node* parent, const std::string& text, std::int32_t from, std::int32_t to,
                         const char* tag) {
    cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_CODE, cmark_node_mem(parent));
    const std::string content =
        text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    cmark_node_set_literal(node, content.c_str());
    cmark_node_set_user_data(node, const_cast<char*>(tag));
    return node;
}

cmark_node* match_math(cmark_syntax_extension* extension, cmark_parser* /*parser*/, cmark_node* parent,
                       unsigned char character, cmark_inline_parser* inline_parser) {
    if (character != '$') {
        return nullptr;
    }
    const PollPause pause;  // frames below own strings
    auto* s = static_cast<Subject*>(cmark_syntax_extension_get_private(extension));
    const std::int32_t p = cmark_inline_parser_get_offset(inline_parser);
    if (s->parent != parent || s->length < 0 || p >= s->length ||
        s->text[static_cast<std::size_t>(p)] != '$') {
        build_subject(*s, parent, inline_parser);
    }
    const std::string& t = s->text;
    const std::int32_t n = s->length;
    auto at = [&](std::int32_t i) { return i < n ? t[static_cast<std::size_t>(i)] : '\0'; };

    if (at(p + 1) == '`') {
        std::int32_t open_end = p + 1;
        while (at(open_end) == '`') {
            ++open_end;
        }
        const auto length = static_cast<std::size_t>(open_end - (p + 1));
        const std::int32_t close = next_run(*s, length, open_end);
        const std::int32_t after = close + static_cast<std::int32_t>(length);
        if (close == kNoCloser || at(after) != '$') {
            return nullptr;
        }
        cmark_node* node = make_formula(parent, t, open_end, close, &kInlineTag);
        cmark_inline_parser_set_offset(inline_parser, after + 1);
        return node;
    }
    if (at(p + 1) == '$') {
        const std::int32_t r = s->closer[static_cast<std::size_t>(p) + 2];
        if (r == kNoCloser || at(r + 1) != '$') {
            return nullptr;
        }
        cmark_node* node = make_formula(parent, t, p + 2, r, &kDisplayTag);
        cmark_inline_parser_set_offset(inline_parser, r + 2);
        return node;
    }
    const std::int32_t r = s->closer[static_cast<std::size_t>(p) + 1];
    if (r == kNoCloser || r == p + 1 || is_space(at(p + 1)) || is_space(at(r - 1))) {
        return nullptr;
    }
    if (const char next = at(r + 1); next >= '0' && next <= '9') {
        return nullptr;
    }
    cmark_node* node = make_formula(parent, t, p + 1, r, &kInlineTag);
    cmark_inline_parser_set_offset(inline_parser, r + 1);
    return node;
}

void free_subject(cmark_mem* /*mem*/, void* data) {
    delete static_cast<Subject*>(data);
}

}  // namespace

cmark_syntax_extension* make_math_extension() {
    cmark_syntax_extension* ext = cmark_syntax_extension_new("tavi_math");
    cmark_syntax_extension_set_match_inline_func(ext, match_math);
    cmark_llist* chars = cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                            reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
    cmark_syntax_extension_set_special_inline_chars(ext, chars);
    cmark_syntax_extension_set_private(ext, new Subject(), free_subject);
    return ext;
}

MathKind math_kind(cmark_node* node) {
    if (cmark_node_get_type(node) != CMARK_NODE_CODE) {
        return MathKind::none;
    }
    const void* tag = cmark_node_get_user_data(node);
    if (tag == &kInlineTag)
        return MathKind::inline_math;
    if (tag == &kDisplayTag)
        return MathKind::display_math;
    return MathKind::none;
}

}  // namespace tavi
