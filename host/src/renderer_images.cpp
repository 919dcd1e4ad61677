#include <limits>
#include <variant>

#include "host/github_colors.h"
#include "host/images.h"
#include "host/renderer.h"

namespace tavi {

namespace {
// The chip's text size in points, the same in headings as in the body.
constexpr double remoteChipSize = 12;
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
        output_.append(QChar(0x00A0) + label + QChar(0x00A0), chip);
        return;
    }
    if (const auto* refused = std::get_if<UnavailableImage>(&found)) {
        text = label + QStringLiteral(" · ") + refused->reason;
        placeholder.foregroundColor = SystemColor::secondaryLabel;
    } else {
        text = label + QStringLiteral(" · 选择文档目录以显示图片");
        placeholder.link = QUrl(QString::fromLatin1(PreviewImages::folderAction));
    }
    output_.append(QStringLiteral("〔") + text + QStringLiteral("〕"), placeholder);
}

}  // namespace tavi
