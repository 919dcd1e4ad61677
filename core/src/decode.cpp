/*
 * Turns raw document bytes into UTF-8 text. decode_document picks the path from a leading
 * byte-order mark. Otherwise it keeps input that passes the strict UTF-8 check and hands anything
 * else to GB 18030 through iconv. UTF-8 input is only viewed through DecodedText, while the UTF-16
 * and GB 18030 paths build a new string that converted wraps. Errors from any path come back as
 * the message itself, and a final pass refuses decoded text that holds a NUL.
 */
#include "decode.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace tavi {

namespace {

// Encodes one code point in one to four bytes; U+20AC, for example, gives E2 82 AC. The caller
// here never passes a lone surrogate.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::expected<DecodedText, std::string> converted(std::expected<std::string, std::string> text) {
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return DecodedText(std::move(*text));
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        // 0xC0 and 0xC1 are refused because they could only start overlong two-byte forms; stray
        // continuation bytes and bytes from 0xF5 up fall to the else branch.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;  // overlong
            if (b == 0xED)
                high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;  // overlong
            if (b == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid.
        if (end - p < length) {
            return false;
        }
        // Only the second byte gets the narrowed range; the bytes after it need just the 10xxxxxx
        // pattern.
        if (p[1] < low || p[1] > high) {
            return false;
        }
        for (int i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

std::expected<std::string, std::string> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) {
        return std::unexpected(std::string(kInvalidUtf16Message));
    }
    std::string out;
    // A 16-bit unit yields at most three UTF-8 bytes and a four-byte pair yields four, so one and
    // a half times the input always suffices.
    out.reserve(bytes.size() + bytes.size() / 2);
    auto unit = [&](std::size_t i) -> char16_t {
        return big_endian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                          : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size()) {
                return std::unexpected(std::string(kInvalidUtf16Message));
            }
            const char16_t v = unit(i + 2);
            if (v < 0xDC00 || v > 0xDFFF) {
                return std::unexpected(std::string(kInvalidUtf16Message));
            }
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
            // Together with the loop step, this skips both units of the pair.
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::unexpected(std::string(kInvalidUtf16Message));
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::expected<std::string, std::string> decode_gb18030(std::span<const std::uint8_t> bytes) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::unexpected(std::string(kUnsupportedEncodingMessage));
    }
    std::string out;
    out.resize(bytes.size() * 2 + 16);  // GB 18030 never needs more than twice the bytes in UTF-8
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    char* dst = out.data();
    std::size_t out_left = out.size();
    bool ok = true;
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) {
            break;
        }
        // Only the 0x80 byte gets this fallback, and only while three bytes of output room remain.
        if (errno == EILSEQ && static_cast<unsigned char>(*in) == 0x80 && out_left >= 3) {
            // The single byte 0x80 is the euro sign in GBK, which this codec does not know.
            std::memcpy(dst, "\xE2\x82\xAC", 3);
            dst += 3;
            out_left -= 3;
            ++in;
            --in_left;
            continue;
        }
        ok = false;  // EILSEQ, or EINVAL for a sequence cut off at the end
        break;
    }
    iconv_close(cd);
    if (!ok) {
        return std::unexpected(std::string(kUnsupportedEncodingMessage));
    }
    // Shrinks the string to the bytes that were actually written.
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

std::expected<DecodedText, std::string> decode_document(std::span<const std::uint8_t> bytes) {
    const auto borrow = [](std::span<const std::uint8_t> utf8) {
        return DecodedText(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
    };
    // A placeholder; each branch below assigns the real result.
    std::expected<DecodedText, std::string> text = std::unexpected(std::string());
    // Input after a UTF-8 mark must be valid UTF-8; there is no fallback to GB 18030 on this path.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        const auto rest = bytes.subspan(3);
        if (!is_valid_utf8(rest)) {
            return std::unexpected(std::string(kInvalidUtf8Message));
        }
        text = borrow(rest);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = converted(decode_utf16(bytes.subspan(2), false));
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        text = converted(decode_utf16(bytes.subspan(2), true));
    } else if (is_valid_utf8(bytes)) {
        text = borrow(bytes);
    } else {
        text = converted(decode_gb18030(bytes));
    }
    // The check runs after decoding, so a zero UTF-16 unit is caught as well as a literal zero
    // byte.
    if (text && text->text().find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kBinaryMessage));
    }
    return text;
}

}  // namespace tavi
