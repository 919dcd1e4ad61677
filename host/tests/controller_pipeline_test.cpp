#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "controller_fakes.h"
#include "host/controller/preview_view_controller.h"
#include "host/error.h"

namespace tavi {
namespace {

using testing::FakeMainQueue;
using testing::FakeView;

// The real pipeline: the preview library and the renderer on the shared queue.
TEST(ControllerPipeline, RendersADocumentAndShowsReadErrors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hello.md"));
    {
        std::ofstream out(path.toStdString());
        out << "# Hello\n\nSome *text*.\n";
    }
    FakeView view;
    FakeMainQueue mainQueue;
    PreviewViewController controller(view, mainQueue);
    std::vector<std::optional<PreviewError>> outcomes;
    controller.preparePreviewOfFile(QUrl::fromLocalFile(path),
                                    [&](std::optional<PreviewError> e) { outcomes.push_back(e); });
    ASSERT_TRUE(mainQueue.drainAfter(1));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].has_value());
    EXPECT_TRUE(view.content.startsWith(QStringLiteral("Hello\n"))) << view.content.toStdString();

    // A document that has gone away: its reappearing render shows the read error instead.
    ASSERT_TRUE(QFile::remove(path));
    controller.viewDidDisappear();
    controller.viewWillAppear();
    ASSERT_TRUE(mainQueue.drainAfter(2));
    EXPECT_EQ(view.content, QString::fromStdString(posixError(ENOENT).description));
}

}  // namespace
}  // namespace tavi
