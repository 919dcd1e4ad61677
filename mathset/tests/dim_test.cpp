/*
 * Exercises Dim, an exact rational with 128-bit numerator and denominator plus a NaN flag. The
 * tests cover parsing decimal text, normalised arithmetic, exact comparison, conversion to em and
 * decimal printing. Any step whose result would leave the 128-bit range yields NaN rather than a
 * wrapped value, and NaN absorbs every operand it meets.
 */
#include "mathset/dim.h"

#include <gtest/gtest.h>

#include <string>

namespace mathset {
namespace {

Dim R(std::int64_t a, std::int64_t b) {
    return Dim::ratio(a, b);
}

// Builds 10^n in 128 bits. 10^38 is the largest power of ten below the i128 maximum of about
// 1.7·10^38, which is why the limits below sit at 38.
i128 pow10(int n) {
    i128 v = 1;
    for (int i = 0; i < n; ++i) {
        v *= 10;
    }
    return v;
}

TEST(DimParse, Numbers) {
    struct Case {
        const char* text;
        Dim want;
    } cases[] = {
        {" 1.5 ", R(3, 2)},  {".5", R(1, 2)},     {"5.", R(5, 1)},       {"+7", R(7, 1)},
        {"-0.25", R(-1, 4)}, {"1e3", R(1000, 1)}, {"1E-2", R(1, 100)},   {"\u00a02\u3000", R(2, 1)},
        {"0", Dim{}},        {"-0", Dim{}},       {"2.50e+1", R(25, 1)},
    };
    // Surrounding whitespace is skipped, including U+00A0 and U+3000. Either side of the point may
    // be empty, and "-0" equals Dim{} because zero is normalised.
    for (const auto& c : cases) {
        EXPECT_EQ(Dim::parse(c.text), c.want) << c.text;
    }
}

TEST(DimParse, RejectedTextsAreNaN) {
    // Rejected text gives NaN, not an error: trailing junk, a lone sign or point, hex, spelled
    // NaN, or an exponent too large in either direction.
    for (const char* text : {"1e", "1e+", ".", "-", "1.2.3", "0x10", "", "   ", "nan", "NaN", "nAN",
                             "1e99999999999", "1e2.5", "e5", "++1", "1 2", "1e400", "1e-400"}) {
        EXPECT_TRUE(Dim::parse(text).is_nan()) << text;
    }
}

TEST(DimParse, FractionDigitLimit) {
    // Thirty-seven zeros then a 1 needs denominator 10^38, which fits; one more zero needs 10^39,
    // which does not.
    std::string ok = "0." + std::string(37, '0') + "1";
    Dim v = Dim::parse(ok);
    ASSERT_FALSE(v.is_nan());
    EXPECT_EQ(v.num, 1);
    EXPECT_EQ(v.den, pow10(38));
    EXPECT_TRUE(Dim::parse("0." + std::string(38, '0') + "1").is_nan());
    // A numerator that leaves the 128-bit range is NaN, not a wrapped value.
    EXPECT_TRUE(Dim::parse(std::string(40, '9')).is_nan());
}

TEST(DimArith, RatioAndNormalisation) {
    // ratio moves the sign to the numerator and reduces by the gcd, so 6/-4 becomes -3/2.
    Dim v = R(6, -4);
    EXPECT_EQ(v.num, -3);
    EXPECT_EQ(v.den, 2);
    EXPECT_EQ(R(0, 5), Dim{});
    EXPECT_FALSE(R(0, 5).is_nan());
    EXPECT_TRUE(R(3, 0).is_nan());
    EXPECT_EQ(R(1, 3) + R(1, 6), R(1, 2));
    EXPECT_EQ(R(1, 3) - R(1, 2), R(-1, 6));
    EXPECT_EQ(R(2, 3) * R(-3, 4), R(-1, 2));
    EXPECT_EQ(R(1, 2) / R(-1, 4), R(-2, 1));
    EXPECT_EQ(-R(1, 2), R(-1, 2));
    EXPECT_EQ(R(1, 2) - R(1, 2), Dim{});
}

TEST(DimArith, NaNAbsorbsAndOverflowIsNaN) {
    Dim nan = Dim::make_nan();
    EXPECT_TRUE((nan + R(1, 1)).is_nan());
    EXPECT_TRUE((R(1, 1) * nan).is_nan());
    EXPECT_TRUE((-nan).is_nan());
    EXPECT_TRUE((R(1, 1) / Dim{}).is_nan());
    EXPECT_TRUE((Dim{} / Dim{}).is_nan());
    // Both 10^38·10 and 10^38+10^38 pass the i128 maximum, while multiplying by one leaves the
    // value as it is.
    Dim big = Dim::normalized(pow10(38), 1);
    EXPECT_TRUE((big * Dim::from_i64(10)).is_nan());
    EXPECT_FALSE((big * Dim::from_i64(1)).is_nan());
    EXPECT_TRUE((big + big).is_nan());
    // Denominators multiply directly, so their product can overflow too.
    Dim tiny = Dim::normalized(1, pow10(38));
    EXPECT_TRUE((tiny + Dim::normalized(1, pow10(38) - 1)).is_nan());
    // The most negative numerator cannot be negated.
    Dim most_negative{-static_cast<i128>(~u128{0} >> 1) - 1, 1, false};
    EXPECT_TRUE((-most_negative).is_nan());
}

TEST(DimCmp, ContinuedFractions) {
    struct Case {
        Dim a, b;
        Ordering want;
    } cases[] = {
        {R(1, 3), R(2, 6), Ordering::Equal},    {Dim::make_nan(), Dim{}, Ordering::Unordered},
        {R(-1, 2), R(-1, 3), Ordering::Less},   {R(1, 2), R(1, 3), Ordering::Greater},
        {R(0, 1), R(-1, 3), Ordering::Greater}, {R(355, 113), R(22, 7), Ordering::Less},
        {R(7, 2), R(3, 1), Ordering::Greater},  {R(3, 1), R(7, 2), Ordering::Less},
        {R(5, 3), R(8, 5), Ordering::Greater},
    };
    for (const auto& c : cases) {
        // NaN compares Unordered with anything, including itself.
        EXPECT_EQ(cmp(c.a, c.b), c.want) << to_dec_string(c.a) << " vs " << to_dec_string(c.b);
    }
    // Values whose cross products would overflow still compare exactly.
    Dim a = Dim::normalized(pow10(38) - 1, pow10(38));
    Dim b = Dim::normalized(pow10(38) - 3, pow10(38) - 2);
    EXPECT_EQ(cmp(a, b), Ordering::Greater);
    EXPECT_EQ(cmp(b, a), Ordering::Less);
}

TEST(DimUnits, InEm) {
    // Here one em is 10pt, 18mu or 10bp, so 5bp gives 1/2. An empty unit means em. Unit names are
    // case-sensitive and unknown ones give nullopt, while NaN input comes back as NaN inside the
    // optional.
    EXPECT_EQ(in_em(Dim::from_i64(10), "pt"), R(1, 1));
    EXPECT_EQ(in_em(Dim::from_i64(18), "mu"), R(1, 1));
    EXPECT_EQ(in_em(Dim::from_i64(5), "bp"), R(1, 2));
    EXPECT_EQ(in_em(Dim::from_i64(2), ""), R(2, 1));
    EXPECT_EQ(in_em(Dim::from_i64(2), "em"), R(2, 1));
    EXPECT_EQ(in_em(Dim::from_i64(2), "PT"), std::nullopt);
    EXPECT_EQ(in_em(Dim::from_i64(2), "cm"), std::nullopt);
    EXPECT_TRUE(in_em(Dim::make_nan(), "pt")->is_nan());
    // 10^-38 mu divided by 18 needs denominator 1.8·10^39, past i128, so the result is NaN.
    EXPECT_TRUE(in_em(Dim::normalized(1, pow10(38)), "mu")->is_nan());
}

TEST(DimText, DecimalForms) {
    struct Case {
        Dim v;
        const char* want;
    } cases[] = {
        {Dim{}, "0.0"},
        {R(3, 1), "3.0"},
        {R(-1, 2), "-0.5"},
        {R(1, 8), "0.125"},
        {R(2, 3), "0.666666666666666666666666"},
        {Dim::normalized(1, pow10(25)), "0.0"},
        {Dim::make_nan(), "NaN"},
        {R(-7, 4), "-1.75"},
        {R(101, 100), "1.01"},
    };
    for (const auto& c : cases) {
        // The text always keeps at least one fractional digit and stops after 24 digits without
        // rounding. So 2/3 ends in 6 and 10^-25 prints as 0.0; to_svg_string matches to_dec_string
        // on every case here.
        EXPECT_EQ(to_dec_string(c.v), c.want);
        EXPECT_EQ(to_svg_string(c.v), c.want);
    }
    // expand_decimal(num, den, digits) reports whether the expansion ended within the digit limit.
    // With a limit of 2, 1/8 is cut to 0.12.
    EXPECT_TRUE(expand_decimal(1, 8, 24).exact);
    EXPECT_FALSE(expand_decimal(2, 3, 24).exact);
    EXPECT_EQ(expand_decimal(1, 8, 2).text, "0.12");
    // Long division must not overflow with a denominator near the top of the range.
    i128 huge = static_cast<i128>(~u128{0} >> 1);
    EXPECT_EQ(expand_decimal(huge - 1, huge, 3).text, "0.999");
}

}  // namespace
}  // namespace mathset
