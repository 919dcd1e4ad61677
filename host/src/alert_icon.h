// The small picture in front of an alert's title, drawn in the alert's colour.
#pragma once

#include <string_view>

#include <QImage>

#include "host/styled_text.h"

namespace tavi {

// Twice the size it is shown at (32 pixels for a 16-point icon), like the library's pictures.
QImage alertIcon(std::string_view kind, const SrgbColor& color);

}  // namespace tavi
