/*
 * A read-only, selectable text browser that shows styled text filled into its document, with
 * sideways-scrolling tables from the preview layout, zoom, collapsible sections and fading marks
 * beside changed blocks. setStyledText, replaceStyledText, setZoom and setString all rebuild the
 * document through fill. replaceStyledText also keeps the reading position, sideways scroll and
 * table offsets across the rebuild, and compares block fingerprints to mark what changed. Painting
 * puts block decorations and change marks under Qt's text, then table scroll bars and picture
 * frames over it. Mouse and wheel handlers serve the table bars first and otherwise pass events to
 * the browser.
 */
#include "preview_text_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QWheelEvent>

#include "appearance.h"
#include "block_decorations.h"
#include "picture_object.h"
#include "preview_document_layout.h"
#include "reload_marks.h"
#include "styled_document.h"
#include "text_view_accessible.h"
#include "zoom.h"

namespace tavi::app {
namespace {

// A window-modal directory chooser standing in for the platform's sheet.
class QtFolderPanel : public FolderPanel {
  public:
    // The dialog is parented to the window, so it goes with it; the QPointer member turns null
    // when that happens.
    QtFolderPanel(QWidget* window, const FolderPanelRequest& request) : dialog_(new QFileDialog(window)) {
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setFileMode(QFileDialog::Directory);
        dialog_->setOption(QFileDialog::ShowDirsOnly, true);
        dialog_->setOption(QFileDialog::ReadOnly, true);  // no new folders
        dialog_->setAcceptMode(QFileDialog::AcceptOpen);
        dialog_->setDirectory(request.directory);
        dialog_->setLabelText(QFileDialog::Accept, request.prompt);
        dialog_->setWindowTitle(request.message);
        // The window title may be cut; the message also stands above the folder list.
        dialog_->setLabelText(QFileDialog::LookIn, request.message);
    }

    ~QtFolderPanel() override {
        // Disconnected first, so nothing the dialog emits afterwards reaches the handler that
        // captures `this`; the dialog is deleted later, not at once.
        if (dialog_ != nullptr) {
            dialog_->disconnect();
            dialog_->hide();
            dialog_->deleteLater();
        }
    }

    void beginSheet(std::function<void(int)> done) override {
        QFileDialog* dialog = dialog_;
        QObject::connect(
            dialog, &QDialog::finished, dialog, [this, dialog, done = std::move(done)](int result) {
                if (result == QDialog::Accepted) {
                    const QList<QUrl> urls = dialog->selectedUrls();
                    // Only the first selected URL counts, and an accepted dialog with none clears
                    // the choice; a rejected dialog leaves any earlier choice as it was.
                    chosen_ = urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.front());
                }
                dialog->deleteLater();
                // The controller may drop this panel inside `done`; nothing of it is used afterwards.
                done(result == QDialog::Accepted ? folderPanelOKResponse : folderPanelCancelResponse);
            });
        // open() shows the dialog window-modal and returns at once; the answer arrives through
        // finished.
        dialog->open();
    }

    void cancel() override {
        if (dialog_ != nullptr) {
            // Rejecting emits finished, so the handler answers the callback with the cancel
            // response.
            dialog_->reject();
        }
    }

    std::optional<QUrl> chosenUrl() const override { return chosen_; }

  private:
    QPointer<QFileDialog> dialog_;
    std::optional<QUrl> chosen_;
};

}  // namespace

PreviewTextView::PreviewTextView(std::optional<bool> forcedDark, QWidget* parent)
    : QTextBrowser(parent), forcedDark_(forcedDark), fadeTimer_(new QTimer(this)) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Wide tables and unbreakable lines scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    installPictureObjects(*document());
    if (PreviewDocumentLayout* layout = previewLayout(*document())) {
        layout->setScrollsWideTables(true);
        // The text edit takes the page's width from Qt's layout, which counts wide tables in; the
        // page scrolls sideways only for what does not scroll on its own.
        QObject::connect(this, &QTextEdit::cursorPositionChanged, this, [this] { revealCursorInTable(); });
        QObject::connect(
            horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this, layout](int low, int high) {
                // Example: page width 1200.3 and viewport 800 give 401; a range of 0 to 900 that
                // Qt computed from a wide table is cut to 0 to 401, and to 0 to 0 when nothing
                // needs room.
                const int needed = static_cast<int>(std::ceil(layout->pageWidth())) - viewport()->width();
                // Only shrinks the range. The rangeChanged that setRange emits comes back with a
                // high end no larger than `needed`, or 0, so it fails this test and does not loop.
                if (high > 0 && high > needed) {
                    horizontalScrollBar()->setRange(low, std::max(needed, low));
                }
            });
    }
    installTextViewAccessibility();
    // Selectable, not editable: no insertion point, though the keyboard can still select.
    setCursorWidth(0);
    applyTextInsets(*document());
    applyAppearance(prefersDarkAppearance());
    fadeTimer_->setInterval(40);
    // Every 40 ms the viewport repaints so the marks fade; once changeMarkMilliseconds have passed
    // the timer stops and the marks are dropped.
    QObject::connect(fadeTimer_, &QTimer::timeout, this, [this] {
        if (changedAt_.isValid() && changedAt_.elapsed() >= changeMarkMilliseconds) {
            fadeTimer_->stop();
            changedBlocks_.clear();
        }
        viewport()->update();
    });
}

bool PreviewTextView::prefersDarkAppearance() const {
    // A forced choice wins; otherwise the application palette decides.
    return forcedDark_.value_or(paletteIsDark(QApplication::palette()));
}

void PreviewTextView::applyAppearance(bool dark) {
    // Kept for the picture frames, whose colours depend on it.
    shownDark_ = dark;
    setPalette(appearancePalette(QApplication::palette(), dark));
}

void PreviewTextView::setStyledText(const StyledText& text) {
    // A fresh text carries no change marks, and its open sections come only from its own marks.
    changedBlocks_.clear();
    // The appearance is the one the render was started with, decided by the same rule.
    applyAppearance(prefersDarkAppearance());
    openSections_ = sectionsMarkedOpen(text);
    fill(text);
    if (!openSections_.isEmpty()) {
        applyCollapsedSections(*document(), openSections_);
    }
    // Kept so a later replaceStyledText can compare its new document with this one.
    documentBlocks_ = blockFingerprints(*document());
    if (contentReplaced) {
        contentReplaced();
    }
}

void PreviewTextView::fill(const StyledText& text) {
    ++contentGeneration_;
    // Frame positions and a dragged table belong to the old document, so both are dropped.
    framedPictures_.clear();
    draggedTable_ = nullptr;
    shownText_ = text;
    // The text is kept unscaled and scaled at each fill, so zoom changes rebuild from it without
    // compounding.
    anchors_ = fillDocument(*document(), scaledStyledText(text, zoom_), palette());
    // Screen readers learn that the text and its pictures are new.
    if (QAccessible::isActive()) {
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

void PreviewTextView::setZoom(double zoom) {
    zoom = std::clamp(zoom, minimumZoom, maximumZoom);
    // A request equal after clamping, as at either limit, does nothing, not even a rebuild.
    if (zoom == zoom_) {
        return;
    }
    // Taken before the rebuild, from the old layout.
    const ReadingPosition position = readingPosition();
    zoom_ = zoom;
    fill(shownText_);
    applyCollapsedSections(*document(), openSections_);
    // Asking for the size lays the document out, so the scroll bar's range is known before its
    // value is set.
    document()->documentLayout()->documentSize();
    const std::vector<QByteArray> same = blockFingerprints(*document());
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(position.atEnd
                      ? bar->maximum()
                      : static_cast<int>(scrollTopFor(*document(), position, compareBlocks(same, same))));
    viewport()->update();
    if (contentReplaced) {
        contentReplaced();
    }
}

void PreviewTextView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        if (delta != 0) {
            // One step per event, whatever the delta's size; setZoom clamps the result again.
            setZoom(steppedZoom(zoom_, delta > 0 ? 1 : -1));
        }
        event->accept();
        return;
    }
    // Sideways over a wide table (a tilted wheel, or the wheel with Shift) scrolls the table.
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    if (angle.x() != 0 || (event->modifiers() & Qt::ShiftModifier)) {
        // With Shift and no sideways turn, the vertical turn is taken as sideways.
        const int steps = angle.x() != 0 ? angle.x() : angle.y();
        const int moved = pixels.x() != 0 ? pixels.x() : pixels.y();
        // As far as three lines of text per notch, as the page scrolls.
        const double delta = !pixels.isNull() ? -moved : -steps / 120.0 * 3 * 20;
        // Off every wide table, the event goes on to the browser, which scrolls the page.
        if (delta != 0 && scrollTableAt(event->position().toPoint(), delta)) {
            event->accept();
            return;
        }
    }
    QTextBrowser::wheelEvent(event);
}

std::vector<PreviewTextView::TableBar> PreviewTextView::tableBars() const {
    std::vector<TableBar> bars;
    const PreviewDocumentLayout* layout = previewLayout(*document());
    if (layout == nullptr) {
        return bars;
    }
    // Layout boxes are in document coordinates; subtracting the scroll positions puts the bars in
    // viewport coordinates.
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (const PreviewDocumentLayout::WideTable& wide : layout->wideTables()) {
        TableBar bar;
        bar.table = wide.table;
        bar.offset = wide.offset;
        bar.maximum = wide.maximum;
        bar.shown = wide.box.translated(-scrolled);
        bar.track =
            QRectF(bar.shown.left(), bar.shown.bottom() + tableBarGap, bar.shown.width(), tableBarHeight);
        // The thumb's share of the track is the box's share of the table, never under 24 px.
        // Example: track 600, box 600, table 1000 give a 360 px thumb and 240 px of travel; offset
        // 200 of maximum 400 puts it 120 px along.
        const double length = std::max(bar.track.width() * wide.box.width() / wide.width, 24.0);
        const double travel = std::max(bar.track.width() - length, 0.0);
        bar.thumb = QRectF(bar.track.left() + (wide.maximum > 0 ? travel * wide.offset / wide.maximum : 0),
                           bar.track.top(), length, bar.track.height());
        bars.push_back(bar);
    }
    return bars;
}

bool PreviewTextView::scrollTableAt(const QPoint& viewportPoint, double delta) {
    PreviewDocumentLayout* layout = previewLayout(*document());
    if (layout == nullptr) {
        return false;
    }
    for (const TableBar& bar : tableBars()) {
        // The box and its bar together take the wheel, so turning it over the bar scrolls too.
        const QRectF over = bar.shown.united(bar.track);
        if (over.contains(viewportPoint)) {
            // setTableOffset clamps, so a delta past either end stops there.
            layout->setTableOffset(bar.table, bar.offset + delta);
            viewport()->update();
            return true;
        }
    }
    return false;
}

void PreviewTextView::revealCursorInTable() {
    PreviewDocumentLayout* layout = previewLayout(*document());
    if (layout == nullptr) {
        return;
    }
    // The selection's both ends where they fit in the box, else its start; a bare cursor alone.
    const QTextCursor selection = textCursor();
    QTextCursor start(document());
    start.setPosition(selection.selectionStart());
    QTextCursor end(document());
    end.setPosition(selection.selectionEnd());
    const QRect first = cursorRect(start);
    const QRect last = cursorRect(end);
    for (const TableBar& bar : tableBars()) {
        // The table whose shown box holds the vertical middle of the start is the one revealed;
        // with no such table nothing changes.
        if (first.center().y() < bar.shown.top() || first.center().y() > bar.shown.bottom()) {
            continue;
        }
        // A little room beside it, so that a letter at the edge is not cut.
        constexpr double margin = 16;
        double left = first.left() - margin;
        // When both ends stand on one line (same vertical middle) the span reaches the end;
        // otherwise only the start must show.
        double right =
            last.center().y() == first.center().y() ? last.right() + margin : first.right() + margin;
        // Never wider than the box, so the start stays in view when both ends cannot fit.
        right = std::min(right, left + bar.shown.width());
        double delta = 0;
        // Example: box 40 to 700 and span 20 to 60 give -20; span 690 to 740 gives +40.
        if (left < bar.shown.left()) {
            delta = left - bar.shown.left();
        } else if (right > bar.shown.right()) {
            delta = right - bar.shown.right();
        }
        if (delta != 0) {
            layout->setTableOffset(bar.table, bar.offset + delta);
            viewport()->update();
        }
        return;
    }
}

void PreviewTextView::paintTableBars(QPainter& painter) {
    const std::vector<TableBar> bars = tableBars();
    if (bars.empty()) {
        return;
    }
    const QColor ink = palette().color(QPalette::Text);
    QColor track = ink;
    // Track and thumb are the text colour at low and higher alpha, so they follow the palette.
    track.setAlphaF(0.06F);
    QColor thumb = ink;
    thumb.setAlphaF(0.3F);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const TableBar& bar : bars) {
        const double radius = bar.track.height() / 2;
        painter.setBrush(track);
        painter.drawRoundedRect(bar.track, radius, radius);
        painter.setBrush(thumb);
        painter.drawRoundedRect(bar.thumb, radius, radius);
    }
    painter.restore();
}

ReadingPosition PreviewTextView::readingPosition() const {
    const QScrollBar* bar = verticalScrollBar();
    // At the end only when there is something to scroll and it is scrolled fully down; a document
    // shorter than the view never is.
    return readingPositionAt(*document(), bar->value(), bar->maximum() > 0 && bar->value() >= bar->maximum());
}

void PreviewTextView::replaceStyledText(const StyledText& text, const ReadingPosition& position) {
    // Compared with the document last shown, not an error panel shown since: the position is its.
    const std::vector<QByteArray> before = std::move(documentBlocks_);
    // Sideways scroll and table offsets are read before fill replaces the document and its tables.
    const int sideways = horizontalScrollBar()->value();
    PreviewDocumentLayout* layout = previewLayout(*document());
    const std::vector<double> tableOffsets =
        layout != nullptr ? layout->tableOffsets() : std::vector<double>{};
    applyAppearance(prefersDarkAppearance());
    // Sections the reader opened or closed stay so; a section the edit marked open or no longer
    // marks open follows the mark.
    const QList<int> openBefore = sectionsMarkedOpen(shownText_);
    const QList<int> openNow = sectionsMarkedOpen(text);
    // Example: marks {1, 2} become {2, 3} while the reader had {1, 2, 4} open: 1 closes, 3 opens,
    // 2 and 4 stay.
    for (const int id : openBefore) {
        if (!openNow.contains(id)) {
            openSections_.removeAll(id);
        }
    }
    for (const int id : openNow) {
        if (!openBefore.contains(id) && !openSections_.contains(id)) {
            openSections_.append(id);
        }
    }
    fill(text);
    applyCollapsedSections(*document(), openSections_);
    documentBlocks_ = blockFingerprints(*document());
    const BlockChanges changes = compareBlocks(before, documentBlocks_);

    document()->documentLayout()->documentSize();  // lays the document out, so scroll ranges are known
    QScrollBar* bar = verticalScrollBar();
    if (position.atEnd) {
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(static_cast<int>(scrollTopFor(*document(), position, changes)));
    }
    // setValue clamps the old value to the new document's range.
    horizontalScrollBar()->setValue(sideways);
    if (layout != nullptr) {
        // Offsets go back by table order, since the rebuilt tables are new objects.
        layout->restoreTableOffsets(tableOffsets);
    }

    // A document that came back whole (after an error, say) has nothing to point at.
    changedBlocks_.clear();
    // Marks only when some blocks stayed the same: 3 changed of 10 are marked, 10 of 10 are not.
    if (static_cast<int>(changes.changed.size()) < changes.newCount) {
        changedBlocks_ = changes.changed;
    }
    if (!changedBlocks_.empty()) {
        changedAt_.start();
        fadeTimer_->start();
    }
    viewport()->update();
    if (contentReplaced) {
        contentReplaced();
    }
}

void PreviewTextView::paintChangeMarks(QPainter& painter, const QRectF& area) {
    if (changedBlocks_.empty() || !changedAt_.isValid()) {
        return;
    }
    // Fraction of the mark time left, from 1 just after the change to 0. Example: 300 ms into 1000
    // ms of mark time it is 0.7, an alpha of 0.595.
    const double left = 1 - static_cast<double>(changedAt_.elapsed()) / changeMarkMilliseconds;
    if (left <= 0) {
        return;
    }
    QColor color = palette().color(QPalette::Highlight);
    color.setAlphaF(static_cast<float>(std::clamp(left, 0.0, 1.0) * 0.85));
    // Through the document's layout, so the preview layout's shift of blocks in scrolled tables
    // applies.
    const auto* layout = document()->documentLayout();
    for (const int index : changedBlocks_) {
        // Changed blocks are kept by number and looked up again each paint.
        const QTextBlock block = document()->findBlockByNumber(index);
        if (!block.isValid() || !block.isVisible()) {
            continue;
        }
        const QRectF rect = layout->blockBoundingRect(block);
        // In the left inset, clear of the text and of quote bars.
        const QRectF bar(6, rect.top(), 4, rect.height());
        if (bar.intersects(area)) {
            painter.fillRect(bar, color);
        }
    }
}

void PreviewTextView::toggleSection(int id) {
    if (openSections_.contains(id)) {
        openSections_.removeAll(id);
    } else {
        openSections_.append(id);
    }
    const int scrolled = verticalScrollBar()->value();
    applyCollapsedSections(*document(), openSections_);
    // The same pixel offset is put back after the section heights change.
    verticalScrollBar()->setValue(scrolled);
    viewport()->update();
}

void PreviewTextView::setString(const QString& text) {
    StyledText plain;
    TextAttributes attributes;
    // A plain message in the system font at size 16 and the label colour, with no sections and no
    // change marks.
    attributes.font = TextFont{FontFamily::system, 16, false, false};
    attributes.foregroundColor = SystemColor::label;
    plain.append(text, attributes);
    changedBlocks_.clear();
    openSections_.clear();
    // documentBlocks_ is left as it was, so a later replaceStyledText compares with the last
    // styled text, not this message.
    fill(plain);
    if (contentReplaced) {
        contentReplaced();
    }
}

bool PreviewTextView::scrollToAnchorName(const QString& name) {
    const auto found = anchors_.constFind(name);
    if (found == anchors_.constEnd()) {
        return false;
    }
    const QTextBlock block = document()->findBlock(*found);
    if (!block.isValid()) {
        return false;
    }
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    // Scrolls so the block's top margin shows too; a name not found, or whose block is gone,
    // leaves the view alone and returns false.
    verticalScrollBar()->setValue(static_cast<int>(rect.top() - block.blockFormat().topMargin()));
    return true;
}

void PreviewTextView::paintEvent(QPaintEvent* event) {
    {
        // Boxes and bars go under the text.
        QPainter painter(viewport());
        // Decorations are painted in document coordinates, so the painter moves by the scroll and
        // the dirty rectangle moves into the document.
        const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
        painter.translate(-offset);
        paintBlockDecorations(painter, *document(), QRectF(event->rect()).translated(offset));
        paintChangeMarks(painter, QRectF(event->rect()).translated(offset));
    }
    // The first painter ends with its scope before Qt paints the text, which opens its own painter
    // on the viewport.
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    // Bars and frames are in viewport coordinates, over the text.
    paintTableBars(painter);
    paintPictureFrames(painter);
}

QRect PreviewTextView::pictureRect(int position) const {
    QTextCursor cursor(document());
    cursor.setPosition(position);
    const QRect start = cursorRect(cursor);
    const QTextCharFormat format = [&] {
        QTextCursor after(document());
        // QTextCursor reports the format of the character before it, so one past `position` gives
        // the picture's own; kept below characterCount for the last position.
        after.setPosition(std::min(position + 1, document()->characterCount() - 1));
        return after.charFormat();
    }();
    const AttachmentRect bounds = pictureBounds(document(), position, format);
    // The line is as tall as its tallest character; the picture sits on the baseline.
    const QTextBlock block = document()->findBlock(position);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    // Without a laid-out line the cursor's bottom is used as the baseline.
    const double baseline = line.isValid() ? start.top() + line.ascent() : start.bottom();
    // Example: line top 100, ascent 16, bounds height 20 and y -5: the top is 116 - 20 + 5 = 101,
    // so 5 px hang below the baseline.
    return QRectF(start.left(), baseline - bounds.height - bounds.y, bounds.width, bounds.height)
        .toAlignedRect();
}

void PreviewTextView::setFramedPictures(std::vector<int> positions, int current) {
    // Document positions, valid until the next fill clears them.
    framedPictures_ = std::move(positions);
    currentFramedPicture_ = current;
    viewport()->update();
}

void PreviewTextView::paintPictureFrames(QPainter& painter) {
    if (framedPictures_.empty()) {
        return;
    }
    const bool dark = shownDark_;
    // Colours follow the appearance shown, and the current picture gets a thicker pen.
    const QColor all = dark ? QColor(0xd4, 0xa7, 0x2c) : QColor(0xe3, 0xb3, 0x41);
    const QColor current = dark ? QColor(0xff, 0x9a, 0x3c) : QColor(0xf0, 0x7a, 0x10);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const int position : framedPictures_) {
        const bool isCurrent = position == currentFramedPicture_;
        painter.setPen(QPen(isCurrent ? current : all, isCurrent ? 3 : 2));
        painter.setBrush(Qt::NoBrush);
        // Drawn 3 px outside the picture with 4 px corners.
        painter.drawRoundedRect(QRectF(pictureRect(position)).adjusted(-3, -3, 3, 3), 4, 4);
    }
}

QMimeData* PreviewTextView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection()) {
        // With no selection Qt's own copy is used unchanged.
        return QTextBrowser::createMimeDataFromSelection();
    }
    // Qt's own copy fills itself from the selection when first read, over anything set on it.
    auto* data = new QMimeData;
    data->setText(copiedText(*document(), selection.selectionStart(), selection.selectionEnd()));
    // The rich copy holds each picture's copy text in its place, in a code font.
    QTextDocument rich;
    QTextCursor into(&rich);
    into.insertFragment(selection.selection());
    const std::vector<PictureAt> pictures = picturesOf(rich);
    // Replaced from the last picture back, so a copy text longer than one character leaves the
    // positions of earlier pictures where they were.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        QTextCursor at(&rich);
        at.setPosition(it->position);
        // Selects the picture's one object character so the insert replaces it.
        at.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        QTextCharFormat code;
        code.setFontFamilies({QStringLiteral("monospace")});
        at.insertText(it->format.stringProperty(pictureCopied), code);
    }
    data->setHtml(rich.toHtml());
    return data;
}

std::optional<PreviewTextView::ShrunkPicture> PreviewTextView::shrunkPictureAt(
    const QPoint& viewportPoint) const {
    const QPointF point =
        QPointF(viewportPoint) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The viewport point moves into document coordinates; the preview layout's hitTest further
    // shifts it within a scrolled table.
    const int position = document()->documentLayout()->hitTest(point, Qt::ExactHit);
    if (position < 0) {
        return std::nullopt;
    }
    // The hit may land on either side of the picture's character.
    for (const int at : {position, position + 1}) {
        QTextCursor cursor(document());
        cursor.setPosition(at);
        const QTextCharFormat format = cursor.charFormat();
        if (format.objectType() != pictureObjectType) {
            continue;
        }
        // The picture's own position is `at - 1`, since the cursor at `at` reports the character
        // before it.
        const AttachmentRect shown = pictureBounds(document(), at - 1, format);
        const QImage image = pictureImageOf(format);
        if (image.isNull()) {
            continue;
        }
        // Library pictures have twice the pixels of their size, files one; either may have been
        // limited when built, and again to the line.
        const double natural = format.doubleProperty(pictureNaturalScale);
        // Counts as shrunk when shown more than half a pixel narrower than its natural width.
        // Example: 800 px image, natural 0.5, shown 300 wide: 300.5 < 400.
        if (shown.width + 0.5 < image.width() * natural) {
            return ShrunkPicture{image, natural};
        }
    }
    return std::nullopt;
}

void PreviewTextView::mousePressEvent(QMouseEvent* event) {
    // Kept to tell a click from a drag on release.
    pressedAt_ = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        for (const TableBar& bar : tableBars()) {
            // The bar's hit area reaches tableBarGap above and below it.
            if (!bar.track.adjusted(0, -tableBarGap, 0, tableBarGap).contains(event->position())) {
                continue;
            }
            if (bar.thumb.adjusted(0, -tableBarGap, 0, tableBarGap).contains(event->position())) {
                // A thumb press starts a drag; moves then work from this pointer x and this
                // offset.
                draggedTable_ = bar.table;
                dragStartX_ = event->position().x();
                dragStartOffset_ = bar.offset;
            } else {
                // A click on the track moves by what the box shows, toward the click.
                const double page = bar.shown.width() * 0.9;
                // A click on the track moves by nine tenths of the box width; the track's centre
                // gives scrollTableAt a point that lies over the bar.
                scrollTableAt(bar.track.center().toPoint(),
                              event->position().x() < bar.thumb.left() ? -page : page);
            }
            event->accept();
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

void PreviewTextView::mouseMoveEvent(QMouseEvent* event) {
    if (draggedTable_ != nullptr) {
        for (const TableBar& bar : tableBars()) {
            if (bar.table != draggedTable_) {
                continue;
            }
            // The thumb follows the pointer: its travel stands for the table's hidden width.
            const double travel = bar.track.width() - bar.thumb.width();
            // A thumb filling the track has no travel, so nothing moves.
            if (travel > 0) {
                previewLayout(*document())
                    ->setTableOffset(bar.table, dragStartOffset_ + (event->position().x() - dragStartX_) *
                                                                       bar.maximum / travel);
                viewport()->update();
            }
        }
        // During a drag, moves never reach the browser, so no text selection starts.
        event->accept();
        return;
    }
    QTextBrowser::mouseMoveEvent(event);
}

void PreviewTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (draggedTable_ != nullptr) {
        // Releasing ends the drag wherever the pointer is, and the release does not reach the
        // browser.
        draggedTable_ = nullptr;
        event->accept();
        return;
    }
    QTextBrowser::mouseReleaseEvent(event);
    // A click, not the end of a selection drag.
    if (event->button() != Qt::LeftButton || !pictureClicked ||
        (event->position().toPoint() - pressedAt_).manhattanLength() > 4) {
        return;
    }
    if (auto picture = shrunkPictureAt(event->position().toPoint())) {
        pictureClicked(*picture);
    }
}

void PreviewTextView::scrollToBeginningOfDocument() {
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    // The cursor moves to the start as well as the view.
    moveCursor(QTextCursor::Start);
}

void PreviewTextView::setToolTip(const QString& text) {
    QTextBrowser::setToolTip(text);
}

bool PreviewTextView::hasWindow() const {
    return window() != nullptr && window()->isVisible();
}

std::shared_ptr<FolderPanel> PreviewTextView::makeFolderPanel(const FolderPanelRequest& request) {
    // The chooser opens window-modal over this view's window.
    return std::make_shared<QtFolderPanel>(window(), request);
}

}  // namespace tavi::app
