/*
 * Reads the body of a text argument into a TextRun, one character at a time, over a stack of brace
 * frames. A closing brace splices a plain frame into the enclosing run and wraps a styled frame,
 * opened by words such as \textbf, as a Nested item. Inline math, between `$` and `$` or `\(` and
 * `\)`, is cut out and given to the caller's parse_math. One budget bounds both the open frames
 * and the depth left for nested math. Escaped specials, `~`, comments and a few spacing and symbol
 * words are handled here; any other command is an error.
 */
#include "mathset/parser/text.h"

#include <optional>
#include <vector>

#include "mathset/utf8.h"

namespace mathset {

namespace {

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == U' ';
}
bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// A style of nullopt marks a bare brace group.
struct Frame {
    TextRun run;
    std::optional<TextStyle> style;
};

ParseError malformed(std::string text) {
    return ParseError::malformed(std::move(text));
}

// \text, \mbox and \hbox all map to the same style.
std::optional<TextStyle> frame_style(std::string_view word) {
    if (word == "text" || word == "mbox" || word == "hbox") {
        return TextStyle::Text;
    }
    if (word == "textrm") {
        return TextStyle::Rm;
    }
    if (word == "textbf") {
        return TextStyle::Bf;
    }
    if (word == "textit") {
        return TextStyle::It;
    }
    if (word == "textsf") {
        return TextStyle::Sf;
    }
    if (word == "texttt") {
        return TextStyle::Tt;
    }
    return std::nullopt;
}

// Finds the end of an inline math span starting at `from` (after `$` for mode 0, after `\(` for
// mode 1). Returns the index of the closing delimiter.
std::expected<std::size_t, ParseError> find_math_end(const std::vector<char32_t>& s, std::size_t from,
                                                     int mode) {
    // Tracks brace depth, so a `$` inside braces does not end the span, and a `}` at depth 0 stops
    // the search with an error. For "a{$}b$" in mode 0 the first `$` is at depth 1 and skipped,
    // and the result is 5.
    std::size_t depth = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c == U'{') {
            ++depth;
        } else if (c == U'}') {
            if (depth == 0) {
                break;
            }
            --depth;
        } else if (c == U'\\') {
            if (mode == 1 && depth == 0 && i + 1 < s.size() && s[i + 1] == U')') {
                return i;
            }
            // Skips the escaped character, so `\$` and `\}` never end the span or change the
            // depth.
            ++i;
        } else if (c == U'$' && mode == 0 && depth == 0) {
            return i;
        }
    }
    return std::unexpected(malformed("unmatched math shift in text"));
}

}  // namespace

std::expected<TextRun, ParseError> lex_body(std::string_view body, std::size_t budget,
                                            const NestedMathParser& parse_math,
                                            const NestingError& too_deep) {
    std::vector<char32_t> s = decode_utf8(body);
    std::vector<Frame> frames(1);
    // The base frame is not counted, so this is the number of braces or style groups still open.
    auto open_frames = [&] { return frames.size() - 1; };
    auto run = [&]() -> TextRun& { return frames.back().run; };
    auto push_math = [&](std::size_t from, int mode) -> std::expected<std::size_t, ParseError> {
        auto end = find_math_end(s, from, mode);
        if (!end) {
            return std::unexpected(end.error());
        }
        if (open_frames() >= budget) {
            return std::unexpected(too_deep());
        }
        std::string src = utf8(std::vector<char32_t>(s.begin() + static_cast<std::ptrdiff_t>(from),
                                                     s.begin() + static_cast<std::ptrdiff_t>(*end)));
        // Nested math gets what remains of the budget. With a budget of 32 and two groups open, it
        // gets 29.
        auto node = parse_math(src, budget - (open_frames() + 1));
        if (!node) {
            return std::unexpected(node.error());
        }
        run().push(TextItem{item::Math{std::make_unique<MathNode>(std::move(*node))}});
        // The index just past the closing `$` (one character) or `\)` (two).
        return *end + (mode == 0 ? 1 : 2);
    };
    auto open_frame = [&](std::optional<TextStyle> style) -> std::optional<ParseError> {
        if (open_frames() >= budget) {
            return too_deep();
        }
        frames.push_back(Frame{{}, style});
        return std::nullopt;
    };

    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        char32_t c = s[i];
        // A run of whitespace, newlines included, collapses into one Space item.
        if (is_space(c)) {
            while (i < n && is_space(s[i])) {
                ++i;
            }
            run().push(TextItem{item::Space{}});
            continue;
        }
        switch (c) {
            case U'~':
                run().push(TextItem{item::Nbsp{}});
                ++i;
                continue;
            case U'%':
                while (i < n && s[i] != U'\n') {
                    ++i;
                }
                // Also steps over the newline. At the end of input i passes n, and the loop stops.
                ++i;
                continue;
            case U'{':
                if (auto err = open_frame(std::nullopt)) {
                    return std::unexpected(*err);
                }
                ++i;
                continue;
            case U'}': {
                if (open_frames() == 0) {
                    return std::unexpected(malformed("unmatched '}'"));
                }
                Frame done = std::move(frames.back());
                frames.pop_back();
                // A styled group stays a nested unit, while a bare group's items join the
                // enclosing run.
                if (done.style) {
                    run().push(TextItem{TextItem::Nested{std::move(done.run), *done.style}});
                } else {
                    run().append(std::move(done.run));
                }
                ++i;
                continue;
            }
            case U'$': {
                auto next = push_math(i + 1, 0);
                if (!next) {
                    return std::unexpected(next.error());
                }
                i = *next;
                continue;
            }
            case U'#':
            case U'&':
            case U'^':
            case U'_':
                return std::unexpected(malformed("unexpected token " + utf8(c) + " in text"));
            case U'\\':
                break;
            default:
                run().push_char(c);
                ++i;
                continue;
        }
        // Backslash.
        if (i + 1 >= n) {
            return std::unexpected(ParseError::trailing_backslash());
        }
        char32_t d = s[i + 1];
        // A backslash followed by any whitespace is a control space, and only that one character
        // is consumed.
        if (is_space(d)) {
            run().push(TextItem{item::CtrlSpace{}});
            i += 2;
            continue;
        }
        switch (d) {
            case U'#':
            case U'$':
            case U'%':
            case U'&':
            case U'_':
            case U'{':
            case U'}':
                run().push_char(d);
                i += 2;
                continue;
            case U'(': {
                auto next = push_math(i + 2, 1);
                if (!next) {
                    return std::unexpected(next.error());
                }
                i = *next;
                continue;
            }
            case U')':
                return std::unexpected(malformed("unmatched math shift in text"));
            case U'\\':
                return std::unexpected(malformed("line break in text"));
            default:
                break;
        }
        if (!is_ascii_letter(d)) {
            return std::unexpected(ParseError::unknown("\\" + utf8(d)));
        }
        std::size_t j = i + 1;
        std::string word;
        while (j < n && is_ascii_letter(s[j])) {
            word += static_cast<char>(s[j]);
            ++j;
        }
        i = j;
        // Spaces after the word are skipped, so "\textbf {x}" opens a group and "\quad x" gives no
        // Space item.
        while (i < n && is_space(s[i])) {
            ++i;  // a control word ends at the first other character, as in TeX
        }
        if (auto style = frame_style(word)) {
            // A style word must be followed by a brace group; its contents go into a new frame.
            if (i >= n || s[i] != U'{') {
                return std::unexpected(malformed("expected '{'"));
            }
            if (auto err = open_frame(style)) {
                return std::unexpected(*err);
            }
            ++i;
        } else if (word == "dots" || word == "ldots") {
            run().push(TextItem{item::Symbol{"ldots"}});
        } else if (word == "quad" || word == "qquad") {
            run().push(TextItem{item::Symbol{word}});
        } else if (word == "textbackslash") {
            run().push_char(U'\\');
        } else if (word == "textasciitilde") {
            run().push_char(U'~');
        } else if (word == "textasciicircum") {
            run().push_char(U'^');
        } else {
            return std::unexpected(ParseError::unknown("\\" + word));
        }
    }
    // Reached when the input ends with a brace or style group still open.
    if (open_frames() > 0) {
        return std::unexpected(malformed("unmatched '{'"));
    }
    return std::move(frames.front().run);
}

}  // namespace mathset
