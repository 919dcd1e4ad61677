#include "picture_object.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include "host/picture_text.h"
#include "preview_document_layout.h"

namespace tavi::app {

double formulaScale(const PreviewAttachment& attachment, double textXHeight) {
    const AttachmentRect& bounds = attachment.preferredBounds;
    // The negated tests also send NaN to the neutral scale of 1.
    if (!(attachment.formulaXHeight > 0) || !(textXHeight > 0) || !(bounds.width > 0) ||
        !(bounds.height > 0)) {
        return 1;
    }
    const QSize pixels = attachment.image.pixelSize();
    const double sharpest = std::min(pixels.width() / bounds.width, pixels.height() / bounds.height);
    // The wanted scale is the text's x-height over the formula's, capped by pixel density. With
    // bounds of 20×10 and a 40×20 image, sharpest is 2, so a wanted 3 becomes 2. Because sharpest
    // is raised to at least 1, a low-resolution image can still reach a scale of 1.
    return std::max(0.0, std::min(textXHeight / attachment.formulaXHeight, std::max(sharpest, 1.0)));
}

QImage pictureImageOf(const QTextFormat& format) {
    const QVariant value = format.property(pictureImage);
    if (value.canConvert<std::shared_ptr<const LazyPixels>>()) {
        const auto encoded = value.value<std::shared_ptr<const LazyPixels>>();
        return encoded ? encoded->image() : QImage();
    }
    return value.value<QImage>();
}

// Width, height and baseline offset are multiplied by the same scale, so the formula keeps its
// aspect ratio and its baseline; the image itself stays at full resolution and is scaled when
// drawn.
QTextCharFormat pictureFormat(const PreviewAttachment& attachment, const QFont& text) {
    const double scale = formulaScale(attachment, QFontMetricsF(text).xHeight());
    QTextCharFormat format;
    format.setObjectType(pictureObjectType);
    // The encoded form is stored when present, so decoding waits until pictureImageOf is first
    // called.
    if (attachment.image.encoded) {
        format.setProperty(pictureImage, QVariant::fromValue(attachment.image.encoded));
    } else {
        format.setProperty(pictureImage, attachment.image.pixels);
    }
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
    if (attachment.standIn != PreviewAttachment::StandIn::none) {
        format.setProperty(pictureStandIn, static_cast<int>(attachment.standIn));
    }
    return format;
}

// Pictures in closed sections are listed too; callers such as findMatches check visibility
// themselves.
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
            // Adjacent pictures can share one fragment, so each U+FFFC in it becomes its own entry
            // at the fragment's position plus its offset.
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
    // Blocks are joined by one line feed, and hidden blocks are skipped without leaving an empty
    // line: "ab" in one block and "c" in the next gives "ab\nc".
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
            // from and to are document positions; subtracting the fragment's start turns them into
            // indexes into its text.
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

// The stored width, height and y form the preferred bounds, and the attachment's bounds rule turns
// them into a rect for a line fragment of the width worked out below.
AttachmentRect pictureBounds(const QTextDocument* document, int position, const QTextFormat& format) {
    PreviewAttachment attachment;
    attachment.preferredBounds =
        AttachmentRect{0, format.doubleProperty(pictureY), format.doubleProperty(pictureWidth),
                       format.doubleProperty(pictureHeight)};
    // The line fragment spans the text area between the insets, less the paragraph's indent; the
    // document's frame margins already hold the insets plus the line padding.
    double fragment = attachment.preferredBounds.width + 2 * lineFragmentPadding;
    // Without a document or a set text width, the fragment is the picture's width plus both
    // paddings. For example, text width 600, frame margins of 33 each, padding 5 and a block
    // indent of 20 give 600 − 66 + 10 − 20 = 524.
    if (document != nullptr && document->textWidth() > 0) {
        const QTextFrameFormat frame = document->rootFrame()->frameFormat();
        fragment = document->textWidth() - frame.leftMargin() - frame.rightMargin() +
                   2 * lineFragmentPadding - document->findBlock(position).blockFormat().leftMargin();
    }
    const TextContainer container{lineFragmentPadding};
    return attachment.attachmentBoundsForTextContainer(&container, AttachmentRect{0, 0, fragment, 0},
                                                       QPointF(), static_cast<std::size_t>(position));
}

// Only the width and height are given here; the rect's y, its offset from the baseline, is not
// part of the size.
QSizeF PictureObject::intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) {
    const AttachmentRect bounds = pictureBounds(document, position, format);
    return QSizeF(bounds.width, bounds.height);
}

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The room a sized remote picture keeps: a tinted box with a hairline border and the alt text in
// its top left corner, in the colours of the text around it.
void drawBox(QPainter& painter, const QRectF& rect, const QTextFormat& format, const QColor& ink) {
    painter.fillRect(rect, withAlpha(ink, 0.1));
    painter.setPen(QPen(withAlpha(ink, 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half a pixel, the one-pixel pen falls inside the rect.
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    const QString label = format.stringProperty(pictureSource);
    if (label.isEmpty()) {
        return;
    }
    QFont font = format.toCharFormat().font();
    // A fixed, plain 12-pixel font keeps the label the same size whatever the surrounding text's
    // size or style.
    font.setPixelSize(12);
    font.setBold(false);
    font.setItalic(false);
    painter.setFont(font);
    painter.setPen(withAlpha(ink, 0.8));
    const QRectF inside = rect.adjusted(6, 3, -6, -3);
    // IntersectClip keeps any clip the caller already set while stopping the label at the box's
    // edge.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignTop,
                     QFontMetricsF(font).elidedText(label, Qt::ElideRight, inside.width()));
}

// A small picture with a torn corner: a sheet outlined in the text's colour, a sun and green hills.
void drawBrokenPicture(QPainter& painter, const QRectF& rect, const QColor& ink) {
    // Drawing uses a centred square of the smaller side on a 16-unit grid: a 40×24 rect gives a
    // side of 24, an offset of 8 and a unit of 1.5.
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.left() + (rect.width() - side) / 2, rect.top() + (rect.height() - side) / 2, side,
                     side);
    const double unit = side / 16;
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * unit, box.top() + y * unit); };
    painter.setRenderHint(QPainter::Antialiasing);
    // The edge from (10.5, 2.5) to (14.5, 6.5) cuts off the sheet's top-right corner.
    const QPolygonF sheet{at(1.5, 2.5), at(10.5, 2.5), at(14.5, 6.5), at(14.5, 14.5), at(1.5, 14.5)};
    painter.setPen(QPen(withAlpha(ink, 0.55), unit));
    painter.setBrush(withAlpha(ink, 0.06));
    painter.drawPolygon(sheet);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(84, 174, 255));
    painter.drawEllipse(at(5, 6.5), 1.6 * unit, 1.6 * unit);
    painter.setBrush(QColor(46, 160, 67));
    painter.drawPolygon(QPolygonF{at(2, 14), at(6.5, 9), at(9.5, 12), at(11.5, 10), at(14, 13), at(14, 14)});
}

}  // namespace

void PictureObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* /*document*/,
                               int /*position*/, const QTextFormat& format) {
    const QImage image = pictureImageOf(format);
    if (image.isNull()) {
        const auto standIn = static_cast<PreviewAttachment::StandIn>(format.intProperty(pictureStandIn));
        if (standIn == PreviewAttachment::StandIn::none) {
            return;
        }
        const QColor ink = format.foreground().color();
        painter->save();
        if (standIn == PreviewAttachment::StandIn::box) {
            drawBox(*painter, rect, format, ink);
        } else {
            drawBrokenPicture(*painter, rect, ink);
        }
        painter->restore();
        return;
    }
    painter->save();
    // The image is usually drawn at a size other than its pixel size, as with a formula kept at
    // full resolution, so smooth scaling is turned on.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(rect, image);
    painter->restore();
}

void installPictureObjects(QTextDocument& document) {
    // The document owns its layout, the layout its handler.
    auto* layout = new PreviewDocumentLayout(&document);
    // pictureObjectType is the type that pictureFormat sets, so it routes those characters to this
    // handler.
    layout->registerHandler(pictureObjectType, new PictureObject(layout));
    document.setDocumentLayout(layout);
}

}  // namespace tavi::app
