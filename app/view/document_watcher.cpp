/*
 * Wraps one QFileSystemWatcher over the document's files, their folders and the files the document
 * shows, and routes each notice to one of two callbacks. watch and watchShownFiles each replace
 * only their own list and then call apply, which rebuilds the watched set from both lists.
 */
#include "document_watcher.h"

#include <utility>

#include <QFileInfo>

namespace tavi::app {

QtDocumentWatcher::QtDocumentWatcher(std::function<void()> changed, std::function<void()> shownChanged)
    : changed_(std::move(changed)), shownChanged_(std::move(shownChanged)) {
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &watcher_, [this](const QString& path) {
        // A path that is in both lists counts as a document change; without a shownChanged
        // callback, a notice about a shown file is dropped.
        if (shownFiles_.contains(path) && !documentPaths_.contains(path)) {
            if (shownChanged_) {
                shownChanged_();
            }
            return;
        }
        changed_();
    });
    // Every folder notice counts as a document change.
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_, [this] { changed_(); });
}

void QtDocumentWatcher::watch(const QStringList& files, const QStringList& folders) {
    documentPaths_.clear();
    for (const QString& file : files) {
        // A file replaced by a rename is another inode: watch it afresh.
        if (QFileInfo::exists(file)) {
            documentPaths_.append(file);
        }
    }
    documentPaths_.append(folders);
    apply();
}

void QtDocumentWatcher::watchShownFiles(const QStringList& files) {
    shownFiles_.clear();
    for (const QString& file : files) {
        // The cap counts distinct files, since duplicates are skipped below.
        if (shownFiles_.size() >= maximumWatchedShownFiles) {
            break;
        }
        if (!shownFiles_.contains(file)) {
            shownFiles_.append(file);
        }
    }
    apply();
}

void QtDocumentWatcher::apply() {
    QStringList wanted = documentPaths_;
    for (const QString& file : shownFiles_) {
        // A picture replaced by a rename is another inode too.
        if (!wanted.contains(file) && QFileInfo::exists(file)) {
            wanted.append(file);
        }
    }
    const QStringList watched = watcher_.files() + watcher_.directories();
    // Every path is removed and the wanted ones added back, so a path now naming a new file is
    // watched again; paths that no longer exist were left out above.
    if (!watched.isEmpty()) {
        watcher_.removePaths(watched);
    }
    if (!wanted.isEmpty()) {
        watcher_.addPaths(wanted);
    }
}

}  // namespace tavi::app
