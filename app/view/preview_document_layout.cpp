#include "preview_document_layout.h"

#include <algorithm>

#include "picture_object.h"

namespace tavi::app {

void PreviewDocumentLayout::resizeInlineObject(QTextInlineObject item, int posInDocument,
                                               const QTextFormat& format) {
    QTextDocumentLayout::resizeInlineObject(item, posInDocument, format);
    if (format.objectType() != pictureObjectType) {
        return;
    }
    // Asked again whenever the block is laid out anew, so the bounds follow the current width.
    const AttachmentRect bounds = pictureBounds(document(), posInDocument, format);
    // A negative y is the part below the baseline; a picture never sits above its line.
    const double below = std::clamp(-bounds.y, 0.0, bounds.height);
    item.setWidth(bounds.width);
    item.setAscent(bounds.height - below);
    item.setDescent(below);
}

}  // namespace tavi::app
