// Offscreen pictures of the preview window, for users without a display and for tests.
#pragma once

#include <expected>
#include <optional>

#include <QImage>
#include <QUrl>

#include "host/error.h"

namespace tavi::app {

struct SnapshotOptions {
    int width = 760;
    std::optional<int> height;       // none: the whole document, up to maximumSnapshotSide
    std::optional<bool> forcedDark;  // none: the palette decides
};

// A snapshot is at most this many points on a side, so its picture stays within maximumSnapshotPixels.
inline constexpr int maximumSnapshotSide = 16384;
inline constexpr long long maximumSnapshotPixels = 256LL * 1024 * 1024;
static_assert(static_cast<long long>(maximumSnapshotSide) * maximumSnapshotSide <= maximumSnapshotPixels);

// Renders `document` in a preview window of the given width and grabs it: the first `height`
// points, or the whole document. Needs a QApplication.
std::expected<QImage, PreviewError> renderSnapshot(const QUrl& document, const SnapshotOptions& options);

class PreviewWindow;

// The same into a window the caller keeps, so that it can look at the laid-out document too.
// The window must have been made with `options.forcedDark`.
std::expected<QImage, PreviewError> renderSnapshot(PreviewWindow& window, const QUrl& document,
                                                   const SnapshotOptions& options);

}  // namespace tavi::app
