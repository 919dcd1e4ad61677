// The preview's controller: runs each render as a job on the shared render queue, installs the
// newest result on the main thread, shows errors and handles link clicks, including the link that
// asks for the document's folder so that local images can be read.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QUrl>

#include "host/cancellation.h"
#include "host/controller/file_stamp.h"
#include "host/controller/preview_platform.h"
#include "host/controller/render_queue.h"
#include "host/error.h"
#include "host/styled_text.h"

namespace tavi {

// What a job does on the render queue: read the document, convert it and build the styled text.
using PreviewPipeline = std::function<std::expected<StyledText, PreviewError>(
    const QUrl& url, const std::optional<QUrl>& selectedFolder, bool dark,
    const PreviewCancellationRef& flag)>;

// The preview library and the native renderer. Defined only where the host links the library
// (tavi_host); tests hand the controller pipelines of their own.
PreviewPipeline standardPreviewPipeline();

class PreviewViewController {
  public:
    static constexpr double viewWidth = 760;
    static constexpr double viewHeight = 640;
    static constexpr double textInsetWidth = 28;
    static constexpr double textInsetHeight = 24;

    PreviewViewController(PreviewView& view, MainQueue& mainQueue, RenderQueue& worker = sharedRenderQueue(),
                          PreviewPipeline pipeline = standardPreviewPipeline());
    ~PreviewViewController();
    PreviewViewController(const PreviewViewController&) = delete;
    PreviewViewController& operator=(const PreviewViewController&) = delete;

    // The entry for a document: `handler` gets the render's outcome, exactly once.
    void preparePreviewOfFile(const QUrl& url, PreviewCompletion handler);

    void viewWillAppear();
    void viewDidDisappear();

    // Whether the click was handled; false leaves the link to the view's default handling.
    bool clickedOnLink(const QUrl& link);

    void render(const QUrl& url, std::optional<QUrl> selectedFolder, PreviewCompletion completion);
    void chooseImageDirectory(const PreviewCancellationRef& flag);

    // Shows an error's description in place of the whole text; never the user-cancelled error.
    PreviewCompletion errorDisplayCompletion();

    // Live reload: from now on the document (and its folder, for editors that save by renaming a new
    // file over the old one) is watched through `watcher`, which must outlive the controller's use
    // of it.
    void followChanges(DocumentWatcher& watcher);
    // The watcher saw something change. Once changes have settled for reloadSettleMilliseconds the
    // document is rendered again if its file changed, and swapped in keeping the reading position;
    // a file that went away shows its error until it comes back.
    void documentMayHaveChanged();
    // A file the document shows (a local image) changed: the document is rendered again once
    // changes have settled, as after a save, though its own file is unchanged.
    void shownFileMayHaveChanged();
    static constexpr int reloadSettleMilliseconds = 100;

    const PreviewCancellationRef& cancellation() const { return cancellation_; }
    const std::optional<QUrl>& previewURL() const { return previewURL_; }
    bool hasFolderPanel() const { return folderPanel_ != nullptr; }

  private:
    enum class JobKind { fresh, reload };
    void startJob(const QUrl& url, std::optional<QUrl> selectedFolder, JobKind kind,
                  PreviewCompletion completion);
    void install(const PreviewCancellationRef& flag, JobKind kind,
                 std::expected<StyledText, PreviewError> result, const PreviewCompletion& completion);
    void reloadIfChanged();
    void watchDocument();
    void folderPanelEnded(const std::weak_ptr<FolderPanel>& panel, const PreviewCancellationRef& flag,
                          const QString& folder, const QUrl& document, int response);
    void cancelFolderPanel();

    PreviewView& view_;
    MainQueue& mainQueue_;
    RenderQueue& worker_;
    PreviewPipeline pipeline_;
    PreviewCancellationRef cancellation_;
    std::optional<QUrl> previewURL_;
    std::shared_ptr<FolderPanel> folderPanel_;
    std::optional<QUrl> selectedFolder_;
    DocumentWatcher* watcher_ = nullptr;
    // Each change notice counts up; only the last one's settle timer reloads.
    unsigned long long changeCount_ = 0;
    bool shownFileChanged_ = false;
    // The document's file as it was when the latest job started.
    FileStamp renderedStamp_;
    bool showingDocument_ = false;
    // A render that replaces the whole view is under way; a reload waits for it instead of
    // superseding it, so that whoever asked for it gets its result.
    bool freshJobRunning_ = false;
    // The reader's place in the document last shown, kept across an error panel.
    ReadingPosition position_;
    // Jobs and panels hold this weakly; once it is gone the controller is gone. Checked on the main
    // thread only, where the controller lives and dies.
    std::shared_ptr<PreviewViewController*> alive_;
};

// The texts of the folder panel and of the wrong-folder tool tip for a folder's name.
QString folderPanelPrompt();
QString folderPanelMessage(const QString& folderName);
QString wrongFolderToolTip(const QString& folderName);

}  // namespace tavi
