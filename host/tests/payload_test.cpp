/*
 * Checks how decodePayload turns a JSON text into a payload with an optional events list of
 * PreviewToken values and an optional error message. The first tests cover what it accepts: string
 * escapes, integers read as doubles, null read as absent, unknown keys skipped at any depth, and
 * top-level keys that may be missing. The shape test checks that a wrong type, a colour byte
 * outside 0–255, malformed JSON or invalid UTF-8 fails the whole decode, with an error in
 * payloadErrorDomain and a non-empty description. Tokens are compared as whole PreviewToken
 * values, so that type's equality decides what counts as the same token.
 */
#include <gtest/gtest.h>

#include "host/payload.h"

namespace tavi {
namespace {

TEST(HostPayload, DecodesEveryKeyOfAToken) {
    auto payload = decodePayload(
        R"({"events":[{"kind":"heading","value":2.0},{"kind":"text","text":"a\"b\\c\tü","color":[215,58,73]}]})");
    // The result carries either a payload or an error, so on failure the error's description is
    // printed to explain why.
    ASSERT_TRUE(payload) << payload.error().description;
    ASSERT_TRUE(payload->events);
    ASSERT_EQ(payload->events->size(), 2u);
    // The braced fields are kind, text, value and colour in that order: a heading carries only a
    // number, which here is a JSON double.
    EXPECT_EQ((*payload->events)[0], (PreviewToken{"heading", std::nullopt, 2.0, std::nullopt}));
    EXPECT_EQ((*payload->events)[1], (PreviewToken{"text", "a\"b\\c\t\xC3\xBC", std::nullopt,
                                                   std::vector<std::uint8_t>{215, 58, 73}}));
    EXPECT_FALSE(payload->error);
}

TEST(HostPayload, AcceptsIntegersAsValuesNullsAsAbsentAndIgnoresUnknownKeys) {
    auto payload = decodePayload(
        R"({"events":[{"kind":"list","value":-1},{"kind":"table","value":18446744073709551615},)"
        R"({"kind":"text","text":null,"value":null,"color":null,"extra":{"deep":[[1],{"x":null}]}}],"other":7})");
    ASSERT_TRUE(payload) << payload.error().description;
    const auto& events = *payload->events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].value, -1.0);
    EXPECT_EQ(events[1].value, 18446744073709551615.0);
    EXPECT_EQ(events[2], (PreviewToken{"text", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(HostPayload, PicturesCarryTheirSourceAndAMisshapenSourceIsDropped) {
    struct Case {
        const char* json;
        std::optional<std::string> source;
        std::optional<std::string> diagram;
    };
    // Unlike text, a source or diagram of the wrong type is dropped and does not fail the decode.
    // When a key repeats, the later null wins and the field ends up absent.
    const Case cases[] = {
        {R"({"kind":"raster","text":"iVBO","value":0.25,"source":"\\frac{a}{b}"})", "\\frac{a}{b}",
         std::nullopt},
        {R"({"kind":"block_raster","text":"iVBO","value":0.0,"source":"pie\n  \"A\" : 1\n","diagram":"pie"})",
         "pie\n  \"A\" : 1\n", "pie"},
        {R"({"kind":"raster","source":7,"diagram":["pie"]})", std::nullopt, std::nullopt},
        {R"({"kind":"raster","source":"x","source":null})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case is one token, wrapped in an events array here so that all the cases share one
        // template.
        auto payload = decodePayload(std::string(R"({"events":[)") + c.json + "]}");
        ASSERT_TRUE(payload) << c.json;
        ASSERT_EQ(payload->events->size(), 1u);
        EXPECT_EQ(payload->events->front().source, c.source) << c.json;
        EXPECT_EQ(payload->events->front().diagram, c.diagram) << c.json;
    }
}

TEST(HostPayload, TopLevelKeysAreOptional) {
    struct Case {
        const char* json;
        bool hasEvents;
        std::optional<std::string> error;
    };
    // Both top-level keys are optional and independent: a null counts as missing, and an error may
    // come together with events.
    const Case cases[] = {
        {"{}", false, std::nullopt},
        {R"({"events":null,"error":null})", false, std::nullopt},
        {R"({"events":[]})", true, std::nullopt},
        {R"({"error":"Invalid UTF-8 Markdown."})", false, "Invalid UTF-8 Markdown."},
        {R"({"error":"x","events":[{"kind":"text"}]})", true, "x"},
    };
    for (const Case& c : cases) {
        auto payload = decodePayload(c.json);
        ASSERT_TRUE(payload) << c.json;
        EXPECT_EQ(payload->events.has_value(), c.hasEvents) << c.json;
        EXPECT_EQ(payload->error, c.error) << c.json;
    }
}

TEST(HostPayload, ShapeErrorsFailTheWholeDecode) {
    // Each case breaks exactly one rule: kind missing, null or not a string; a colour byte above
    // 255, negative, fractional or null; a colour that is not an array; text or value of the wrong
    // type; an event that is not an object; events or error of the wrong type; a top-level array;
    // trailing text; truncated or empty input; and an invalid UTF-8 byte inside a string.
    const char* cases[] = {
        R"({"events":[{"text":"no kind"}]})",
        R"({"events":[{"kind":null}]})",
        R"({"events":[{"kind":3}]})",
        R"({"events":[{"kind":"text","color":[256,0,0]}]})",
        R"({"events":[{"kind":"text","color":[-1,0,0]}]})",
        R"({"events":[{"kind":"text","color":[1.5,0,0]}]})",
        R"({"events":[{"kind":"text","color":[1,null,0]}]})",
        R"({"events":[{"kind":"text","color":"red"}]})",
        R"({"events":[{"kind":"text","text":5}]})",
        R"({"events":[{"kind":"text","value":"2"}]})",
        R"({"events":[{"kind":"text"},7]})",
        R"({"events":{"kind":"text"}})",
        R"({"error":1})",
        R"([{"kind":"text"}])",
        R"({"events":[{"kind":"text"}]} trailing)",
        R"({"events":[{"kind":"text"})",
        "",
        "{\"events\":[{\"kind\":\"\xFF\"}]}",
    };
    for (const char* json : cases) {
        auto payload = decodePayload(json);
        ASSERT_FALSE(payload) << json;
        // A failure is never partial: the whole result is an error, always in the payload domain
        // and always with a message.
        EXPECT_EQ(payload.error().domain, payloadErrorDomain) << json;
        EXPECT_FALSE(payload.error().description.empty()) << json;
    }
}

TEST(HostPayload, ColorsOfAnyLengthDecode) {
    // The renderer ignores colours that are not three bytes; decoding keeps them.
    auto payload = decodePayload(R"({"events":[{"kind":"text","color":[1,2]},{"kind":"text","color":[]}]})");
    // Colour length is not checked while decoding; the lengths here are two and zero.
    ASSERT_TRUE(payload);
    // The colour's bytes are kept in their original order.
    EXPECT_EQ((*payload->events)[0].color, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ((*payload->events)[1].color, std::vector<std::uint8_t>{});
}

}  // namespace
}  // namespace tavi
