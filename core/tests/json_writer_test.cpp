#include "json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    EXPECT_EQ(out, "null");
}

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
}

TEST(JsonWriter, Payloads) {
    EXPECT_EQ(events_payload({}), R"({"events":[]})");
    const Token tokens[] = {{.kind = kind::heading, .value = 2.0}, {.kind = kind::heading_end}};
    EXPECT_EQ(events_payload(tokens),
              R"({"events":[{"kind":"heading","value":2.0},{"kind":"heading_end"}]})");
    EXPECT_EQ(error_payload("Preview cancelled."), R"({"error":"Preview cancelled."})");
}

}  // namespace
}  // namespace tavi
