#include "scale.h"

#include "color.h"

namespace mermaid {

namespace {

// Hue steps of the scale from the theme's primary colour; entries 1 and 2 are its secondary and tertiary.
constexpr double kHues[kScaleSize] = {0, 0, 0, 30, 60, 90, 120, 150, 210, 270, 300, 330};

Rgb color_or(const std::string& text, Rgb fallback) {
    auto c = parse_color(text);
    return c ? *c : fallback;
}

}  // namespace

ScaleColor scale_color(const Theme& th, std::size_t index) {
    index %= kScaleSize;
    Rgb primary = color_or(th.primary, {0xec, 0xec, 0xff, 1});
    if (th.dark) {
        // Deep colours of even lightness keep light text readable on every one of them; the first
        // is the blue of the page's links and borders.
        static constexpr int kDarkHues[kScaleSize] = {211, 211, 331, 91, 241, 271, 31, 151, 181, 301, 61, 1};
        int hue = kDarkHues[index];
        std::string hsl = "hsl(" + std::to_string(hue) + "," + (index == 0 ? "55%,42%)" : "40%,32%)");
        return {to_css(color_or(hsl, primary)), readable_on(to_css(color_or(hsl, primary)), th.text)};
    }
    Rgb base = index == 1   ? color_or(th.secondary, primary)
               : index == 2 ? color_or(th.tertiary, primary)
                            : adjust(primary, kHues[index], 0, 0);
    if (index == 0 && th.name == "default")
        return {"#0000ee", "#ffffff"};
    Rgb c = darken(base, 20);
    return {to_css(c), readable_on(to_css(c), "#000000")};
}

}  // namespace mermaid
