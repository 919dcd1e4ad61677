// The preview document's layout: Qt's own, with three additions.
// - A picture's inline item gets the ascent and descent of its bounds, so that a formula hangs below
//   the baseline by its depth. Qt's layout keeps every inline object standing on the baseline.
// - Inline code stands on a chip with rounded corners that reaches a little beyond its text on both
//   sides; the text around it keeps that room (letter spacing of the neighbouring characters).
// - Where asked (the window's view), a table wider than the text scrolls sideways on its own: it is
//   drawn clipped to the text's width, shifted by its own offset, and points over it are hit tested
//   at the shifted place. The page itself no longer widens for it.
#pragma once

#include <limits>
#include <utility>
#include <vector>

#include <private/qtextdocumentlayout_p.h>

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QTextTable>
#include "styled_document.h"

namespace tavi::app {

class PreviewDocumentLayout : public QTextDocumentLayout {
  public:
    using QTextDocumentLayout::QTextDocumentLayout;

    // A table wider than the text, as laid out now, in document coordinates.
    struct WideTable {
        QTextTable* table = nullptr;
        QRectF box;          // where it is shown: from its left edge to the text's right edge
        double width = 0;    // its whole width
        double offset = 0;   // how far it is scrolled, 0 to maximum
        double maximum = 0;  // width - box width
    };

    // Off by default: printed pages show every column.
    void setScrollsWideTables(bool scrolls);
    bool scrollsWideTables() const { return scrollsWideTables_; }

    // The wide tables in document order; empty unless they scroll. With `until`, only those that
    // start above that height and are laid out already: a table's place is known only once the whole
    // document is laid out, and asking for it lays it out.
    std::vector<WideTable> wideTables(double until = std::numeric_limits<double>::infinity()) const;
    // Scrolls `table` to `offset`, kept within its range; false when it is not a wide table.
    bool setTableOffset(const QTextTable* table, double offset);
    // Offsets of the document's tables in order, for keeping them over a reload.
    std::vector<double> tableOffsets() const;
    void restoreTableOffsets(const std::vector<double>& offsets);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QSizeF documentSize() const override;
    // The width the page needs, as far as the document is laid out: wide tables do not count.
    double pageWidth() const;

  protected:
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat& format) override;
    void documentChanged(int from, int oldLength, int length) override;

  private:
    // Chips, then Qt's drawing, for the area `context.clip`.
    void drawLayer(QPainter* painter, const PaintContext& context);
    void drawChips(QPainter* painter, const QRectF& clip);
    void drawCellBackgrounds(QPainter* painter, const QRectF& clip);
    double storedOffset(const QTextTable* table) const;
    // The offset of the table whose shown box holds `point`, 0 elsewhere.
    double offsetAt(const QPointF& point) const;
    // The scrolled table holding the block, with its offset.
    std::pair<const QTextTable*, double> scrolledTableOf(int position) const;
    double textRight() const;
    // Whether the table's place may be asked for without laying out more than what ends above
    // `until`.
    bool startsAbove(const QTextTable* table, double until) const;

    bool scrollsWideTables_ = false;
    std::vector<std::pair<QPointer<QTextTable>, double>> offsets_;
    // Positions of the blocks that hold chips, found again after every change.
    std::vector<int> chipBlocks_;
    bool chipBlocksKnown_ = false;
};

// The document's layout when it is a preview layout.
PreviewDocumentLayout* previewLayout(const QTextDocument& document);

}  // namespace tavi::app
