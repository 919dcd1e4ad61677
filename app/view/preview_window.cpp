#include "preview_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QVBoxLayout>

namespace tavi::app {

PreviewWindow::PreviewWindow(std::optional<bool> forcedDark, QWidget* parent)
    : QWidget(parent),
      textView_(new PreviewTextView(forcedDark, this)),
      mainQueue_(QCoreApplication::instance()),
      controller_(std::make_unique<PreviewViewController>(*textView_, mainQueue_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView_);
    resize(static_cast<int>(PreviewViewController::viewWidth),
           static_cast<int>(PreviewViewController::viewHeight));
    QObject::connect(textView_, &QTextBrowser::anchorClicked, this,
                     [this](const QUrl& link) { linkClicked(link); });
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

void PreviewWindow::linkClicked(const QUrl& link) {
    if (controller_->clickedOnLink(link)) {
        return;
    }
    if (opensExternally(link)) {
        QDesktopServices::openUrl(link);
    }
}

bool opensExternally(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

}  // namespace tavi::app
