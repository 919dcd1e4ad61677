#include "document_watcher.h"

#include <utility>

#include <QFileInfo>

namespace tavi::app {

QtDocumentWatcher::QtDocumentWatcher(std::function<void()> changed) : changed_(std::move(changed)) {
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &watcher_, [this] { changed_(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_, [this] { changed_(); });
}

void QtDocumentWatcher::watch(const QStringList& files, const QStringList& folders) {
    QStringList wanted;
    for (const QString& file : files) {
        // A file replaced by a rename is another inode: watch it afresh.
        if (QFileInfo::exists(file)) {
            wanted.append(file);
        }
    }
    wanted.append(folders);
    const QStringList watched = watcher_.files() + watcher_.directories();
    if (!watched.isEmpty()) {
        watcher_.removePaths(watched);
    }
    if (!wanted.isEmpty()) {
        watcher_.addPaths(wanted);
    }
}

}  // namespace tavi::app
