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

    const PreviewCancellationRef& cancellation() const { return cancellation_; }
    const std::optional<QUrl>& previewURL() const { return previewURL_; }
    bool hasFolderPanel() const { return folderPanel_ != nullptr; }

  private:
    void install(const PreviewCancellationRef& flag, std::expected<StyledText, PreviewError> result,
                 const PreviewCompletion& completion);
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
    // Jobs and panels hold this weakly; once it is gone the controller is gone. Checked on the main
    // thread only, where the controller lives and dies.
    std::shared_ptr<PreviewViewController*> alive_;
};

// The texts of the folder panel and of the wrong-folder tool tip for a folder's name.
QString folderPanelPrompt();
QString folderPanelMessage(const QString& folderName);
QString wrongFolderToolTip(const QString& folderName);

}  // namespace tavi
