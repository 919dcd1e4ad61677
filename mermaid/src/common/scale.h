// The colour scale of sectioned charts (mindmap branches, timeline sections): a fill and a text colour
// per section, stepped around the colour wheel from the theme's colours.
#pragma once

#include <string>

#include "theme.h"

namespace mermaid {

struct ScaleColor {
    std::string fill;
    std::string text;
};

// Entry 0 belongs to the centre (a mindmap's root); sections use entries 1 onwards, wrapping after the
// last. On a dark page with grey theme colours the hues come from the page's accent colour instead.
ScaleColor scale_color(const Theme& theme, std::size_t index);
inline constexpr std::size_t kScaleSize = 12;

}  // namespace mermaid
