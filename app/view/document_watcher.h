// The live reload's watcher on Linux: the file system's change notices for the document and its
// folder, handed to the controller on the main thread.
#pragma once

#include <functional>

#include <QFileSystemWatcher>

#include "host/controller/preview_platform.h"

namespace tavi::app {

class QtDocumentWatcher : public DocumentWatcher {
  public:
    // `changed` runs for every notice; the controller waits for them to settle.
    explicit QtDocumentWatcher(std::function<void()> changed);
    void watch(const QStringList& files, const QStringList& folders) override;

  private:
    QFileSystemWatcher watcher_;
    std::function<void()> changed_;
};

}  // namespace tavi::app
