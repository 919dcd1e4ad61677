// Styled text to a Qt rich-text document: fonts, colours, paragraph styles, tables and pictures.
#pragma once

#include <QHash>
#include <QPalette>
#include <QString>
#include <QTextDocument>

#include "host/styled_text.h"

namespace tavi::app {

// Anchor names and where they stand in the document.
using DocumentAnchors = QHash<QString, int>;

// Replaces `document`'s content with `text`; system colours are resolved against `palette`.
// The document needs installPictureObjects() for its pictures to be drawn. Gives the text's anchors
// at their document positions.
DocumentAnchors fillDocument(QTextDocument& document, const StyledText& text, const QPalette& palette);

// Padding inside a code block's box, and the space after the box.
inline constexpr double codeBoxPadding = 16;
inline constexpr double codeBoxSpacing = 16;

// The document's frame: the text insets plus the line padding at the sides.
void applyTextInsets(QTextDocument& document);

}  // namespace tavi::app
