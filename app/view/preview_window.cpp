/*
 * Hosts the preview: a text view with a find bar under it and a floating status label at its foot,
 * driven by a controller that renders into the view and is told by the watcher when the document
 * or a shown picture file may have changed. Link clicks go to the controller first; what it
 * declines is sorted by kind, and Markdown files open with back and forward history like a
 * browser. Printing and PDF export paint the view's unscaled shown text with the window's
 * appearance, open sections and title. The window's size is saved on close only once rememberSize
 * has been called.
 */
#include "preview_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

#include "paged_output.h"
#include "picture_object.h"
#include "picture_viewer.h"
#include "zoom.h"

namespace tavi::app {
namespace {

// Compared lowercased, so "README.MD" counts while "notes.md.txt" has the suffix "txt" and does
// not.
bool isMarkdownFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"md" || suffix == u"markdown" || suffix == u"mdown" || suffix == u"mkd" ||
           suffix == u"mkdn";
}

}  // namespace

// The destructor resets controller_, so the watcher's callbacks check it before each use.
PreviewWindow::PreviewWindow(std::optional<bool> forcedDark, QWidget* parent)
    : QWidget(parent),
      textView_(new PreviewTextView(forcedDark, this)),
      findBar_(new FindBar(*textView_, this)),
      status_(new QLabel(this)),
      mainQueue_(QCoreApplication::instance()),
      watcher_(
          [this] {
              if (controller_) {
                  controller_->documentMayHaveChanged();
              }
          },
          [this] {
              if (controller_) {
                  controller_->shownFileMayHaveChanged();
              }
          }),
      controller_(std::make_unique<PreviewViewController>(*textView_, mainQueue_)) {
    // Hands the watcher to the controller, which decides what is watched and reacts through the
    // two callbacks above.
    controller_->followChanges(watcher_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(textView_);
    layout->addWidget(findBar_);
    // Runs after every render, reload, error or zoom: find matches are recomputed against the new
    // document, and the watched picture files are replaced by the current set.
    textView_->contentReplaced = [this] {
        findBar_->refresh();
        // The images on show are watched too: saving one reloads the document as saving it does.
        QStringList files;
        // Pictures without a file property have nothing on disk to watch and are skipped.
        for (const PictureAt& picture : picturesOf(*textView_->document())) {
            const QString file = picture.format.stringProperty(pictureFile);
            if (!file.isEmpty()) {
                files.append(file);
            }
        }
        watcher_.watchShownFiles(files);
    };
    resize(static_cast<int>(PreviewViewController::viewWidth),
           static_cast<int>(PreviewViewController::viewHeight));
    QObject::connect(textView_, &QTextBrowser::anchorClicked, this,
                     [this](const QUrl& link) { linkClicked(link); });
    // Hovering a link names its target at the window's foot, as a browser does.
    QObject::connect(textView_, &QTextBrowser::highlighted, this, [this](const QUrl& link) {
        // An empty link means the pointer left a link, which clears the status; section toggles
        // are internal and are never named.
        const bool named = !link.isEmpty() && linkTarget(link) != LinkTarget::section;
        showStatus(named ? link.toDisplayString() : QString());
    });
    // The viewer is opened without blocking, at the picture's full display size.
    textView_->pictureClicked = [this](const PreviewTextView::ShrunkPicture& picture) {
        auto* viewer = new PictureViewer(picture.image, picture.zoom, this);
        viewer->open();
    };

    status_->setAutoFillBackground(true);
    status_->setContentsMargins(6, 2, 6, 2);
    // Takes the text view's palette so the label matches the light or dark appearance; it stays
    // hidden until showStatus gets text.
    status_->setPalette(textView_->palette());
    status_->setForegroundRole(QPalette::PlaceholderText);
    status_->setBackgroundRole(QPalette::Window);
    status_->hide();

    addShortcuts();
    setAcceptDrops(true);
    // The view refuses drops so that a dragged file reaches this window's dragEnterEvent and
    // dropEvent.
    textView_->setAcceptDrops(false);
    textView_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(textView_, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { showContextMenu(at); });
}

void PreviewWindow::addShortcuts() {
    // Each shortcut is parented to the window, so it works wherever focus is inside it and lives
    // as long as the window.
    auto add = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        QObject::connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { goBack(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { goForward(); });
    add(QKeySequence::Find, [this] { findBar_->open(); });
    add(QKeySequence::Open, [this] { showOpenDialog(); });
    add(QKeySequence::Print, [this] { showPrintDialog(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), [this] { showExportDialog(); });
    // Ctrl+= is Ctrl++ without Shift on many keyboards; with Shift it arrives as Ctrl+Shift++.
    for (const QKeySequence& keys :
         {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)}) {
        // All three sequences step one zoom step up; setZoom keeps the result within 50–300%.
        add(keys, [this] { textView_->setZoom(steppedZoom(textView_->zoom(), 1)); });
    }
    add(QKeySequence(QKeySequence::ZoomOut),
        [this] { textView_->setZoom(steppedZoom(textView_->zoom(), -1)); });
    // Ctrl+0 returns to 100%.
    add(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { textView_->setZoom(1); });
}

PreviewWindow::~PreviewWindow() {
    // Stop the job first; its result, if any, finds the controller gone.
    controller_.reset();
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->viewWillAppear();
}

void PreviewWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising is no disappearance of the preview.
    if (!isMinimized()) {
        controller_->viewDidDisappear();
    }
}

// The status width and its place at the foot depend on the window size, so a visible status is
// laid out again; a 900-pixel-wide window elides it to 600 pixels.
void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!status_->isHidden()) {
        showStatus(status_->text());
    }
}

void PreviewWindow::showContextMenu(const QPoint& at) {
    // The view's own menu (copy, select all) gets the window's actions appended; it deletes itself
    // once closed.
    QMenu* menu = textView_->createStandardContextMenu(at);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Find…"), QKeySequence::Find, this, [this] { findBar_->open(); });
    menu->addAction(QStringLiteral("Open…"), QKeySequence::Open, this, [this] { showOpenDialog(); });
    menu->addAction(QStringLiteral("Print…"), QKeySequence::Print, this, [this] { showPrintDialog(); });
    menu->addAction(QStringLiteral("Export as PDF…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this,
                    [this] { showExportDialog(); });
    // The request comes in viewport coordinates, hence mapping from the viewport rather than the
    // view.
    menu->popup(textView_->viewport()->mapToGlobal(at));
}

void PreviewWindow::showOpenDialog() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Open Markdown File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(
        {QStringLiteral("Markdown (*.md *.markdown *.mdown *.mkd *.mkdn)"), QStringLiteral("All files (*)")});
    // Starts in the folder of the shown file when it is local; otherwise the dialog's default
    // folder stays.
    if (const auto& current = controller_->previewURL(); current && current->isLocalFile()) {
        dialog->setDirectory(QFileInfo(current->toLocalFile()).absolutePath());
    }
    QObject::connect(dialog, &QFileDialog::urlSelected, this, [this](const QUrl& url) {
        if (url.isLocalFile()) {
            openDocument(url);
        }
    });
    dialog->open();
}

void PreviewWindow::showPrintDialog() {
    // Shared so that the accepted handler keeps the printer alive after this function returns and
    // until the dialog is gone.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(windowTitle());
    auto* dialog = new QPrintDialog(printer.get(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::accepted, this, [this, printer] {
        // Prints what the view shows, unscaled by the view's zoom; only a failure is reported.
        const auto printed = paintPages(textView_->shownText(), pagedOptions(), *printer);
        if (!printed) {
            showStatus(QStringLiteral("Printing failed: ") + printed.error());
        }
    });
    dialog->open();
}

void PreviewWindow::showExportDialog() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Export as PDF"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    if (const auto& current = controller_->previewURL(); current && current->isLocalFile()) {
        const QFileInfo file(current->toLocalFile());
        // Suggests the shown file's name with .pdf beside it: /docs/a.b.md becomes /docs/a.b.pdf,
        // since completeBaseName keeps every dot but the last.
        dialog->selectFile(file.absoluteDir().filePath(file.completeBaseName() + QStringLiteral(".pdf")));
    }
    QObject::connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        const auto written = writePdf(textView_->shownText(), pagedOptions(), path);
        showStatus(written ? QStringLiteral("Exported to ") + path : written.error());
    });
    dialog->open();
}

PagedOptions PreviewWindow::pagedOptions() const {
    // Uses what is on screen, the shown appearance and the sections opened there, so paper matches
    // the view.
    PagedOptions options;
    options.dark = textView_->shownDark();
    options.openSections = textView_->openSections();
    options.title = windowTitle();
    return options;
}

void PreviewWindow::rememberSize() {
    // Set even when nothing is stored, so the next close saves the size.
    remembersSize_ = true;
    const QSize size = QSettings(QStringLiteral("tavi-preview"), QStringLiteral("window"))
                           .value(QStringLiteral("window/size"))
                           .toSize();
    // A stored size below 200×150 is ignored and one above 16384 on a side is cut down.
    if (size.isValid() && size.width() >= 200 && size.height() >= 150) {
        resize(size.boundedTo(QSize(16384, 16384)));
    }
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    if (remembersSize_) {
        QSettings(QStringLiteral("tavi-preview"), QStringLiteral("window"))
            .setValue(QStringLiteral("window/size"), size());
    }
    QWidget::closeEvent(event);
}

void PreviewWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Accepts only a single local path that exists as a regular file; several files, folders and
    // remote URLs are refused.
    if (urls.size() == 1 && urls.front().isLocalFile() && QFileInfo(urls.front().toLocalFile()).isFile()) {
        event->acceptProposedAction();
    }
}

void PreviewWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Checked again on drop, since the drop may differ from what the enter event saw.
    if (urls.size() == 1 && urls.front().isLocalFile() && QFileInfo(urls.front().toLocalFile()).isFile()) {
        event->acceptProposedAction();
        openDocument(urls.front());
    }
}

void PreviewWindow::showStatus(const QString& text) {
    // Empty text hides the label, which is how link hovering and showDocument clear it.
    if (text.isEmpty()) {
        status_->clear();
        status_->hide();
        return;
    }
    // The label is not in the layout; it floats over the view's bottom-left corner, is elided in
    // the middle to two thirds of the window width, and is raised above the view.
    status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideMiddle, width() * 2 / 3));
    status_->adjustSize();
    status_->move(0, height() - status_->height());
    status_->show();
    status_->raise();
}

QString PreviewWindow::statusText() const {
    return status_->isHidden() ? QString() : status_->text();
}

void PreviewWindow::linkClicked(const QUrl& link) {
    // The controller gets first refusal; true means it handled the link.
    if (controller_->clickedOnLink(link)) {
        return;
    }
    switch (linkTarget(link)) {
        case LinkTarget::external:
            QDesktopServices::openUrl(link);
            return;
        case LinkTarget::anchor:
            textView_->scrollToAnchorName(link.fragment(QUrl::FullyDecoded));
            return;
        case LinkTarget::section:
            textView_->toggleSection(link.path().toInt());
            return;
        case LinkTarget::document:
        case LinkTarget::other:
            break;
    }
    const std::optional<QUrl>& current = controller_->previewURL();
    const QUrl target = current ? current->resolved(link) : link;
    // Only Markdown links to an existing local file open; any other link is named in the status
    // line.
    if (linkTarget(link) == LinkTarget::document && target.isLocalFile() &&
        QFileInfo(target.toLocalFile()).isFile()) {
        openDocument(target);
        return;
    }
    showStatus(target.isLocalFile() ? target.toLocalFile() : link.toDisplayString());
}

void PreviewWindow::showDocument(const QUrl& url) {
    showStatus(QString());
    setWindowTitle(url.fileName() + QStringLiteral(" — Tavi"));
    QUrl document = url;
    // The fragment is kept apart from the rendered URL and scrolled to only after a render without
    // error.
    document.setFragment(QString());
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    // The controller's error display runs first so errors are shown as usual; the scroll follows
    // it.
    PreviewCompletion display = controller_->errorDisplayCompletion();
    controller_->render(document, std::nullopt,
                        [this, fragment, display = std::move(display)](std::optional<PreviewError> error) {
                            const bool shown = !error;
                            display(std::move(error));
                            if (shown && !fragment.isEmpty()) {
                                textView_->scrollToAnchorName(fragment);
                            }
                        });
}

void PreviewWindow::openDocument(const QUrl& url) {
    // A new document starts a fresh branch: the current one goes on the back list and the forward
    // list is dropped.
    if (const auto& current = controller_->previewURL()) {
        back_.push_back(*current);
    }
    forward_.clear();
    showDocument(url);
}

// With back [A] showing B, travel(back_, forward_) leaves back empty, forward [B], and shows A; an
// empty list changes nothing and returns false.
bool PreviewWindow::travel(std::vector<QUrl>& from, std::vector<QUrl>& to) {
    if (from.empty()) {
        return false;
    }
    if (const auto& current = controller_->previewURL()) {
        to.push_back(*current);
    }
    const QUrl url = from.back();
    from.pop_back();
    showDocument(url);
    return true;
}

bool PreviewWindow::goBack() {
    return travel(back_, forward_);
}

bool PreviewWindow::goForward() {
    return travel(forward_, back_);
}

bool opensExternally(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

LinkTarget linkTarget(const QUrl& link) {
    if (opensExternally(link)) {
        return LinkTarget::external;
    }
    if (link.scheme() == u"tavi-details") {
        return LinkTarget::section;
    }
    if (!link.scheme().isEmpty() || !link.host().isEmpty()) {
        return LinkTarget::other;
    }
    if (link.path().isEmpty() && link.hasFragment()) {
        return LinkTarget::anchor;
    }
    return isMarkdownFile(link.path()) ? LinkTarget::document : LinkTarget::other;
}

}  // namespace tavi::app
