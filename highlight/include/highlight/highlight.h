// Code highlighting with the compiled-in TextMate grammar collection and the two themes.
//
//   auto syntax = highlight::find_syntax("python");
//   highlight::LineHighlighter h(*syntax, /*dark=*/false);
//   for each line (with its line feed): auto spans = h.highlight_line(line);
//
// The collection index is built once per process; a grammar is read where the program holds it, and
// the rules a text reaches are compiled the first time they are needed and kept. Highlighters on different threads may run at once; one
// highlighter belongs to one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace highlight {

struct Syntax {
    std::uint32_t index = 0;  // position in the collection
    bool operator==(const Syntax&) const = default;
};

// The syntax for a code block's language token: compared without regard to ASCII case with the
// grammar names, then their aliases, then their file extensions; injection-only grammars are never
// chosen. Only the token's first word counts ("python extra words" is "python").
std::optional<Syntax> find_syntax(std::string_view token);

// The grammar's name in the collection ("python") and its root scope ("source.python").
std::string_view syntax_name(Syntax syntax);
std::string_view syntax_scope(Syntax syntax);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Span {
    std::string_view text;  // a piece of the line passed in
    Rgb color;
};

class LineHighlighter {
  public:
    // dark false: "InspiredGitHub"; dark true: "Dracula".
    LineHighlighter(Syntax syntax, bool dark);
    ~LineHighlighter();
    LineHighlighter(LineHighlighter&&) noexcept;
    LineHighlighter& operator=(LineHighlighter&&) noexcept;

    // One line with its line feed (the last line of a block may lack it). The spans cover the line
    // in order; adjacent text under the same scopes is one span, so
    // the spans are the same in both appearances and only their colours differ. An error (grammar
    // unavailable, text not UTF-8, a pattern search that gave up) leaves the next line to start afresh.
    std::expected<std::vector<Span>, std::string> highlight_line(std::string_view line);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace highlight
