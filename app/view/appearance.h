// Light and dark appearance: the palette the preview is drawn with and the system colours of the
// styled text resolved against it.
#pragma once

#include <QColor>
#include <QPalette>

#include "host/styled_text.h"

namespace tavi::app {

// Dark when the palette's window colour is dark.
bool paletteIsDark(const QPalette& palette);

// The preview's colours for one appearance, on top of `base`.
QPalette appearancePalette(const QPalette& base, bool dark);

// The colour a styled-text colour stands for under `palette`.
// `color` flattened over the page's background: overlapping strokes keep one shade.
QColor opaqueOverBase(const QColor& color, const QPalette& palette);

QColor resolveColor(const TextColor& color, const QPalette& palette);

}  // namespace tavi::app
