/*
 * Runs the window, snapshot and styled-text modes over one file. Each turns the path into an
 * absolute file URL and maps pipeline failures to exit statuses in the same way. print_styled
 * calls the pipeline directly, without an application. write_snapshot and open_window build a
 * QApplication in an inner scope and shut the shared render queue down before leaving that scope.
 * open_window also destroys its window before that shutdown, through a nested scope.
 */
#include "preview_modes.h"

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QUrl>

#include "host/cancellation.h"
#include "host/controller/preview_view_controller.h"
#include "host/controller/render_queue.h"
#include "host/error.h"
#include "host/styled_dump.h"
#include "view/preview_window.h"
#include "view/snapshot.h"

namespace tavi::app {
namespace {

QUrl documentUrl(const char* path) {
    return QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath());
}

// Failures to read the file are the caller's to fix; anything else is the preview's.
int reportFailure(const char* path, const PreviewError& error) {
    std::fprintf(stderr, "tavi-preview: %s: %s\n", path, error.description.c_str());
    // Status 2 for a POSIX error or for a file that is not regular or is too large, 1 for every
    // other error. The message goes to standard error either way.
    const bool unreadable =
        error.domain == posixErrorDomain ||
        (error.domain == previewErrorDomain && (error.code == notRegularFile || error.code == fileTooLarge));
    return unreadable ? 2 : 1;
}

}  // namespace

int print_styled(const char* path, bool dark) {
    auto flag = std::make_shared<PreviewCancellation>();
    auto text = standardPreviewPipeline()(documentUrl(path), std::nullopt, dark, flag);
    if (!text) {
        return reportFailure(path, text.error());
    }
    std::fputs(dumpStyledText(*text).c_str(), stdout);
    // A failed flush of standard output gives status 1, even though the styled text was produced.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int write_snapshot(int argc, char** argv, const char* path, const char* output, std::optional<int> width,
                   std::optional<int> height, std::optional<bool> dark) {
    // No display needed: draw offscreen unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        SnapshotOptions options;
        // 760 is the default width the usage text names. An unset height and an unset dark are
        // passed on unchanged; the usage text describes them as the whole document and as the
        // desktop's palette deciding.
        options.width = width.value_or(760);
        options.height = height;
        options.forcedDark = dark;
        const auto image = renderSnapshot(documentUrl(path), options);
        if (!image) {
            status = reportFailure(path, image.error());
        } else {
            QImageWriter writer(QString::fromLocal8Bit(output), "png");
            if (!writer.write(*image)) {
                std::fprintf(stderr, "tavi-preview: cannot write %s: %s\n", output,
                             writer.errorString().toLocal8Bit().constData());
                status = 1;
            }
        }
        sharedRenderQueue().shutdown();
    }
    return status;
}

int open_window(int argc, char** argv, const char* path, std::optional<bool> dark) {
    int status = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tavi preview"));
        QApplication::setDesktopFileName(QStringLiteral("tavi-preview"));
        {
            PreviewWindow window(dark);
            window.setWindowTitle(QFileInfo(QString::fromLocal8Bit(path)).fileName() +
                                  QStringLiteral(" — Tavi"));
            window.rememberSize();
            window.show();
            const auto showError = window.controller().errorDisplayCompletion();
            // The completion captures path as a raw pointer into argv, which outlives the event
            // loop. A cancellation by the user is neither printed nor shown in the window.
            window.controller().preparePreviewOfFile(
                documentUrl(path), [path, showError](std::optional<PreviewError> error) {
                    if (error && !isUserCancelled(*error)) {
                        std::fprintf(stderr, "tavi-preview: %s: %s\n", path, error->description.c_str());
                        showError(error);
                    }
                });
            // exec() returns when the event loop quits, and its result becomes the exit status.
            status = application.exec();
        }
        sharedRenderQueue().shutdown();
    }
    return status;
}

}  // namespace tavi::app
