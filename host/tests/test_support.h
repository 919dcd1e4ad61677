// Small helpers shared by the host's tests: tokens, temporary files and generated pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "host/payload.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tavi::test {

inline PreviewToken tok(std::string kind, std::optional<std::string> text = std::nullopt,
                        std::optional<double> value = std::nullopt,
                        std::optional<std::vector<std::uint8_t>> color = std::nullopt) {
    return PreviewToken{std::move(kind), std::move(text), value, std::move(color)};
}

inline PreviewToken valued(std::string kind, double value) {
    return tok(std::move(kind), std::nullopt, value);
}

// Encodes a picture in memory with Qt's writer ("png", "jpeg", "gif"?, "webp", "bmp", "tiff").
QByteArray encodeImage(const QImage& image, const char* format, int quality = -1);

// A solid picture of the given size.
QImage solidImage(int width, int height, QColor color = QColor(200, 40, 40));

// Inserts an APP1 Exif segment with the given orientation right after a JPEG's SOI marker.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

// Runs `body` without the power to read other users' files: directly when the tests do not run as
// root, otherwise in a child process that has dropped to the user "nobody". The result of `body`, or
// none when the privileges could not be dropped.
std::optional<bool> withoutPrivileges(const std::function<bool()>& body);

// A folder that disappears with the test.
class TempFolder {
  public:
    TempFolder();
    QString path(const QString& name) const;
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // Writes a file, creating folders on the way; returns its path.
    QString write(const QString& name, const QByteArray& bytes) const;
    QString mkdir(const QString& name) const;
    // Lets every user search the folder (files keep their own permissions).
    void openToAll() const;

  private:
    QTemporaryDir dir_;
};

}  // namespace tavi::test
