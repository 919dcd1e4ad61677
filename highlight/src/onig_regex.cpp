#include "onig_regex.h"

#include <oniguruma.h>

#include <mutex>

namespace highlight {

namespace {

// U+FFFF in UTF-8: the character that replaces a disallowed \A or \G, as the reference engine does.
constexpr std::string_view kNeverChar = "\xEF\xBF\xBF";

// Oniguruma gives up on a search after this many backtracking steps; the line is then left
// uncoloured instead of stalling the conversion.
constexpr unsigned long kRetryLimitInSearch = 20'000'000;

void initialize_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

}  // namespace

Regex::Regex(std::string_view pattern) {
    initialize_once();
    OnigErrorInfo info;
    OnigRegex regex = nullptr;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    if (onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                 ONIG_SYNTAX_DEFAULT, &info) == ONIG_NORMAL) {
        regex_ = regex;
    }
    start_dependent_ = pattern.find("\\G") != std::string_view::npos;
}

Regex::~Regex() {
    if (regex_ != nullptr) {
        onig_free(static_cast<OnigRegex>(regex_));
    }
}

RegexSource::RegexSource(std::string_view pattern, int rule) : rule_id(rule) {
    // \z means end of text; lines carry their line feed, so it becomes "at the end, not after \n".
    source.reserve(pattern.size());
    for (std::size_t pos = 0; pos < pattern.size(); ++pos) {
        const char ch = pattern[pos];
        if (ch == '\\' && pos + 1 < pattern.size()) {
            const char next = pattern[pos + 1];
            if (next == 'z') {
                source += "$(?!\\n)(?<!\\n)";
            } else {
                if (next == 'A' || next == 'G') {
                    has_anchor = true;
                }
                source += ch;
                source += next;
            }
            ++pos;
            continue;
        }
        source += ch;
    }
    for (std::size_t pos = 0; pos + 1 < source.size(); ++pos) {
        if (source[pos] == '\\' && source[pos + 1] >= '0' && source[pos + 1] <= '9') {
            has_back_references = true;
            break;
        }
    }
}

std::string RegexSource::resolve_anchors(bool allow_a, bool allow_g) const {
    if (!has_anchor) {
        return source;
    }
    std::string out;
    out.reserve(source.size() + 8);
    for (std::size_t pos = 0; pos < source.size(); ++pos) {
        const char ch = source[pos];
        out += ch;
        if (ch == '\\' && pos + 1 < source.size()) {
            const char next = source[pos + 1];
            if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g)) {
                out += kNeverChar;
            } else {
                out += next;
            }
            ++pos;
        }
    }
    return out;
}

std::string escape_regex(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        switch (ch) {
            case '-':
            case '\\':
            case '{':
            case '}':
            case '*':
            case '+':
            case '?':
            case '|':
            case '^':
            case '$':
            case '.':
            case ',':
            case '[':
            case ']':
            case '(':
            case ')':
            case '#':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '\f':
            case '\v':
                out += '\\';
                break;
            default:
                break;
        }
        out += ch;
    }
    return out;
}

std::string RegexSource::resolve_back_references(std::string_view line,
                                                 const std::vector<CaptureRange>& captures) const {
    std::string out;
    out.reserve(source.size());
    for (std::size_t pos = 0; pos < source.size(); ++pos) {
        if (source[pos] == '\\' && pos + 1 < source.size() && source[pos + 1] >= '0' &&
            source[pos + 1] <= '9') {
            std::size_t end = pos + 1;
            std::size_t number = 0;
            while (end < source.size() && source[end] >= '0' && source[end] <= '9') {
                number = number < 100000 ? number * 10 + static_cast<std::size_t>(source[end] - '0') : number;
                ++end;
            }
            if (number < captures.size()) {
                const CaptureRange& range = captures[number];
                if (range.start >= 0 && range.end >= range.start &&
                    static_cast<std::size_t>(range.end) <= line.size()) {
                    out += escape_regex(line.substr(range.start, range.end - range.start));
                }
            }
            pos = end - 1;
            continue;
        }
        out += source[pos];
    }
    return out;
}

SearchScratch::SearchScratch() : trial_(onig_region_new()), param_(onig_new_match_param()) {
    onig_initialize_match_param(static_cast<OnigMatchParam*>(param_));
    onig_set_retry_limit_in_search_of_match_param(static_cast<OnigMatchParam*>(param_), kRetryLimitInSearch);
}

SearchScratch::~SearchScratch() {
    onig_region_free(static_cast<OnigRegion*>(trial_), 1);
    onig_free_match_param(static_cast<OnigMatchParam*>(param_));
}

using Remembered = SearchScratch::Remembered;

ScanResult scan(const std::vector<const Regex*>& patterns, std::string_view text, int start,
                SearchScratch& scratch) {
    ScanResult result;
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = str + text.size();
    long best = -1;
    // Captures are copied once, from wherever the winner's are kept.
    const std::vector<CaptureRange>* best_captures = nullptr;
    std::vector<CaptureRange> fresh;
    std::vector<CaptureRange> fresh_best;
    auto& remembered = scratch.remembered();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const Regex* regex = patterns[i];
        if (regex == nullptr || !regex->valid()) {
            continue;
        }
        Remembered* memo = nullptr;
        if (!regex->start_dependent()) {
            memo = &remembered[regex];
            const bool same_text = memo->generation == scratch.generation() && memo->data == text.data() &&
                                   memo->size == text.size();
            if (same_text && memo->from <= start && (memo->start < 0 || memo->start >= start)) {
                if (memo->start >= 0 && (best < 0 || memo->start < best)) {
                    best = memo->start;
                    result.index = static_cast<int>(i);
                    best_captures = &memo->captures;
                    if (best == start) {
                        break;
                    }
                }
                continue;
            }
        }
        // The search range stays the whole line: Oniguruma's optimisations may miss a match that
        // starts inside a shorter range.
        auto* region = static_cast<OnigRegion*>(scratch.trial());
        const long found =
            onig_search_with_param(static_cast<OnigRegex>(regex->get()), str, end, str + start, end, region,
                                   ONIG_OPTION_NONE, static_cast<OnigMatchParam*>(scratch.param()));
        if (found < 0 && found != ONIG_MISMATCH) {
            result.index = kScanAborted;
            return result;
        }
        std::vector<CaptureRange>& captures = memo != nullptr ? memo->captures : fresh;
        captures.clear();
        if (found >= 0) {
            for (int g = 0; g < region->num_regs; ++g) {
                captures.push_back(region->beg[g] == ONIG_REGION_NOTPOS
                                       ? CaptureRange{0, 0}
                                       : CaptureRange{region->beg[g], region->end[g]});
            }
        }
        if (memo != nullptr) {
            memo->generation = scratch.generation();
            memo->data = text.data();
            memo->size = text.size();
            memo->from = start;
            memo->start = found >= 0 ? static_cast<int>(found) : -1;
        }
        if (found >= 0 && (best < 0 || found < best)) {
            best = found;
            result.index = static_cast<int>(i);
            if (memo != nullptr) {
                best_captures = &memo->captures;
            } else {
                fresh_best.swap(fresh);
                best_captures = &fresh_best;
            }
            if (best == start) {
                break;
            }
        }
    }
    if (best_captures != nullptr) {
        result.captures = *best_captures;
    }
    return result;
}

}  // namespace highlight
