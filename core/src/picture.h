// Drawing an SVG into a picture token under the budget's pixel allowance.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "budget.h"
#include "picture_drawing.h"
#include "token.h"

namespace tavi {

// Twice the nominal size, unless that makes the longer side exceed 2,048 pixels.
PictureSize picture_size(double width, double height);

std::string base64_encode(std::string_view bytes);

// Steps from the SVG text to the token: size limits, parse, scale, pixel budget, draw, PNG, base64.
// The reason text when declined.
std::expected<Token, std::string> picture_from_svg(Budget& budget, std::string_view svg, bool display,
                                                   double value);

}  // namespace tavi
