// Styled text to a Qt rich-text document: fonts, colours, paragraph styles, tables and pictures.
#pragma once

#include <QHash>
#include <QPalette>
#include <QString>
#include <QTextDocument>
#include <QTextFormat>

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

// The colour of an inline code chip, in the character format of its text; the document layout
// draws the chip.
inline constexpr int codeChipColor = QTextFormat::UserProperty + 200;

// The background of a table cell, in its cell format: drawn by the document layout below the
// chips of inline code, which Qt's own cell background would cover.
inline constexpr int tableCellColor = QTextFormat::UserProperty + 201;

// A chip reaches 0.4 em of its font beyond its text at the sides and 0.2 em above and below.
inline constexpr double codeChipSideEm = 0.4;
inline constexpr double codeChipEndEm = 0.2;
inline constexpr double codeChipRadius = 6;

// The document's frame: the text insets plus the line padding at the sides.
void applyTextInsets(QTextDocument& document);

}  // namespace tavi::app
