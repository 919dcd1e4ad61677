/*
 * Holds a preview picture either as decoded pixels or as its encoded bytes, shared through
 * LazyPixels and decoded only on first use. fromEncoded reads just the header for the size, and
 * the attachment bounds shrink a picture to fit the line without ever enlarging it.
 */
#include "host/attachment.h"

#include <algorithm>
#include <utility>

#include <QBuffer>
#include <QImageReader>

namespace tavi {

LazyPixels::LazyPixels(QByteArray encoded, QSize size) : encoded_(std::move(encoded)), size_(size) {}

const QImage& LazyPixels::image() const {
    // Decodes at most once, even when several threads ask at once; a failed decode is not retried.
    std::call_once(decoded_, [this] {
        QImage image;
        // Bytes that fail to decode, or decode to another size than the header gave, leave a null
        // image.
        if (image.loadFromData(encoded_) && image.size() == size_) {
            // Drawn premultiplied; converted here once instead of at every paint.
            image_ = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                             : std::move(image);
        }
    });
    return image_;
}

std::optional<PreviewImage> PreviewImage::fromEncoded(QByteArray bytes) {
    QSize size;
    {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        size = reader.size();
    }
    // A header that cannot be read, or has no area, yields no picture.
    if (!size.isValid() || size.isEmpty()) {
        return std::nullopt;
    }
    PreviewImage result;
    result.width = size.width();
    result.height = size.height();
    result.encoded = std::make_shared<const LazyPixels>(std::move(bytes), size);
    return result;
}

QImage PreviewImage::image() const {
    return encoded ? encoded->image() : pixels;
}

QSize PreviewImage::pixelSize() const {
    return encoded ? encoded->size() : pixels.size();
}

PreviewImage PreviewImage::fromImage(QImage image) {
    PreviewImage result;
    result.width = image.width();
    result.height = image.height();
    result.pixels = std::move(image);
    return result;
}

AttachmentRect PreviewAttachment::attachmentBoundsForTextContainer(const TextContainer* textContainer,
                                                                   AttachmentRect proposedLineFragment,
                                                                   QPointF /*glyphPosition*/,
                                                                   std::size_t /*characterIndex*/) const {
    const double padding = textContainer != nullptr ? textContainer->lineFragmentPadding : 0;
    const double available = proposedLineFragment.width - 2 * padding;
    // Example: a 300-wide fragment with padding 5 leaves 290; a 580-wide picture gives k 0.5,
    // while a narrower one keeps k 1.
    const double k = std::min(std::max(available, 1.0) / std::max(preferredBounds.width, 1.0), 1.0);
    return AttachmentRect{0, preferredBounds.y * k, preferredBounds.width * k, preferredBounds.height * k};
}

}  // namespace tavi
