/*
 * Formats errors two ways: display builds short human messages, and diagnostic builds a structured
 * form naming each variant with its text fields quoted. Error either wraps a ParseError or a
 * FontError or carries its own text, and both formats delegate to the wrapped error. Quoting goes
 * through debug_quote, which decodes UTF-8 and escapes code point by code point.
 */
#include "mathset/error.h"

#include <cstdio>

#include "mathset/utf8.h"

namespace mathset {

namespace {

void append_escaped(std::string& out, char32_t c, char quote) {
    switch (c) {
        case U'\\':
            out += "\\\\";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\0':
            out += "\\0";
            return;
        default:
            break;
    }
    // Only the surrounding quote is escaped, so a single quote inside a string or a double quote
    // inside a char literal is written as it is.
    if (c == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    if (c < 0x20 || c == 0x7F) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
        out += buf;
        return;
    }
    append_utf8(out, c);
}

}  // namespace

// Decodes to code points first, so multibyte characters pass through whole and only controls,
// backslash and the double quote are escaped.
std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (char32_t c : decode_utf8(text)) {
        append_escaped(out, c, '"');
    }
    out += '"';
    return out;
}

std::string debug_quote(char32_t ch) {
    std::string out = "'";
    append_escaped(out, ch, '\'');
    out += '\'';
    return out;
}

std::string ParseError::display() const {
    switch (kind) {
        case Kind::TrailingBackslash:
            return "trailing backslash";
        case Kind::Unsupported:
            return "unsupported: " + text;
        case Kind::Unknown:
            return "unknown command: " + text;
        case Kind::Malformed:
            return "malformed: " + text;
        case Kind::UnmatchedDelimiter:
            return "unmatched delimiter";
        case Kind::RowBreakOutside:
            return "row break \\\\ outside an environment";
    }
    // Reached only for a kind value outside the listed enumerators, which gives an empty message.
    return {};
}

std::string ParseError::diagnostic() const {
    switch (kind) {
        case Kind::TrailingBackslash:
            return "TrailingBackslash";
        case Kind::Unsupported:
            return "Unsupported(" + debug_quote(text) + ")";
        case Kind::Unknown:
            return "Unknown(" + debug_quote(text) + ")";
        case Kind::Malformed:
            return "Malformed(" + debug_quote(text) + ")";
        case Kind::UnmatchedDelimiter:
            return "UnmatchedDelimiter";
        case Kind::RowBreakOutside:
            return "RowBreakOutside";
    }
    return {};
}

std::string FontError::display() const {
    switch (kind) {
        case Kind::InvalidFace:
            return "invalid OpenType face";
        case Kind::MissingGlyph:
            // The missing character is shown as a quoted char literal, for example missing glyph
            // for 'x'.
            return "missing glyph for " + debug_quote(ch);
    }
    return {};
}

std::string FontError::diagnostic() const {
    switch (kind) {
        case Kind::InvalidFace:
            return "InvalidFace";
        case Kind::MissingGlyph:
            return "MissingGlyph { ch: " + debug_quote(ch) + " }";
    }
    return {};
}

std::string Error::display() const {
    switch (kind) {
        case Kind::Parse:
            return parse.display();
        case Kind::Font:
            return font.display();
        case Kind::Unsupported:
            return "unsupported: " + what;
        case Kind::Malformed:
            return "malformed: " + what;
        case Kind::InvalidOption:
            return "invalid option: " + what;
    }
    return {};
}

std::string Error::diagnostic() const {
    switch (kind) {
        case Kind::Parse:
            // Nested errors are wrapped by kind, so a malformed parse error reads
            // Parse(Malformed("...")).
            return "Parse(" + parse.diagnostic() + ")";
        case Kind::Font:
            return "Font(" + font.diagnostic() + ")";
        case Kind::Unsupported:
            return "Unsupported { what: " + debug_quote(what) + " }";
        case Kind::Malformed:
            return "Malformed { what: " + debug_quote(what) + " }";
        case Kind::InvalidOption:
            return "InvalidOption { what: " + debug_quote(what) + " }";
    }
    return {};
}

}  // namespace mathset
