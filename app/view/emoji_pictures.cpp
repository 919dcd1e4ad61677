#include "emoji_pictures.h"

#include <cmath>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "picture_object.h"

namespace tavi::app {
namespace {

// Pixels per point of the emoji pictures.
constexpr int emojiScale = 4;

// Code points that may be drawn as emoji: symbols, pictographs and the marks that build emoji
// sequences. Only clusters holding one are asked which font draws them.
bool mayBeEmoji(QStringView cluster) {
    for (const char32_t c : cluster.toUcs4()) {
        if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x20E3 ||
            c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299) {
            return true;
        }
    }
    return false;
}

// The installed colour emoji font, if any.
const QRawFont& emojiFont() {
    static const QRawFont font = [] {
        for (const QString& family : QFontDatabase::families()) {
            if (family.contains(QStringLiteral("Emoji"), Qt::CaseInsensitive)) {
                return QRawFont::fromFont(QFont(family));
            }
        }
        return QRawFont();
    }();
    return font;
}

// Whether the layout draws the cluster from an emoji font: its glyph runs say so, or the text's own
// font lacks the cluster's first character and the emoji font has it (the fallback the layout takes).
bool drawnFromEmojiFont(const QTextLayout& layout, int from, QStringView cluster, const QFont& textFont) {
    for (const QGlyphRun& run : layout.glyphRuns(from, static_cast<int>(cluster.size()))) {
        if (run.rawFont().familyName().contains(QStringLiteral("Emoji"), Qt::CaseInsensitive)) {
            return true;
        }
    }
    const QList<uint> codePoints = cluster.toUcs4();
    if (codePoints.isEmpty() || !emojiFont().isValid()) {
        return false;
    }
    return !QFontMetricsF(textFont).inFontUcs4(codePoints.front()) &&
           emojiFont().supportsCharacter(codePoints.front());
}

struct Found {
    int position = 0;
    int length = 0;
};

QTextCharFormat emojiPicture(const QString& cluster, const QTextCharFormat& original) {
    const QFont font = original.font();
    const QFontMetricsF metrics(font);
    const double width = std::max(1.0, metrics.horizontalAdvance(cluster));
    const double height = std::max(1.0, metrics.ascent() + metrics.descent());
    QImage image(static_cast<int>(std::ceil(width * emojiScale)),
                 static_cast<int>(std::ceil(height * emojiScale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(emojiScale, emojiScale);
        painter.setFont(font);
        painter.drawText(QPointF(0, metrics.ascent()), cluster);
    }
    PreviewAttachment picture;
    picture.image.pixels = std::move(image);
    picture.image.width = width;
    picture.image.height = height;
    picture.bounds = AttachmentRect{0, -metrics.descent(), width, height};
    picture.preferredBounds = picture.bounds;
    picture.naturalScale = 1.0 / emojiScale;
    picture.text.source = cluster;
    QTextCharFormat format = original;
    format.merge(pictureFormat(picture, font));
    return format;
}

}  // namespace

void drawEmojiAsPictures(QTextDocument& document) {
    document.documentLayout()->documentSize();  // lays the document out, so glyph runs are known
    std::vector<Found> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        if (layout == nullptr || !mayBeEmoji(text)) {
            continue;
        }
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
            const QStringView cluster = QStringView(text).mid(start, end - start);
            QTextCursor at(&document);
            at.setPosition(block.position() + static_cast<int>(start) + 1);  // the first character's format
            if (mayBeEmoji(cluster) &&
                drawnFromEmojiFont(*layout, static_cast<int>(start), cluster, at.charFormat().font())) {
                found.push_back(
                    Found{block.position() + static_cast<int>(start), static_cast<int>(end - start)});
            }
            start = end;
        }
    }
    // From the end, so that earlier positions stay where they are.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        const QString cluster = cursor.selectedText();
        QTextCursor first(&document);
        first.setPosition(it->position + 1);  // the format of the cluster's first character
        const QTextCharFormat format = emojiPicture(cluster, first.charFormat());
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    }
}

}  // namespace tavi::app
