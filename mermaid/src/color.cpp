/*
 * Parses CSS-style colour text (hex, rgb()/rgba(), hsl()/hsla(), a small table of names, and
 * "transparent") into Rgb with channels on a 0..255 scale and alpha on 0..1, and writes an Rgb
 * back out as hex or rgba(). Colour shifts go through HSL: adjust converts with to_hsl, adds the
 * offsets, and from_hsl wraps the hue and clamps saturation and lightness before converting back,
 * carrying alpha through unchanged. lighten and darken are adjust on lightness alone, and
 * luminance and saturation give 0..1 scores.
 */
#include "color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "util.h"

namespace mermaid {

namespace {

struct Hsl {
    double h = 0, s = 0, l = 0;  // degrees, 0..100, 0..100
};

// Grey (max minus min under 1e-9) returns hue and saturation 0. Example: (255, 0, 0) gives max 1,
// min 0, l = 50, s = 1 / (1 + 0) * 100 = 100, h = 0.
Hsl to_hsl(const Rgb& c) {
    double r = c.r / 255, g = c.g / 255, b = c.b / 255;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2 * 100;
    double d = mx - mn;
    if (d < 1e-9)
        return out;
    double l = out.l / 100;
    out.s = (l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn)) * 100;
    double h;
    // The hue sector follows the largest channel; adding 6 keeps a red-led hue non-negative when
    // blue exceeds green.
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    out.h = h * 60;
    return out;
}

Rgb from_hsl(Hsl hsl, double alpha) {
    // Hue wraps into [0, 360): -30 becomes 330, 400 becomes 40.
    double h = std::fmod(hsl.h, 360.0);
    if (h < 0)
        h += 360;
    double s = std::clamp(hsl.s, 0.0, 100.0) / 100, l = std::clamp(hsl.l, 0.0, 100.0) / 100;
    // Maps a hue position t, shifted by a third for red and blue, to one channel; t is first
    // wrapped into [0, 1].
    auto hue = [](double p, double q, double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    double r, g, b;
    if (s == 0) {
        r = g = b = l;
    } else {
        double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        double p = 2 * l - q;
        r = hue(p, q, h / 360 + 1.0 / 3);
        g = hue(p, q, h / 360);
        b = hue(p, q, h / 360 - 1.0 / 3);
    }
    return {r * 255, g * 255, b * 255, alpha};
}

// The whole trimmed text must parse as one finite number; a trailing % is dropped and the number
// returned as written, so "50%" and "50" both give 50.
std::optional<double> parse_number(std::string_view s) {
    s = trim(s);
    bool percent = false;
    if (!s.empty() && s.back() == '%')
        percent = true, s.remove_suffix(1);
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return percent ? v : v;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Rgb> parse_color(std::string_view text) {
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    // Every character after '#' must be a hex digit; only 3, 4, 6 or 8 digits are accepted.
    if (text[0] == '#') {
        std::string_view h = text.substr(1);
        for (char c : h)
            if (hex_digit(c) < 0)
                return std::nullopt;
        auto pair = [&](std::size_t i) { return hex_digit(h[i]) * 16 + hex_digit(h[i + 1]); };
        if (h.size() == 3 || h.size() == 4) {
            // Short forms repeat each digit: times 17 turns 'a' (10) into 170, which is 0xaa; the
            // alpha digit over 15 gives 0..1.
            Rgb c{hex_digit(h[0]) * 17.0, hex_digit(h[1]) * 17.0, hex_digit(h[2]) * 17.0, 1};
            if (h.size() == 4)
                c.a = hex_digit(h[3]) * 17.0 / 255;
            return c;
        }
        if (h.size() == 6 || h.size() == 8) {
            Rgb c{double(pair(0)), double(pair(2)), double(pair(4)), 1};
            if (h.size() == 8)
                c.a = pair(6) / 255.0;
            return c;
        }
        return std::nullopt;
    }
    std::string lower = to_lower(text);
    std::size_t open = lower.find('(');
    // Function syntax is matched on the lowercased text and needs ')' as its last character; the
    // name is whatever precedes the first '('.
    if (open != std::string::npos && lower.back() == ')') {
        std::string_view fn = trim(std::string_view(lower).substr(0, open));
        std::string_view args = std::string_view(lower).substr(open + 1, lower.size() - open - 2);
        std::vector<double> v;
        std::size_t start = 0;
        // Arguments split on commas or '/', then each part on spaces, skipping empty pieces, so
        // both "rgb(10,20,30)" and "rgb(10 20 30 / 50%)" yield their numbers in order.
        while (start <= args.size()) {
            std::size_t comma = args.find_first_of(",/", start);
            std::string_view part =
                args.substr(start, comma == std::string_view::npos ? args.npos : comma - start);
            // Space-separated modern syntax: split further.
            std::size_t p = 0;
            part = trim(part);
            while (p < part.size()) {
                std::size_t sp = part.find(' ', p);
                std::string_view piece = part.substr(p, sp == std::string_view::npos ? part.npos : sp - p);
                if (!trim(piece).empty()) {
                    auto n = parse_number(piece);
                    if (!n)
                        return std::nullopt;
                    v.push_back(*n);
                }
                if (sp == std::string_view::npos)
                    break;
                p = sp + 1;
            }
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        if (v.size() < 3 || v.size() > 4)
            return std::nullopt;
        // A fourth value above 1 is read as a percentage: 50 becomes 0.5; the result is clamped to
        // 0..1.
        double alpha = v.size() == 4 ? std::clamp(v[3] > 1 ? v[3] / 100 : v[3], 0.0, 1.0) : 1.0;
        if (fn == "rgb" || fn == "rgba")
            return Rgb{std::clamp(v[0], 0.0, 255.0), std::clamp(v[1], 0.0, 255.0),
                       std::clamp(v[2], 0.0, 255.0), alpha};
        if (fn == "hsl" || fn == "hsla")
            return from_hsl({v[0], v[1], v[2]}, alpha);
        return std::nullopt;
    }
    static constexpr std::pair<std::string_view, unsigned> kNames[] = {
        {"white", 0xffffff},    {"black", 0x000000},    {"red", 0xff0000},        {"green", 0x008000},
        {"blue", 0x0000ff},     {"yellow", 0xffff00},   {"orange", 0xffa500},     {"purple", 0x800080},
        {"grey", 0x808080},     {"gray", 0x808080},     {"lightgrey", 0xd3d3d3},  {"lightgray", 0xd3d3d3},
        {"pink", 0xffc0cb},     {"cyan", 0x00ffff},     {"magenta", 0xff00ff},    {"lime", 0x00ff00},
        {"navy", 0x000080},     {"teal", 0x008080},     {"silver", 0xc0c0c0},     {"maroon", 0x800000},
        {"olive", 0x808000},    {"brown", 0xa52a2a},    {"gold", 0xffd700},       {"lightblue", 0xadd8e6},
        {"darkgrey", 0xa9a9a9}, {"darkgray", 0xa9a9a9}, {"lightgreen", 0x90ee90}, {"violet", 0xee82ee},
    };
    // Named colours match only after lowercasing, so "Red" and "RED" both work.
    for (auto [name, v] : kNames)
        if (name == lower)
            return Rgb{double(v >> 16), double((v >> 8) & 0xff), double(v & 0xff), 1};
    if (lower == "transparent")
        return Rgb{0, 0, 0, 0};
    return std::nullopt;
}

// Opaque colours become #rrggbb with rounded, clamped channels, e.g. (255, 128, 0) gives #ff8000;
// any alpha below 1 gives rgba() instead.
std::string to_css(const Rgb& c) {
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
    static constexpr char kHex[] = "0123456789abcdef";
    if (c.a < 1) {
        return "rgba(" + std::to_string(byte(c.r)) + "," + std::to_string(byte(c.g)) + "," +
               std::to_string(byte(c.b)) + "," + num(std::clamp(c.a, 0.0, 1.0)) + ")";
    }
    std::string out = "#";
    for (double v : {c.r, c.g, c.b}) {
        int b = byte(v);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

Rgb adjust(const Rgb& c, double dh, double ds, double dl) {
    Hsl h = to_hsl(c);
    h.h += dh;
    h.s += ds;
    h.l += dl;
    return from_hsl(h, c.a);
}

Rgb lighten(const Rgb& c, double amount) {
    return adjust(c, 0, 0, amount);
}
Rgb darken(const Rgb& c, double amount) {
    return adjust(c, 0, 0, -amount);
}
// Alpha is kept as is.
Rgb invert(const Rgb& c) {
    return {255 - c.r, 255 - c.g, 255 - c.b, c.a};
}

// Weighted channel sum on a 0..1 scale for in-range channels, with green weighted most and blue
// least.
double luminance(const Rgb& c) {
    return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255;
}
double saturation(const Rgb& c) {
    return to_hsl(c).s / 100;
}

}  // namespace mermaid
