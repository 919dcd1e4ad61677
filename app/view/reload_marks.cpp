/*
 * Compares a document's text blocks across a reload and puts the reader back where they were.
 * blockFingerprints hashes each block's text and pictures. compareBlocks matches the two
 * fingerprint lists from both ends to find the changed stretch, and its BlockChanges maps old
 * block indices to new ones. readingPositionAt records the block at the view's top before the
 * reload. After the reload, scrollTopFor looks that block up, moves it by the changes, corrects it
 * by nearby matching text and returns the new scroll offset.
 */
#include "reload_marks.h"

#include <algorithm>
#include <array>

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QTextBlock>

#include "picture_object.h"

namespace tavi::app {

std::vector<QByteArray> blockFingerprints(const QTextDocument& document) {
    std::vector<QByteArray> prints;
    prints.reserve(static_cast<std::size_t>(document.blockCount()));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(block.text().toUtf8());
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            // Only pictures add to the hash beyond the text, so a change of character style alone
            // leaves the fingerprint as it was.
            if (format.objectType() != pictureObjectType) {
                continue;
            }
            // A formula edited to the same width is still another picture. Pixels go through Qt's
            // fast hash under two seeds (a diagram has megabytes of them); the fingerprints are only
            // compared within this process.
            // A library picture not decoded yet stays so: its encoded bytes stand for its pixels.
            const QVariant value = format.property(pictureImage);
            const auto encoded = value.canConvert<std::shared_ptr<const LazyPixels>>()
                                     ? value.value<std::shared_ptr<const LazyPixels>>()
                                     : nullptr;
            // The image is only taken from the property when the picture is not lazy, so a lazy
            // picture is never decoded here.
            const QImage image = encoded ? QImage() : value.value<QImage>();
            const QByteArrayView pixels =
                encoded
                    ? QByteArrayView(encoded->encoded())
                    : QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
            const std::array<std::size_t, 3> digest{
                qHash(pixels, 0x7a11), qHash(pixels, 0x5eed),
                static_cast<std::size_t>(encoded ? encoded->size().width() : image.width())};
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(digest.data()), sizeof(digest)));
        }
        prints.push_back(hash.result());
    }
    return prints;
}

int BlockChanges::newIndexOf(int oldIndex) const {
    if (oldIndex < prefix) {
        return oldIndex;
    }
    // Blocks of the equal tail shift by the difference in counts: with 10 old, 12 new and a suffix
    // of 5, old block 6 becomes 8.
    if (oldIndex >= oldCount - suffix) {
        return oldIndex + (newCount - oldCount);
    }
    // Inside the changed stretch: its start, the first thing the reader should see.
    return std::min(prefix, std::max(newCount - 1, 0));
}

BlockChanges compareBlocks(const std::vector<QByteArray>& before, const std::vector<QByteArray>& after) {
    BlockChanges changes;
    changes.oldCount = static_cast<int>(before.size());
    changes.newCount = static_cast<int>(after.size());
    const int shorter = std::min(changes.oldCount, changes.newCount);
    while (changes.prefix < shorter && before[changes.prefix] == after[changes.prefix]) {
        ++changes.prefix;
    }
    // Bounded by shorter minus prefix so the tail never reuses blocks already counted in the
    // prefix: for [A, A] against [A], a prefix of 1 leaves no room for a suffix.
    while (changes.suffix < shorter - changes.prefix &&
           before[changes.oldCount - 1 - changes.suffix] == after[changes.newCount - 1 - changes.suffix]) {
        ++changes.suffix;
    }
    // For [A, B, C, D] against [A, X, C, D], prefix 1 and suffix 2 leave changed as {1}; a pure
    // deletion such as [A, B, C] to [A, C] leaves it empty.
    for (int i = changes.prefix; i < changes.newCount - changes.suffix; ++i) {
        changes.changed.push_back(i);
    }
    return changes;
}

ReadingPosition readingPositionAt(const QTextDocument& document, double top, bool atEnd) {
    ReadingPosition position;
    position.atEnd = atEnd;
    const auto* layout = document.documentLayout();
    int index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
        // Hidden blocks in closed sections have no place on screen, but index still counts them so
        // that it matches the fingerprints' positions.
        if (!block.isVisible()) {
            continue;
        }
        const QRectF rect = layout->blockBoundingRect(block);
        // The first visible block reaching below top is the one the top edge cuts through; offset
        // is how far into it that edge lies.
        if (rect.bottom() > top) {
            position.block = index;
            position.blockText = block.text();
            position.offset = top - rect.top();
            return position;
        }
    }
    // When top lies past every visible block, no block is recorded and only atEnd is set.
    return position;
}

double scrollTopFor(const QTextDocument& document, const ReadingPosition& position,
                    const BlockChanges& changes) {
    int index = changes.newIndexOf(position.block);
    QTextBlock block = document.findBlockByNumber(index);
    // The same text a little further on or back wins over the index, as when a block above split.
    if (block.isValid() && block.text() != position.blockText && !position.blockText.isEmpty()) {
        constexpr int reach = 8;
        for (int step = 1; step <= reach; ++step) {
            // The nearer distance is tried first, the earlier block before the later one; setting
            // step to reach ends both loops at the first match.
            for (const int candidate : {index - step, index + step}) {
                const QTextBlock near = document.findBlockByNumber(candidate);
                if (near.isValid() && near.text() == position.blockText) {
                    block = near;
                    step = reach;
                    break;
                }
            }
        }
    }
    if (!block.isValid()) {
        return 0;
    }
    // A block hidden now, in a closed section, gives way to the next visible block.
    while (block.isValid() && !block.isVisible()) {
        block = block.next();
    }
    if (!block.isValid()) {
        return 0;
    }
    const QRectF rect = document.documentLayout()->blockBoundingRect(block);
    // The offset is clamped to the block's height, so a block that shrank still keeps the top
    // inside it.
    return rect.top() + std::clamp(position.offset, 0.0, rect.height());
}

}  // namespace tavi::app
