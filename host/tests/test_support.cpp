/*
 * Provides helpers for the host tests: in-memory image encoding, solid test pictures, JPEGs with
 * an injected Exif orientation, running a check as an unprivileged user, and a temporary folder
 * whose paths, files and subfolders are created on demand. TempFolder owns a QTemporaryDir, and
 * every path it hands out is built from that directory.
 */
#include "test_support.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

namespace tavi::test {

// Returns an empty array when the writer fails, for example with an unsupported format. A negative
// quality leaves the writer's default in place.
QByteArray encodeImage(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) {
        writer.setQuality(quality);
    }
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

QImage solidImage(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // "Exif\0\0", then a little-endian TIFF header with one IFD holding one SHORT entry 0x0112.
    QByteArray exif("Exif\0\0", 6);
    const unsigned char tiff[] = {'I',
                                  'I',
                                  0x2A,
                                  0x00,
                                  0x08,
                                  0x00,
                                  0x00,
                                  0x00,  // header, IFD at 8
                                  0x01,
                                  0x00,  // one entry
                                  0x12,
                                  0x01,
                                  0x03,
                                  0x00,
                                  0x01,
                                  0x00,
                                  0x00,
                                  0x00,  // orientation, SHORT, 1
                                  static_cast<unsigned char>(orientation),
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00};  // no next IFD
    exif.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
    // The JPEG segment length counts its own two bytes plus the payload, but not the FF E1 marker.
    const int length = static_cast<int>(exif.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xE1));
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(exif);
    QByteArray result = jpeg;
    // Offset 2 skips the two-byte SOI marker, so the new APP1 segment becomes the first segment.
    result.insert(2, segment);
    return result;
}

std::optional<bool> withoutPrivileges(const std::function<bool()>& body) {
    // A non-root process already lacks the power to read other users' files, so body runs in this
    // process.
    if (::geteuid() != 0) {
        return body();
    }
    // An exit code distinct from body's 0 and 1, so the parent can tell a failed drop apart from a
    // false result.
    constexpr int notDropped = 77;
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        // The supplementary groups and the gid are dropped before the uid, since after setuid the
        // process may no longer change them. _exit ends the child without running the parent's
        // exit handlers or flushing its inherited stdio buffers.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(notDropped);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // A failed wait, death by a signal, or the not-dropped code all yield none instead of a
    // result.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == notDropped) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 0;
}

TempFolder::TempFolder() = default;

// Grants owner full access, and read and search to group and others, with no write for them. This
// is applied to the root and, through the Dirs filter, to every subfolder, but not to files.
void TempFolder::openToAll() const {
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                     QFileDevice::ExeOther;
    QFile::setPermissions(dir_.path(), all);
    QDirIterator it(dir_.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile::setPermissions(it.next(), all);
    }
}

QString TempFolder::path(const QString& name) const {
    return dir_.filePath(name);
}

QString TempFolder::write(const QString& name, const QByteArray& bytes) const {
    const QString file = path(name);
    // Creates any missing parent folders first, so names such as "a/b/c.png" work without a prior
    // mkdir.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return file;
}

QString TempFolder::mkdir(const QString& name) const {
    const QString folder = path(name);
    QDir().mkpath(folder);
    return folder;
}

}  // namespace tavi::test
