// Small text and output helpers shared by every diagram type.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

// Decodes one UTF-8 code point at `pos` and advances it; malformed bytes give U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

std::string_view trim(std::string_view s);
bool starts_with_word(std::string_view s, std::string_view word);  // word followed by end or non-identifier
std::string to_lower(std::string_view s);
bool is_space(char c);
bool is_ident_char(char c);

// Numbers as SVG wants them: at most two decimals, no trailing zeros, never "-0" or NaN.
std::string num(double v);
void append_escaped(std::string& out, std::string_view text);  // XML text and attribute escaping

// Lines of the source with their 1-based numbers, without the line feeds (CR stripped).
struct SourceLine {
    std::string_view text;
    std::size_t number = 0;
};
std::vector<SourceLine> split_lines(std::string_view text);

// Mermaid's "#quot;" / "#35;" escapes and the common HTML entities.
std::string decode_entities(std::string_view text);

// The next ";" at or after `from` that separates statements: the one closing an entity code such as
// "#9829;" or "#infin;" does not. npos when there is none.
std::size_t find_statement_semicolon(std::string_view line, std::size_t from);

// Only characters that can appear in a CSS colour or length; keeps user styles from escaping attributes.
bool is_safe_style_value(std::string_view v);

class Deadline {
  public:
    explicit Deadline(std::chrono::steady_clock::time_point at) : at_(at) {}
    bool passed() const { return std::chrono::steady_clock::now() >= at_; }
    std::chrono::steady_clock::time_point at() const { return at_; }
    // Moves the deadline later by `by` (time the work spent held up by others); a deadline that far off
    // already stays at the clock's end instead of wrapping round.
    void extend(std::chrono::steady_clock::duration by) {
        if (by <= std::chrono::steady_clock::duration::zero())
            return;
        at_ = at_ > std::chrono::steady_clock::time_point::max() - by
                  ? std::chrono::steady_clock::time_point::max()
                  : at_ + by;
    }

  private:
    std::chrono::steady_clock::time_point at_;
};

}  // namespace mermaid
