// A preview window showing a document written into a fresh folder, driven as a reader would; shared
// by the window tests.
#pragma once

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include "view/preview_window.h"

namespace tavi::testing {

// Runs the event loop until `done` holds or a long while has passed; sanitizer builds on a busy
// machine are slow, so the bound is generous.
inline bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

class WindowTest : public ::testing::Test {
  protected:
    // Writes `markdown` as doc.md and shows it in the active window, waiting for the render.
    void open(const std::string& markdown) {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("doc.md"));
        std::ofstream(path.toStdString(), std::ios::binary) << markdown;
        window.resize(760, 500);
        window.show();
        QApplication::setActiveWindow(&window);
        bool done = false;
        window.controller().preparePreviewOfFile(QUrl::fromLocalFile(path),
                                                 [&](std::optional<PreviewError>) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    QTemporaryDir dir;
    QString path;
    app::PreviewWindow window{false};
};

}  // namespace tavi::testing
