#include "thumbnail.h"

#include <algorithm>
#include <charconv>

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include "view/preview_window.h"
#include "view/snapshot.h"

namespace tavi::thumbnailer {

std::optional<int> parseSize(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > maximumSize) {
        return std::nullopt;
    }
    return value;
}

std::expected<QUrl, std::string> documentUrl(const QString& input) {
    if (input.isEmpty()) {
        return std::unexpected("no input file given");
    }
    const qsizetype colon = input.indexOf(u':');
    const qsizetype slash = input.indexOf(u'/');
    const bool hasScheme =
        colon > 0 && (slash < 0 || colon < slash) && input.mid(colon + 1).startsWith(u"//");
    if (!hasScheme) {
        return QUrl::fromLocalFile(QFileInfo(input).absoluteFilePath());
    }
    const QUrl url(input, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::unexpected("not a valid URI: " + input.toStdString());
    }
    if (url.scheme().compare(u"file", Qt::CaseInsensitive) != 0) {
        return std::unexpected("only local files are drawn, not " + url.scheme().toStdString() + " URIs");
    }
    if (!url.host().isEmpty() && url.host().compare(u"localhost", Qt::CaseInsensitive) != 0) {
        return std::unexpected("only files on this machine are drawn, not on " + url.host().toStdString());
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty()) {
        return std::unexpected("the URI names no file: " + input.toStdString());
    }
    return QUrl::fromLocalFile(path);
}

double drawingScale(int size) {
    return std::max(1.0, static_cast<double>(size) / pageSide);
}

std::expected<QImage, PreviewError> renderThumbnail(const QUrl& document, int size) {
    app::PreviewWindow window(false);
    // The page shows the top of the document; neither a scroll bar nor the text cursor of a focused
    // view is part of it.
    window.textView().setFocusPolicy(Qt::NoFocus);
    window.textView().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.textView().setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    app::SnapshotOptions options;
    options.width = pageSide;
    options.height = pageSide;
    options.forcedDark = false;
    auto page = app::renderSnapshot(window, document, options);
    if (!page) {
        return std::unexpected(page.error());
    }
    QImage picture = page->scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    picture.setDevicePixelRatio(1.0);
    return picture;
}

std::expected<void, std::string> writePng(const QImage& image, const QString& output) {
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        return std::unexpected(file.errorString().toStdString());
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return std::unexpected(writer.errorString().toStdString());
    }
    if (!file.commit()) {
        return std::unexpected(file.errorString().toStdString());
    }
    return {};
}

}  // namespace tavi::thumbnailer
