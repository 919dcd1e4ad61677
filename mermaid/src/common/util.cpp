/*
 * Shared text helpers: UTF-8 decoding and encoding, ASCII character classes and case folding, SVG
 * number formatting, XML escaping, splitting the source into numbered lines, entity decoding, and
 * a statement-separator search that steps over entity semicolons. Each function keeps no state.
 * decode_entities hands numeric and named forms to decode_entity_name, which writes code points
 * through append_utf8. resolve_theme uses is_safe_style_value to filter configured colours.
 */
#include "util.h"

#include <charconv>
#include <cmath>

namespace mermaid {

// Requires pos < text.size(). The lead byte sets the count of continuation bytes and the smallest
// value that length may encode; for example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. A bad lead
// byte, a truncated sequence or a bad continuation byte advances pos by one byte only, so the next
// call starts again at the following byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Overlong forms (below min), values past U+10FFFF and surrogates still consume the whole
    // sequence but yield U+FFFD.
    pos += extra + 1;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

// Values past U+10FFFF and surrogates are written as U+FFFD; the branches choose 1 to 4 bytes by
// the size of the value.
void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Every byte of 0x80 or above counts, so the bytes of multi-byte UTF-8 letters stay inside
// identifiers.
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// An ASCII case-insensitive prefix test that also needs a word boundary: "Title x" matches
// "title", but "titles" does not.
bool starts_with_word(std::string_view s, std::string_view word) {
    if (s.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char a = s[i], b = word[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return s.size() == word.size() || !is_ident_char(s[word.size()]);
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Rounds to hundredths, prints two fixed decimals, then strips trailing zeros and a bare point.
// 3.14159 gives "3.14"; 2.5 gives "2.50" and then "2.5"; 10 gives "10.00" and then "10", because
// the point stops the zero stripping before the integer digits. Infinities and NaN print as "0".
std::string num(double v) {
    if (!std::isfinite(v))
        return "0";
    double r = std::round(v * 100.0) / 100.0;
    if (r == 0)
        r = 0;  // drops the sign of -0
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 2);
    std::string s(buf, res.ptr);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// Escapes the five XML special characters. Control bytes other than tab and line feed become a
// space, and bytes of 0x80 and above pass unchanged.
void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Control characters are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                    out += ' ';
                else
                    out += c;
        }
    }
}

// Always returns at least one line: an empty input gives one empty line, and a trailing line feed
// gives a final empty line.
std::vector<SourceLine> split_lines(std::string_view text) {
    std::vector<SourceLine> lines;
    std::size_t number = 1;
    while (true) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back({line, number++});
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

namespace {

// "#..." is read as a decimal code point, or as hex after x or X. NUL and values past U+10FFFF
// become U+FFFD, while digits that overflow or leave trailing characters fail. A name that starts
// with a digit is retried as numeric, so "35" reads as "#35". Other names must match the table
// exactly, case included.
bool decode_entity_name(std::string_view name, std::string& out) {
    if (name.empty())
        return false;
    if (name[0] == '#') {
        std::string_view digits = name.substr(1);
        int base = 10;
        if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X'))
            base = 16, digits.remove_prefix(1);
        unsigned long v = 0;
        auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
            return false;
        append_utf8(out, v == 0 || v > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(v));
        return true;
    }
    if (!name.empty() && name[0] >= '0' && name[0] <= '9')
        return decode_entity_name("#" + std::string(name), out);
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"quot", "\""},      {"amp", "&"},         {"lt", "<"},         {"gt", ">"},
        {"nbsp", "\u00A0"},  {"apos", "'"},        {"copy", "\u00A9"},  {"hellip", "\u2026"},
        {"ndash", "\u2013"}, {"mdash", "\u2014"},  {"infin", "\u221E"}, {"rarr", "\u2192"},
        {"larr", "\u2190"},  {"hearts", "\u2665"}, {"semi", ";"},       {"num", "#"},
        {"colon", ":"},
    };
    for (auto [k, v] : kNames)
        if (k == name) {
            out += v;
            return true;
        }
    return false;
}

}  // namespace

// Decodes "&name;" and Mermaid's "#name;" when the semicolon lies within 12 characters of the
// start. "#quot;", "&#35;" and "#35;" all decode. A sequence that does not decode is copied one
// byte at a time, so "&unknown;" stays as written.
std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '#' || c == '&') {
            std::size_t semi = text.find(';', i + 1);
            if (semi != std::string_view::npos && semi - i <= 12) {
                std::string_view name = text.substr(i + 1, semi - i - 1);
                if (c == '&' && !name.empty() && name[0] == '#') {
                    if (decode_entity_name(name, out)) {
                        i = semi + 1;
                        continue;
                    }
                } else if (decode_entity_name(name, out)) {
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// A '#' followed by 1 to 32 ASCII identifier characters and a ';' is skipped, so "a #9829; b" is
// one statement. A ';' right after '#', or after a longer run, still separates statements.
std::size_t find_statement_semicolon(std::string_view line, std::size_t from) {
    for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] == ';')
            return i;
        if (line[i] != '#')
            continue;
        std::size_t j = i + 1;
        while (j < line.size() && j - i <= 32 && is_ident_char(line[j]) &&
               static_cast<unsigned char>(line[j]) < 0x80)
            ++j;
        if (j > i + 1 && j < line.size() && line[j] == ';')
            i = j;  // the entity's own semicolon
    }
    return std::string_view::npos;
}

// Allows only letters, digits, spaces and the characters #(),.%-_; an empty value is rejected.
bool is_safe_style_value(std::string_view v) {
    for (char c : v) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                  c == '(' || c == ')' || c == ',' || c == '.' || c == '%' || c == ' ' || c == '-' ||
                  c == '_';
        if (!ok)
            return false;
    }
    return !v.empty();
}

}  // namespace mermaid
