// Zoom: the styled text with every length scaled, so text, spacing and pictures grow together.
#pragma once

#include "host/styled_text.h"

namespace tavi::app {

inline constexpr double minimumZoom = 0.5;
inline constexpr double maximumZoom = 3.0;

// The next step up (direction > 0) or down from `zoom`, within 50–300%.
double steppedZoom(double zoom, int direction);

// `text` at `zoom`: font sizes, paragraph spacing and indents, tab stops, table padding and borders,
// quote bars and pictures' display sizes. The pictures' pixels stay as they are, so pictures made at
// twice their size stay sharp up to 200%.
StyledText scaledStyledText(const StyledText& text, double zoom);

}  // namespace tavi::app
