// Colours as the themes compute them: parsing, HSL adjustments and hex output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mermaid {

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0..255
    double a = 1;                // 0..1
};

// "#rgb", "#rrggbb", "#rrggbbaa", "rgb()", "rgba()", "hsl()", "hsla()", "transparent" and the CSS names.
std::optional<Rgb> parse_color(std::string_view text);
std::string to_css(const Rgb& c);  // "#rrggbb", or "rgba(...)" when translucent

// Mermaid-style adjustments: hue in degrees, saturation and lightness in percentage points.
Rgb adjust(const Rgb& c, double dh, double ds, double dl);
Rgb lighten(const Rgb& c, double amount);
Rgb darken(const Rgb& c, double amount);
Rgb invert(const Rgb& c);
double luminance(const Rgb& c);   // 0 (black) .. 1 (white)
double saturation(const Rgb& c);  // HSL saturation 0..1

// Text colour for a fill: `preferred` while it contrasts well enough (4.5:1), else black or white,
// whichever contrasts more. A fill that does not parse keeps `preferred`.
std::string readable_on(std::string_view fill, const std::string& preferred);

}  // namespace mermaid
