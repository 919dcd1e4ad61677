#include "picture_object.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include "host/picture_text.h"
#include "preview_document_layout.h"

namespace tavi::app {

double formulaScale(const PreviewAttachment& attachment, double textXHeight) {
    const AttachmentRect& bounds = attachment.preferredBounds;
    if (!(attachment.formulaXHeight > 0) || !(textXHeight > 0) || !(bounds.width > 0) ||
        !(bounds.height > 0)) {
        return 1;
    }
    const double sharpest = std::min(attachment.image.pixels.width() / bounds.width,
                                     attachment.image.pixels.height() / bounds.height);
    return std::max(0.0, std::min(textXHeight / attachment.formulaXHeight, std::max(sharpest, 1.0)));
}

QTextCharFormat pictureFormat(const PreviewAttachment& attachment, const QFont& text) {
    const double scale = formulaScale(attachment, QFontMetricsF(text).xHeight());
    QTextCharFormat format;
    format.setObjectType(pictureObjectType);
    format.setProperty(pictureImage, attachment.image.pixels);
    format.setProperty(pictureWidth, attachment.preferredBounds.width * scale);
    format.setProperty(pictureHeight, attachment.preferredBounds.height * scale);
    format.setProperty(pictureY, attachment.preferredBounds.y * scale);
    format.setProperty(pictureNaturalScale, attachment.naturalScale);
    format.setProperty(pictureSource, attachment.text.source);
    format.setProperty(pictureCopied, pictureCopyText(attachment.text));
    format.setProperty(pictureName, pictureAccessibleName(attachment.text));
    if (!attachment.text.file.isEmpty()) {
        format.setProperty(pictureFile, attachment.text.file);
    }
    return format;
}

std::vector<PictureAt> picturesOf(const QTextDocument& document) {
    std::vector<PictureAt> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != pictureObjectType) {
                continue;
            }
            // One picture per object character of the fragment.
            const QString text = fragment.text();
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i) == QChar::ObjectReplacementCharacter) {
                    pictures.push_back(PictureAt{fragment.position() + static_cast<int>(i), format});
                }
            }
        }
    }
    return pictures;
}

QString copiedText(const QTextDocument& document, int start, int end) {
    QString out;
    bool firstBlock = true;
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (!block.isVisible()) {
            continue;
        }
        if (!firstBlock) {
            out += QChar(u'\n');
        }
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) {
                continue;
            }
            const QString text = fragment.text().mid(from - fragment.position(), to - from);
            const QTextCharFormat format = fragment.charFormat();
            const bool picture = format.objectType() == pictureObjectType;
            for (const QChar c : text) {
                if (picture && c == QChar::ObjectReplacementCharacter) {
                    out += format.stringProperty(pictureCopied);
                } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
                    out += QChar(u'\n');
                } else if (c == QChar::Nbsp) {
                    out += QChar(u' ');
                } else {
                    out += c;
                }
            }
        }
    }
    return out;
}

AttachmentRect pictureBounds(const QTextDocument* document, int position, const QTextFormat& format) {
    PreviewAttachment attachment;
    attachment.preferredBounds =
        AttachmentRect{0, format.doubleProperty(pictureY), format.doubleProperty(pictureWidth),
                       format.doubleProperty(pictureHeight)};
    // The line fragment spans the text area between the insets, less the paragraph's indent; the
    // document's frame margins already hold the insets plus the line padding.
    double fragment = attachment.preferredBounds.width + 2 * lineFragmentPadding;
    if (document != nullptr && document->textWidth() > 0) {
        const QTextFrameFormat frame = document->rootFrame()->frameFormat();
        fragment = document->textWidth() - frame.leftMargin() - frame.rightMargin() +
                   2 * lineFragmentPadding - document->findBlock(position).blockFormat().leftMargin();
    }
    const TextContainer container{lineFragmentPadding};
    return attachment.attachmentBoundsForTextContainer(&container, AttachmentRect{0, 0, fragment, 0},
                                                       QPointF(), static_cast<std::size_t>(position));
}

QSizeF PictureObject::intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) {
    const AttachmentRect bounds = pictureBounds(document, position, format);
    return QSizeF(bounds.width, bounds.height);
}

void PictureObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* /*document*/,
                               int /*position*/, const QTextFormat& format) {
    const QImage image = format.property(pictureImage).value<QImage>();
    if (image.isNull()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(rect, image);
    painter->restore();
}

void installPictureObjects(QTextDocument& document) {
    // The document owns its layout, the layout its handler.
    auto* layout = new PreviewDocumentLayout(&document);
    layout->registerHandler(pictureObjectType, new PictureObject(layout));
    document.setDocumentLayout(layout);
}

}  // namespace tavi::app
