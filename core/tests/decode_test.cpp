/*
 * Exercises decode_document, which turns a document's raw bytes into UTF-8 text or an error
 * message, and is_valid_utf8, its strict validity check. The decode helper wraps a string_view's
 * bytes as a span and flattens the result to either the text or the error string. Table cases
 * expect text when their error field is empty and that exact message otherwise.
 */
#include "decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavi {
namespace {

// reinterpret_cast views the chars as uint8_t without copying, and the decoded text is then copied
// into a std::string.
std::expected<std::string, std::string> decode(std::string_view bytes) {
    const auto decoded = decode_document(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    return std::string(decoded->text());
}

TEST(Decode, AcceptsAndRefuses) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::string_view text;   // expected text, when decoding succeeds
        std::string_view error;  // expected message otherwise
    };
    // A UTF-8 BOM is dropped, but invalid bytes after it are an error, not a cue to try GBK. FF FE
    // and FE FF select UTF-16 LE and BE, and any NUL means binary. Without a BOM, non-UTF-8 bytes
    // are read as GB18030, so "\x80" gives the euro sign. Worked pair: bytes 3D D8 00 DE read as
    // D83D DE00, which is U+1F600, encoded F0 9F 98 80.
    const Case cases[] = {
        {"empty", ""sv, ""sv, {}},
        {"ascii", "# A"sv, "# A"sv, {}},
        {"utf-8 bom dropped", "\xEF\xBB\xBF# A"sv, "# A"sv, {}},
        {"bom only", "\xEF\xBB\xBF"sv, ""sv, {}},
        {"bom then invalid", "\xEF\xBB\xBF\xFF"sv, {}, kInvalidUtf8Message},
        {"bom then gbk is not guessed", "\xEF\xBB\xBF\xD6\xD0"sv, {}, kInvalidUtf8Message},
        {"utf-16le", "\xFF\xFE#\0 \0A\0"sv, "# A"sv, {}},
        {"utf-16be", "\xFE\xFF\0#\0 \0A"sv, "# A"sv, {}},
        {"utf-16le pair", "\xFF\xFE\x3D\xD8\x00\xDE"sv, "\xF0\x9F\x98\x80"sv, {}},
        {"utf-16le odd byte", "\xFF\xFE#"sv, {}, kInvalidUtf16Message},
        {"utf-16le lone high", "\xFF\xFE\x3D\xD8"sv, {}, kInvalidUtf16Message},
        {"utf-16le high then letter", "\xFF\xFE\x3D\xD8\x41\x00"sv, {}, kInvalidUtf16Message},
        {"utf-16le lone low", "\xFF\xFE\x00\xDE"sv, {}, kInvalidUtf16Message},
        {"utf-16 nul", "\xFF\xFE\x00\x00"sv, {}, kBinaryMessage},
        {"gbk", "\xD6\xD0\xCE\xC4"sv, "中文"sv, {}},
        {"gb18030 four bytes", "\x81\x30\x81\x30"sv, "\xC2\x80"sv, {}},
        {"gbk euro", "\x80"sv, "€"sv, {}},
        {"lone ff", "\xFF"sv, {}, kUnsupportedEncodingMessage},
        {"gbk cut short", "\xD6"sv, {}, kUnsupportedEncodingMessage},
        {"nul", "a\0b"sv, {}, kBinaryMessage},
        {"utf-8 max", "\xF4\x8F\xBF\xBF"sv, "\xF4\x8F\xBF\xBF"sv, {}},
    };
    // An empty error field means success is expected. The "empty" case has both fields empty and
    // takes this branch.
    for (const auto& c : cases) {
        const auto result = decode(c.bytes);
        if (c.error.empty()) {
            // ASSERT stops the test on failure, so *result below is read only from a value.
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            EXPECT_EQ(*result, c.text) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
}

TEST(Decode, StrictUtf8) {
    using namespace std::string_view_literals;
    // These cover overlong forms, the surrogate range, code points above U+10FFFF, the F5 lead
    // byte, a stray continuation byte and a cut-short sequence. The last case has 8 ASCII bytes,
    // then E2 followed by 28, which is not a continuation byte.
    const std::string_view invalid[] = {
        "\xC0\xAF"sv,          // overlong slash
        "\xE0\x80\xAF"sv,      // overlong, three bytes
        "\xF0\x80\x80\xAF"sv,  // overlong, four bytes
        "\xED\xA0\x80"sv,      // surrogate
        "\xF4\x90\x80\x80"sv,  // above U+10FFFF
        "\xF5\x80\x80\x80"sv,
        "\x80"sv,
        "\xE2\x82"sv,  // cut short
        "abcdefgh\xE2\x28\xA1"sv,
    };
    for (auto bytes : invalid) {
        EXPECT_FALSE(is_valid_utf8(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }
    // Boundary values: C2 80 is U+0080, E0 A0 80 is U+0800, ED 9F BF is U+D7FF just below the
    // surrogates, EE 80 80 is U+E000, and F0 90 80 80 is U+10000. The last string has 16 ASCII
    // bytes before é.
    const std::string_view valid[] = {"\xC2\x80"sv,     "\xE0\xA0\x80"sv,     "\xED\x9F\xBF"sv,
                                      "\xEE\x80\x80"sv, "\xF0\x90\x80\x80"sv, "0123456789abcdefé"sv};
    for (auto bytes : valid) {
        EXPECT_TRUE(is_valid_utf8(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }
}

}  // namespace
}  // namespace tavi
