#include "onig_regex.h"

#include "first_bytes.h"

#include <oniguruma.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <mutex>

namespace highlight {

namespace {

// U+FFFF in UTF-8: the character that replaces a disallowed \A or \G, as the reference engine does.
constexpr std::string_view kNeverChar = "\xEF\xBF\xBF";

// Oniguruma gives up on a search after this many backtracking steps; the line is then left
// uncoloured instead of stalling the conversion. One search stays within tens of milliseconds: real
// code (every line of jquery, lib.dom.d.ts, bootstrap.css and their minified forms cut to 8 000
// bytes) needs under a hundredth of it, while an 8 000-byte line of "<a" in a Vue block reaches it.
constexpr unsigned long kRetryLimitInSearch = 1'000'000;

void initialize_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (const char ch : text) {
        any |= static_cast<unsigned char>(ch);
    }
    return any < 0x80;
}

}  // namespace

ThreadClock::time_point ThreadClock::now() noexcept {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec));
}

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
    std::size_t copied = 0;
    for (std::size_t pos = pattern.find('\\'); pos != std::string_view::npos && pos + 1 < pattern.size();
         pos = pattern.find('\\', pos + 2)) {
        const char next = pattern[pos + 1];
        if (next == 'z') {
            source.append(pattern.substr(copied, pos - copied));
            source += "$(?!\\n)(?<!\\n)";
            copied = pos + 2;
        } else if (next == 'A' || next == 'G') {
            has_anchor = true;
        }
    }
    source.append(pattern.substr(copied));
    // Any backslash before a digit counts, an escaped backslash's too, as editors read it.
    for (std::size_t pos = source.find('\\'); pos != std::string::npos && pos + 1 < source.size();
         pos = source.find('\\', pos + 1)) {
        if (source[pos + 1] >= '0' && source[pos + 1] <= '9') {
            has_back_references = true;
            break;
        }
    }
}

namespace {

bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The digits at `pos` as a number, capped; `pos` moved past them.
std::size_t read_number(std::string_view text, std::size_t& pos) {
    std::size_t number = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        number = number < 100000 ? number * 10 + static_cast<std::size_t>(text[pos] - '0') : number;
        ++pos;
    }
    return number;
}

}  // namespace

void RegexSource::keep_groups(std::size_t kept) {
    std::string out;
    std::size_t copied = 0;
    std::size_t group = 0;
    const std::string_view p = source;
    std::size_t pos = 0;
    while (pos < p.size()) {
        const char ch = p[pos];
        if (ch == '\\') {
            if (pos + 1 >= p.size()) {
                return;
            }
            const char next = p[pos + 1];
            if (next == 'k' || next == 'g' || next == 'c' || next == 'C' || next == 'M') {
                return;  // groups by name or relative number; control and meta characters
            }
            if (is_digit(next) && next != '0') {
                std::size_t at = pos + 1;
                if (read_number(p, at) > kept) {
                    return;
                }
            }
            pos += 2;
            continue;
        }
        if (ch == '[') {
            if (!skip_bracket(p, pos)) {
                return;
            }
            continue;
        }
        if (ch != '(') {
            ++pos;
            continue;
        }
        if (pos + 1 < p.size() && p[pos + 1] == '?') {
            const std::string_view rest = p.substr(pos + 2);
            if (rest.starts_with('#')) {
                const std::size_t close = p.find(')', pos);
                if (close == std::string_view::npos) {
                    return;
                }
                pos = close + 1;
                continue;
            }
            const bool lookbehind = rest.starts_with("<=") || rest.starts_with("<!");
            if ((rest.starts_with('<') && !lookbehind) || rest.starts_with('\'') || rest.starts_with('(') ||
                rest.starts_with('P')) {
                return;  // named groups, conditionals
            }
            // Options: extended mode would read spaces and '#' otherwise.
            for (std::size_t at = 0; at < rest.size() && rest[at] != ')' && rest[at] != ':'; ++at) {
                if (rest[at] == 'x') {
                    return;
                }
                if (!std::isalpha(static_cast<unsigned char>(rest[at])) && rest[at] != '-') {
                    break;
                }
            }
            pos += 2;
            continue;
        }
        if (++group > kept) {
            out.append(p.substr(copied, pos + 1 - copied));
            out += "?:";
            copied = pos + 1;
        }
        ++pos;
    }
    if (copied == 0) {
        return;
    }
    out.append(p.substr(copied));
    source = std::move(out);
}

std::size_t highest_name_reference(std::string_view name) {
    std::size_t highest = 0;
    for (std::size_t pos = name.find('$'); pos != std::string_view::npos; pos = name.find('$', pos + 1)) {
        std::size_t at = pos + 1;
        if (at < name.size() && name[at] == '{') {
            ++at;
        }
        highest = std::max(highest, read_number(name, at));
    }
    return highest;
}

std::size_t highest_back_reference(std::string_view pattern) {
    std::size_t highest = 0;
    for (std::size_t pos = pattern.find('\\'); pos != std::string_view::npos;
         pos = pattern.find('\\', pos + 1)) {
        std::size_t at = pos + 1;
        highest = std::max(highest, read_number(pattern, at));
    }
    return highest;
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

void SearchScratch::new_text() {
    static std::atomic<std::uint64_t> next{1};
    generation_ = next.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool SearchScratch::ascii(std::string_view text) {
    // A part of an ASCII text is ASCII too; a part of another is looked at again.
    if (ascii_generation_ == generation_ && ascii_data_ == text.data() && text.size() <= ascii_size_ &&
        (ascii_ || text.size() == ascii_size_)) {
        return ascii_;
    }
    ascii_generation_ = generation_;
    ascii_data_ = text.data();
    ascii_size_ = text.size();
    ascii_ = is_ascii(text);
    return ascii_;
}

const std::array<int, 256>& SearchScratch::last_positions(std::string_view text) {
    if (last_generation_ != generation_ || last_data_ != text.data() || last_size_ != text.size()) {
        last_generation_ = generation_;
        last_data_ = text.data();
        last_size_ = text.size();
        last_.fill(-1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            last_[static_cast<unsigned char>(text[i])] = static_cast<int>(i);
        }
    }
    return last_;
}

using Remembered = SearchScratch::Remembered;

namespace {

// Lines at least this long are searched pattern by pattern with remembered results: a search
// from a later position often gets the answer of an earlier one, which pays off once lines are
// long, while one regset pass is quicker on ordinary lines.
constexpr std::size_t kRegsetLineLimit = 1000;

// Text without a byte above 0x7F is searched with patterns whose POSIX brackets, \w, \d, \s and
// \b know ASCII only: on such text they find what the Unicode ones find, and they compile in
// less than half the time, without a copy of Unicode's tables for every bracket.
enum Variant : std::size_t { kUnicode = 0, kAscii = 1 };

// Searches of a set, beyond which every pattern of it not compiled yet is compiled: a state that
// is searched this often pays for its patterns, and one regset search is quicker than reading
// where each missing pattern may begin.
constexpr std::size_t kHotSearches = 64;

OnigRegex compile(std::string_view pattern, Variant variant) {
    initialize_once();
    OnigErrorInfo info;
    OnigRegex regex = nullptr;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    const OnigOptionType options =
        ONIG_OPTION_CAPTURE_GROUP | (variant == kAscii ? ONIG_OPTION_POSIX_IS_ASCII : ONIG_OPTION_NONE);
    if (onig_new(&regex, begin, begin + pattern.size(), options, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
                 &info) != ONIG_NORMAL) {
        return nullptr;
    }
    return regex;
}

// What a thread knows of one pattern source: its compiled forms and where its matches may begin,
// shared by every set that holds the source.
struct Source {
    std::array<OnigRegex, 2> regex{};  // by variant; nullptr: not compiled or does not compile
    std::array<bool, 2> tried{};
    bool read = false;
    PatternStart first;
    // The last position of the current text where a match may begin, -1 for none.
    std::uint64_t reach_generation = 0;
    const char* reach_data = nullptr;
    std::size_t reach_size = 0;
    int reach = 0;

    const PatternStart& first_bytes(const std::string& source) {
        if (!read) {
            first = highlight::first_bytes(source);
            read = true;
        }
        return first;
    }
    // The last position of `text` where a match may begin (-1 for none), read from where matches
    // may begin and what they need later in the line, once per text.
    int reach_in(const std::string& source, std::string_view text, SearchScratch& scratch) {
        if (reach_generation != scratch.generation() || reach_data != text.data() ||
            reach_size != text.size()) {
            reach_generation = scratch.generation();
            reach_data = text.data();
            reach_size = text.size();
            const PatternStart& where = first_bytes(source);
            const int latest = where.required.empty() ? std::numeric_limits<int>::max()
                                                      : where.latest(scratch.last_positions(text));
            if (where.anywhere) {
                reach = latest;
            } else {
                int at = std::min(latest, static_cast<int>(text.size()) - 1);
                while (at >= 0 &&
                       !where.has(static_cast<unsigned char>(text[static_cast<std::size_t>(at)]))) {
                    --at;
                }
                reach = at;
            }
        }
        return reach;
    }
    // The compiled form, compiled now if it is not yet (the time added to `compile_time`). A source
    // that does not compile as ASCII is searched in its Unicode form.
    OnigRegex compiled(const std::string& source, Variant variant, ThreadClock::duration& compile_time) {
        if (!tried[variant]) {
            const auto before = ThreadClock::now();
            tried[variant] = true;
            regex[variant] = compile(source, variant);
            compile_time += ThreadClock::now() - before;
            if (regex[variant] == nullptr && variant == kAscii) {
                regex[kAscii] = compiled(source, kUnicode, compile_time);
            }
        }
        return regex[variant];
    }
};

// Frees a regset without the regexes in it, which belong to the thread's cache: they are taken out
// one by one from the end first.
void free_regset(OnigRegSet* set) {
    if (set == nullptr) {
        return;
    }
    for (int n = onig_regset_number_of_regex(set); n > 0; --n) {
        onig_regset_replace(set, n - 1, nullptr);
    }
    onig_regset_free(set);
}

// A regset of some of a set's patterns: those that may match in the rest of a line.
struct Subset {
    OnigRegSet* set = nullptr;
    std::vector<int> source_of;  // regset position -> source position
    // Another subset searched in this one's place: one of a few more patterns, which finds the same.
    const Subset* stand_in = nullptr;
    std::size_t uses = 0;  // of the stand-in
};

// A regset to search and the source position of each of its patterns.
struct Searched {
    OnigRegSet* set = nullptr;
    const std::vector<int>* source_of = nullptr;
};

struct MaskHash {
    std::size_t operator()(const std::vector<std::uint64_t>& mask) const {
        std::size_t h = 0;
        for (const std::uint64_t word : mask) {
            h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
        }
        return h;
    }
};

// Subsets kept per set, beyond which they are made again as needed.
constexpr std::size_t kMaxSubsets = 256;
// Subsets that are searched through a kept one of a few more patterns, per set.
constexpr std::size_t kMaxStandIns = 1024;
// Searches through a stand-in, beyond which a subset that comes back gets a regset of its own.
constexpr std::size_t kStandInUses = 2;

// One thread's compiled form of a pattern set. The regexes belong to the thread's cache, shared
// by every set that uses the same source; the regsets only point at them.
struct CompiledSet {
    OnigRegSet* set = nullptr;  // the compiled patterns
    std::vector<Source*> sources;
    std::vector<OnigRegex> regexes;     // per source, nullptr for one not compiled or that did not compile
    std::vector<bool> tried;            // per source: compiled (or found not to compile)
    std::vector<int> source_of;         // regset position -> source position
    std::vector<bool> start_dependent;  // per source: contains \G
    std::vector<OnigMatchParam*> params;
    Variant variant = kUnicode;
    std::size_t missing = 0;  // sources not tried yet
    std::size_t searches = 0;
    bool stale = false;  // patterns compiled since the regset was made
    // Regsets of the patterns that may still match, by the sources they hold (bit per source).
    std::unordered_map<std::vector<std::uint64_t>, Subset, MaskHash> subsets;
    std::size_t own_subsets = 0;      // those with a regset of their own
    std::vector<std::uint64_t> mask;  // scratch
    // Per source, the last position of the current text where its match may begin (-1 for none,
    // and for a source not compiled), read again for a new text or once more are compiled.
    std::vector<int> reach;
    std::uint64_t reach_generation = 0;
    const char* reach_data = nullptr;
    std::size_t reach_size = 0;

    CompiledSet() = default;
    CompiledSet(const CompiledSet&) = delete;
    CompiledSet& operator=(const CompiledSet&) = delete;
    ~CompiledSet() {
        free_set();
        clear_subsets();
    }

    void free_set() {
        free_regset(set);
        set = nullptr;
    }
    void clear_subsets() {
        for (auto& [key, subset] : subsets) {
            if (subset.stand_in == nullptr) {
                free_regset(subset.set);
            }
        }
        subsets.clear();
        own_subsets = 0;
    }
};

struct ThreadSets {
    OnigMatchParam* param;
    std::vector<std::unique_ptr<CompiledSet>> sets;  // by set id and variant
    std::unordered_map<std::string, Source> sources;

    ThreadSets() : param(onig_new_match_param()) {
        onig_initialize_match_param(param);
        onig_set_retry_limit_in_search_of_match_param(param, kRetryLimitInSearch);
    }
    ~ThreadSets() {
        sets.clear();
        for (auto& [text, source] : sources) {
            if (source.regex[kAscii] != nullptr && source.regex[kAscii] != source.regex[kUnicode]) {
                onig_free(source.regex[kAscii]);
            }
            if (source.regex[kUnicode] != nullptr) {
                onig_free(source.regex[kUnicode]);
            }
        }
        onig_free_match_param(param);
    }
    ThreadSets(const ThreadSets&) = delete;
    ThreadSets& operator=(const ThreadSets&) = delete;
};

ThreadSets& thread_sets() {
    thread_local ThreadSets sets;
    return sets;
}

// Compiles source `i` of the set (or finds it compiled for another set).
void compile_source(const PatternSet& patterns, CompiledSet& set, std::size_t i, SearchScratch& scratch) {
    set.regexes[i] = set.sources[i]->compiled(patterns.sources()[i], set.variant, scratch.compile_time());
    set.tried[i] = true;
    --set.missing;
    set.stale = true;
    set.reach_generation = 0;
}

// The regset of the compiled patterns, made again when more have been compiled.
void refresh(CompiledSet& set) {
    if (!set.stale) {
        return;
    }
    set.stale = false;
    set.free_set();
    set.source_of.clear();
    std::vector<OnigRegex> valid;
    for (std::size_t i = 0; i < set.regexes.size(); ++i) {
        if (set.regexes[i] != nullptr) {
            set.source_of.push_back(static_cast<int>(i));
            valid.push_back(set.regexes[i]);
        }
    }
    if (!valid.empty() &&
        onig_regset_new(&set.set, static_cast<int>(valid.size()), valid.data()) != ONIG_NORMAL) {
        set.set = nullptr;  // searched pattern by pattern instead
    }
    set.params.assign(valid.size(), thread_sets().param);
}

CompiledSet& compiled(const PatternSet& patterns, Variant variant, SearchScratch& scratch) {
    ThreadSets& thread = thread_sets();
    const std::size_t index = patterns.id() * 2 + variant;
    if (index >= thread.sets.size()) {
        thread.sets.resize(index + 2);
    }
    std::unique_ptr<CompiledSet>& slot = thread.sets[index];
    if (!slot) {
        slot = std::make_unique<CompiledSet>();
        slot->variant = variant;
        const std::size_t count = patterns.sources().size();
        slot->regexes.assign(count, nullptr);
        slot->tried.assign(count, false);
        slot->missing = count;
        for (const std::string& source : patterns.sources()) {
            slot->sources.push_back(&thread.sources[source]);
            slot->start_dependent.push_back(source.find("\\G") != std::string::npos);
        }
    }
    CompiledSet& set = *slot;
    if (set.missing > 0 && ++set.searches > kHotSearches) {
        for (std::size_t i = 0; i < set.tried.size(); ++i) {
            if (!set.tried[i]) {
                compile_source(patterns, set, i, scratch);
            }
        }
    }
    refresh(set);
    return set;
}

void copy_region(const OnigRegion* region, std::vector<CaptureRange>& out) {
    out.clear();
    for (int g = 0; g < region->num_regs; ++g) {
        out.push_back(region->beg[g] == ONIG_REGION_NOTPOS ? CaptureRange{0, 0}
                                                           : CaptureRange{region->beg[g], region->end[g]});
    }
}

// Searches one regex from `start`, reusing an earlier answer for the same text when it still
// holds. Gives the match start, -1 for none, or an Oniguruma error; `captures` is set on a match.
long search_one(OnigRegex regex, bool start_dependent, std::string_view text, int start,
                SearchScratch& scratch, const std::vector<CaptureRange>*& captures,
                std::vector<CaptureRange>& fresh) {
    Remembered* memo = nullptr;
    if (!start_dependent) {
        memo = &scratch.remembered()[regex];
        const bool same_text = memo->generation == scratch.generation() && memo->data == text.data() &&
                               memo->size == text.size();
        if (same_text && memo->from <= start && (memo->start < 0 || memo->start >= start)) {
            captures = &memo->captures;
            return memo->start;
        }
    }
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = str + text.size();
    // The search range stays the whole line: Oniguruma's optimisations may miss a match that
    // starts inside a shorter range.
    auto* region = static_cast<OnigRegion*>(scratch.trial());
    const long found = onig_search_with_param(regex, str, end, str + start, end, region, ONIG_OPTION_NONE,
                                              static_cast<OnigMatchParam*>(scratch.param()));
    if (found < 0 && found != ONIG_MISMATCH) {
        return found;
    }
    std::vector<CaptureRange>& out = memo != nullptr ? memo->captures : fresh;
    if (found >= 0) {
        copy_region(region, out);
    } else {
        out.clear();
    }
    if (memo != nullptr) {
        memo->generation = scratch.generation();
        memo->data = text.data();
        memo->size = text.size();
        memo->from = start;
        memo->start = found >= 0 ? static_cast<int>(found) : -1;
    }
    captures = &out;
    return found >= 0 ? found : -1;
}

// Searches pattern `i` of the set and makes its match the result when it is the leftmost so far (the
// earlier pattern on a tie). False when Oniguruma gives up.
bool search_into(const CompiledSet& set, std::size_t i, std::string_view text, int start,
                 SearchScratch& scratch, ScanResult& result, std::vector<CaptureRange>& fresh) {
    const std::vector<CaptureRange>* captures = nullptr;
    const long found =
        search_one(set.regexes[i], set.start_dependent[i], text, start, scratch, captures, fresh);
    if (found < -1) {
        result.index = kScanAborted;
        return false;
    }
    const int index = static_cast<int>(i);
    if (found >= 0 && (result.index < 0 || found < result.captures[0].start ||
                       (found == result.captures[0].start && index < result.index))) {
        result.index = index;
        result.captures = *captures;
    }
    return true;
}

ScanResult scan_each(const CompiledSet& set, std::string_view text, int start, SearchScratch& scratch) {
    ScanResult result;
    std::vector<CaptureRange> fresh;
    for (std::size_t i = 0; i < set.regexes.size(); ++i) {
        if (set.regexes[i] == nullptr) {
            continue;
        }
        // A long line searched pattern by pattern may spend its time inside one step.
        if (scratch.out_of_time()) {
            result.index = kScanAborted;
            return result;
        }
        if (!search_into(set, i, text, start, scratch, result, fresh)) {
            return result;
        }
        if (result.index >= 0 && result.captures[0].start == start) {
            break;
        }
    }
    return result;
}

// The regset to search from `start`: of the compiled patterns, only those that may match in the
// rest of the text (nullptr when none may). Searching fewer patterns gives the same answer, and
// a regset's search costs each of its patterns a look along the line.
Searched narrowed(const PatternSet& patterns, CompiledSet& set, std::string_view text, int start,
                  SearchScratch& scratch) {
    const std::size_t count = set.regexes.size();
    if (set.reach_generation != scratch.generation() || set.reach_data != text.data() ||
        set.reach_size != text.size()) {
        set.reach_generation = scratch.generation();
        set.reach_data = text.data();
        set.reach_size = text.size();
        set.reach.assign(count, -1);
        for (std::size_t i = 0; i < count; ++i) {
            if (set.regexes[i] != nullptr) {
                set.reach[i] = set.sources[i]->reach_in(patterns.sources()[i], text, scratch);
            }
        }
    }
    set.mask.assign((count + 63) / 64, 0);
    std::size_t chosen = 0;
    std::size_t compiled = 0;
    for (std::size_t i = 0; i < count; ++i) {
        compiled += set.regexes[i] != nullptr ? 1 : 0;
        if (set.reach[i] >= start) {
            set.mask[i / 64] |= std::uint64_t{1} << (i % 64);
            ++chosen;
        }
    }
    const Searched whole{set.set, &set.source_of};
    if (chosen == 0) {
        return {};
    }
    if (chosen == compiled) {
        return whole;
    }
    auto it = set.subsets.find(set.mask);
    bool recurs = false;
    if (it != set.subsets.end() && it->second.stand_in != nullptr) {
        if (++it->second.uses < kStandInUses) {
            const Subset& stand_in = *it->second.stand_in;
            return Searched{stand_in.set, &stand_in.source_of};
        }
        set.subsets.erase(it);
        it = set.subsets.end();
        recurs = true;
    }
    if (it == set.subsets.end() && !recurs) {
        // A kept regset of a few more patterns finds the same: those it holds beyond the ones
        // chosen cannot match in the rest of the line. Making a regset and freeing it later costs
        // more than a search through a few more patterns.
        const std::size_t slack = chosen + 4;
        auto best = set.subsets.end();
        std::size_t best_size = compiled;
        for (auto at = set.subsets.begin(); at != set.subsets.end(); ++at) {
            const std::size_t size = at->second.source_of.size();
            if (size >= best_size || size > chosen + slack || at->second.set == nullptr ||
                at->second.stand_in != nullptr) {
                continue;
            }
            bool covers = true;
            for (std::size_t word = 0; covers && word < set.mask.size(); ++word) {
                covers = (set.mask[word] & ~at->first[word]) == 0;
            }
            if (covers) {
                best = at;
                best_size = size;
            }
        }
        if (best != set.subsets.end() && set.subsets.size() - set.own_subsets < kMaxStandIns) {
            const Subset& stand_in = best->second;
            set.subsets.emplace(set.mask, Subset{stand_in.set, {}, &stand_in});
            return Searched{stand_in.set, &stand_in.source_of};
        }
        if (best != set.subsets.end()) {
            return Searched{best->second.set, &best->second.source_of};
        }
    }
    if (it == set.subsets.end()) {
        if (set.own_subsets >= kMaxSubsets) {
            set.clear_subsets();
        }
        ++set.own_subsets;
        it = set.subsets.emplace(set.mask, Subset{}).first;
        Subset& subset = it->second;
        std::vector<OnigRegex> regexes;
        for (std::size_t i = 0; i < count; ++i) {
            if ((set.mask[i / 64] >> (i % 64)) & 1U) {
                subset.source_of.push_back(static_cast<int>(i));
                regexes.push_back(set.regexes[i]);
            }
        }
        if (onig_regset_new(&subset.set, static_cast<int>(regexes.size()), regexes.data()) != ONIG_NORMAL) {
            subset.set = nullptr;
        }
    }
    return it->second.set != nullptr ? Searched{it->second.set, &it->second.source_of} : whole;
}

}  // namespace

PatternSet::PatternSet(std::vector<std::string> sources) : sources_(std::move(sources)) {
    static std::atomic<std::size_t> next_id{0};
    id_ = next_id.fetch_add(1, std::memory_order_relaxed);
}

ScanResult scan(const PatternSet& patterns, std::string_view text, int start, SearchScratch& scratch) {
    CompiledSet& set = compiled(patterns, scratch.ascii(text) ? kAscii : kUnicode, scratch);
    ScanResult result;
    if (set.set == nullptr || text.size() >= kRegsetLineLimit) {
        result = scan_each(set, text, start, scratch);
    } else if (const Searched searched = narrowed(patterns, set, text, start, scratch);
               searched.set != nullptr) {
        const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
        const auto* end = str + text.size();
        long found = ONIG_MISMATCH;
        const OnigRegion* region = nullptr;
        int index = -1;
        if (searched.source_of->size() == 1) {
            // One pattern is searched on its own, without a regset's bookkeeping.
            index = searched.source_of->front();
            auto* trial = static_cast<OnigRegion*>(scratch.trial());
            found = onig_search_with_param(set.regexes[static_cast<std::size_t>(index)], str, end,
                                           str + start, end, trial, ONIG_OPTION_NONE,
                                           static_cast<OnigMatchParam*>(scratch.param()));
            region = trial;
        } else {
            int match_pos = 0;
            const int position = onig_regset_search_with_param(searched.set, str, end, str + start, end,
                                                               ONIG_REGSET_POSITION_LEAD, ONIG_OPTION_NONE,
                                                               set.params.data(), &match_pos);
            found = position;
            if (position >= 0) {
                index = (*searched.source_of)[static_cast<std::size_t>(position)];
                region = onig_regset_get_region(searched.set, position);
            }
        }
        if (found >= 0) {
            result.index = index;
            copy_region(region, result.captures);
        } else if (found != ONIG_MISMATCH) {
            result.index = kScanAborted;
        }
    }
    if (set.missing == 0 || result.index == kScanAborted) {
        return result;
    }
    // The patterns not compiled yet, in the order of where their match may begin: one is compiled
    // and searched only when its match may begin before the best match so far, or where that
    // begins when the pattern comes first.
    const int size = static_cast<int>(text.size());
    struct Candidate {
        int begin;
        int index;
        bool operator<(const Candidate& other) const {
            return begin != other.begin ? begin < other.begin : index < other.index;
        }
    };
    std::vector<Candidate> candidates;
    {
        const int best = result.index >= 0 ? result.captures[0].start : size + 1;
        for (std::size_t i = 0; i < set.tried.size(); ++i) {
            if (set.tried[i]) {
                continue;
            }
            // What the match needs at or after its beginning bounds where it may begin.
            const int reach = set.sources[i]->reach_in(patterns.sources()[i], text, scratch);
            if (reach < start) {
                continue;
            }
            const int begin =
                set.sources[i]->first.earliest(text, start, std::min({best, size - 1, reach}) + 1);
            if (begin >= 0) {
                candidates.push_back({begin, static_cast<int>(i)});
            }
        }
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<CaptureRange> fresh;
    for (const Candidate& candidate : candidates) {
        const int best = result.index >= 0 ? result.captures[0].start : size + 1;
        if (candidate.begin > best || (candidate.begin == best && candidate.index > result.index)) {
            break;
        }
        const auto i = static_cast<std::size_t>(candidate.index);
        compile_source(patterns, set, i, scratch);
        if (set.regexes[i] != nullptr && !search_into(set, i, text, start, scratch, result, fresh)) {
            return result;
        }
    }
    return result;
}

ScanResult scan(const Regex& pattern, std::string_view text, int start, SearchScratch& scratch) {
    ScanResult result;
    if (!pattern.valid()) {
        return result;
    }
    const std::vector<CaptureRange>* captures = nullptr;
    std::vector<CaptureRange> fresh;
    const long found = search_one(static_cast<OnigRegex>(pattern.get()), pattern.start_dependent(), text,
                                  start, scratch, captures, fresh);
    if (found < -1) {
        result.index = kScanAborted;
    } else if (found >= 0) {
        result.index = 0;
        result.captures = *captures;
    }
    return result;
}

}  // namespace highlight
