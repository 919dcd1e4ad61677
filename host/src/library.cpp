// The binding to libtavi_quick_look, kept apart so that the rest of the host builds without it.
#include "host/input.h"

namespace tavi {

PreviewLibrary previewLibrary() {
    return PreviewLibrary{&tavi_preview_create, &tavi_preview_free};
}

std::expected<std::vector<PreviewToken>, PreviewError> PreviewInput::tokens(
    const QUrl& url, bool dark, PreviewCancellation& cancellation) {
    return tokens(url, dark, cancellation, previewLibrary());
}

}  // namespace tavi
