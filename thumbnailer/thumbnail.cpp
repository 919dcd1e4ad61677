#include "thumbnail.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTextDocument>

#include "host/cancellation.h"
#include "host/controller/preview_view_controller.h"
#include "view/appearance.h"
#include "view/block_decorations.h"
#include "view/picture_object.h"
#include "view/preview_document_layout.h"
#include "view/styled_document.h"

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

QImage drawPage(const StyledText& text, double scale) {
    const QPalette palette = app::appearancePalette(QGuiApplication::palette(), false);
    QTextDocument document;
    app::installPictureObjects(document);
    app::fillDocument(document, text, palette);
    // As the window shows the document at first: sections marked open are open, and a table wider
    // than the text is cut at the text's edge where the window scrolls it on its own.
    if (const QList<int> open = app::sectionsMarkedOpen(text); !open.isEmpty()) {
        app::applyCollapsedSections(document, open);
    }
    if (app::PreviewDocumentLayout* layout = app::previewLayout(document)) {
        layout->setScrollsWideTables(true);
    }
    // Laid out as the window's text view lays it out at the page's width: what is wider is cut off
    // at the page's edge, as the view without its scroll bars shows it.
    document.setTextWidth(pageSide);

    const int pixels = static_cast<int>(std::ceil(pageSide * scale));
    QImage page(pixels, pixels, QImage::Format_RGB32);
    page.setDevicePixelRatio(scale);
    page.fill(palette.color(QPalette::Base));
    QPainter painter(&page);
    const QRectF area(0, 0, pageSide, pageSide);
    painter.setClipRect(area);
    // Boxes and bars under the text, as the view draws them.
    app::paintBlockDecorations(painter, document, area);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = area;
    context.palette = palette;
    document.documentLayout()->draw(&painter, context);
    painter.end();
    page.setDevicePixelRatio(1.0);
    return page;
}

std::expected<QImage, PreviewError> renderThumbnail(const QUrl& document, int size) {
    // The preview's own pipeline, run here: there is nothing else to do while it works.
    const auto text =
        standardPreviewPipeline()(document, std::nullopt, false, std::make_shared<PreviewCancellation>());
    if (!text) {
        return std::unexpected(text.error());
    }
    return drawPage(*text, drawingScale(size))
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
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
