#include "snapshot.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLayout>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>

#include "preview_window.h"

namespace tavi::app {

std::expected<QImage, PreviewError> renderSnapshot(const QUrl& document, const SnapshotOptions& options) {
    PreviewWindow window(options.forcedDark);
    return renderSnapshot(window, document, options);
}

std::expected<QImage, PreviewError> renderSnapshot(PreviewWindow& window, const QUrl& document,
                                                   const SnapshotOptions& options) {
    const int width = std::clamp(options.width, 1, maximumSnapshotSide);
    window.resize(width, std::clamp(options.height.value_or(640), 1, maximumSnapshotSide));
    window.show();

    std::optional<std::optional<PreviewError>> outcome;
    QEventLoop loop;
    window.controller().preparePreviewOfFile(document, [&](std::optional<PreviewError> error) {
        outcome = std::move(error);
        loop.quit();
    });
    // Rendering is bounded by its own budgets; the timer only keeps a stuck display from hanging us.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!outcome) {
        loop.exec();
    }
    if (!outcome) {
        return std::unexpected(previewError(5, "Preview layout exceeded its time budget."));
    }
    if (*outcome) {
        return std::unexpected(**outcome);
    }

    if (!options.height) {
        // The whole document: lay it out at the window's width and make the window as tall.
        // No scroll bar: it would take width from the text and is no part of the picture.
        window.textView().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QTextDocument& text = *window.textView().document();
        text.setTextWidth(width);
        const int height =
            std::clamp(static_cast<int>(std::ceil(text.size().height())), 1, maximumSnapshotSide);
        window.resize(width, height);
    }
    window.layout()->activate();
    QCoreApplication::processEvents();
    window.textView().verticalScrollBar()->setValue(0);
    return window.grab().toImage();
}

}  // namespace tavi::app
