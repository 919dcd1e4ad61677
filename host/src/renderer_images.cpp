#include <algorithm>
#include <limits>
#include <memory>
#include <variant>

#include "host/github_colors.h"
#include "host/images.h"
#include "host/renderer.h"

namespace tavi {

namespace {
// The chip's text size in points, the same in headings as in the body.
constexpr double remoteChipSize = 12;
// The broken-picture icon's side, and the largest box a picture's size attributes may ask for
// (a larger one is reduced, keeping its proportions).
constexpr double brokenPictureSide = 16;
constexpr double largestBoxWidth = 640;
constexpr double largestBoxHeight = 1200;

// One attachment character that the view draws as `kind`, `width` × `height` points, standing on
// the baseline.
StyledText standIn(PreviewAttachment::StandIn kind, double width, double height, const QString& alt,
                   const TextAttributes& attributes) {
    const double scale = std::min({1.0, largestBoxWidth / width, largestBoxHeight / height});
    auto built = std::make_shared<PreviewAttachment>();
    built->image.width = std::max(width * scale, 1.0);
    built->image.height = std::max(height * scale, 1.0);
    built->bounds = AttachmentRect{0, 0, built->image.width, built->image.height};
    built->preferredBounds = built->bounds;
    built->text.source = alt;
    built->standIn = kind;
    TextAttributes withAttachment = attributes;
    withAttachment.attachment = std::move(built);
    StyledText result;
    result.append(QString(QChar(attachmentCharacter)), withAttachment);
    return result;
}
}  // namespace

void NativeMarkdownRenderer::appendImage() {
    writePendingSummary();
    if (imageCount_ < std::numeric_limits<int>::max()) {
        ++imageCount_;
    }
    const QString label = imageAlt_.isEmpty() ? QStringLiteral("图片") : imageAlt_;
    if (imageCount_ > PreviewImages::maximumImages) {
        // No lookup at all past the limit; the enclosing link, if any, stays.
        appendPlain(QStringLiteral("〔") + label + QStringLiteral(" · 图片数量超限〕"));
        return;
    }

    TextAttributes placeholder = attributes(false, std::nullopt);
    placeholder.link.reset();

    const ImageLookup found = PreviewImages::lookup(imageSource_, document_, remainingImageBytes_);
    QString text;
    if (const auto* bitmap = std::get_if<PreviewBitmap>(&found)) {
        remainingImageBytes_ -= bitmap->bytes;
        // HTML may ask for another size; one side given keeps the picture's proportions.
        PreviewImage shown = bitmap->image;
        if (imageWidth_ > 0 || imageHeight_ > 0) {
            const double ratio = shown.width > 0 ? shown.height / shown.width : 1;
            shown.width = imageWidth_ > 0 ? imageWidth_ : (ratio > 0 ? imageHeight_ / ratio : shown.width);
            shown.height = imageHeight_ > 0 ? imageHeight_ : shown.width * ratio;
        }
        // A picture keeps the link of an enclosing link, so it stays clickable.
        PictureText text;
        text.source = imageAlt_;
        text.file = bitmap->file;
        output_.append(attachment(shown, attributes(false, std::nullopt), 0, false, false, std::move(text)));
        return;
    }
    if (std::holds_alternative<RemoteImage>(found) && imageWidth_ > 0 && imageHeight_ > 0) {
        // GitHub keeps the room a sized picture asks for: a box with the alt text inside.
        output_.append(standIn(PreviewAttachment::StandIn::box, imageWidth_, imageHeight_, imageAlt_,
                               attributes(false, std::nullopt)));
        return;
    }
    if (const auto* remote = std::get_if<RemoteImage>(&found)) {
        // A small grey chip with the label, as GitHub shows a picture it has not loaded yet, so a row
        // of badges stays a row. It follows the enclosing link (a badge's page), else the picture.
        TextAttributes chip = attributes(false, std::nullopt);
        if (!chip.link) {
            chip.link = remote->url;
        }
        chip.font.pointSize = remoteChipSize;
        chip.font.bold = false;
        chip.foregroundColor = githubColors(dark_).mutedForeground;
        chip.backgroundColor = githubColors(dark_).codeChip;
        chip.codeChip = false;
        output_.append(QChar(0x00A0) + label + QChar(0x00A0), chip);
        return;
    }
    const auto* refused = std::get_if<UnavailableImage>(&found);
    if (refused != nullptr && refused->missing) {
        // A picture that is not there: a broken-picture icon and the alt text after it, as GitHub
        // shows it. The alt text is the text's own, so the icon stands for nothing in words.
        output_.append(standIn(PreviewAttachment::StandIn::brokenPicture, brokenPictureSide,
                               brokenPictureSide, QString(), attributes(false, std::nullopt)));
        if (!imageAlt_.isEmpty()) {
            put(imageAlt_, attributes(false, std::nullopt));
        }
        return;
    }
    if (refused != nullptr) {
        text = label + QStringLiteral(" · ") + refused->reason;
        placeholder.foregroundColor = SystemColor::secondaryLabel;
    } else {
        text = label + QStringLiteral(" · 选择文档目录以显示图片");
        placeholder.link = QUrl(QString::fromLatin1(PreviewImages::folderAction));
    }
    output_.append(QStringLiteral("〔") + text + QStringLiteral("〕"), placeholder);
}

}  // namespace tavi
