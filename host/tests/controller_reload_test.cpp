// Live reload: the controller follows saves of the shown document through its watcher.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "controller_fakes.h"
#include "host/controller/folder_paths.h"
#include "host/controller/preview_view_controller.h"
#include "host/controller/render_queue.h"
#include "host/error.h"

namespace tavi {
namespace {

using testing::FakeMainQueue;
using testing::FakeView;
using testing::FakeWatcher;

// Shows the file's text as it is when the job reads it.
PreviewPipeline readingPipeline() {
    // Folder, appearance and cancellation are ignored, and any open failure becomes the ENOENT
    // error. Tests can therefore compare the view with the file's bytes or with that one error
    // text.
    return [](const QUrl& url, const std::optional<QUrl>&, bool,
              const PreviewCancellationRef&) -> std::expected<StyledText, PreviewError> {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::unexpected(posixError(ENOENT));
        }
        StyledText text;
        text.append(QString::fromUtf8(file.readAll()), TextAttributes{});
        return text;
    };
}

// Each test starts with notes.md shown and one result installed. posts counts the results posted
// to the main queue, so each drainAfter(++posts) waits for exactly the next one.
class Reload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("notes.md")).toStdString();
        save("first version");
        // The real RenderQueue runs the pipeline on its own thread, while mainQueue's tasks run
        // only when the test drains them.
        controller = std::make_unique<PreviewViewController>(view, mainQueue, worker, readingPipeline());
        controller->followChanges(watcher);
        controller->preparePreviewOfFile(QUrl::fromLocalFile(QString::fromStdString(path)), nullptr);
        // The prefix increment keeps posts equal to the total number of results posted so far.
        ASSERT_TRUE(mainQueue.drainAfter(++posts));
        ASSERT_EQ(view.content, QStringLiteral("first version"));
    }

    void save(const std::string& text, const std::string& to = {}) {
        // Truncates and rewrites in place, so the file keeps its inode. Passing another path
        // writes a separate file.
        std::ofstream(to.empty() ? path : to, std::ios::binary | std::ios::trunc) << text;
    }

    // Lets the settle time pass; true when that started a reload, whose result is then installed.
    bool settle() {
        // A reload replaces the controller's cancellation token, so an unchanged token after the
        // timers run means no render was started.
        const auto before = controller->cancellation();
        // Runs every timed task posted so far at once, whatever its delay.
        mainQueue.passTime();
        if (controller->cancellation() == before) {
            return false;
        }
        return mainQueue.drainAfter(++posts);
    }

    QTemporaryDir dir;
    std::string path;
    FakeView view;
    FakeMainQueue mainQueue;
    FakeWatcher watcher;
    RenderQueue worker;
    std::unique_ptr<PreviewViewController> controller;
    int posts = 0;
};

TEST_F(Reload, WatchesTheDocumentAndItsFolder) {
    EXPECT_EQ(watcher.files, QStringList{QString::fromStdString(path)});
    EXPECT_EQ(watcher.folders, QStringList{resolvedPath(dir.path())});
}

TEST_F(Reload, ASaveIsSwappedInWhereTheReaderIs) {
    // The view hands these fields back unchanged; only equality with the restored position is
    // checked.
    const ReadingPosition reader{7, QStringLiteral("a paragraph"), 12.5, false};
    view.position = reader;
    save("second version, longer");
    controller->documentMayHaveChanged();
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.content, QStringLiteral("second version, longer"));
    ASSERT_EQ(view.restoredAt.size(), 1u);
    EXPECT_EQ(view.restoredAt[0], reader);
    // Neither cleared first nor scrolled back to the top.
    EXPECT_EQ(view.styledInstalls, 2);
    EXPECT_EQ(view.scrolls, 1);
}

TEST_F(Reload, ANewFileRenamedOverTheOldIsFollowed) {
    // An editor-style save: write a sibling file, then rename it over the document, which gives
    // the path a new inode.
    const std::string written = dir.filePath(QStringLiteral(".notes.md.swp")).toStdString();
    save("saved through a rename", written);
    std::filesystem::rename(written, path);
    controller->documentMayHaveChanged();  // the folder's notice
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.content, QStringLiteral("saved through a rename"));
    // Watched again: the old file is gone from the watcher with its inode.
    EXPECT_EQ(watcher.files, QStringList{QString::fromStdString(path)});
    // At least the setup request plus one more after the rename.
    EXPECT_GE(watcher.requests, 2);
}

TEST_F(Reload, ADeletedFileShowsItsErrorUntilItComesBack) {
    const ReadingPosition reader{3, QStringLiteral("third"), 4, false};
    view.position = reader;
    std::filesystem::remove(path);
    controller->documentMayHaveChanged();
    ASSERT_TRUE(settle());
    // An error is installed as plain text, not as styled text.
    EXPECT_EQ(view.plainInstalls, 1);
    EXPECT_EQ(view.content.toStdString(), posixError(ENOENT).description);

    // Still gone: a notice about another file changes nothing.
    controller->documentMayHaveChanged();
    // False because the token is unchanged: no render was started.
    EXPECT_FALSE(settle());

    view.position = ReadingPosition{};  // the error text's own place
    save("back again");
    controller->documentMayHaveChanged();
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.content, QStringLiteral("back again"));
    ASSERT_FALSE(view.restoredAt.empty());
    // The place saved before the deletion is restored, not the one read while the error was shown.
    EXPECT_EQ(view.restoredAt.back(), reader);
}

TEST_F(Reload, RapidSavesAreOneReload) {
    // Five saves before any timer runs collapse into one reload that shows the last save.
    for (int i = 0; i < 5; ++i) {
        save("save number " + std::to_string(i));
        controller->documentMayHaveChanged();
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.replacements, 1);
    EXPECT_EQ(view.content, QStringLiteral("save number 4"));
    // Nothing was posted beyond the one result that settle drained.
    EXPECT_EQ(mainQueue.postedCount(), posts);
}

TEST_F(Reload, NoticesWithoutAChangeRenderNothing) {
    // A change to another file in the watched folder sends a notice but leaves the document's
    // bytes unchanged.
    save("another file", dir.filePath(QStringLiteral("other.md")).toStdString());
    controller->documentMayHaveChanged();
    EXPECT_FALSE(settle());
    EXPECT_EQ(view.replacements, 0);
}

TEST_F(Reload, AChangedPictureReloadsTheUnchangedDocumentOnce) {
    const ReadingPosition reader{2, QStringLiteral("second"), 3, false};
    view.position = reader;
    // A picture saved in two writes, with a notice about the folder among them.
    controller->shownFileMayHaveChanged();
    controller->documentMayHaveChanged();
    controller->shownFileMayHaveChanged();
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.replacements, 1);
    ASSERT_EQ(view.restoredAt.size(), 1u);
    EXPECT_EQ(view.restoredAt[0], reader);
    // Served: a later notice about nothing renders nothing.
    controller->documentMayHaveChanged();
    // The pending picture change was used up by that reload.
    EXPECT_FALSE(settle());
    EXPECT_EQ(view.replacements, 1);
}

TEST_F(Reload, AHiddenPreviewWaitsForItsNextAppearance) {
    controller->viewDidDisappear();
    save("changed while hidden");
    controller->documentMayHaveChanged();
    // While the preview is hidden, passing time starts no render.
    EXPECT_FALSE(settle());
    controller->viewWillAppear();
    // Appearing posts a render of the current file without waiting for a timer.
    ASSERT_TRUE(mainQueue.drainAfter(++posts));
    EXPECT_EQ(view.content, QStringLiteral("changed while hidden"));
}

TEST_F(Reload, ASaveDuringTheFirstRenderWaitsForIt) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    PreviewPipeline reading = readingPipeline();
    // The pipeline blocks on gate, holding the first render on the worker thread until the test
    // releases it.
    PreviewViewController held(view, mainQueue, worker,
                               [&](const QUrl& url, const std::optional<QUrl>& folder, bool dark,
                                   const PreviewCancellationRef& flag) {
                                   gate.wait();
                                   return reading(url, folder, dark, flag);
                               });
    held.followChanges(watcher);
    std::vector<std::optional<PreviewError>> outcome;
    held.preparePreviewOfFile(QUrl::fromLocalFile(QString::fromStdString(path)),
                              [&](std::optional<PreviewError> e) { outcome.push_back(e); });
    const auto first = held.cancellation();
    save("saved while the first render runs");
    held.documentMayHaveChanged();
    // The timer fires while the first render is still running, and it must not replace that
    // render.
    mainQueue.passTime();
    EXPECT_EQ(held.cancellation(), first);  // not superseded: its caller still gets its result
    release.set_value();
    // Once released, the first render posts its result, which reaches the callback with no error.
    ASSERT_TRUE(mainQueue.drainAfter(++posts));
    ASSERT_EQ(outcome.size(), 1u);
    EXPECT_FALSE(outcome[0].has_value());
    // The settle timer looked again and found the save.
    mainQueue.passTime();
    // A new token shows the second look started another render.
    ASSERT_NE(held.cancellation(), first);
    ASSERT_TRUE(mainQueue.drainAfter(++posts));
    EXPECT_EQ(view.content, QStringLiteral("saved while the first render runs"));
}

TEST_F(Reload, NothingIsFollowedWithoutAWatcher) {
    PreviewViewController unwatched(view, mainQueue, worker, readingPipeline());
    unwatched.preparePreviewOfFile(QUrl::fromLocalFile(QString::fromStdString(path)), nullptr);
    ASSERT_TRUE(mainQueue.drainAfter(++posts));
    save("not followed");
    unwatched.documentMayHaveChanged();
    // Without a watcher no timed task was ever posted, so passing time runs nothing.
    EXPECT_EQ(mainQueue.passTime(), 0);
}

}  // namespace
}  // namespace tavi
