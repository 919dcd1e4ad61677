// Pictures inside the preview document: an inline object that draws the attachment's image at the
// size its bounds rule gives for the width the document is laid out at, so pictures shrink with the
// window and never grow past their preferred size.
#pragma once

#include <memory>
#include <vector>

#include <QFont>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QTextFormat>
#include <QTextObjectInterface>

#include "host/attachment.h"

class QTextDocument;

namespace tavi::app {

inline constexpr int pictureObjectType = QTextFormat::UserObject + 1;

// Where a picture's data lives in its character format.
enum PictureProperty : int {
    pictureImage = QTextFormat::UserProperty + 1,
    pictureWidth,
    pictureHeight,
    pictureY,
    pictureNaturalScale,
    pictureSource,   // a formula's TeX, a diagram's Mermaid text, an image's alt text
    pictureCopied,   // what copying the picture puts on the clipboard
    pictureName,     // what a screen reader says for it
    pictureFile,     // the local file an image was read from
    pictureStandIn,  // a PreviewAttachment::StandIn other than none: drawn instead of pixels
};

// The text area's insets and the padding inside each line, in points (one point per pixel here).
inline constexpr double textInsetWidth = 28;
inline constexpr double textInsetHeight = 24;
inline constexpr double lineFragmentPadding = 5;

// The picture's pixels: a format holds an image decoded already or a library picture that is decoded
// here, once, when first asked for.
QImage pictureImageOf(const QTextFormat& format);

// The picture's character format; a formula is scaled so that its x-height matches `text`'s, as
// far as its pixels allow, with its baseline kept.
QTextCharFormat pictureFormat(const PreviewAttachment& attachment, const QFont& text);

// The factor that brings a formula to the x-height `textXHeight`: 1 for other pictures, never more
// than the picture's pixels give (one pixel per point).
double formulaScale(const PreviewAttachment& attachment, double textXHeight);

// The picture's rectangle (y relative to the baseline) for the document's current width.
AttachmentRect pictureBounds(const QTextDocument* document, int position, const QTextFormat& format);

// A picture's character in the document with its format.
struct PictureAt {
    int position = 0;
    QTextCharFormat format;
};

// The document's pictures in order, those of closed sections too.
std::vector<PictureAt> picturesOf(const QTextDocument& document);

// The shown text from `start` to `end` as the clipboard takes it: pictures as their copy text, line
// and paragraph breaks as line feeds, no-break spaces as spaces; closed sections are left out.
QString copiedText(const QTextDocument& document, int start, int end);

class PictureObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;
};

// Gives `document` a layout that sizes, places and draws picture objects; it lives as long as the
// document.
void installPictureObjects(QTextDocument& document);

}  // namespace tavi::app

Q_DECLARE_METATYPE(std::shared_ptr<const tavi::LazyPixels>)
