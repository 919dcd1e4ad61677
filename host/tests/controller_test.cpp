/*
 * Tests the preview view controller through a fake view, a fake main queue, a real render queue
 * and a recording pipeline. The recording pipeline logs each render request and can hold every job
 * behind one shared future until the test releases it. A started job posts its outcome to the main
 * queue once. The tests drain that queue up to a running total of posts before checking three
 * things: the completion handler's outcomes, the view's counters and the controller's cancellation
 * flag. Together they cover superseded renders, view appearance and disappearance, error display,
 * link clicks and the image-folder panel.
 */
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "controller_fakes.h"
#include "host/controller/folder_paths.h"
#include "host/controller/preview_view_controller.h"
#include "host/controller/render_queue.h"
#include "host/error.h"

namespace tavi {
namespace {

using testing::FakeMainQueue;
using testing::FakePanel;
using testing::FakeView;

// One recorded request: the document, the folder handed to the job (empty when none was given),
// and the appearance flag read when the render started.
struct PipelineCall {
    QUrl url;
    std::optional<QUrl> folder;
    bool dark = false;
};

// A pipeline that records its calls and answers with the document's file name; a job can be held
// until the test releases it.
class RecordingPipeline {
  public:
    // The closure captures this, so the pipeline object must outlive every job it serves. The
    // fixture declares its members in an order that ensures this.
    PreviewPipeline pipeline() {
        return [this](const QUrl& url, const std::optional<QUrl>& folder, bool dark,
                      const PreviewCancellationRef&) -> std::expected<StyledText, PreviewError> {
            // The gate is copied under the lock and waited on outside it. While a job is held,
            // calls() and other jobs can still take the lock.
            std::shared_future<void> gate;
            {
                std::lock_guard guard(lock_);
                calls_.push_back({url, folder, dark});
                gate = gate_;
            }
            // A default shared_future is not valid. Until holdJobs is called, jobs therefore run
            // straight through without waiting.
            if (gate.valid()) {
                gate.wait();
            }
            // `failure` is read without the lock, so tests set it before starting the render that
            // should fail.
            if (failure) {
                return std::unexpected(*failure);
            }
            StyledText text;
            // The answer is "rendered " plus the URL's file name; for notes.md the view should end
            // up with "rendered notes.md".
            text.append(QStringLiteral("rendered ") + url.fileName(), TextAttributes{});
            return text;
        };
    }

    // A std::promise gives out one future and takes one value. holdJobs and releaseJobs therefore
    // work once per fixture: a second get_future or set_value throws std::future_error.
    void holdJobs() { gate_ = release_.get_future().share(); }
    void releaseJobs() { release_.set_value(); }

    // Returns a copy taken under the lock, because jobs append from the worker thread.
    std::vector<PipelineCall> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

    std::optional<PreviewError> failure;

  private:
    std::mutex lock_;
    std::vector<PipelineCall> calls_;
    std::promise<void> release_;
    std::shared_future<void> gate_;
};

class Controller : public ::testing::Test {
  protected:
    // Only the docs folder and its pictures subfolder are created. notes.md is not written, since
    // the recording pipeline uses only the URL's name.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        docs = dir.filePath(QStringLiteral("docs"));
        ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/pictures")));
        document = QUrl::fromLocalFile(docs + QStringLiteral("/notes.md"));
        // The controller gets the recording closure in place of a real pipeline, so what each job
        // was asked for can be checked afterwards.
        controller = std::make_unique<PreviewViewController>(view, mainQueue, worker, pipeline.pipeline());
    }

    // Renders the document through the entry and waits for its result to be installed.
    void showDocument() {
        controller->preparePreviewOfFile(document,
                                         [this](std::optional<PreviewError> e) { outcomes.push_back(e); });
        // Each render posts once, so expectedPosts is the total the main queue should have seen so
        // far, and drainAfter is given that running total.
        ASSERT_TRUE(mainQueue.drainAfter(++expectedPosts));
    }

    // Clicks the folder link and expects exactly one new panel. It returns the newest panel, or
    // null so that the caller's ASSERT_NE stops the test cleanly.
    std::shared_ptr<FakePanel> openFolderPanel() {
        const std::size_t before = view.panels.size();
        EXPECT_TRUE(controller->clickedOnLink(QUrl(QStringLiteral("tavi-preview://choose-image-directory"))));
        EXPECT_EQ(view.panels.size(), before + 1);
        return view.panels.empty() ? nullptr : view.panels.back();
    }

    // Members are destroyed in reverse order. The controller goes first, then the worker, and only
    // then the pipeline whose closure the jobs use.
    QTemporaryDir dir;
    QString docs;
    QUrl document;
    FakeView view;
    FakeMainQueue mainQueue;
    RecordingPipeline pipeline;
    RenderQueue worker;
    std::unique_ptr<PreviewViewController> controller;
    std::vector<std::optional<PreviewError>> outcomes;
    // Counts the main-queue posts caused through showDocument and the explicit drains, so later
    // drainAfter calls can wait for the right total.
    int expectedPosts = 0;
};

// Jobs are held, so the first render is still running when the second starts. The second call
// stops the first job's flag and installs a new one.
TEST_F(Controller, SecondRenderSupersedesTheFirst) {
    pipeline.holdJobs();
    const QUrl first = QUrl::fromLocalFile(docs + QStringLiteral("/first.md"));
    const QUrl second = QUrl::fromLocalFile(docs + QStringLiteral("/second.md"));
    std::vector<std::optional<PreviewError>> firstOutcome, secondOutcome;
    controller->preparePreviewOfFile(first,
                                     [&](std::optional<PreviewError> e) { firstOutcome.push_back(e); });
    const auto firstFlag = controller->cancellation();
    controller->preparePreviewOfFile(second,
                                     [&](std::optional<PreviewError> e) { secondOutcome.push_back(e); });
    EXPECT_TRUE(firstFlag->isStopped());
    EXPECT_NE(controller->cancellation(), firstFlag);
    pipeline.releaseJobs();
    // Both held jobs post once they are released, hence a total of two.
    ASSERT_TRUE(mainQueue.drainAfter(2));

    ASSERT_EQ(firstOutcome.size(), 1u);
    ASSERT_TRUE(firstOutcome[0].has_value());
    EXPECT_TRUE(isUserCancelled(*firstOutcome[0]));
    ASSERT_EQ(secondOutcome.size(), 1u);
    EXPECT_FALSE(secondOutcome[0].has_value());
    EXPECT_EQ(view.content, QStringLiteral("rendered second.md"));
    // Only the surviving render scrolls the view.
    EXPECT_EQ(view.scrolls, 1);
    // Two clears at the renders' start, one install of the second result.
    EXPECT_EQ(view.styledInstalls, 3);
    // previewURL follows the latest request, not the first to finish.
    EXPECT_EQ(controller->previewURL(), second);
}

// The pipeline sees dark = true even though view.dark changes right after showDocument. The
// appearance is captured once, when the job starts.
TEST_F(Controller, AppearanceIsTakenWhenTheRenderStarts) {
    view.dark = true;
    showDocument();
    view.dark = false;
    ASSERT_EQ(pipeline.calls().size(), 1u);
    EXPECT_TRUE(pipeline.calls()[0].dark);
    EXPECT_FALSE(pipeline.calls()[0].folder.has_value());
}

// With no document requested yet, viewWillAppear leaves the pipeline untouched and no flag exists.
TEST_F(Controller, ViewWillAppearRendersOnlyWithoutACurrentJob) {
    controller->viewWillAppear();  // nothing asked for yet
    EXPECT_TRUE(pipeline.calls().empty());
    EXPECT_EQ(controller->cancellation(), nullptr);

    showDocument();
    const auto flag = controller->cancellation();
    // While a job exists, viewWillAppear keeps the same flag and starts no second render.
    controller->viewWillAppear();
    EXPECT_EQ(controller->cancellation(), flag);
    EXPECT_EQ(pipeline.calls().size(), 1u);

    // Disappearing stops and drops the flag and clears the view, but keeps previewURL. That is
    // what lets the next viewWillAppear render the same document again under a new flag.
    controller->viewDidDisappear();
    EXPECT_TRUE(flag->isStopped());
    EXPECT_EQ(controller->cancellation(), nullptr);
    EXPECT_TRUE(view.content.isEmpty());
    EXPECT_EQ(controller->previewURL(), document);

    controller->viewWillAppear();
    ASSERT_NE(controller->cancellation(), nullptr);
    EXPECT_NE(controller->cancellation(), flag);
    ASSERT_TRUE(mainQueue.drainAfter(++expectedPosts));
    EXPECT_EQ(pipeline.calls().size(), 2u);
    EXPECT_EQ(view.content, QStringLiteral("rendered notes.md"));
}

// The held job finishes after the view has disappeared. Its handler is told the job was cancelled,
// and its text is not installed.
TEST_F(Controller, ResultOfAJobEndedByDisappearingIsDropped) {
    pipeline.holdJobs();
    controller->preparePreviewOfFile(document, [&](std::optional<PreviewError> e) { outcomes.push_back(e); });
    controller->viewDidDisappear();
    pipeline.releaseJobs();
    ASSERT_TRUE(mainQueue.drainAfter(1));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0] && isUserCancelled(*outcomes[0]));
    EXPECT_TRUE(view.content.isEmpty());
}

// Destroying the controller stops the job's flag. The job still posts, and the handler gets a
// cancellation while the view's install count stays the same.
TEST_F(Controller, ControllerGoneBeforeTheResultReportsCancelled) {
    pipeline.holdJobs();
    controller->preparePreviewOfFile(document, [&](std::optional<PreviewError> e) { outcomes.push_back(e); });
    const auto flag = controller->cancellation();
    controller.reset();
    EXPECT_TRUE(flag->isStopped());
    const int installsBefore = view.styledInstalls;
    pipeline.releaseJobs();
    ASSERT_TRUE(mainQueue.drainAfter(1));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0] && isUserCancelled(*outcomes[0]));
    EXPECT_EQ(view.styledInstalls, installsBefore);
}

// A pipeline failure goes only to the completion handler. The view gets neither styled text nor a
// plain error text.
TEST_F(Controller, EntryErrorsGoToTheHandlerOnly) {
    pipeline.failure = previewError(2, "too large");
    showDocument();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], previewError(2, "too large"));
    EXPECT_TRUE(view.content.isEmpty());
    EXPECT_EQ(view.plainInstalls, 0);
}

TEST_F(Controller, ErrorDisplayShowsEverythingButCancellation) {
    struct Case {
        std::optional<PreviewError> error;
        bool shown;
    };
    // No error, or an error carrying the user-cancelled code, leaves the text alone. The cancelled
    // code is hidden even when it comes from another domain. Every other error replaces the whole
    // text with its description.
    const Case cases[] = {
        {std::nullopt, false},
        {userCancelledError(), false},
        {PreviewError{"SomeOtherDomain", userCancelledErrorCode, "cancelled elsewhere"}, false},
        {previewError(4, "Preview tables support at most 32 columns."), true},
        {posixError(2), true},
    };
    for (const Case& c : cases) {
        view.content = QStringLiteral("line one\nline two");
        controller->errorDisplayCompletion()(c.error);
        if (c.shown) {
            EXPECT_EQ(view.content, QString::fromStdString(c.error->description));
        } else {
            EXPECT_EQ(view.content, QStringLiteral("line one\nline two"));
        }
    }
    // The completion is taken before the controller is destroyed, so calling it afterwards must
    // not reach the view.
    auto completion = controller->errorDisplayCompletion();
    controller.reset();
    view.content = QStringLiteral("line one\nline two");
    completion(previewError(3, "late"));  // the controller is gone: nothing to show it in
    EXPECT_EQ(view.content, QStringLiteral("line one\nline two"));
}

// After a successful render, the view disappears and the next render fails. The failure's
// description replaces the text through exactly one plain install.
TEST_F(Controller, ErrorOfAReappearingRenderReplacesTheText) {
    showDocument();
    EXPECT_EQ(view.content, QStringLiteral("rendered notes.md"));
    controller->viewDidDisappear();
    pipeline.failure = previewError(5, "Preview layout exceeded its time budget.");
    controller->viewWillAppear();
    ASSERT_TRUE(mainQueue.drainAfter(++expectedPosts));
    EXPECT_EQ(view.content, QStringLiteral("Preview layout exceeded its time budget."));
    EXPECT_EQ(view.plainInstalls, 1);
}

// Before any job exists, even the exact folder link is not handled.
TEST_F(Controller, OrdinaryLinksAreLeftToTheView) {
    EXPECT_FALSE(controller->clickedOnLink(QUrl(QStringLiteral("tavi-preview://choose-image-directory"))))
        << "no job yet";
    showDocument();
    // Only the exact folder URL is taken. A trailing slash, a query, other schemes and the empty
    // URL all return false and open no panel.
    for (const char* link :
         {"https://example.com/", "mailto:a@example.com", "tavi-preview://choose-image-directory/",
          "tavi-preview://choose-image-directory?x", ""}) {
        EXPECT_FALSE(controller->clickedOnLink(QUrl(QString::fromUtf8(link)))) << link;
    }
    EXPECT_TRUE(view.panels.empty());
}

// The panel starts in the canonical docs path. Its prompt and message name the folder by its last
// component, "docs".
TEST_F(Controller, FolderLinkOpensOnePanel) {
    showDocument();
    auto panel = openFolderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->request.directory, resolvedPath(docs));
    EXPECT_EQ(panel->request.prompt, QStringLiteral("读取图片"));
    EXPECT_EQ(panel->request.message,
              QStringLiteral("选择文档所在的文件夹「docs」，用于读取这份预览引用的图片。"));
    EXPECT_TRUE(controller->hasFolderPanel());

    // A second click while the panel is up is handled and does nothing more.
    EXPECT_TRUE(controller->clickedOnLink(QUrl(QStringLiteral("tavi-preview://choose-image-directory"))));
    // The repeated click still returns true but makes no second panel.
    EXPECT_EQ(view.panels.size(), 1u);

    // Cancelling closes the panel without rendering again and without a tool tip.
    panel->finish(folderPanelCancelResponse);
    EXPECT_FALSE(controller->hasFolderPanel());
    EXPECT_EQ(pipeline.calls().size(), 1u);
    EXPECT_TRUE(view.toolTip.isEmpty());
}

// With no window, the view still makes a panel object, but the controller does not keep it and the
// panel never finishes.
TEST_F(Controller, NoWindowMeansNoPanel) {
    showDocument();
    view.window = false;
    controller->chooseImageDirectory(controller->cancellation());
    EXPECT_FALSE(controller->hasFolderPanel());
    ASSERT_EQ(view.panels.size(), 1u);
    EXPECT_FALSE(view.panels[0]->done);
}

TEST_F(Controller, WrongFolderOnlySetsTheToolTip) {
    showDocument();
    // A subfolder, the parent folder and a missing folder are each refused. Each refusal only sets
    // the tool tip and clears the panel, so the next iteration can open another one.
    for (const QString& chosen :
         {docs + QStringLiteral("/pictures"), dir.path(), docs + QStringLiteral("/missing")}) {
        auto panel = openFolderPanel();
        ASSERT_NE(panel, nullptr);
        panel->chosen = QUrl::fromLocalFile(chosen);
        view.toolTip.clear();
        panel->finish(folderPanelOKResponse);
        EXPECT_EQ(view.toolTip, QStringLiteral("请选择文档所在的文件夹「docs」")) << chosen.toStdString();
        EXPECT_FALSE(controller->hasFolderPanel());
    }
    EXPECT_EQ(pipeline.calls().size(), 1u);
    EXPECT_EQ(view.content, QStringLiteral("rendered notes.md"));
}

// The link points at docs, and "shortcut/pictures/.." resolves to docs. Acceptance therefore
// compares resolved paths, not the text of the chosen URL.
TEST_F(Controller, FolderThroughASymlinkIsAccepted) {
    const QString link = dir.filePath(QStringLiteral("shortcut"));
    std::error_code error;
    std::filesystem::create_directory_symlink(docs.toStdString(), link.toStdString(), error);
    ASSERT_FALSE(error) << error.message();
    showDocument();

    auto panel = openFolderPanel();
    ASSERT_NE(panel, nullptr);
    const QUrl chosen = QUrl::fromLocalFile(link + QStringLiteral("/pictures/.."));
    panel->chosen = chosen;
    panel->finish(folderPanelOKResponse);
    EXPECT_TRUE(view.toolTip.isEmpty());
    ASSERT_TRUE(mainQueue.drainAfter(++expectedPosts));
    const auto calls = pipeline.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].url, document);
    EXPECT_EQ(calls[1].folder, chosen) << "the folder goes to the job as the panel returned it";
    EXPECT_EQ(view.content, QStringLiteral("rendered notes.md"));
}

// The first panel has docs chosen but never finishes. A new render cancels that panel exactly
// once, so its choice is never applied.
TEST_F(Controller, PanelOfAnOlderJobChangesNothing) {
    showDocument();
    auto panel = openFolderPanel();
    ASSERT_NE(panel, nullptr);
    panel->chosen = QUrl::fromLocalFile(docs);
    // A new render cancels the panel; the panel's late answer belongs to the older job.
    controller->render(document, std::nullopt, nullptr);
    EXPECT_EQ(panel->cancelCount, 1);
    EXPECT_FALSE(controller->hasFolderPanel());
    ASSERT_TRUE(mainQueue.drainAfter(++expectedPosts));
    EXPECT_EQ(pipeline.calls().size(), 2u);

    auto second = openFolderPanel();
    ASSERT_NE(second, nullptr);
    // Disappearing cancels the second panel as well and starts no render.
    controller->viewDidDisappear();
    EXPECT_EQ(second->cancelCount, 1);
    EXPECT_FALSE(controller->hasFolderPanel());
    EXPECT_EQ(pipeline.calls().size(), 2u);
}

}  // namespace
}  // namespace tavi
