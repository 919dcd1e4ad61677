/*
 * Converts between UTF-8 bytes and Unicode scalars and trims Unicode whitespace from byte views.
 * decode_at is shared by decoding and trimming, so both read a malformed byte as one U+FFFD and
 * resume at the next byte. Encoding writes U+FFFD in place of surrogates and values above
 * 0x10FFFF.
 */
#include "mathset/utf8.h"

namespace mathset {

namespace {

// Decodes one scalar at s[i]; returns its byte length (1 for a malformed byte, decoded as U+FFFD).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead-byte patterns are 0xxxxxxx for one byte, 110xxxxx for two, 1110xxxx for three and
    // 11110xxx for four. A continuation byte or a byte of 0xF8 or above gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        out = 0xFFFD;
        return 1;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80) {
            out = 0xFFFD;
            return 1;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF. For example, C0 80 decodes to
    // 0, which is below 0x80, so it gives U+FFFD and one byte. The stray 80 then gives a second
    // U+FFFD.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out = 0xFFFD;
        return 1;
    }
    out = c;
    return len;
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    // Each scalar consumes at least one byte, so the byte count bounds the result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        i += decode_at(text, i, c);
        out.push_back(c);
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Invalid scalars are written as U+FFFD, which takes three bytes.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8(char32_t ch) {
    std::string s;
    append_utf8(s, ch);
    return s;
}

std::string utf8(const std::vector<char32_t>& chars) {
    std::string s;
    for (char32_t c : chars) {
        append_utf8(s, c);
    }
    return s;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        char32_t c;
        std::size_t len = decode_at(s, start, c);
        if (!is_unicode_space(c)) {
            break;
        }
        start += len;
    }
    std::size_t end = start;
    // end marks the byte after the last non-space scalar. All-space input leaves start at s.size()
    // and yields an empty view.
    for (std::size_t i = start; i < s.size();) {
        char32_t c;
        i += decode_at(s, i, c);
        if (!is_unicode_space(c)) {
            end = i;
        }
    }
    // Returns a view into s itself, which preprocess relies on to compute offsets.
    return s.substr(start, end - start);
}

}  // namespace mathset
