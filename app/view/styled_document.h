// Styled text to a Qt rich-text document: fonts, colours, paragraph styles, tables and pictures.
#pragma once

#include <QPalette>
#include <QTextDocument>

#include "host/styled_text.h"

namespace tavi::app {

// Replaces `document`'s content with `text`; system colours are resolved against `palette`.
// The document needs installPictureObjects() for its pictures to be drawn.
void fillDocument(QTextDocument& document, const StyledText& text, const QPalette& palette);

// The document's frame: the text insets plus the line padding at the sides.
void applyTextInsets(QTextDocument& document);

}  // namespace tavi::app
