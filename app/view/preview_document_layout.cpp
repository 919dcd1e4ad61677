/*
 * Extends Qt's document layout for the preview. Inline picture items get their ascent and descent
 * from the picture's bounds, and inline code chips and table cell colours are painted under Qt's
 * text. When sideways scrolling is on, tables wider than the text column are drawn clipped to it
 * and shifted by an offset kept per table. setTableOffset and restoreTableOffsets write that
 * offset list, and wideTables, hitTest and the bounding-rectangle overrides read it, so hit tests
 * and reported geometry match what draw paints. The blocks holding chips are cached and forgotten
 * on every document change.
 */
#include "preview_document_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include "picture_object.h"

namespace tavi::app {
namespace {

// Far enough to stand for "no end" in document coordinates, small enough for integer regions.
constexpr int farAway = 1 << 24;

// GitHub rounds a chip's corners by 6 px at its 13.6 px code size.
constexpr double chipRadiusEm = codeChipRadius / 13.6;

// Smallest integer rectangle covering `rect`: edges round outward, so x from 0.4 to 10.2 becomes 0
// with width 11; a reversed rectangle gets zero width or height, never negative.
QRect outward(const QRectF& rect) {
    const int left = static_cast<int>(std::floor(rect.left()));
    const int top = static_cast<int>(std::floor(rect.top()));
    const int right = static_cast<int>(std::ceil(rect.right()));
    const int bottom = static_cast<int>(std::ceil(rect.bottom()));
    return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

}  // namespace

// Null when the document uses any other layout, so callers check before use.
PreviewDocumentLayout* previewLayout(const QTextDocument& document) {
    return dynamic_cast<PreviewDocumentLayout*>(document.documentLayout());
}

void PreviewDocumentLayout::resizeInlineObject(QTextInlineObject item, int posInDocument,
                                               const QTextFormat& format) {
    // Qt's own sizing runs first for every object type; only pictures are then given their own
    // measures.
    QTextDocumentLayout::resizeInlineObject(item, posInDocument, format);
    if (format.objectType() != pictureObjectType) {
        return;
    }
    // Asked again whenever the block is laid out anew, so the bounds follow the current width.
    const AttachmentRect bounds = pictureBounds(document(), posInDocument, format);
    // A negative y is the part below the baseline; a picture never sits above its line.
    const double below = std::clamp(-bounds.y, 0.0, bounds.height);
    // Example: height 20 and y -5 give ascent 15 and descent 5; y 3 gives descent 0; y -30 caps
    // the descent at 20, leaving ascent 0.
    item.setWidth(bounds.width);
    item.setAscent(bounds.height - below);
    item.setDescent(below);
}

void PreviewDocumentLayout::documentChanged(int from, int oldLength, int length) {
    // Any edit may add or remove chips, so the cached block positions are rebuilt at the next
    // draw.
    chipBlocksKnown_ = false;
    QTextDocumentLayout::documentChanged(from, oldLength, length);
}

void PreviewDocumentLayout::setScrollsWideTables(bool scrolls) {
    scrollsWideTables_ = scrolls;
    // Whether tables scroll changes where every wide table is painted, so an area reaching farAway
    // in both directions is repainted.
    emit update(QRectF(0, 0, farAway, farAway));
}

// Right edge of the text column: page width less the root frame's right margin, padding and
// border. It is 0 while no positive page width is set (the negated test also catches NaN), which
// wideTables takes as no column at all.
double PreviewDocumentLayout::textRight() const {
    const double page = document()->pageSize().width();
    if (!(page > 0)) {
        return 0;
    }
    const QTextFrameFormat root = document()->rootFrame()->frameFormat();
    return page - root.rightMargin() - root.padding() - root.border();
}

// A table with no stored entry is unscrolled, so its offset is 0.
double PreviewDocumentLayout::storedOffset(const QTextTable* table) const {
    for (const auto& [known, offset] : offsets_) {
        if (known == table) {
            return offset;
        }
    }
    return 0;
}

bool PreviewDocumentLayout::startsAbove(const QTextTable* table, double until) const {
    // No limit: the caller accepts laying out whatever is needed.
    if (std::isinf(until)) {
        return true;
    }
    const QTextBlock first = table->firstCursorPosition().block();
    const QTextLayout* lines = first.layout();
    // Not laid out yet: below what is drawn now.
    return lines != nullptr && lines->lineCount() > 0 &&
           QTextDocumentLayout::blockBoundingRect(first).top() <= until;
}

std::vector<PreviewDocumentLayout::WideTable> PreviewDocumentLayout::wideTables(double until) const {
    std::vector<WideTable> wide;
    const double right = textRight();
    if (!scrollsWideTables_ || right <= 0) {
        return wide;
    }
    // Only tables standing directly in the root frame are looked at; a nested table never scrolls
    // on its own.
    for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr || !table->firstCursorPosition().block().isVisible()) {
            continue;
        }
        if (!startsAbove(table, until)) {
            break;  // tables stand in order
        }
        // Not the frame's bounding rectangle: for a table Qt adds its first cell's place to that.
        const QRectF rect = tableBoundingRect(table);
        const QTextTableFormat format = table->format();
        const double left = rect.left() + format.leftMargin();
        const double width = rect.right() - format.rightMargin() - left;
        // Skipped when it fits within half a pixel of the column, or when it starts at or right of
        // the column's edge so none of it would show. Example: column edge 700, table from 40 to
        // 900: box 40 to 700, width 860, maximum 200.
        if (left + width <= right + 0.5 || right <= left) {
            continue;
        }
        WideTable entry;
        entry.table = table;
        entry.box = QRectF(left, rect.top() + format.topMargin(), right - left,
                           rect.height() - format.topMargin() - format.bottomMargin());
        entry.width = width;
        entry.maximum = width - entry.box.width();
        // An offset stored before a relayout may exceed what the table allows now; it is clamped
        // here for use, not rewritten in the list.
        entry.offset = std::clamp(storedOffset(table), 0.0, entry.maximum);
        wide.push_back(entry);
    }
    return wide;
}

bool PreviewDocumentLayout::setTableOffset(const QTextTable* table, double offset) {
    // Only a table that is wide at this moment can be scrolled; for any other the list is left
    // alone and false comes back.
    for (const WideTable& wide : wideTables()) {
        if (wide.table != table) {
            continue;
        }
        offset = std::clamp(offset, 0.0, wide.maximum);
        // Entries whose table has been deleted (a null QPointer) go too, along with any earlier
        // entry for this table, so each table has at most one.
        std::erase_if(offsets_,
                      [&](const auto& entry) { return entry.first.isNull() || entry.first == table; });
        offsets_.emplace_back(wide.table, offset);
        // Only the table's shown box, grown by a pixel on each side, is repainted.
        emit update(wide.box.adjusted(-1, -1, 1, 1));
        return true;
    }
    return false;
}

std::vector<double> PreviewDocumentLayout::tableOffsets() const {
    std::vector<double> offsets;
    // One entry per table in the root frame, scrolled or not, so restoreTableOffsets can match
    // them up by order alone.
    for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
        if (const auto* table = qobject_cast<QTextTable*>(frame)) {
            offsets.push_back(storedOffset(table));
        }
    }
    return offsets;
}

void PreviewDocumentLayout::restoreTableOffsets(const std::vector<double>& offsets) {
    // Matched by order, since after a reload the tables are new objects. Offsets of zero or less
    // are not stored, extra values are ignored, and tables past the list's end start unscrolled.
    // Example: offsets {0, 35} over three tables store only 35, for the second.
    offsets_.clear();
    std::size_t index = 0;
    for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr) {
            continue;
        }
        if (index < offsets.size() && offsets[index] > 0) {
            offsets_.emplace_back(table, offsets[index]);
        }
        ++index;
    }
}

double PreviewDocumentLayout::offsetAt(const QPointF& point) const {
    // With nothing scrolled, the search through wide tables is skipped.
    if (!scrollsWideTables_ || offsets_.empty()) {
        return 0;
    }
    for (const WideTable& wide : wideTables()) {
        // Right of the box too, so that a selection dragged past the edge reaches later columns.
        if (point.y() >= wide.box.top() && point.y() <= wide.box.bottom() && point.x() >= wide.box.left()) {
            return wide.offset;
        }
    }
    return 0;
}

std::pair<const QTextTable*, double> PreviewDocumentLayout::scrolledTableOf(int position) const {
    if (!scrollsWideTables_ || offsets_.empty()) {
        return {nullptr, 0};
    }
    // A position inside a nested table gives that inner table, whose parent is not the root frame,
    // so it is not shifted.
    const auto* table = qobject_cast<const QTextTable*>(document()->frameAt(position));
    if (table == nullptr || table->parentFrame() != document()->rootFrame()) {
        return {nullptr, 0};
    }
    for (const WideTable& wide : wideTables()) {
        if (wide.table == table) {
            return {table, wide.offset};
        }
    }
    return {nullptr, 0};
}

int PreviewDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    // The point moves right by the offset of the table shown there, back into unshifted layout
    // coordinates: with offset 200, a click at x 100 hits what Qt laid out at x 300.
    return QTextDocumentLayout::hitTest(point + QPointF(offsetAt(point), 0), accuracy);
}

QRectF PreviewDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    const QRectF rect = QTextDocumentLayout::blockBoundingRect(block);
    if (!block.isValid() || rect.isNull()) {
        return rect;
    }
    // Blocks of a scrolled table are reported shifted left by its offset, where draw paints them;
    // all other blocks are as Qt has them.
    return rect.translated(-scrolledTableOf(block.position()).second, 0);
}

QRectF PreviewDocumentLayout::frameBoundingRect(QTextFrame* frame) const {
    const QRectF rect = QTextDocumentLayout::frameBoundingRect(frame);
    // Frames that are not tables pass through unchanged; a table is shifted only when it is itself
    // the scrolled table.
    if (frame == nullptr || qobject_cast<QTextTable*>(frame) == nullptr) {
        return rect;
    }
    const auto [table, offset] = scrolledTableOf(frame->firstPosition());
    return table == frame ? rect.translated(-offset, 0) : rect;
}

QSizeF PreviewDocumentLayout::documentSize() const {
    QSizeF size = QTextDocumentLayout::documentSize();
    // Qt's width counts wide tables in; pageWidth replaces it so they do not widen the page.
    size.setWidth(pageWidth());
    return size;
}

double PreviewDocumentLayout::pageWidth() const {
    // As far as laid out: no layout is forced here.
    const double laidOut = dynamicDocumentSize().width();
    const double page = document()->pageSize().width();
    // Tables do not scroll, no page width is set, or nothing reaches more than half a pixel past
    // the page: Qt's laid-out width stands.
    if (!scrollsWideTables_ || !(page > 0) || laidOut <= page + 0.5) {
        return laidOut;
    }
    // Something is wider than the page: the page widens for what is not a table (a word that
    // cannot break), tables scroll on their own.
    const QTextFrameFormat root = document()->rootFrame()->frameFormat();
    const double after = root.rightMargin() + root.padding() + root.border();
    // Starts at the page width, so the result falls below the page only when Qt's laid-out width
    // does.
    double widest = page;
    for (QTextFrame::iterator it = document()->rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (qobject_cast<QTextTable*>(frame) == nullptr) {
                // A frame that is not a table counts by its right edge plus the root frame's
                // trailing space; table frames are skipped.
                widest = std::max(widest, QTextDocumentLayout::frameBoundingRect(frame).right() + after);
            }
            continue;
        }
        const QTextBlock block = it.currentBlock();
        const QTextLayout* lines = block.layout();
        if (!block.isVisible() || lines == nullptr || lines->lineCount() == 0) {
            continue;
        }
        const double left = QTextDocumentLayout::blockBoundingRect(block).left();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            // An empty line stands nowhere in particular (Qt puts the one after a table at its end).
            if (line.naturalTextWidth() > 0) {
                // Example: block left 40, line x 0, natural width 900 and trailing space 20 widen
                // the page to 960.
                widest = std::max(widest, left + line.x() + line.naturalTextWidth() + after);
            }
        }
    }
    // Capped at Qt's laid-out width, which it never needs to exceed.
    return std::min(laidOut, widest);
}

void PreviewDocumentLayout::drawChips(QPainter* painter, const QRectF& clip) {
    // The scan reads every fragment of every block, so it runs once per change; blocks are kept by
    // position and found again with findBlock.
    if (!chipBlocksKnown_) {
        chipBlocks_.clear();
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().hasProperty(codeChipColor)) {
                    chipBlocks_.push_back(block.position());
                    break;
                }
            }
        }
        chipBlocksKnown_ = true;
    }
    for (const int position : chipBlocks_) {
        const QTextBlock block = document()->findBlock(position);
        const QTextLayout* lines = block.layout();
        if (!block.isVisible() || lines == nullptr || lines->lineCount() == 0) {
            continue;  // hidden, or not laid out yet and so not drawn either
        }
        const QRectF rect = QTextDocumentLayout::blockBoundingRect(block);
        // A block is skipped only when it lies more than 8 px above or below the area.
        if (rect.bottom() + 8 < clip.top() || rect.top() - 8 > clip.bottom()) {
            continue;
        }
        const QPointF origin = rect.topLeft();
        const QTextBlockFormat blockFormat = block.blockFormat();
        const double minimumLineHeight =
            blockFormat.lineHeightType() == QTextBlockFormat::MinimumHeight ? blockFormat.lineHeight() : 0;
        // Each run of chip fragments is one chip; a line break cuts it, without padding at the cut.
        QTextBlock::iterator it = block.begin();
        while (!it.atEnd()) {
            const QTextFragment first = it.fragment();
            const QTextCharFormat format = first.charFormat();
            if (!format.hasProperty(codeChipColor)) {
                ++it;
                continue;
            }
            const int start = first.position() - block.position();
            int end = start + first.length();
            // Neighbouring chip fragments, split by format changes, merge into one run; `end`
            // becomes the last one's end, counted from the block's start.
            for (++it; !it.atEnd() && it.fragment().charFormat().hasProperty(codeChipColor); ++it) {
                end = it.fragment().position() - block.position() + it.fragment().length();
            }
            const QFont font = format.font();
            // The chip's measures scale with the font's em: its pixel size when set, else its
            // point size taken as it stands.
            const double em = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
            const QFontMetricsF metrics(font);
            const double side = codeChipSideEm * em;
            const double ends = codeChipEndEm * em;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(format.colorProperty(codeChipColor));
            // Each line the run crosses gets its own rounded piece; lines outside the run give
            // from >= to and are skipped.
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const int from = std::max(start, line.textStart());
                const int to = std::min(end, line.textStart() + line.textLength());
                if (from >= to) {
                    continue;
                }
                // Only the piece holding the run's first character reaches left by `side`; a piece
                // continuing from the line above starts flush with its text.
                const double left = origin.x() + line.cursorToX(from) - (from == start ? side : 0);
                const double right = origin.x() + line.cursorToX(to);
                const double baseline = origin.y() + line.y() + line.ascent();
                // Within its line's box, so that the pieces of a chip broken over lines do not overlap
                // where lines stand closer than the chip is tall.
                const double lineTop = origin.y() + line.y();
                const double lineBottom = lineTop + std::max(line.height(), minimumLineHeight);
                const double top = std::max(baseline - metrics.ascent() - ends, lineTop);
                // Example: baseline 30, ascent 12, descent 4, ends 2, line box 14 to 36: top is
                // max(16, 14) = 16 and bottom min(36, 36) = 36.
                const double bottom = std::min(baseline + metrics.descent() + ends, lineBottom);
                const QRectF chip(left, top, right - left, bottom - top);
                // Never more than half the height, so corners do not overlap on a piece cut short
                // by its line.
                const double radius = std::min(chipRadiusEm * em, chip.height() / 2);
                painter->drawRoundedRect(chip, radius, radius);
            }
            painter->restore();
        }
    }
}

void PreviewDocumentLayout::drawCellBackgrounds(QPainter* painter, const QRectF& clip) {
    for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        // Tables in the root frame, in document order, as in wideTables.
        if (table == nullptr || !table->firstCursorPosition().block().isVisible()) {
            continue;
        }
        if (!startsAbove(table, clip.bottom())) {
            break;  // tables stand in order
        }
        if (!tableBoundingRect(table).intersects(clip)) {
            continue;
        }
        // Rows stand in order: start at the first that reaches down into the area.
        int low = 0;
        // Binary search for the first row whose column-0 cell ends at or below the clip's top.
        // Example: with 10 rows and rows 0 to 3 wholly above the area, low ends at 4.
        int high = table->rows();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (tableCellBoundingRect(table, table->cellAt(middle, 0)).bottom() < clip.top()) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        // A cell spanning rows down into it starts above.
        const int first = low;
        // A cell of that row that starts in an earlier row pulls the start back to its row, so the
        // spanning cell's background is painted.
        for (int column = 0; first < table->rows() && column < table->columns(); ++column) {
            low = std::min(low, table->cellAt(first, column).row());
        }
        for (int row = low; row < table->rows(); ++row) {
            // Rows are tested by their column-0 cell; once one starts below the area, every later
            // row does too.
            if (tableCellBoundingRect(table, table->cellAt(row, 0)).top() > clip.bottom()) {
                break;
            }
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() != row || cell.column() != column) {
                    continue;  // covered by a spanning cell
                }
                const QTextCharFormat format = cell.format();
                if (!format.hasProperty(tableCellColor)) {
                    continue;
                }
                const QRectF rect = tableCellBoundingRect(table, cell);
                if (rect.intersects(clip)) {
                    painter->fillRect(rect, format.colorProperty(tableCellColor));
                }
            }
        }
    }
}

void PreviewDocumentLayout::drawLayer(QPainter* painter, const PaintContext& context) {
    // Cell backgrounds first, then chips, then Qt's drawing, so both lie under the text. An
    // invalid clip means the whole document, which the square reaching farAway each way covers.
    drawCellBackgrounds(painter, context.clip.isValid()
                                     ? context.clip
                                     : QRectF(-farAway, -farAway, 2 * farAway, 2 * farAway));
    drawChips(painter,
              context.clip.isValid() ? context.clip : QRectF(-farAway, -farAway, 2 * farAway, 2 * farAway));
    QTextDocumentLayout::draw(painter, context);
}

void PreviewDocumentLayout::draw(QPainter* painter, const PaintContext& context) {
    const QRectF area =
        context.clip.isValid() ? context.clip : QRectF(-farAway, -farAway, 2 * farAway, 2 * farAway);
    const std::vector<WideTable> wide =
        wideTables(context.clip.isValid() ? area.bottom() : std::numeric_limits<double>::infinity());
    if (wide.empty()) {
        drawLayer(painter, context);
        return;
    }
    // Everything but the wide tables' rows, as they are.
    QRegion outside(outward(area));
    // Each wide table's rows are cut out from the table's left edge to farAway on the right, so
    // the part past the column is not drawn here either.
    for (const WideTable& table : wide) {
        const QRect box = outward(table.box);
        outside -= QRect(box.left(), box.top(), farAway, box.height());
    }
    painter->save();
    // IntersectClip keeps any clip the caller already set on the painter.
    painter->setClipRegion(outside, Qt::IntersectClip);
    drawLayer(painter, context);
    painter->restore();
    // Each wide table inside its box, shifted by its offset.
    for (const WideTable& table : wide) {
        // The table's box cut to the area being drawn; a table wholly outside it is skipped.
        const QRect box = outward(table.box) & outward(area);
        if (box.isEmpty()) {
            continue;
        }
        painter->save();
        painter->setClipRect(box, Qt::IntersectClip);
        // The painter moves left by the offset while the clip moves right by it in layout
        // coordinates, so Qt draws exactly the part landing in the box. Example: offset 200 and
        // box x 40 to 700 draw layout x 240 to 900.
        painter->translate(-table.offset, 0);
        PaintContext shifted = context;
        shifted.clip = QRectF(box).translated(table.offset, 0);
        drawLayer(painter, shifted);
        painter->restore();
    }
}

}  // namespace tavi::app
