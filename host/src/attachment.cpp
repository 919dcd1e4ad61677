#include "host/attachment.h"

#include <algorithm>
#include <utility>

namespace tavi {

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
    const double k = std::min(std::max(available, 1.0) / std::max(preferredBounds.width, 1.0), 1.0);
    return AttachmentRect{0, preferredBounds.y * k, preferredBounds.width * k, preferredBounds.height * k};
}

}  // namespace tavi
