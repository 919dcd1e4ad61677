// The preview's text view: a read-only, selectable text browser that shows styled text and hands link
// clicks to its owner instead of following them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QPalette>
#include <QTextBrowser>
#include <QTextTable>
#include <QTimer>

#include "host/controller/preview_platform.h"
#include "styled_document.h"

namespace tavi::app {

class PreviewTextView : public QTextBrowser, public PreviewView {
  public:
    // `forcedDark` fixes the appearance; without it the system palette decides.
    explicit PreviewTextView(std::optional<bool> forcedDark, QWidget* parent = nullptr);

    void setStyledText(const StyledText& text) override;
    void setString(const QString& text) override;
    void scrollToBeginningOfDocument() override;
    ReadingPosition readingPosition() const override;
    void replaceStyledText(const StyledText& text, const ReadingPosition& position) override;
    void setToolTip(const QString& text) override;
    bool prefersDarkAppearance() const override;
    bool hasWindow() const override;
    std::shared_ptr<FolderPanel> makeFolderPanel(const FolderPanelRequest& request) override;

    // Scrolls so that the anchor's line stands at the top; false when the document has no such anchor.
    bool scrollToAnchorName(const QString& name);
    const DocumentAnchors& anchors() const { return anchors_; }

    // Opens a closed collapsible section, closes an open one.
    void toggleSection(int id);
    bool sectionOpen(int id) const { return openSections_.contains(id); }

    struct ShrunkPicture {
        QImage image;
        double zoom = 1;  // its full display size over its pixel size
    };

    // Called when a picture shown smaller than its full size is clicked.
    std::function<void(const ShrunkPicture&)> pictureClicked;

    // What the view shows, unscaled, for printing.
    const StyledText& shownText() const { return shownText_; }
    bool shownDark() const { return shownDark_; }
    const QList<int>& openSections() const { return openSections_; }

    // Text and pictures scaled together, within 50–300%; the reader's block stays at the top.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    // Called whenever the document's content was replaced (render, reload, error, zoom).
    std::function<void()> contentReplaced;

    // The blocks the last reload changed, marked in the margin while the mark fades.
    const std::vector<int>& changedBlocks() const { return changedBlocks_; }
    static constexpr int changeMarkMilliseconds = 1800;

    // The picture shown shrunk at a point of the viewport, if any.
    std::optional<ShrunkPicture> shrunkPictureAt(const QPoint& viewportPoint) const;

    // Counts up whenever the document's content is replaced.
    int contentGeneration() const { return contentGeneration_; }

    // Pictures framed as found, by their character's position; `current` is framed strongest.
    void setFramedPictures(std::vector<int> positions, int current);
    const std::vector<int>& framedPictures() const { return framedPictures_; }
    // The picture's rectangle in viewport coordinates.
    QRect pictureRect(int position) const;

    // A table wider than the text scrolls on its own, with a thin bar under it.
    struct TableBar {
        const QTextTable* table = nullptr;
        QRectF shown;  // the table's visible box, viewport coordinates
        QRectF track;  // the bar's track under it
        QRectF thumb;
        double offset = 0;
        double maximum = 0;
    };
    std::vector<TableBar> tableBars() const;
    // Scrolls the wide table under a viewport point (or its bar) sideways by `delta` pixels; false
    // when no wide table is there.
    bool scrollTableAt(const QPoint& viewportPoint, double delta);
    // Scrolls a wide table so that the text cursor's place in it (a match found, the end of a
    // selection) is in sight.
    void revealCursorInTable();
    static constexpr double tableBarHeight = 6;
    static constexpr double tableBarGap = 3;

  protected:
    // Copies pictures as what they show: formulas as TeX, diagrams as Mermaid blocks.
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void applyAppearance(bool dark);
    // Fills the document with `text` at the current zoom.
    void fill(const StyledText& text);
    void paintChangeMarks(QPainter& painter, const QRectF& area);
    void paintPictureFrames(QPainter& painter);
    void paintTableBars(QPainter& painter);

    std::optional<bool> forcedDark_;
    bool shownDark_ = false;
    DocumentAnchors anchors_;
    QList<int> openSections_;
    QPoint pressedAt_;
    StyledText shownText_;
    double zoom_ = 1;
    std::vector<int> changedBlocks_;
    // The blocks of the document last shown, for comparing a reload with.
    std::vector<QByteArray> documentBlocks_;
    QElapsedTimer changedAt_;
    QTimer* fadeTimer_;
    int contentGeneration_ = 0;
    std::vector<int> framedPictures_;
    int currentFramedPicture_ = -1;
    // A table's thumb being dragged: the table, where the drag began and the offset then.
    const QTextTable* draggedTable_ = nullptr;
    double dragStartX_ = 0;
    double dragStartOffset_ = 0;
};

}  // namespace tavi::app
