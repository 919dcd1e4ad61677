// Pictures inside the styled text: one attachment character that shrinks its picture to the line.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

namespace tavi {

// Pixels kept encoded until first asked for: most pictures of a long document are never drawn,
// and decoding is most of what a picture costs. Decoded once, by whichever thread asks first.
class LazyPixels {
  public:
    LazyPixels(QByteArray encoded, QSize size);
    LazyPixels(const LazyPixels&) = delete;
    LazyPixels& operator=(const LazyPixels&) = delete;

    // The size the encoded picture's header gives.
    QSize size() const { return size_; }
    const QByteArray& encoded() const { return encoded_; }
    // The pixels, premultiplied for drawing; null when the bytes do not decode after all.
    const QImage& image() const;

  private:
    QByteArray encoded_;
    QSize size_;
    mutable std::once_flag decoded_;
    mutable QImage image_;
};

// A picture with its display size in points (one point per pixel for everything the host makes).
struct PreviewImage {
    QImage pixels;  // null while `encoded` holds them
    std::shared_ptr<const LazyPixels> encoded;
    double width = 0;
    double height = 0;

    static PreviewImage fromImage(QImage image);
    // A picture in an image format (the library's PNG), from its header alone; nothing when the
    // header does not give a size.
    static std::optional<PreviewImage> fromEncoded(QByteArray bytes);

    // The pixels, decoded first where they are still encoded.
    QImage image() const;
    QSize pixelSize() const;
};

struct AttachmentRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const AttachmentRect&) const = default;
};

// What a layout asks of the container it lays a line out in.
struct TextContainer {
    double lineFragmentPadding = 5;
};

// What a picture shows, in words, so that it can be copied, found and read aloud.
struct PictureText {
    enum class Kind { image, inlineFormula, displayFormula, diagram };
    Kind kind = Kind::image;
    QString source;       // a formula's TeX, a diagram's Mermaid text, an image's alt text
    QString diagramType;  // the type a diagram declares, e.g. "flowchart"; may be empty
    QString file;         // the local file an image was read from; empty for every other picture
    bool operator==(const PictureText&) const = default;
};

class PreviewAttachment {
  public:
    PreviewAttachment() = default;

    PreviewImage image;
    // Set once when built: the picture's full display rectangle relative to the baseline.
    AttachmentRect bounds;
    AttachmentRect preferredBounds;
    // Points per pixel at the picture's full size: 0.5 for the library's pictures, 1 for images.
    double naturalScale = 1;
    // For a formula: the x-height of its math font in points at `bounds`' size, so that a view can
    // scale it to the x-height of the text around it; 0 for every other picture.
    double formulaXHeight = 0;
    PictureText text;
    // What the view draws in place of a picture it has no pixels for: a box of the picture's size
    // with `text.source` inside (a remote picture whose size the document gives), or a small
    // broken-picture icon (a local picture that could not be read; its alt text follows as text).
    enum class StandIn { none, box, brokenPicture };
    StandIn standIn = StandIn::none;

    // The rectangle for a line fragment: the picture reduced (never enlarged) to the width that is
    // left after the container's padding, its baseline offset scaled with it. No container counts
    // as no padding.
    AttachmentRect attachmentBoundsForTextContainer(const TextContainer* textContainer,
                                                    AttachmentRect proposedLineFragment,
                                                    QPointF glyphPosition, std::size_t characterIndex) const;
};

}  // namespace tavi
