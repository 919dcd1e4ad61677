// Pictures of Markdown documents for file managers: the top of the document drawn as a light page as
// the preview's window shows it, scaled to the size the file manager asks for. Drawn with the
// graphics toolkit alone: no widgets are loaded.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <QImage>
#include <QString>
#include <QUrl>

#include "host/error.h"
#include "host/styled_text.h"

namespace tavi::thumbnailer {

// The page: the preview's width in points, and as tall.
inline constexpr int pageSide = 760;
inline constexpr int maximumSize = 4096;

// SIZE from the command line: a whole number from 1 to maximumSize.
std::optional<int> parseSize(std::string_view text);

// The document a file manager names, as a local file URL: a path (%i, relative to the working
// directory) or a file:// URI (%u) on this machine. Other schemes and remote hosts are refused.
std::expected<QUrl, std::string> documentUrl(const QString& input);

// How much finer than one pixel per point the page is drawn so that `size` pixels need no enlarging.
double drawingScale(int size);

// The page (pageSide points square) of `text`, `scale` pixels a point. Needs a QGuiApplication.
QImage drawPage(const StyledText& text, double scale);

// The thumbnail, size × size pixels. Needs a QGuiApplication.
std::expected<QImage, PreviewError> renderThumbnail(const QUrl& document, int size);

// Writes `image` as a PNG into a temporary file beside `output` and renames it into place, so that
// `output` is either the whole picture or untouched.
std::expected<void, std::string> writePng(const QImage& image, const QString& output);

}  // namespace tavi::thumbnailer
