/*
 * Highlights a line with a grammar and theme taken from the collection. The constructor looks up
 * the grammar once and keeps any error from that lookup. Each highlight_line call checks that the
 * line is valid UTF-8, tokenizes it, and merges neighbouring tokens that share a scope path into
 * spans. The spans are views into the line passed in, so they last only as long as that text does.
 */
#include <memory>

#include "collection.h"
#include "highlight/highlight.h"
#include "tokenizer.h"

namespace highlight {

namespace {

// Oniguruma reads UTF-8 without checking it; malformed text is refused before it gets there.
bool valid_utf8(std::string_view s) {
    // Walks the string one sequence at a time. A lead byte gives the count of continuation bytes
    // and the start of the code point. For example, "\xC3\xA9" gives n = 1 and cp = (0x03 << 6) |
    // 0x29 = 0xE9, which is accepted. A lone continuation byte, or a lead byte 0xF8 or above,
    // falls to the final else and is refused.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n and must lie inside the string. For example,
        // with size 2 and a three-byte lead at i = 0, 2 >= 2 refuses the truncated sequence.
        if (i + n >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms (for example "\xC0\x80" decodes to 0, below 0x80), surrogate code
        // points, and anything above U+10FFFF.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

}  // namespace

struct LineHighlighter::State {
    std::expected<const Grammar*, std::string> grammar;
    const Theme* theme = nullptr;
    std::unique_ptr<Tokenizer> tokenizer;
};

// A failed grammar lookup is stored instead of thrown, and no tokenizer is made in that case.
// Every later highlight_line call then returns that same error.
LineHighlighter::LineHighlighter(Syntax syntax, bool dark) : state_(std::make_unique<State>()) {
    state_->theme = &collection_theme(dark);
    const std::string_view scope = syntax_scope(syntax);
    state_->grammar = collection_registry().grammar(scope);
    if (state_->grammar) {
        state_->tokenizer = std::make_unique<Tokenizer>(**state_->grammar, *state_->theme);
    }
}

LineHighlighter::~LineHighlighter() = default;
LineHighlighter::LineHighlighter(LineHighlighter&&) noexcept = default;
LineHighlighter& LineHighlighter::operator=(LineHighlighter&&) noexcept = default;

std::expected<std::vector<Span>, std::string> LineHighlighter::highlight_line(std::string_view line) {
    if (!state_->grammar) {
        return std::unexpected(state_->grammar.error());
    }
    if (!valid_utf8(line)) {
        return std::unexpected("line is not valid UTF-8");
    }
    auto tokens = state_->tokenizer->tokenize_line(line);
    if (!tokens) {
        return std::unexpected(tokens.error());
    }
    // Tokens of one scope path are one span; the spans therefore do not depend on the theme.
    std::vector<Span> spans;
    spans.reserve(tokens->size());
    const void* previous = nullptr;
    for (const LineToken& token : *tokens) {
        // The foreground is read as 0xRRGGBB in the low 24 bits. For example, 0x336699 gives r
        // 0x33, g 0x66, b 0x99.
        const Rgb color{static_cast<std::uint8_t>(token.foreground >> 16),
                        static_cast<std::uint8_t>(token.foreground >> 8),
                        static_cast<std::uint8_t>(token.foreground)};
        const std::string_view text = line.substr(static_cast<std::size_t>(token.start),
                                                  static_cast<std::size_t>(token.end - token.start));
        // Tokens are compared by scope_path pointer, not by color. The previous span is widened by
        // this token's length, starting from its own start.
        if (!spans.empty() && token.scope_path == previous) {
            spans.back().text =
                std::string_view(spans.back().text.data(), spans.back().text.size() + text.size());
        } else {
            spans.push_back({text, color});
        }
        previous = token.scope_path;
    }
    return spans;
}

}  // namespace highlight
