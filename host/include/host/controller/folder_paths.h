// Folder comparison for the image folder grant: paths standardised and symbolic links resolved.
#pragma once

#include <QString>
#include <QUrl>

namespace tavi {

// `path` with "." and ".." removed and symbolic links resolved; as far as the file system knows it
// (a path that does not exist stays standardised only).
QString resolvedPath(const QString& path);

// The folder that holds `document`, standardised and resolved.
QString documentFolderPath(const QUrl& document);

// The last component of a folder path, as shown between the corner brackets.
QString folderDisplayName(const QString& folderPath);

}  // namespace tavi
