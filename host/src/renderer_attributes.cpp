#include <algorithm>

#include "host/renderer.h"

namespace tavi {
namespace {

constexpr double headingSizes[] = {15, 30, 24, 20, 18, 16, 15};

}  // namespace

TextAttributes NativeMarkdownRenderer::attributes(
    bool mono, const std::optional<std::vector<std::uint8_t>>& color) const {
    TextAttributes result;
    const bool codeStyle = mono || code_;

    if (codeStyle) {
        result.font = TextFont{FontFamily::monospacedSystem, 13, false, false};
    } else {
        result.font = TextFont{FontFamily::system, headingSizes[std::clamp(heading_, 0, 6)], false, false};
    }
    // Traits apply to the monospaced font too: code inside a heading is bold.
    result.font.bold = bold_ > 0 || heading_ > 0 || tableHeader_;
    result.font.italic = italic_ > 0;

    ParagraphStyle& style = result.paragraphStyle;
    style.lineSpacing = code_ ? 2 : 4;
    style.paragraphSpacing = cell_ ? 0 : (heading_ > 0 ? 14 : 8);
    const double indent = 20.0 * (static_cast<double>(quote_) + static_cast<double>(lists_.size()));
    style.headIndent = indent;
    // In a list the first line starts one level to the left, where the item's prefix stands.
    style.firstLineHeadIndent = lists_.empty() ? indent : std::max(indent - 20.0, 0.0);
    style.tabStops = {TextTab{TextAlignment::left, std::max(indent, 20.0)}};
    if (cell_) {
        style.textBlocks = {cell_};
    }

    result.foregroundColor = quote_ > 0 ? SystemColor::secondaryLabel : SystemColor::label;
    if (strike_ > 0) {
        result.strikethroughStyle = strikethroughSingle;
    }
    if (codeStyle) {
        result.backgroundColor = CalibratedWhiteColor{dark_ ? 0.15 : 0.96, 1.0};
    }
    if (color && color->size() == 3) {
        result.foregroundColor =
            SrgbColor{(*color)[0] / 255.0, (*color)[1] / 255.0, (*color)[2] / 255.0, 1.0};
    }
    // Only the innermost link counts: a refused inner link leaves its text unlinked.
    if (!links_.empty() && links_.back()) {
        result.link = *links_.back();
    }
    return result;
}

std::optional<QUrl> NativeMarkdownRenderer::safeLink(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
        return url;
    }
    return std::nullopt;
}

StyledText NativeMarkdownRenderer::attachment(const PreviewImage& image, const TextAttributes& attributes,
                                              double depth, bool raster) {
    StyledText result;
    const double w = image.width;
    const double h = image.height;
    if (!(w > 0) || !(h > 0)) {
        return result;
    }
    // Library pictures are drawn at twice their size; nothing is shown wider than 640 or taller than
    // 1,200 points, and nothing is enlarged.
    double s = raster ? 0.5 : 1.0;
    if (640.0 / w < s) {
        s = 640.0 / w;
    }
    if (1200.0 / h < s) {
        s = 1200.0 / h;
    }
    auto built = std::make_shared<PreviewAttachment>();
    built->image = image;
    built->bounds = AttachmentRect{0, -(h * s * depth), w * s, h * s};
    built->preferredBounds = built->bounds;

    TextAttributes withAttachment = attributes;
    withAttachment.attachment = std::move(built);
    result.append(QString(QChar(attachmentCharacter)), withAttachment);
    return result;
}

}  // namespace tavi
