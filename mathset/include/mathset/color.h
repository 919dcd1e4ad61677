// Colours: three sRGB bytes, the named-colour table and colour expressions in the models named,
// rgb, RGB, HTML, gray and cmyk, computed exactly and rounded half up.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mathset/dim.h"
#include "mathset/error.h"

namespace mathset {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    // "#rrggbb" in lower case.
    std::string hex() const;
    friend bool operator==(const Color&, const Color&) = default;
};

// Name to colour, compared byte by byte (case-sensitive).
using ColorTable = std::map<std::string, Color, std::less<>>;

// The built-in table: eight base colours plus the 68 dvipsnames colours. Built once, then read-only.
const ColorTable& builtin_colors();
// The dvipsnames colours in file order, converted from CMYK.
const std::vector<std::pair<std::string, Color>>& load_dvips();

std::expected<Color, Error> parse_color_spec(std::string_view model, std::string_view value,
                                             const ColorTable& table);

std::expected<std::vector<Dim>, Error> unit_components(std::string_view value, std::size_t count);
std::expected<std::uint8_t, Error> unit_to_u8(const Dim& x);
std::expected<std::uint8_t, Error> byte_channel(const Dim& x);
std::uint8_t floor_u8(const Dim& x);
std::expected<Color, Error> cmyk_to_rgb(const Dim& c, const Dim& m, const Dim& y, const Dim& k);

}  // namespace mathset
