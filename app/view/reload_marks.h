// What a reload changed: the document's blocks before and after are compared by their content, so the
// view can keep the reader on the same block and mark the blocks that are new or different.
#pragma once

#include <vector>

#include <QByteArray>
#include <QTextDocument>

#include "host/controller/preview_platform.h"

namespace tavi::app {

// One fingerprint per text block, in document order: its text and its pictures' pixels.
std::vector<QByteArray> blockFingerprints(const QTextDocument& document);

struct BlockChanges {
    // Blocks of the new document whose content is not in the old one at the same place.
    std::vector<int> changed;
    // Where an old block stands in the new document.
    int newIndexOf(int oldIndex) const;

    int oldCount = 0;
    int newCount = 0;
    int prefix = 0;  // blocks equal from the start
    int suffix = 0;  // blocks equal from the end, not overlapping the prefix
};

// Blocks equal at the start and at the end are kept; whatever lies between them changed. A save
// usually touches one place, which this finds in linear time.
BlockChanges compareBlocks(const std::vector<QByteArray>& before, const std::vector<QByteArray>& after);

// The reader's place: the first block visible at `top` (document coordinates) of a view whose
// document is scrolled to `top` out of `maximum`.
ReadingPosition readingPositionAt(const QTextDocument& document, double top, bool atEnd);

// Where to scroll so that the block of `position` (looked up in the new document, moved by `changes`)
// is at the top again.
double scrollTopFor(const QTextDocument& document, const ReadingPosition& position,
                    const BlockChanges& changes);

}  // namespace tavi::app
