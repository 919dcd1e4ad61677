/*
 * Normalises paths so they can be compared: a relative path is made absolute against the current
 * directory and cleaned, then canonicalised. A path that does not exist has no canonical form and
 * stays in its cleaned form.
 */
#include "host/controller/folder_paths.h"

#include <QDir>
#include <QFileInfo>

namespace tavi {

QString resolvedPath(const QString& path) {
    const QString standardised =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QString canonical = QFileInfo(standardised).canonicalFilePath();
    return canonical.isEmpty() ? standardised : canonical;
}

QString documentFolderPath(const QUrl& document) {
    return resolvedPath(QFileInfo(document.toLocalFile()).absolutePath());
}

QString folderDisplayName(const QString& folderPath) {
    return QFileInfo(folderPath).fileName();
}

}  // namespace tavi
