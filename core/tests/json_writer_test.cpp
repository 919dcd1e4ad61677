/*
 * Checks the JSON text that carries preview results: escaping of strings, number formatting, token
 * objects, whole payloads, and the streaming EventsWriter, which must give the same bytes as
 * events_payload. Strings and numbers are checked case by case, then as parts of token objects,
 * the event list and the error object. The streamed payloads come back as allocated C strings, and
 * each test frees them with std::free.
 */
#include "json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "token_kinds.h"

namespace tavi {
namespace {

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c\td", R"("a\"b\\c\td")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"é☑ 中", "\"é☑ 中\""},
        {"/", R"("/")"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}

TEST(JsonWriter, NumbersAreShortestRoundTripWithAFraction) {
    struct Case {
        double value;
        std::string_view json;
    };
    // Whole numbers keep ".0", so 2.0 gives "2.0" and not "2". Other values get the shortest text
    // that std::stod reads back to the same double, which the loop checks. Very large and very
    // small values take an exponent such as "1e-07".
    const Case cases[] = {
        {2.0, "2.0"},    {-1.0, "-1.0"},
        {0.0, "0.0"},    {32.0, "32.0"},
        {0.25, "0.25"},  {0.1, "0.1"},
        {1e21, "1e+21"}, {1.0 / 3.0, "0.3333333333333333"},
        {1e-7, "1e-07"}, {123456789.0, "123456789.0"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_number(out, c.value);
        EXPECT_EQ(out, c.json);
        EXPECT_EQ(std::stod(out), c.value);
    }
    std::string out;
    append_json_number(out, std::numeric_limits<double>::quiet_NaN());
    // JSON has no NaN, so the writer gives null.
    EXPECT_EQ(out, "null");
}

// Keys come in a fixed order: kind, text, value, color, then source and diagram. Empty text and an
// absent value are left out, but a present 0.0 is written, as in the picture case.
TEST(JsonWriter, TokenKeysInFixedOrderAndOmittedWhenAbsent) {
    std::string out;
    append_token(out, Token{.kind = kind::paragraph});
    EXPECT_EQ(out, R"({"kind":"paragraph"})");

    out.clear();
    append_token(out, Token{.kind = kind::text, .text = "", .value = std::nullopt});
    EXPECT_EQ(out, R"({"kind":"text"})");

    out.clear();
    append_token(out, Token{.kind = kind::text, .text = "x", .value = 1.5, .color = Rgb{215, 58, 73}});
    EXPECT_EQ(out, R"({"kind":"text","text":"x","value":1.5,"color":[215,58,73]})");

    // A picture's source and diagram type follow the original keys.
    out.clear();
    append_token(out, Token{.kind = kind::block_raster,
                            .text = "iVBO",
                            .value = 0.0,
                            .source = "pie\n  \"A\" : 1\n",
                            .diagram = "pie"});
    EXPECT_EQ(
        out,
        R"({"kind":"block_raster","text":"iVBO","value":0.0,"source":"pie\n  \"A\" : 1\n","diagram":"pie"})");
}

TEST(JsonWriter, Payloads) {
    EXPECT_EQ(events_payload({}), R"({"events":[]})");
    // A heading's level travels as value, written 2.0, and the objects are joined by commas inside
    // "events".
    const Token tokens[] = {{.kind = kind::heading, .value = 2.0}, {.kind = kind::heading_end}};
    EXPECT_EQ(events_payload(tokens),
              R"({"events":[{"kind":"heading","value":2.0},{"kind":"heading_end"}]})");
    EXPECT_EQ(error_payload("Preview cancelled."), R"({"error":"Preview cancelled."})");
}

// Long runs are scanned many bytes at a time: every escape must be found wherever it falls in a run.
TEST(JsonWriter, EscapesAnywhereInLongRuns) {
    const std::string_view specials[] = {"\"", "\\", "\n", std::string_view("\0", 1), "\x1f"};
    const std::string_view escaped[] = {R"(\")", R"(\\)", R"(\n)", R"(\u0000)", R"(\u001f)"};
    // Every length from 1 to 40 and every position puts each special byte at every offset of a
    // many-byte scan.
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (std::size_t s = 0; s < std::size(specials); ++s) {
                std::string text(length, 'a');
                text[at] = specials[s][0];
                // The expected text is built from the final string. So when this byte lands on the
                // special's own position, that case just has no escape, and the comparison still
                // holds.
                text[length - 1 - at / 2] = '\xC3';  // bytes above 0x7F pass as they are
                std::string expected = "\"";
                for (char c : text) {
                    expected += c == specials[s][0] ? std::string(escaped[s]) : std::string(1, c);
                }
                expected += '"';
                std::string out;
                append_json_string(out, text);
                ASSERT_EQ(out, expected) << "length " << length << " at " << at << " special " << s;
            }
        }
    }
}

TEST(JsonWriter, StreamedPayloadsMatchTheWholeOnes) {
    const Token tokens[] = {{.kind = kind::heading, .value = 2.0},
                            {.kind = kind::text, .text = std::string(300, 'x') + "\"q\"\n"},
                            {.kind = kind::text, .text = "y", .color = Rgb{0, 9, 255}},
                            {.kind = kind::raster, .text = "iVBO", .value = 0.5, .source = "a\\b"},
                            {.kind = kind::heading_end}};
    // The first capacity of 8 bytes is far below the 300-byte text, so the writer must grow its
    // buffer while keeping what it has already written.
    EventsWriter writer(8);  // too small on purpose: the buffer grows
    for (const Token& token : tokens) {
        writer.token(view_of(token));
    }
    // finish hands over a malloc'd, NUL-terminated string that the caller frees.
    char* streamed = writer.finish();
    EXPECT_EQ(std::string_view(streamed), events_payload(tokens));
    std::free(streamed);

    // A capacity of zero with no tokens still yields the empty event list.
    EventsWriter empty(0);
    char* none = empty.finish();
    EXPECT_STREQ(none, R"({"events":[]})");
    std::free(none);

    // The allocated error payload must match error_payload, including the escaped quotes.
    char* error = malloc_error_payload("a \"b\"");
    EXPECT_EQ(std::string_view(error), error_payload("a \"b\""));
    std::free(error);
}

}  // namespace
}  // namespace tavi
