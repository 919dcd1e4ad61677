/*
 * Writes the document to a PDF without a window. It forces the offscreen platform unless
 * QT_QPA_PLATFORM is already set, builds the application, and runs the standard preview pipeline
 * on the file's absolute URL to get styled text. It then hands that text to writePdf, with the
 * appearance and the file name as title. The application lives in an inner scope, so the shared
 * render queue is shut down while the application still exists, and the status is returned only
 * after the application is gone.
 */
#include "pdf_mode.h"

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

#include "host/cancellation.h"
#include "host/controller/preview_view_controller.h"
#include "host/controller/render_queue.h"
#include "host/error.h"
#include "view/paged_output.h"

namespace tavi::app {

int write_pdf(int argc, char** argv, const char* path, const char* output, bool dark) {
    // Pages need fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        const QFileInfo file(QString::fromLocal8Bit(path));
        auto flag = std::make_shared<PreviewCancellation>();
        const auto text =
            standardPreviewPipeline()(QUrl::fromLocalFile(file.absoluteFilePath()), std::nullopt, dark, flag);
        if (!text) {
            const PreviewError& error = text.error();
            std::fprintf(stderr, "tavi-preview: %s: %s\n", path, error.description.c_str());
            // A POSIX error, or a preview error for a file that is not regular or is too large,
            // means FILE could not be read: status 2. Any other pipeline failure gives 1.
            const bool unreadable = error.domain == posixErrorDomain ||
                                    (error.domain == previewErrorDomain &&
                                     (error.code == notRegularFile || error.code == fileTooLarge));
            status = unreadable ? 2 : 1;
        } else {
            PagedOptions options;
            options.dark = dark;
            options.title = file.fileName();
            const auto written = writePdf(*text, options, QString::fromLocal8Bit(output));
            if (!written) {
                std::fprintf(stderr, "tavi-preview: %s\n", written.error().toLocal8Bit().constData());
                status = 1;
            }
        }
        sharedRenderQueue().shutdown();
    }
    return status;
}

}  // namespace tavi::app
