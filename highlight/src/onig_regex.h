// Oniguruma behind a small surface: compiled patterns (UTF-8, Ruby syntax, named groups still
// captured), the source rewriting TextMate grammars need (\z, \A and \G switched off by position,
// back-references into an end pattern), and scanners that find the leftmost match of a list.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace highlight {

struct CaptureRange {
    int start = 0;
    int end = 0;
    int length() const { return end - start; }
};

// One compiled pattern; immutable, shareable between threads (each search brings its own region).
class Regex {
  public:
    // A pattern that does not compile becomes one that never matches, so one broken rule leaves the
    // rest of its grammar working.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool valid() const { return regex_ != nullptr; }
    // \G depends on where a search starts, so such a result cannot be reused from another start.
    bool start_dependent() const { return start_dependent_; }
    void* get() const { return regex_; }

  private:
    // Oniguruma types stay out of headers: its OnigRegion clashes with the POSIX regex header.
    void* regex_ = nullptr;
    bool start_dependent_ = false;
};

// A grammar pattern and its four anchor variants: \A is only allowed on the first line and \G only
// at the anchor position; a disallowed one is replaced by a character that never occurs.
struct RegexSource {
    std::string source;
    int rule_id = 0;
    bool has_anchor = false;
    bool has_back_references = false;

    RegexSource() = default;
    RegexSource(std::string_view pattern, int rule);

    std::string resolve_anchors(bool allow_a, bool allow_g) const;
    // Makes the capture groups after the first `kept` non-capturing, so that a search fills in
    // only what its rule reads. Left as it is when the pattern refers to groups by name or
    // relative number, names its groups, or has a syntax this reading does not follow.
    void keep_groups(std::size_t kept);
    // The pattern with every \N replaced by the escaped text of capture N of the begin match.
    std::string resolve_back_references(std::string_view line,
                                        const std::vector<CaptureRange>& captures) const;
};

// The calling thread's CPU time: a line's limits count the work done for it, not the time a busy
// machine spends elsewhere.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

// Per-thread search scratch: a region, a match parameter with retry limits, and remembered results.
class SearchScratch {
  public:
    SearchScratch();
    ~SearchScratch();
    SearchScratch(const SearchScratch&) = delete;
    SearchScratch& operator=(const SearchScratch&) = delete;

    void* trial() { return trial_; }
    void* param() { return param_; }

    // Starts a new text: results remembered for the previous one are forgotten. Generations are
    // unique in the process, so what a thread keeps per text serves one scratch only.
    void new_text();

    // Whether `text` (the current text or a part of it) has only ASCII bytes.
    bool ascii(std::string_view text);
    // Per byte value, its last position in `text` (a part of the current text), -1 for none.
    const std::array<int, 256>& last_positions(std::string_view text);

    // The last search of one pattern in the current text: a later search from a position at or
    // before its match (or anywhere after, when nothing matched) gives the same answer.
    struct Remembered {
        std::uint64_t generation = 0;
        const char* data = nullptr;
        std::size_t size = 0;
        int from = 0;
        int start = -1;  // -1: no match from `from` on
        std::vector<CaptureRange> captures;
    };
    std::unordered_map<const void*, Remembered>& remembered() { return remembered_; }
    std::uint64_t generation() const { return generation_; }

    // Time spent compiling pattern sets on first use, which a caller may leave out of its limits.
    ThreadClock::duration& compile_time() { return compile_time_; }

    // Searches give up (kScanAborted) once the text has taken `limit`, compile time not counted.
    // The clock runs from the first check: a text that is done before needs no clock at all.
    void start_limit(ThreadClock::duration limit) {
        limit_ = limit;
        started_ = false;
    }
    bool out_of_time() {
        if (limit_ == ThreadClock::duration::max()) {
            return false;
        }
        const ThreadClock::time_point now = ThreadClock::now() - compile_time_;
        if (!started_) {
            started_ = true;
            deadline_ = now + limit_;
        }
        return now > deadline_;
    }

  private:
    void* trial_;
    void* param_;
    std::unordered_map<const void*, Remembered> remembered_;
    ThreadClock::duration compile_time_{};
    ThreadClock::duration limit_ = ThreadClock::duration::max();
    ThreadClock::time_point deadline_{};
    bool started_ = false;
    std::uint64_t generation_ = 1;
    std::uint64_t ascii_generation_ = 0;
    const char* ascii_data_ = nullptr;
    std::size_t ascii_size_ = 0;
    bool ascii_ = false;
    std::uint64_t last_generation_ = 0;
    const char* last_data_ = nullptr;
    std::size_t last_size_ = 0;
    std::array<int, 256> last_{};
};

struct ScanResult {
    int index = -1;  // position of the winning pattern in the list, -1 for none
    std::vector<CaptureRange> captures;
};

// Patterns searched together: the leftmost match wins, the earlier pattern a tie. The sources
// are fixed at construction; each thread compiles a pattern the first time a search cannot do
// without it (where its match may begin, read from its source, says whether it could beat the best
// match found), and searches the compiled ones with an Oniguruma regset of those that may still
// match in the rest of the line, made for each such subset and kept (a regset keeps its match
// regions inside, so it cannot be shared).
class PatternSet {
  public:
    explicit PatternSet(std::vector<std::string> sources);
    const std::vector<std::string>& sources() const { return sources_; }
    std::size_t id() const { return id_; }

  private:
    std::vector<std::string> sources_;
    std::size_t id_;
};

// The leftmost match among the set's patterns searching `text` from `start`. Gives index -1 when
// nothing matches, and kScanAborted when Oniguruma gives up (retry limit), which the caller
// treats as a failure of the line.
ScanResult scan(const PatternSet& patterns, std::string_view text, int start, SearchScratch& scratch);
// The same for a single pattern.
ScanResult scan(const Regex& pattern, std::string_view text, int start, SearchScratch& scratch);

inline constexpr int kScanAborted = -2;

// The highest N that a scope name refers to as $N or ${N:/...}, 0 for none.
std::size_t highest_name_reference(std::string_view name);
// The highest N of a \N in a pattern (an escaped backslash before digits counts too, as editors
// read back-references in end patterns), 0 for none.
std::size_t highest_back_reference(std::string_view pattern);

// Escapes regular-expression syntax in captured text that is pasted into a pattern.
std::string escape_regex(std::string_view text);

}  // namespace highlight
