/*
 * Parses CSS colour text into Rgb, writes Rgb back as CSS, and derives new colours for themes.
 * parse_color tries hex forms first, then functional rgb()/hsl() notation, then the sorted name
 * table and "transparent". hsl() input and every adjustment pass through the private Hsl
 * conversion pair. from_hsl wraps the hue and clamps saturation and lightness, so callers may
 * overshoot freely. Two luminance measures live here: luminance() is a plain weighted channel sum
 * for quick light/dark tests, and a linearised relative luminance feeds a contrast ratio that
 * readable_on uses to choose a text colour.
 */
#include "color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "util.h"

namespace mermaid {

namespace {

// Intermediate form used by hsl() input and the adjust() family; it never leaves this file.
struct Hsl {
    double h = 0, s = 0, l = 0;  // degrees, 0..100, 0..100
};

// Standard RGB-to-HSL. Lightness is the mean of the largest and smallest channel, saturation is
// their spread scaled by lightness, and hue depends on which channel is largest. For (255, 0, 0):
// mx 1, mn 0, l 50, d 1, s = 1/(1+0)*100 = 100, h = (0-0)/1*60 = 0.
Hsl to_hsl(const Rgb& c) {
    double r = c.r / 255, g = c.g / 255, b = c.b / 255;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2 * 100;
    double d = mx - mn;
    // Grey (channel spread under 1e-9 of full scale) has no hue or saturation, so both stay 0;
    // returning here also avoids dividing by d.
    if (d < 1e-9)
        return out;
    double l = out.l / 100;
    out.s = (l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn)) * 100;
    double h;
    // Each branch gives the hue in sixths of the circle. Adding 6 when g < b keeps the red sector
    // in 0..6 rather than negative, so out.h lands in 0..360.
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    out.h = h * 60;
    return out;
}

// Inverse of to_hsl. Hue is wrapped into 0..360 and saturation and lightness are clamped. Example
// hsl(0, 100, 50): q = 0.5 + 1 - 0.5 = 1 and p = 0. Red uses t = 1/3 and gives q, green uses t = 0
// and gives p, blue uses t = -1/3, which wraps to 2/3 and gives p, so the result is (255, 0, 0).
Rgb from_hsl(Hsl hsl, double alpha) {
    double h = std::fmod(hsl.h, 360.0);
    if (h < 0)
        h += 360;
    double s = std::clamp(hsl.s, 0.0, 100.0) / 100, l = std::clamp(hsl.l, 0.0, 100.0) / 100;
    // Piecewise channel ramp over one hue turn. t is wrapped into 0..1 first because the red and
    // blue offsets of ±1/3 can push it outside.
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
    // Zero saturation is grey: every channel equals the lightness.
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

// Reads one number with an optional trailing '%', which is dropped, so "50%" yields 50. Empty
// text, trailing characters and infinities or NaN all give nullopt.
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

// Value of one hex digit, or -1 for anything else; parse_color uses -1 to reject the whole text.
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

// Tries the forms in turn: '#' hex, then anything with a parenthesised argument list, then named
// colours and "transparent". Everything except hex is lowercased first, so names and function
// names match in any case; hex_digit accepts either case itself.
std::optional<Rgb> parse_color(std::string_view text) {
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    if (text[0] == '#') {
        std::string_view h = text.substr(1);
        // Every character after '#' must be a hex digit before any length is considered. A lone
        // '#' has length 0 and falls through to nullopt.
        for (char c : h)
            if (hex_digit(c) < 0)
                return std::nullopt;
        auto pair = [&](std::size_t i) { return hex_digit(h[i]) * 16 + hex_digit(h[i + 1]); };
        if (h.size() == 3 || h.size() == 4) {
            // The short form repeats each digit: multiplying by 17 turns 0xa into 0xaa, so "#abc"
            // gives (170, 187, 204).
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
    // Functional notation needs a '(' and a final ')'. fn is the name before the parenthesis and
    // args is everything between.
    if (open != std::string::npos && lower.back() == ')') {
        std::string_view fn = trim(std::string_view(lower).substr(0, open));
        std::string_view args = std::string_view(lower).substr(open + 1, lower.size() - open - 2);
        std::vector<double> v;
        std::size_t start = 0;
        // Splits on commas and '/', then splits each part on spaces. Both "rgb(255, 0, 0, 0.5)"
        // and "rgb(255 0 0 / 50%)" therefore yield four numbers. Any piece that is not a number
        // rejects the colour.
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
        // Only three channels plus an optional alpha are accepted.
        if (v.size() < 3 || v.size() > 4)
            return std::nullopt;
        // Alpha above 1 is read as a percentage, so 50 becomes 0.5 while 0.5 stays 0.5; either way
        // it is clamped to 0..1.
        double alpha = v.size() == 4 ? std::clamp(v[3] > 1 ? v[3] / 100 : v[3], 0.0, 1.0) : 1.0;
        // rgb channels are clamped to 0..255, and hsl values go through from_hsl. Any other
        // function name is rejected.
        if (fn == "rgb" || fn == "rgba")
            return Rgb{std::clamp(v[0], 0.0, 255.0), std::clamp(v[1], 0.0, 255.0),
                       std::clamp(v[2], 0.0, 255.0), alpha};
        if (fn == "hsl" || fn == "hsla")
            return from_hsl({v[0], v[1], v[2]}, alpha);
        return std::nullopt;
    }
    // The CSS named colours, sorted for binary search.
    // clang-format off
    static constexpr std::pair<std::string_view, unsigned> kNames[] = {
        {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
        {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
        {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
        {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
        {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
        {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
        {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
        {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00},
        {"darkorchid", 0x9932cc}, {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f},
        {"darkslateblue", 0x483d8b}, {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f},
        {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493},
        {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff},
        {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff},
        {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700}, {"goldenrod", 0xdaa520},
        {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"grey", 0x808080},
        {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082},
        {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5},
        {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
        {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2},
        {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1},
        {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa},
        {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xb0c4de},
        {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6},
        {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd},
        {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
        {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
        {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa},
        {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080},
        {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500},
        {"orangered", 0xff4500}, {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98},
        {"paleturquoise", 0xafeeee}, {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5},
        {"peachpuff", 0xffdab9}, {"peru", 0xcd853f}, {"pink", 0xffc0cb}, {"plum", 0xdda0dd},
        {"powderblue", 0xb0e0e6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xff0000},
        {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072},
        {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57}, {"seashell", 0xfff5ee}, {"sienna", 0xa0522d},
        {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb}, {"slateblue", 0x6a5acd}, {"slategray", 0x708090},
        {"slategrey", 0x708090}, {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4},
        {"tan", 0xd2b48c}, {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347},
        {"turquoise", 0x40e0d0}, {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff},
        {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
    };
    // clang-format on
    const auto* found =
        std::lower_bound(std::begin(kNames), std::end(kNames), std::string_view(lower),
                         [](const auto& entry, std::string_view name) { return entry.first < name; });
    // lower_bound finds names only while kNames stays sorted by name. Each value packs red, green
    // and blue into one integer, split here by shifting.
    if (found != std::end(kNames) && found->first == lower) {
        const unsigned v = found->second;
        return Rgb{double(v >> 16), double((v >> 8) & 0xff), double(v & 0xff), 1};
    }
    // "transparent" is not in the table; it is checked only after the lookup misses.
    if (lower == "transparent")
        return Rgb{0, 0, 0, 0};
    return std::nullopt;
}

// Opaque colours become lowercase "#rrggbb", and any alpha below 1 switches to "rgba(r,g,b,a)"
// with alpha written by num. Channels are rounded and clamped first, so 170.4 is written as "aa"
// and 300 as "ff".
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

// Shifts a colour in HSL space and converts back, keeping alpha. Overshoot is absorbed by
// from_hsl: darkening lightness 30 by 50 gives lightness 0, which is black.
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
// Flips each channel and keeps alpha unchanged.
Rgb invert(const Rgb& c) {
    return {255 - c.r, 255 - c.g, 255 - c.b, c.a};
}

// Weighted channel sum with no gamma linearisation. The weights add to 1, so white gives 1 and
// black gives 0.
double luminance(const Rgb& c) {
    return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255;
}
double saturation(const Rgb& c) {
    return to_hsl(c).s / 100;
}

namespace {

// Relative luminance as contrast ratios define it, from linearised sRGB.
double relative_luminance(const Rgb& c) {
    // Undoes sRGB gamma per channel before weighting, unlike luminance() above.
    auto lin = [](double v) {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// Ratio from 1 (equal luminance) to 21 (black against white: 1.05 / 0.05). The order of the
// arguments does not matter.
double contrast(double la, double lb) {
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// A fill that does not parse or is mostly transparent (alpha below 0.5) keeps the preferred
// colour. Otherwise the preferred colour is kept if it parses and reaches a ratio of 4.5; if not,
// black or white is chosen by ratio. Example: a white fill has luminance 1, giving a ratio of 21
// against black and 1 against white, so "#000000" is returned.
std::string readable_on(std::string_view fill, const std::string& preferred) {
    auto f = parse_color(fill);
    if (!f || f->a < 0.5)
        return preferred;
    const double lf = relative_luminance(*f);
    if (auto p = parse_color(preferred); p && contrast(lf, relative_luminance(*p)) >= 4.5)
        return preferred;
    // Luminances 0 and 1 stand for black and white here; a tie chooses black.
    return contrast(lf, 0) >= contrast(lf, 1) ? "#000000" : "#ffffff";
}

}  // namespace mermaid
