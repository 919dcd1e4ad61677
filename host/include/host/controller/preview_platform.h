// What the preview controller needs from its surroundings: the text view, the folder panel and the
// main thread's queue. The desktop app implements them with Qt; tests implement them by hand.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "host/error.h"
#include "host/styled_text.h"

namespace tavi {

// Receives nothing on success or the error of a render; always called on the main thread.
using PreviewCompletion = std::function<void(std::optional<PreviewError>)>;

// Responses a folder panel ends with.
inline constexpr int folderPanelCancelResponse = 0;
inline constexpr int folderPanelOKResponse = 1;

// A panel that chooses one directory (never files, never creating folders).
struct FolderPanelRequest {
    QString directory;  // where the panel starts
    QString prompt;     // the confirming button's label
    QString message;    // the explanation above the list
};

class FolderPanel {
  public:
    virtual ~FolderPanel() = default;
    // Shows the panel modal to the view's window; `done` runs once, on the main thread, with the
    // response. It may run inside cancel().
    virtual void beginSheet(std::function<void(int response)> done) = 0;
    // Closes the panel with the cancel response.
    virtual void cancel() = 0;
    // The directory chosen, as the panel reports it; none when nothing was chosen.
    virtual std::optional<QUrl> chosenUrl() const = 0;
};

// Where the reader is in the shown document, so that a reload can put them back there.
struct ReadingPosition {
    int block = 0;       // the text block at the top of the view
    QString blockText;   // its text, to find it again when blocks above it come or go
    double offset = 0;   // how far the view is scrolled past that block's top
    bool atEnd = false;  // scrolled to the very end: a reload stays at the end
    bool operator==(const ReadingPosition&) const = default;
};

class PreviewView {
  public:
    virtual ~PreviewView() = default;
    // Replaces the whole content.
    virtual void setStyledText(const StyledText& text) = 0;
    // Replaces the whole content with plain text.
    virtual void setString(const QString& text) = 0;
    virtual void scrollToBeginningOfDocument() = 0;
    virtual ReadingPosition readingPosition() const = 0;
    // Replaces the whole content with a newer render of the same document, keeping the reader at
    // `position` and marking the blocks whose content changed.
    virtual void replaceStyledText(const StyledText& text, const ReadingPosition& position) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // The appearance the view shows now; decided once per render.
    virtual bool prefersDarkAppearance() const = 0;
    virtual bool hasWindow() const = 0;
    virtual std::shared_ptr<FolderPanel> makeFolderPanel(const FolderPanelRequest& request) = 0;
};

class MainQueue {
  public:
    virtual ~MainQueue() = default;
    // Runs `task` later on the main thread, in order of posting. Callable from any thread.
    virtual void post(std::function<void()> task) = 0;
    // Runs `task` on the main thread once `milliseconds` have passed. Called on the main thread.
    virtual void postAfter(int milliseconds, std::function<void()> task) = 0;
};

// Follows files and folders for the live reload and tells the controller when any of them changes
// (documentMayHaveChanged), on the main thread.
class DocumentWatcher {
  public:
    virtual ~DocumentWatcher() = default;
    // Replaces what is watched. Files that do not exist yet are skipped; their folder tells when
    // they come (back).
    virtual void watch(const QStringList& files, const QStringList& folders) = 0;
};

}  // namespace tavi
