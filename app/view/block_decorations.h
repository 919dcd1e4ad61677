// What the view draws around paragraphs, below the text: code boxes, quote and alert bars, the rule
// under large headings and thematic breaks. The paragraph's block format carries them.
#pragma once

#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QTextBlockFormat>
#include <QTextDocument>

#include "host/styled_text.h"

namespace tavi::app {

// Width of a quote's bar.
inline constexpr double quoteBarWidth = 4;

void setBlockDecorations(QTextBlockFormat& format, const ParagraphStyle& style, const QPalette& palette);

// Shows the blocks of open collapsible sections and hides the others; `open` lists the open ones.
// Summary lines show their section's state with their first character.
void applyCollapsedSections(QTextDocument& document, const QList<int>& open);

// The sections the text asks to show open (HTML details marked open), as applyCollapsedSections
// takes them.
QList<int> sectionsMarkedOpen(const StyledText& text);

// The section a summary line opens and closes, 0 for other blocks.
int summaryOf(const QTextBlock& block);

// Draws the decorations of the blocks that meet `area`, in document coordinates.
void paintBlockDecorations(QPainter& painter, const QTextDocument& document, const QRectF& area);

}  // namespace tavi::app
