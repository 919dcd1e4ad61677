/*
 * Drives one preview view. Each render stops the previous job's PreviewCancellation, makes a new
 * flag and runs the pipeline on the worker queue, then posts the result to the main queue, where
 * install applies it only if that flag is still current. Change notifications are debounced,
 * checked against a file stamp and turned into reload jobs that keep the reading position. A
 * folder panel lets the reader choose the document's folder so images can be read, and choosing it
 * re-renders. Callbacks hold weak copies of alive_, so after destruction they find no controller.
 */
#include "host/controller/preview_view_controller.h"

#include <utility>

#include "host/controller/folder_paths.h"
#include "host/images.h"

namespace tavi {

QString folderPanelPrompt() {
    return QStringLiteral("读取图片");
}

QString folderPanelMessage(const QString& folderName) {
    return QStringLiteral("选择文档所在的文件夹「") + folderName +
           QStringLiteral("」，用于读取这份预览引用的图片。");
}

QString wrongFolderToolTip(const QString& folderName) {
    return QStringLiteral("请选择文档所在的文件夹「") + folderName + QStringLiteral("」");
}

// alive_ is the only owner of the pointer to this, so every weak copy fails to lock once the
// controller is destroyed.
PreviewViewController::PreviewViewController(PreviewView& view, MainQueue& mainQueue, RenderQueue& worker,
                                             PreviewPipeline pipeline)
    : view_(view),
      mainQueue_(mainQueue),
      worker_(worker),
      pipeline_(std::move(pipeline)),
      alive_(std::make_shared<PreviewViewController*>(this)) {}

// Stops the running job; if the pipeline has not started the worker skips it, and its posted
// result finds no controller and reports cancellation.
PreviewViewController::~PreviewViewController() {
    if (cancellation_) {
        cancellation_->markStopped();
    }
}

// Adapts an optional handler: an empty one is never called.
void PreviewViewController::preparePreviewOfFile(const QUrl& url, PreviewCompletion handler) {
    render(url, std::nullopt, [handler = std::move(handler)](std::optional<PreviewError> error) {
        if (handler) {
            handler(std::move(error));
        }
    });
}

void PreviewViewController::render(const QUrl& url, std::optional<QUrl> selectedFolder,
                                   PreviewCompletion completion) {
    startJob(url, std::move(selectedFolder), JobKind::fresh, std::move(completion));
}

// Order matters: the old flag is stopped and any panel cancelled before the new flag becomes
// current, so late results and panel callbacks from the old job fail their flag check.
void PreviewViewController::startJob(const QUrl& url, std::optional<QUrl> selectedFolder, JobKind kind,
                                     PreviewCompletion completion) {
    previewURL_ = url;
    selectedFolder_ = selectedFolder;
    if (cancellation_) {
        cancellation_->markStopped();
    }
    cancelFolderPanel();
    auto flag = std::make_shared<PreviewCancellation>();
    cancellation_ = flag;
    // Stamped before the read: a save during the job is a change still to come.
    renderedStamp_ = fileStamp(url.toLocalFile());
    freshJobRunning_ = kind == JobKind::fresh;
    if (kind == JobKind::fresh) {
        showingDocument_ = false;
        position_ = ReadingPosition{};
        view_.setStyledText(StyledText{});
    }
    watchDocument();
    const bool dark = view_.prefersDarkAppearance();

    std::weak_ptr<PreviewViewController*> weak = alive_;
    // The pipeline is captured by copy, so the worker never reads controller state.
    worker_.submit([flag, url, kind, selectedFolder = std::move(selectedFolder), dark, weak,
                    completion = std::move(completion), pipeline = pipeline_,
                    &mainQueue = mainQueue_]() mutable {
        // Stays the cancellation error when the flag was stopped before the job got to run.
        std::expected<StyledText, PreviewError> result = std::unexpected(userCancelledError());
        if (!flag->isStopped()) {
            result = pipeline(url, selectedFolder, dark, flag);
        }
        mainQueue.post(
            [flag, kind, weak, completion = std::move(completion), result = std::move(result)]() mutable {
                const auto controller = weak.lock();
                if (!controller) {
                    if (completion) {
                        completion(userCancelledError());
                    }
                    return;
                }
                (*controller)->install(flag, kind, std::move(result), completion);
            });
    });
}

// A stale or stopped job only reports cancellation, and only the current job clears
// freshJobRunning_.
void PreviewViewController::install(const PreviewCancellationRef& flag, JobKind kind,
                                    std::expected<StyledText, PreviewError> result,
                                    const PreviewCompletion& completion) {
    // A job is known by its flag's identity: a newer render made a new flag, and flags never restart.
    if (cancellation_ != flag || flag->isStopped()) {
        if (completion) {
            completion(userCancelledError());
        }
        return;
    }
    freshJobRunning_ = false;
    if (!result) {
        if (completion) {
            completion(result.error());
        }
        return;
    }
    // Where the reader is now, not where they were when the save came: they may have scrolled since.
    if (kind == JobKind::reload && showingDocument_) {
        position_ = view_.readingPosition();
    }
    // A reload replaces the text at the saved position, while a fresh render starts at the top.
    if (kind == JobKind::reload) {
        view_.replaceStyledText(*result, position_);
    } else {
        view_.setStyledText(*result);
        view_.scrollToBeginningOfDocument();
    }
    showingDocument_ = true;
    if (completion) {
        completion(std::nullopt);
    }
}

// Keeps a non-owning pointer, so the watcher must outlive its use here, and starts watching the
// current document at once.
void PreviewViewController::followChanges(DocumentWatcher& watcher) {
    watcher_ = &watcher;
    watchDocument();
}

// Watches both the file and its folder; only local file URLs are watched.
void PreviewViewController::watchDocument() {
    if (watcher_ == nullptr || !previewURL_ || !previewURL_->isLocalFile()) {
        return;
    }
    const QString path = previewURL_->toLocalFile();
    watcher_->watch(QStringList{path}, QStringList{documentFolderPath(*previewURL_)});
}

// Debounce: each call bumps changeCount_, and only the delayed callback that still holds the
// latest count reloads. Example: three changes within the settle time give counts 1, 2 and 3, and
// only the third callback acts.
void PreviewViewController::documentMayHaveChanged() {
    if (watcher_ == nullptr) {
        return;
    }
    const unsigned long long count = ++changeCount_;
    std::weak_ptr<PreviewViewController*> weak = alive_;
    mainQueue_.postAfter(reloadSettleMilliseconds, [weak, count] {
        const auto controller = weak.lock();
        if (controller && (*controller)->changeCount_ == count) {
            (*controller)->reloadIfChanged();
        }
    });
}

// Forces the next check to reload even when the document's stamp is unchanged.
void PreviewViewController::shownFileMayHaveChanged() {
    shownFileChanged_ = true;
    documentMayHaveChanged();
}

void PreviewViewController::reloadIfChanged() {
    // Hidden, or nothing shown yet: the next appearance renders anew. An open folder panel decides
    // the next render itself.
    if (!previewURL_ || !cancellation_ || cancellation_->isStopped() || folderPanel_) {
        return;
    }
    // A reload would supersede the fresh render, so the check is rescheduled instead.
    if (freshJobRunning_) {
        documentMayHaveChanged();  // look again once it is done
        return;
    }
    // A file renamed over the old one is a new file to watch.
    watchDocument();
    // An unchanged stamp with no shown-file change means nothing to reload.
    if (fileStamp(previewURL_->toLocalFile()) == renderedStamp_ && !shownFileChanged_) {
        return;
    }
    shownFileChanged_ = false;
    // Kept now for the case that the new render fails: the error panel has no place of its own.
    if (showingDocument_) {
        position_ = view_.readingPosition();
    }
    std::weak_ptr<PreviewViewController*> weak = alive_;
    // Non-cancellation errors replace the document with their description as plain text.
    startJob(*previewURL_, selectedFolder_, JobKind::reload, [weak](std::optional<PreviewError> error) {
        const auto controller = weak.lock();
        if (!error || isUserCancelled(*error) || !controller) {
            return;
        }
        (*controller)->showingDocument_ = false;
        (*controller)->view_.setString(QString::fromStdString(error->description));
    });
}

// The completion used for renders started by appearance or by a chosen folder: it shows real
// errors as text and stays silent once the controller is gone.
PreviewCompletion PreviewViewController::errorDisplayCompletion() {
    std::weak_ptr<PreviewViewController*> weak = alive_;
    return [weak](std::optional<PreviewError> error) {
        // Code 3072 is the superseded job, in whatever domain it comes; it is never shown.
        if (!error || error->code == userCancelledErrorCode) {
            return;
        }
        const auto controller = weak.lock();
        if (!controller) {
            return;
        }
        (*controller)->showingDocument_ = false;
        (*controller)->view_.setString(QString::fromStdString(error->description));
    };
}

// viewDidDisappear resets the flag, so each new appearance renders again from the top.
void PreviewViewController::viewWillAppear() {
    // A current flag means a job is running or has finished for this appearance.
    if (cancellation_ || !previewURL_) {
        return;
    }
    render(*previewURL_, std::nullopt, errorDisplayCompletion());
}

// The flag is reset as well as stopped so that reloadIfChanged and clickedOnLink ignore the hidden
// view.
void PreviewViewController::viewDidDisappear() {
    if (cancellation_) {
        cancellation_->markStopped();
    }
    cancelFolderPanel();
    cancellation_.reset();
    showingDocument_ = false;
    view_.setStyledText(StyledText{});
}

void PreviewViewController::cancelFolderPanel() {
    // Forget the panel before cancelling it: its completion may run inside cancel().
    auto panel = std::move(folderPanel_);
    folderPanel_.reset();
    if (panel) {
        panel->cancel();
    }
}

// Claims only the folder-action link, compared in fully encoded form, and only while a current job
// exists; any other link returns false.
bool PreviewViewController::clickedOnLink(const QUrl& link) {
    if (!link.isValid() || link.isEmpty()) {
        return false;
    }
    if (!cancellation_ || cancellation_->isStopped()) {
        return false;
    }
    if (link.toString(QUrl::FullyEncoded) !=
        QString::fromUtf8(PreviewImages::folderAction.data(),
                          static_cast<qsizetype>(PreviewImages::folderAction.size()))) {
        return false;
    }
    chooseImageDirectory(cancellation_);
    return true;
}

// Only one panel at a time. While it is open, folderPanel_ also holds off automatic reloads.
void PreviewViewController::chooseImageDirectory(const PreviewCancellationRef& flag) {
    if (folderPanel_ || !previewURL_) {
        return;
    }
    const QUrl document = *previewURL_;
    const QString folder = documentFolderPath(document);
    const QString name = folderDisplayName(folder);
    auto panel =
        view_.makeFolderPanel(FolderPanelRequest{folder, folderPanelPrompt(), folderPanelMessage(name)});
    if (!panel) {
        return;
    }
    folderPanel_ = panel;
    // Without a window the panel cannot be shown, so it is dropped unshown.
    if (!view_.hasWindow()) {
        folderPanel_.reset();
        return;
    }
    std::weak_ptr<PreviewViewController*> weak = alive_;
    std::weak_ptr<FolderPanel> weakPanel = panel;
    // The flag captured here lets folderPanelEnded ignore a panel that outlived its render.
    panel->beginSheet([weak, weakPanel, flag, folder, document](int response) {
        const auto controller = weak.lock();
        if (!controller) {
            return;
        }
        (*controller)->folderPanelEnded(weakPanel, flag, folder, document, response);
    });
}

// The chosen folder must resolve to the same path as the document's folder. Anything else, such as
// its parent, only sets a tooltip naming the expected folder and does not render.
void PreviewViewController::folderPanelEnded(const std::weak_ptr<FolderPanel>& weakPanel,
                                             const PreviewCancellationRef& flag, const QString& folder,
                                             const QUrl& document, int response) {
    if (cancellation_ != flag || flag->isStopped()) {
        return;
    }
    std::optional<QUrl> chosen;
    if (const auto panel = weakPanel.lock()) {
        chosen = panel->chosenUrl();
    }
    folderPanel_.reset();
    if (response != folderPanelOKResponse || !chosen) {
        return;
    }
    if (resolvedPath(chosen->toLocalFile()) != folder) {
        view_.setToolTip(wrongFolderToolTip(folderDisplayName(folder)));
        return;
    }
    // startJob stores the chosen folder in selectedFolder_, so later reloads keep using it.
    render(document, chosen, errorDisplayCompletion());
}

}  // namespace tavi
