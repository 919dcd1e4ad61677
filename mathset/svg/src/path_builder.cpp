// Outline pen that writes SVG path text with exact coordinates.
#include <bit>
#include <cmath>

#include "mathset/svg/render_svg.h"

namespace mathset {

Dim dim_from_float(float v) {
    if (!std::isfinite(v)) {
        return Dim::make_nan();
    }
    if (v == 0.0f) {
        return Dim{};
    }
    int exp = 0;
    // v = m · 2^exp with 0.5 <= |m| < 1, so m · 2^24 is an integer below 2^24.
    const float m = std::frexp(v, &exp);
    auto mant = static_cast<std::int64_t>(std::ldexp(m, 24));
    int p = exp - 24;
    while (p < 0 && (mant & 1) == 0) {
        mant /= 2;
        ++p;
    }
    if (p >= 0) {
        // Largest float magnitudes need 128 bits; they do not fit and print as NaN.
        const auto mag = static_cast<u128>(mant < 0 ? -mant : mant);
        if (p + std::bit_width(static_cast<std::uint64_t>(mag)) > 127) {
            return Dim::make_nan();
        }
        const auto n = static_cast<i128>(mag << p);
        return Dim::normalized(mant < 0 ? -n : n, 1);
    }
    // Denominators past 2^126 do not fit; such a value is below 10^-31 and reads as zero in 24
    // decimal places either way, so keep only its sign.
    if (-p > 126) {
        return Dim::normalized(mant < 0 ? -1 : 1, static_cast<i128>(1) << 126);
    }
    return Dim::normalized(mant, static_cast<i128>(1) << -p);
}

void PathBuilder::command(char letter) {
    text_.push_back(letter);
    text_.push_back(' ');
}

void PathBuilder::coordinate(float v) {
    text_ += to_svg_string(dim_from_float(v));
    text_.push_back(' ');
}

void PathBuilder::move_to(float x, float y) {
    command('M');
    coordinate(x);
    coordinate(y);
}

void PathBuilder::line_to(float x, float y) {
    command('L');
    coordinate(x);
    coordinate(y);
}

void PathBuilder::quad_to(float x1, float y1, float x, float y) {
    command('Q');
    coordinate(x1);
    coordinate(y1);
    coordinate(x);
    coordinate(y);
}

void PathBuilder::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    command('C');
    coordinate(x1);
    coordinate(y1);
    coordinate(x2);
    coordinate(y2);
    coordinate(x);
    coordinate(y);
}

void PathBuilder::close() {
    command('Z');
}

std::string PathBuilder::take() {
    std::string out = std::move(text_);
    text_.clear();
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

}  // namespace mathset
