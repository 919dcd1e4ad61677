/*
 * Implements Dim as an exact rational: a numerator and a positive denominator in 128-bit integers,
 * reduced by gcd, plus a NaN flag. Every operation goes through checked multiply, add and
 * subtract, and any overflow, division by zero or unparsable text turns the result into NaN, which
 * then propagates through arithmetic and compares as Unordered. Parsing reads decimal text with an
 * optional exponent exactly, comparison avoids cross products by expanding continued fractions,
 * and expand_decimal prints a bounded number of digits by long division.
 */
#include "mathset/dim.h"

#include <algorithm>

#include "mathset/utf8.h"

namespace mathset {

namespace {

// All ones shifted right once is 2^127 - 1, the largest i128; the smallest is -kMax - 1.
constexpr i128 kMax = static_cast<i128>(~u128{0} >> 1);
constexpr u128 kMaxMag = static_cast<u128>(kMax);  // 2^127 - 1
constexpr unsigned kDecimalDigits = 24;

// Negates in unsigned arithmetic so the magnitude of the smallest i128, 2^127, is representable.
u128 magnitude(i128 v) {
    return v < 0 ? u128{0} - static_cast<u128>(v) : static_cast<u128>(v);
}

// Euclid's algorithm; gcd(a, 0) is a, and normalized returns early on a zero numerator, so it
// never asks for gcd(0, 0).
u128 gcd(u128 a, u128 b) {
    while (b != 0) {
        u128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Signed value from a sign and a magnitude, if it fits.
std::optional<i128> from_magnitude(bool negative, u128 mag) {
    if (!negative) {
        if (mag > kMaxMag) {
            return std::nullopt;
        }
        return static_cast<i128>(mag);
    }
    // The negative side reaches one further, so a magnitude of exactly 2^127 maps to the smallest
    // i128, built as -kMax - 1 because 2^127 itself does not fit before negation.
    if (mag > kMaxMag + 1) {
        return std::nullopt;
    }
    if (mag == kMaxMag + 1) {
        return -kMax - 1;
    }
    return -static_cast<i128>(mag);
}

// Checked signed multiplication done on magnitudes, so no compiler runtime helper is needed.
std::optional<i128> mul(i128 a, i128 b) {
    u128 ma = magnitude(a);
    u128 mb = magnitude(b);
    // The product must first fit in 128 unsigned bits; from_magnitude then checks it against the
    // signed range for the result's sign.
    if (ma != 0 && mb > (~u128{0}) / ma) {
        return std::nullopt;
    }
    return from_magnitude((a < 0) != (b < 0), ma * mb);
}

std::optional<i128> add(i128 a, i128 b) {
    // Compares against the limit minus b instead of adding first, so the test itself cannot
    // overflow.
    if ((b > 0 && a > kMax - b) || (b < 0 && a < -kMax - 1 - b)) {
        return std::nullopt;
    }
    return a + b;
}

std::optional<i128> sub(i128 a, i128 b) {
    if ((b < 0 && a > kMax + b) || (b > 0 && a < -kMax - 1 + b)) {
        return std::nullopt;
    }
    return a - b;
}

// Lets callers pass checked results straight through: any overflowed part yields NaN, otherwise
// the fraction is reduced.
Dim from_parts(std::optional<i128> n, std::optional<i128> d) {
    if (!n || !d) {
        return Dim::make_nan();
    }
    return Dim::normalized(*n, *d);
}

Ordering reverse(Ordering o) {
    switch (o) {
        case Ordering::Less:
            return Ordering::Greater;
        case Ordering::Greater:
            return Ordering::Less;
        default:
            return o;
    }
}

// Compares a/b with c/d for positive magnitudes by expanding both as continued fractions.
Ordering cmp_positive(u128 a, u128 b, u128 c, u128 d) {
    bool reversed = false;
    for (;;) {
        u128 q1 = a / b;
        u128 q2 = c / d;
        if (q1 != q2) {
            Ordering o = q1 < q2 ? Ordering::Less : Ordering::Greater;
            return reversed ? reverse(o) : o;
        }
        u128 r1 = a - q1 * b;
        u128 r2 = c - q2 * d;
        Ordering o;
        // A zero remainder means that side equals its integer part exactly, so it is the smaller
        // one unless the other side is exact too.
        if (r1 == 0) {
            o = r2 == 0 ? Ordering::Equal : Ordering::Less;
        } else if (r2 == 0) {
            o = Ordering::Greater;
        } else {
            // With equal integer parts, a/b against c/d is r1/b against r2/d, which is the reverse
            // of b/r1 against d/r2, hence the swap and the flipped sense. For 3/2 against 4/3 both
            // parts are 1, the next step compares 2/1 with 3/1, finds Less, and flips it to
            // Greater.
            a = b;
            b = r1;
            c = d;
            d = r2;
            reversed = !reversed;
            continue;
        }
        return reversed ? reverse(o) : o;
    }
}

// Digits come out least significant first and are reversed at the end.
std::string u128_to_string(u128 v) {
    if (v == 0) {
        return "0";
    }
    std::string s;
    while (v != 0) {
        s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    std::reverse(s.begin(), s.end());
    return s;
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts an optional sign and at least one digit; accumulation stops once the value passes 2^31
// so long digit strings cannot overflow, and the result must fit in int32, with -2147483648
// allowed.
std::optional<std::int32_t> parse_exponent(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !all_digits(s)) {
        return std::nullopt;
    }
    std::int64_t v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        if (v > std::int64_t{2147483648}) {
            return std::nullopt;
        }
    }
    v = neg ? -v : v;
    if (v > std::int64_t{2147483647} || v < std::int64_t{-2147483648}) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace

Dim Dim::from_i64(std::int64_t n) {
    return Dim{n, 1, false};
}

Dim Dim::ratio(std::int64_t a, std::int64_t b) {
    return normalized(a, b);
}

Dim Dim::make_nan() {
    return Dim{0, 1, true};
}

// The sign ends up on the numerator over a positive reduced denominator: normalized(4, -6) gives
// -2/3, and any zero numerator gives the default Dim. A zero denominator gives NaN, and so does a
// reduced denominator of 2^127, which has no positive i128 form.
Dim Dim::normalized(i128 n, i128 d) {
    if (d == 0) {
        return make_nan();
    }
    if (n == 0) {
        return Dim{};
    }
    u128 mn = magnitude(n);
    u128 md = magnitude(d);
    u128 g = gcd(mn, md);
    mn /= g;
    md /= g;
    bool negative = (n < 0) != (d < 0);
    auto rn = from_magnitude(negative, mn);
    auto rd = from_magnitude(false, md);
    if (!rn || !rd) {
        return make_nan();
    }
    return Dim{*rn, *rd, false};
}

// Example: "1.25e2" reads digits 1, 2, 5 into 125 over 10^2, the exponent multiplies the numerator
// by 100, and normalizing gives 125/1; "-.5" gives -1/2. Text with no digits, any other character,
// an exponent that does not parse, or more than 38 fraction digits yields NaN, as does "nan" in
// any letter case.
Dim Dim::parse(std::string_view text) {
    std::string_view s = trim_unicode(text);
    if (s.empty()) {
        return make_nan();
    }
    if (s.size() == 3 && (s[0] | 0x20) == 'n' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'n') {
        return make_nan();
    }
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::string_view mantissa = s;
    std::optional<std::string_view> exponent;
    // The split is at the first e or E, and whatever follows must pass parse_exponent, so "1e" is
    // NaN.
    if (auto e = s.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = s.substr(0, e);
        exponent = s.substr(e + 1);
    }
    std::string_view int_part = mantissa;
    std::string_view frac_part;
    if (auto dot = mantissa.find('.'); dot != std::string_view::npos) {
        int_part = mantissa.substr(0, dot);
        frac_part = mantissa.substr(dot + 1);
    }
    if ((int_part.empty() && frac_part.empty()) || !all_digits(int_part) || !all_digits(frac_part) ||
        frac_part.size() > 38) {
        return make_nan();
    }
    i128 n = 0;
    // Integer and fraction digits form one numerator; the decimal point is carried by the
    // denominator.
    for (std::string_view part : {int_part, frac_part}) {
        for (char c : part) {
            auto m = mul(n, 10);
            auto a = m ? add(*m, c - '0') : std::nullopt;
            if (!a) {
                return make_nan();
            }
            n = *a;
        }
    }
    i128 d = 1;
    for (std::size_t i = 0; i < frac_part.size(); ++i) {
        d *= 10;  // at most 10^38, which fits
    }
    if (exponent) {
        auto e = parse_exponent(*exponent);
        if (!e) {
            return make_nan();
        }
        std::int64_t steps = *e < 0 ? -std::int64_t{*e} : *e;
        // A positive exponent scales the numerator, a negative one the denominator, with one
        // checked multiplication per step, so a large exponent on a nonzero value ends in NaN
        // through overflow.
        i128& target = *e < 0 ? d : n;
        // A zero numerator never grows, so skip the loop rather than spin through 2^31 steps.
        if (!(*e > 0 && n == 0)) {
            for (std::int64_t i = 0; i < steps; ++i) {
                auto m = mul(target, 10);
                if (!m) {
                    return make_nan();
                }
                target = *m;
            }
        }
    }
    return normalized(negative ? -n : n, d);
}

// a/b + c/d = (ad + cb) / bd with every product and the sum checked; an overflow of bd is caught
// by from_parts.
Dim operator+(const Dim& a, const Dim& b) {
    if (a.nan || b.nan) {
        return Dim::make_nan();
    }
    auto ad = mul(a.num, b.den);
    auto cb = mul(b.num, a.den);
    auto bd = mul(a.den, b.den);
    if (!ad || !cb) {
        return Dim::make_nan();
    }
    return from_parts(add(*ad, *cb), bd);
}

Dim operator-(const Dim& a, const Dim& b) {
    if (a.nan || b.nan) {
        return Dim::make_nan();
    }
    auto ad = mul(a.num, b.den);
    auto cb = mul(b.num, a.den);
    auto bd = mul(a.den, b.den);
    if (!ad || !cb) {
        return Dim::make_nan();
    }
    return from_parts(sub(*ad, *cb), bd);
}

Dim operator*(const Dim& a, const Dim& b) {
    if (a.nan || b.nan) {
        return Dim::make_nan();
    }
    return from_parts(mul(a.num, b.num), mul(a.den, b.den));
}

// A zero divisor gives NaN; otherwise the quotient is (a.num * b.den) / (a.den * b.num), and
// normalized moves a negative divisor's sign onto the numerator.
Dim operator/(const Dim& a, const Dim& b) {
    if (a.nan || b.nan || b.num == 0) {
        return Dim::make_nan();
    }
    return from_parts(mul(a.num, b.den), mul(a.den, b.num));
}

// Becomes NaN only for the smallest numerator, whose negation does not fit.
Dim operator-(const Dim& a) {
    if (a.nan) {
        return a;
    }
    return from_parts(sub(0, a.num), a.den);
}

// Signs decide first, then magnitudes are compared without forming cross products, so values near
// the i128 limits still compare exactly.
Ordering cmp(const Dim& a, const Dim& b) {
    if (a.nan || b.nan) {
        return Ordering::Unordered;
    }
    int sa = a.num < 0 ? -1 : a.num > 0 ? 1 : 0;
    int sb = b.num < 0 ? -1 : b.num > 0 ? 1 : 0;
    if (sa != sb) {
        return sa < sb ? Ordering::Less : Ordering::Greater;
    }
    if (sa == 0) {
        return Ordering::Equal;
    }
    Ordering o = cmp_positive(magnitude(a.num), magnitude(a.den), magnitude(b.num), magnitude(b.den));
    return sa > 0 ? o : reverse(o);
}

// Divides the value by the number of units per em: 18 mu or 10 pt or bp make one em, so 9 mu gives
// 1/2. An unknown unit returns nullopt before the NaN check, while a NaN value in a known unit
// gives a NaN Dim.
std::optional<Dim> in_em(const Dim& value, std::string_view unit) {
    std::int64_t factor;
    if (unit.empty() || unit == "em") {
        factor = 1;
    } else if (unit == "mu") {
        factor = 18;
    } else if (unit == "pt" || unit == "bp") {
        factor = 10;
    } else {
        return std::nullopt;
    }
    if (value.nan) {
        return Dim::make_nan();
    }
    return from_parts(value.num, mul(value.den, factor));
}

// Writes the integer part, then up to max_digits fraction digits by long division, trims trailing
// zeros while keeping one digit after the point, and reports whether the expansion ended exactly:
// 5/4 gives "1.25" exact, 1/3 gives "0." and max_digits threes, not exact, and zero gives "0.0".
DecimalText expand_decimal(i128 n, i128 d, unsigned max_digits) {
    if (n == 0) {
        return {"0.0", true};
    }
    std::string out = n < 0 ? "-" : "";
    u128 mn = magnitude(n);
    u128 md = magnitude(d);
    out += u128_to_string(mn / md);
    u128 r = mn % md;
    if (r == 0) {
        out += ".0";
        return {out, true};
    }
    out += '.';
    for (unsigned i = 0; i < max_digits && r != 0; ++i) {
        // 10·r may not fit; add r ten times modulo d instead (r, acc < d < 2^127, so acc + r fits).
        u128 acc = 0;
        int digit = 0;
        // Ten additions of r, each reduced modulo d, leave acc = 10r mod d and count the quotient
        // digit: r = 1, d = 3 gives digit 3 and acc 1.
        for (int k = 0; k < 10; ++k) {
            acc += r;
            if (acc >= md) {
                acc -= md;
                ++digit;
            }
        }
        out.push_back(static_cast<char>('0' + digit));
        r = acc;
    }
    bool exact = r == 0;
    while (out.size() >= 2 && out.back() == '0' && out[out.size() - 2] != '.') {
        out.pop_back();
    }
    return {out, exact};
}

// NaN prints as "NaN"; otherwise the expansion is cut at kDecimalDigits and the exactness flag is
// dropped.
std::string to_dec_string(const Dim& d) {
    if (d.nan) {
        return "NaN";
    }
    return expand_decimal(d.num, d.den, kDecimalDigits).text;
}

std::string to_svg_string(const Dim& d) {
    return to_dec_string(d);
}

}  // namespace mathset
