/*
 * Checks parse_color_spec, which turns a model name and a value string into a Color, using the
 * builtin ColorTable for named colours. It also checks the table's contents and the rounding
 * helpers that map exact values to bytes. Successful cases compare through hex(), so all three
 * channels are checked as one string. Failures compare the error's display() text exactly.
 */
#include "mathset/color.h"

#include <gtest/gtest.h>

namespace mathset {
namespace {

TEST(ColorSpec, Models) {
    struct Case {
        const char* model;
        const char* value;
        Color want;
    } cases[] = {
        {"named", "red", {255, 0, 0}},         {"named", " Red ", {255, 0, 0}},
        {"rgb", "1, 0.5, 0", {255, 128, 0}},   {"rgb", "2,-1,0.5", {255, 0, 128}},
        {"RGB", "255,127.5,0", {255, 128, 0}}, {"RGB", "0, 12, 255", {0, 12, 255}},
        {"HTML", "#FF8000", {255, 128, 0}},    {"HTML", "ff8000", {255, 128, 0}},
        {"HTML", "##ff8000", {255, 128, 0}},   {"HTML", "+0ff00", {0, 255, 0}},
        {"gray", "0.5", {128, 128, 128}},      {" cmyk ", "0,0,0,0.5", {128, 128, 128}},
        {"cmyk", "1,0,0,0", {0, 255, 255}},
    };
    // Model names and colour names are trimmed of spaces. Unit models clamp each component into
    // 0..1, scale by 255 and round half up, so "2,-1,0.5" gives 255, 0 and 127.5→128. cmyk with
    // k=0.5 gives (1-0.5)·255 = 127.5→128 on every channel. HTML accepts any run of leading '#',
    // and also a leading '+', as in +0ff00.
    for (const auto& c : cases) {
        auto got = parse_color_spec(c.model, c.value, builtin_colors());
        ASSERT_TRUE(got.has_value()) << c.model << " " << c.value << ": " << got.error().display();
        EXPECT_EQ(got->hex(), c.want.hex()) << c.model << " " << c.value;
    }
}

TEST(ColorSpec, Errors) {
    struct Case {
        const char* model;
        const char* value;
        const char* want;
    } cases[] = {
        {"named", "RED", "unsupported: named color RED"},
        {"rgb", "1,0", "malformed: color spec `1,0` (need 3 components)"},
        {"rgb", "a,0,0", "malformed: color component NaN"},
        {"RGB", "256,0,0", "malformed: RGB component out of 0..255"},
        {"RGB", "x,0,0", "malformed: RGB component NaN"},
        {"HTML", "FFF", "malformed: HTML color FFF"},
        {"HTML", "GG0000", "malformed: HTML color GG0000"},
        {"gray", "0.5,0.5", "malformed: color spec `0.5,0.5` (need 1 components)"},
        {"cmyk", "0,0,0,nan", "malformed: color component NaN"},
        {"hsb", "0,0,0", "unsupported: color model hsb"},
    };
    // Named lookup is case-sensitive: "RED" fails where "red" and "Red" succeed. RGB rejects 256
    // instead of clamping, three-digit HTML is refused, and count errors name how many components
    // the model needs.
    for (const auto& c : cases) {
        auto got = parse_color_spec(c.model, c.value, builtin_colors());
        ASSERT_FALSE(got.has_value()) << c.model << " " << c.value;
        EXPECT_EQ(got.error().display(), c.want);
    }
}

TEST(ColorTable, BuiltinHoldsBaseAndDvipsColours) {
    const ColorTable& t = builtin_colors();
    // The table holds 76 entries. load_dvips supplies 68 of them, in its own order from Apricot to
    // YellowOrange.
    EXPECT_EQ(t.size(), 76u);
    ASSERT_EQ(load_dvips().size(), 68u);
    EXPECT_EQ(load_dvips().front().first, "Apricot");
    EXPECT_EQ(load_dvips().back().first, "YellowOrange");
    struct Case {
        const char* name;
        Color want;
    } cases[] = {
        {"Apricot", {255, 173, 122}},    {"Bittersweet", {194, 48, 0}}, {"Gray", {128, 128, 128}},
        {"MidnightBlue", {3, 126, 145}}, {"Peach", {255, 128, 77}},     {"Black", {0, 0, 0}},
        {"magenta", {255, 0, 255}},      {"White", {255, 255, 255}},
    };
    for (const auto& c : cases) {
        auto it = t.find(c.name);
        ASSERT_NE(it, t.end()) << c.name;
        EXPECT_EQ(it->second.hex(), c.want.hex()) << c.name;
    }
}

TEST(ColorRounding, FloorAndHalfUp) {
    // floor_u8 truncates and clamps: 255/2 = 127.5 floors to 127, 300 clamps to 255, and negatives
    // or NaN give 0. byte_channel and unit_to_u8 round half up instead, and unit_to_u8 first
    // scales 1/2 by 255.
    EXPECT_EQ(floor_u8(Dim::ratio(255, 2)), 127);
    EXPECT_EQ(floor_u8(Dim::from_i64(300)), 255);
    EXPECT_EQ(floor_u8(Dim::from_i64(-3)), 0);
    EXPECT_EQ(floor_u8(Dim::make_nan()), 0);
    EXPECT_EQ(*byte_channel(Dim::ratio(255, 2)), 128);
    EXPECT_EQ(*unit_to_u8(Dim::ratio(1, 2)), 128);
}

}  // namespace
}  // namespace mathset
