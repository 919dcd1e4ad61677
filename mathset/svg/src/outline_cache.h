// Glyph outlines as path text, drawn from the math font once per process.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>

#include "mathset/error.h"
#include "mathset/font/math_font.h"

namespace mathset {

// Outlines already fetched by one rendering, so repeated glyphs skip the shared cache's lock. The
// pointers stay valid for the process: shared entries are never removed or changed.
using LocalOutlines = std::unordered_map<std::uint16_t, const std::string*>;

// The outline of `glyph` (trailing space removed), or MissingGlyph for `ch` when the font has none.
std::expected<const std::string*, Error> glyph_outline(const MathFont& font, std::uint16_t glyph, char32_t ch,
                                                       LocalOutlines& local);

}  // namespace mathset
