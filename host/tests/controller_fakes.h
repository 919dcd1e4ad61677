// Hand-written stand-ins for the controller's view, folder panel and main queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "host/controller/preview_platform.h"

namespace tavi::testing {

class FakePanel : public FolderPanel {
  public:
    explicit FakePanel(FolderPanelRequest request) : request(std::move(request)) {}

    void beginSheet(std::function<void(int)> onDone) override { done = std::move(onDone); }
    // Like a real panel, cancelling ends the sheet at once with the cancel response.
    void cancel() override {
        ++cancelCount;
        finish(folderPanelCancelResponse);
    }
    std::optional<QUrl> chosenUrl() const override { return chosen; }

    void finish(int response) {
        if (auto callback = std::exchange(done, nullptr)) {
            callback(response);
        }
    }

    FolderPanelRequest request;
    std::function<void(int)> done;
    std::optional<QUrl> chosen;
    int cancelCount = 0;
};

class FakeView : public PreviewView {
  public:
    void setStyledText(const StyledText& text) override {
        content = text.string();
        ++styledInstalls;
    }
    void setString(const QString& text) override {
        content = text;
        ++plainInstalls;
    }
    void scrollToBeginningOfDocument() override { ++scrolls; }
    ReadingPosition readingPosition() const override { return position; }
    void replaceStyledText(const StyledText& text, const ReadingPosition& at) override {
        content = text.string();
        ++replacements;
        restoredAt.push_back(at);
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    bool prefersDarkAppearance() const override { return dark; }
    bool hasWindow() const override { return window; }
    std::shared_ptr<FolderPanel> makeFolderPanel(const FolderPanelRequest& request) override {
        panels.push_back(std::make_shared<FakePanel>(request));
        return panels.back();
    }

    QString content;
    int styledInstalls = 0;
    int plainInstalls = 0;
    int scrolls = 0;
    ReadingPosition position;  // where the reader is, as the view reports it
    int replacements = 0;
    std::vector<ReadingPosition> restoredAt;
    QString toolTip;
    bool dark = false;
    bool window = true;
    std::vector<std::shared_ptr<FakePanel>> panels;
};

// Collects posted tasks; the test runs them on its own thread, which plays the main thread.
class FakeMainQueue : public MainQueue {
  public:
    void post(std::function<void()> task) override {
        {
            std::lock_guard guard(lock_);
            tasks_.push_back(std::move(task));
            ++posted_;
        }
        changed_.notify_all();
    }

    // Timed tasks wait until the test lets the time pass.
    void postAfter(int milliseconds, std::function<void()> task) override {
        std::lock_guard guard(lock_);
        timed_.push_back({milliseconds, std::move(task)});
    }

    // Runs the timed tasks posted so far, in order; gives how many ran.
    int passTime() {
        std::vector<std::pair<int, std::function<void()>>> due;
        {
            std::lock_guard guard(lock_);
            due.swap(timed_);
        }
        for (auto& entry : due) {
            entry.second();
        }
        return static_cast<int>(due.size());
    }

    int postedCount() {
        std::lock_guard guard(lock_);
        return posted_;
    }

    // Waits (bounded) until `count` tasks have been posted in all, then runs those waiting.
    bool drainAfter(int count) {
        {
            std::unique_lock guard(lock_);
            if (!changed_.wait_for(guard, std::chrono::seconds(20), [&] { return posted_ >= count; })) {
                return false;
            }
        }
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard guard(lock_);
                if (tasks_.empty()) {
                    return true;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::pair<int, std::function<void()>>> timed_;
    int posted_ = 0;
};

// Records what the controller asks to watch.
class FakeWatcher : public DocumentWatcher {
  public:
    void watch(const QStringList& watchedFiles, const QStringList& watchedFolders) override {
        files = watchedFiles;
        folders = watchedFolders;
        ++requests;
    }

    QStringList files;
    QStringList folders;
    int requests = 0;
};

}  // namespace tavi::testing
