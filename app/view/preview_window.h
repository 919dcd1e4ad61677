// The preview window: the text view inside a 760 × 640 window, driven by the preview controller.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QLabel>
#include <QUrl>
#include <QWidget>

#include "document_watcher.h"
#include "find_bar.h"
#include "host/controller/preview_view_controller.h"
#include "paged_output.h"
#include "preview_text_view.h"
#include "qt_main_queue.h"

namespace tavi::app {

class PreviewWindow : public QWidget {
  public:
    explicit PreviewWindow(std::optional<bool> forcedDark, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    PreviewTextView& textView() { return *textView_; }
    PreviewViewController& controller() { return *controller_; }
    FindBar& findBar() { return *findBar_; }
    QtDocumentWatcher& documentWatcher() { return watcher_; }

    // Another Markdown file in this window; the current one goes on the Back list.
    void openDocument(const QUrl& url);
    bool goBack();
    bool goForward();
    // Ctrl+O: a window-modal dialog choosing a file to show.
    void showOpenDialog();
    // Ctrl+P: the print dialog, then the document on the chosen printer.
    void showPrintDialog();
    // A dialog choosing where to write the document as a PDF.
    void showExportDialog();
    // The window of the program (not of snapshots and tests) opens at the size it last closed with.
    void rememberSize();

    // The line at the window's foot that names a link's target; empty when hidden.
    QString statusText() const;
    void linkClicked(const QUrl& link);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void showStatus(const QString& text);
    void showDocument(const QUrl& url);
    // Shows the last document of `from`, the current one going onto `to`.
    bool travel(std::vector<QUrl>& from, std::vector<QUrl>& to);

    void addShortcuts();
    void showContextMenu(const QPoint& at);
    PagedOptions pagedOptions() const;

    PreviewTextView* textView_;
    FindBar* findBar_;
    QLabel* status_;
    std::vector<QUrl> back_;
    std::vector<QUrl> forward_;
    bool remembersSize_ = false;
    QtMainQueue mainQueue_;
    // Outlives the controller, which holds it.
    QtDocumentWatcher watcher_;
    std::unique_ptr<PreviewViewController> controller_;
};

// Links the view does not handle itself open with the desktop's handler; only these schemes.
bool opensExternally(const QUrl& link);

// Where a link inside the preview leads.
enum class LinkTarget {
    external,  // opened by the desktop
    anchor,    // a place in this document
    document,  // another Markdown file, opened in the window
    section,   // a collapsible section of this document, opened or closed
    other,     // named in the status line, opened nowhere
};
LinkTarget linkTarget(const QUrl& link);

}  // namespace tavi::app
