#include "host/controller/preview_view_controller.h"
#include "host/input.h"
#include "host/renderer.h"

namespace tavi {

PreviewPipeline standardPreviewPipeline() {
    return [](const QUrl& url, const std::optional<QUrl>& /*selectedFolder*/, bool dark,
              const PreviewCancellationRef& flag) -> std::expected<StyledText, PreviewError> {
        // Nothing to open for the chosen folder here: access is the file system's own, so the grant
        // needs no scope around the read.
        auto tokens = PreviewInput::tokens(url, dark, *flag);
        if (!tokens) {
            return std::unexpected(tokens.error());
        }
        NativeMarkdownRenderer renderer(url, flag, dark);
        return renderer.render(*tokens);
    };
}

}  // namespace tavi
