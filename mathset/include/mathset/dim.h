// Exact rational lengths: every size inside the typesetter is a reduced fraction of two signed 128-bit
// integers, so layout never accumulates rounding error. Impossible or overflowing results become an
// absorbing NaN instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mathset {

using i128 = __int128;
using u128 = unsigned __int128;

enum class Ordering : std::uint8_t { Less, Equal, Greater, Unordered };

struct Dim {
    i128 num = 0;
    i128 den = 1;
    bool nan = false;

    static Dim from_i64(std::int64_t n);
    static Dim ratio(std::int64_t a, std::int64_t b);
    static Dim make_nan();
    // Builds n/d and brings it to lowest terms; d == 0 gives NaN.
    static Dim normalized(i128 n, i128 d);
    // The exact value of a decimal text such as "-1.25e3", or NaN.
    static Dim parse(std::string_view text);

    bool is_nan() const { return nan; }
    bool is_zero() const { return !nan && num == 0; }

    // Structural equality: values are kept in lowest terms, so equal numbers compare equal; two NaNs
    // are equal here (use cmp for numeric comparison, which reports NaN as unordered).
    friend bool operator==(const Dim&, const Dim&) = default;
};

Dim operator+(const Dim& a, const Dim& b);
Dim operator-(const Dim& a, const Dim& b);
Dim operator*(const Dim& a, const Dim& b);
Dim operator/(const Dim& a, const Dim& b);
Dim operator-(const Dim& a);
inline Dim& operator+=(Dim& a, const Dim& b) {
    return a = a + b;
}
inline Dim& operator-=(Dim& a, const Dim& b) {
    return a = a - b;
}
inline Dim& operator*=(Dim& a, const Dim& b) {
    return a = a * b;
}
inline Dim& operator/=(Dim& a, const Dim& b) {
    return a = a / b;
}

// Exact comparison that cannot overflow (continued fractions).
Ordering cmp(const Dim& a, const Dim& b);

// Converts a value given in `unit` (em, mu, pt, bp or empty) to em; none for an unknown unit.
std::optional<Dim> in_em(const Dim& value, std::string_view unit);

struct DecimalText {
    std::string text;
    bool exact = false;
};
// Decimal expansion of n/d (d > 0) with at most max_digits fraction digits, truncated.
DecimalText expand_decimal(i128 n, i128 d, unsigned max_digits);

std::string to_dec_string(const Dim& d);
std::string to_svg_string(const Dim& d);

}  // namespace mathset
