// The live reload's watcher on Linux: the file system's change notices for the document and its
// folder, handed to the controller on the main thread.
#pragma once

#include <functional>

#include <QFileSystemWatcher>

#include "host/controller/preview_platform.h"

namespace tavi::app {

// At most this many of the files a document shows are watched.
inline constexpr int maximumWatchedShownFiles = 64;

class QtDocumentWatcher : public DocumentWatcher {
  public:
    // `changed` runs for every notice about the document or its folder, `shownChanged` for every
    // notice about a file the document shows; the controller waits for them to settle.
    explicit QtDocumentWatcher(std::function<void()> changed, std::function<void()> shownChanged = {});
    void watch(const QStringList& files, const QStringList& folders) override;
    // The local files the document shows (its images), watched besides it; the first
    // maximumWatchedShownFiles of them.
    void watchShownFiles(const QStringList& files);
    QStringList watchedPaths() const { return watcher_.files() + watcher_.directories(); }

  private:
    void apply();

    QFileSystemWatcher watcher_;
    std::function<void()> changed_;
    std::function<void()> shownChanged_;
    QStringList documentPaths_;
    QStringList shownFiles_;
};

}  // namespace tavi::app
