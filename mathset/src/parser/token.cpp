/*
 * Turns formula source into a flat token list in two steps: preprocess cuts surrounding Unicode
 * whitespace from the source, and tokenize decodes the result into scalars and scans them left to
 * right. Each TeX special character becomes one token kind. A backslash starts a command token, %
 * comments are dropped, and every other scalar becomes a Char token. Token::display renders a
 * token as short text.
 */
#include "mathset/parser/token.h"

#include "mathset/utf8.h"

namespace mathset {

// A Char shows as "char:" plus its UTF-8 text and a command as "cmd:" plus its name; the other
// kinds show their source character or a word.
std::string Token::display() const {
    switch (kind) {
        case Kind::Char:
            return "char:" + utf8(ch);
        case Kind::Command:
            return "cmd:" + text;
        case Kind::BeginGroup:
            return "{";
        case Kind::EndGroup:
            return "}";
        case Kind::Superscript:
            return "^";
        case Kind::Subscript:
            return "_";
        case Kind::AlignTab:
            return "&";
        case Kind::MathShift:
            return "$";
        case Kind::DisplayShift:
            return "$$";
        case Kind::Space:
            return "space";
    }
    // Reached only for a kind value outside the listed enumerators, which then displays as an
    // empty string.
    return {};
}

std::string preprocess(std::string_view source) {
    std::string_view trimmed = trim_unicode(source);
    if (trimmed.empty()) {
        return {};
    }
    // trim_unicode returns a substring of its argument, so the pointer difference is the byte
    // offset of the trimmed text inside source.
    std::size_t start = static_cast<std::size_t>(trimmed.data() - source.data());
    std::size_t end = start + trimmed.size();
    std::size_t backslashes = 0;
    // Counts the run of backslashes that ends the trimmed text; the loop is bounded even when the
    // text is all backslashes.
    while (backslashes < trimmed.size() && trimmed[trimmed.size() - 1 - backslashes] == '\\') {
        ++backslashes;
    }
    // A final control space "\ " keeps its space.
    if (backslashes % 2 == 1 && end < source.size() && source[end] == ' ') {
        ++end;
    }
    return std::string(source.substr(start, end - start));
}

namespace {

bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

}  // namespace

std::expected<Tokens, ParseError> tokenize(std::string_view text) {
    std::vector<char32_t> s = decode_utf8(text);
    Tokens out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        char32_t c = s[i];
        switch (c) {
            // Each ASCII whitespace scalar gives its own Space token, so runs are not merged.
            // Other Unicode spaces reach the default branch as Char tokens.
            case U'\t':
            case U'\n':
            case U'\v':
            case U'\f':
            case U'\r':
            case U' ':
                out.push_back(Token::of(Token::Kind::Space));
                ++i;
                continue;
            case U'%':
                // Skips from % up to the line feed. Without a line feed, i ends at n + 1, which
                // still ends the outer loop.
                while (i < n && s[i] != U'\n') {
                    ++i;
                }
                ++i;  // the line feed itself
                continue;
            case U'$':
                // "$$" is one DisplayShift token; "$$$" gives DisplayShift and then MathShift.
                if (i + 1 < n && s[i + 1] == U'$') {
                    out.push_back(Token::of(Token::Kind::DisplayShift));
                    i += 2;
                } else {
                    out.push_back(Token::of(Token::Kind::MathShift));
                    ++i;
                }
                continue;
            case U'&':
                out.push_back(Token::of(Token::Kind::AlignTab));
                ++i;
                continue;
            case U'^':
                out.push_back(Token::of(Token::Kind::Superscript));
                ++i;
                continue;
            case U'_':
                out.push_back(Token::of(Token::Kind::Subscript));
                ++i;
                continue;
            case U'{':
                out.push_back(Token::of(Token::Kind::BeginGroup));
                ++i;
                continue;
            case U'}':
                out.push_back(Token::of(Token::Kind::EndGroup));
                ++i;
                continue;
            case U'\\':
                break;
            default:
                out.push_back(Token::of_char(c));
                ++i;
                continue;
        }
        // Control sequence.
        ++i;
        // A backslash as the last scalar has no name and is an error.
        if (i >= n) {
            return std::unexpected(ParseError::trailing_backslash());
        }
        if (!is_ascii_letter(s[i])) {
            out.push_back(Token::command(utf8(s[i])));
            ++i;
            continue;
        }
        std::string name;
        while (i < n && is_ascii_letter(s[i])) {
            // Only ASCII letters reach here, so narrowing to char is exact. "\alpha2" gives cmd
            // "alpha" followed by char '2'.
            name += static_cast<char>(s[i]);
            ++i;
        }
        // Space, tab, LF and CR after a letter name are swallowed, so "\alpha  x" yields no Space
        // token. Vertical tab and form feed are kept.
        while (i < n && (s[i] == U' ' || s[i] == U'\t' || s[i] == U'\n' || s[i] == U'\r')) {
            ++i;
        }
        out.push_back(Token::command(std::move(name)));
    }
    return out;
}

}  // namespace mathset
