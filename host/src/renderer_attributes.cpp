#include <algorithm>

#include "host/github_colors.h"
#include "host/renderer.h"

namespace tavi {
namespace {

// GitHub's sizes: body 16, headings 2, 1.5, 1.25, 1, 0.875 and 0.85 em.
constexpr double headingSizes[] = {16, 32, 24, 20, 16, 14, 13.6};
constexpr double codeScale = 0.85;
constexpr double footnoteSize = 12;
// The library sets formulas at 12 points per em in STIX Two Math, whose x-height is 0.473 em, and
// draws them at 96 dots per inch: 16 pixels per em at their natural size.
constexpr double formulaEm = 16;
constexpr double formulaXHeightEm = 0.473;

}  // namespace

TextAttributes NativeMarkdownRenderer::attributes(
    bool mono, const std::optional<std::vector<std::uint8_t>>& color) const {
    TextAttributes result;
    const bool codeStyle = mono || code_ || inlineCode_ > 0;
    const GithubColors& colors = githubColors(dark_);

    const int level = std::clamp(heading_, 0, 6);
    double size = footnoteDepth_ > 0 && level == 0 ? footnoteSize : headingSizes[level];
    if (small_ > 0) {
        size *= 0.9;
    }
    if (thematicBreak_) {
        size = 4;
    } else if (footnoteRule_) {
        size = 1;
    }
    if (codeStyle) {
        // Code is 85% of the text around it, so code in a heading grows with the heading.
        result.font = TextFont{FontFamily::monospacedSystem, size * codeScale, false, false};
    } else {
        result.font = TextFont{FontFamily::system, size, false, false};
    }
    // Traits apply to the monospaced font too: code inside a heading is bold.
    result.font.bold = bold_ > 0 || heading_ > 0 || tableHeader_;
    result.font.italic = italic_ > 0;

    ParagraphStyle& style = result.paragraphStyle;
    style.lineSpacing = 0;
    style.lineHeightMultiple = code_                               ? 1.45
                               : heading_ > 0                      ? 1.25
                               : (thematicBreak_ || footnoteRule_) ? 1
                                                                   : 1.5;
    style.paragraphSpacingBefore = spacingBefore_;
    if (cell_ || code_) {
        style.paragraphSpacing = 0;
    } else if (thematicBreak_) {
        style.paragraphSpacing = 24;
    } else if (heading_ > 0) {
        style.paragraphSpacing = 16;
        if (heading_ <= 2) {
            // The rule stands 0.3 em below the heading's text; the heading's spacing follows it.
            style.ruleBelow = colors.mutedBorder;
            style.ruleGap = 0.3 * size;
            style.paragraphSpacing += style.ruleGap + 1;
        }
    } else if (summaryOpen_) {
        // What the section shows follows its summary at once; the space comes after the section.
        style.paragraphSpacing = 0;
    } else if (footnoteRule_) {
        style.paragraphSpacing = 16;
    } else if (footnoteDepth_ > 0) {
        style.paragraphSpacing = 8;
    } else if (!lists_.empty() && !paragraphOpen_) {
        style.paragraphSpacing = 4;
    } else {
        style.paragraphSpacing = 16;
    }
    const double indentation = indent();
    style.headIndent = indentation;
    // In a list the first line starts one level to the left, where the item's prefix stands.
    style.firstLineHeadIndent = lists_.empty() ? indentation : std::max(indentation - 32.0, 0.0);
    if (lists_.empty()) {
        style.tabStops = {TextTab{TextAlignment::left, std::max(indentation, 20.0)}};
    } else {
        // The marker ends a little left of the text, which starts at the list's indent.
        style.tabStops = {TextTab{TextAlignment::right, indentation - 6.0},
                          TextTab{TextAlignment::left, indentation}};
    }
    if (cell_) {
        style.textBlocks = {cell_};
        const auto column = static_cast<std::size_t>(cell_->startingColumn);
        // A column without an alignment of its own has its header centred, as browsers draw it.
        const std::optional<TextAlignment> own =
            column < columnAlignments_.size() ? columnAlignments_[column] : std::nullopt;
        style.alignment = own.value_or(tableHeader_ ? TextAlignment::center : TextAlignment::left);
    } else {
        style.alignment = alignment_;
    }
    for (const OpenQuote& quote : quotes_) {
        style.quoteBars.push_back(QuoteBar{quote.group, quote.indent,
                                           quote.alert ? TextColor(*quote.alert) : TextColor(colors.border)});
    }
    if (code_) {
        style.codeBox = codeBox_;
        style.codeBoxColor = colors.subtleCanvas;
    }
    if (thematicBreak_) {
        style.thematicBreak = colors.border;
    } else if (footnoteRule_) {
        style.thematicBreak = colors.border;
    }

    // Quotes are muted; an alert's own text is not.
    const bool muted = footnoteDepth_ > 0 || (!quotes_.empty() && !quotes_.back().alert);
    result.foregroundColor = muted ? SystemColor::secondaryLabel : SystemColor::label;
    if (colorOverride_) {
        result.foregroundColor = *colorOverride_;
    }
    if (strike_ > 0) {
        result.strikethroughStyle = strikethroughSingle;
    }
    if ((mono || inlineCode_ > 0) && !code_) {
        // Code spans sit on a chip; code blocks have their box instead.
        result.backgroundColor = colors.codeChip;
        result.codeChip = true;
    }
    if (mark_ > 0) {
        result.codeChip = false;
        result.backgroundColor = dark_ ? SrgbColor{187 / 255.0, 128 / 255.0, 9 / 255.0, 0.15}
                                       : SrgbColor{1, 248 / 255.0, 197 / 255.0, 1};
    }
    result.underline = underline_ > 0;
    style.collapsedIn = details_;
    if (summaryOpen_ && !style.collapsedIn.empty()) {
        // The summary line shows while its own section is closed.
        style.summaryOf = style.collapsedIn.back();
        style.collapsedIn.pop_back();
        style.summaryStartsOpen = std::ranges::find(openDetails_, style.summaryOf) != openDetails_.end();
    }
    if (color && color->size() == 3) {
        result.foregroundColor =
            SrgbColor{(*color)[0] / 255.0, (*color)[1] / 255.0, (*color)[2] / 255.0, 1.0};
    }
    // Only the innermost link counts: a refused inner link leaves its text unlinked.
    if (!links_.empty() && links_.back()) {
        result.link = *links_.back();
    }
    result.superscript = superscript_;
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

std::optional<QUrl> NativeMarkdownRenderer::documentLink(std::string_view text) {
    const QString destination = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (destination.isEmpty() || destination.startsWith(u"//")) {
        return std::nullopt;
    }
    const QUrl url(destination, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().isEmpty() || !url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

StyledText NativeMarkdownRenderer::attachment(const PreviewImage& image, const TextAttributes& attributes,
                                              double depth, bool raster, bool formula, PictureText text) {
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
    built->naturalScale = raster ? 0.5 : 1.0;
    if (raster && formula) {
        built->formulaXHeight = formulaEm * formulaXHeightEm * s / built->naturalScale;
    }
    built->text = std::move(text);

    TextAttributes withAttachment = attributes;
    withAttachment.attachment = std::move(built);
    result.append(QString(QChar(attachmentCharacter)), withAttachment);
    return result;
}

}  // namespace tavi
