/*
 * Holds the light and dark colour palettes as constant tables and maps the five alert kinds to
 * palette entries; any other kind gets no colour.
 */
#include "host/github_colors.h"

#include <cstdint>

namespace tavi {
namespace {

// Splits 0xRRGGBB into channels scaled to 0–1. For example, 0xff8000 gives red 1.0, green 128/255
// ≈ 0.502 and blue 0.
constexpr SrgbColor hex(std::uint32_t rgb, double alpha = 1.0) {
    return SrgbColor{static_cast<double>((rgb >> 16) & 0xff) / 255.0,
                     static_cast<double>((rgb >> 8) & 0xff) / 255.0, static_cast<double>(rgb & 0xff) / 255.0,
                     alpha};
}

// Entries are positional, in the field order of GithubColors; an alpha below 1 makes that colour
// translucent.
constexpr GithubColors light{
    hex(0x1f2328),       hex(0x59636e), hex(0xd1d9e0), hex(0xd1d9e0, 0.7), hex(0xffffff), hex(0xf6f8fa),
    hex(0x818b98, 0.12), hex(0x0969da), hex(0x1a7f37), hex(0x8250df),      hex(0x9a6700), hex(0xd1242f),
};

constexpr GithubColors dark{
    hex(0xf0f6fc),      hex(0x9198a1), hex(0x3d444d), hex(0x3d444d, 0.7), hex(0x0d1117), hex(0x151b23),
    hex(0x656c76, 0.2), hex(0x4493f8), hex(0x3fb950), hex(0xab7df8),      hex(0xd29922), hex(0xf85149),
};

}  // namespace

const GithubColors& githubColors(bool isDark) {
    return isDark ? dark : light;
}

// Matching is exact and case-sensitive, so "Note" gets no colour.
std::optional<SrgbColor> alertColor(std::string_view kind, bool isDark) {
    const GithubColors& colors = githubColors(isDark);
    if (kind == "note") {
        return colors.accent;
    }
    if (kind == "tip") {
        return colors.success;
    }
    if (kind == "important") {
        return colors.done;
    }
    if (kind == "warning") {
        return colors.attention;
    }
    if (kind == "caution") {
        return colors.danger;
    }
    return std::nullopt;
}

}  // namespace tavi
