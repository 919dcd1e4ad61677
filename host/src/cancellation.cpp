/*
 * A thread-safe stop flag shared by a render job and its controller; once marked it stays stopped,
 * and check() turns that into the user-cancelled error.
 */
#include "host/cancellation.h"

namespace tavi {

std::expected<void, PreviewError> PreviewCancellation::check() const {
    if (isStopped()) {
        return std::unexpected(userCancelledError());
    }
    return {};
}

void PreviewCancellation::markStopped() {
    std::lock_guard guard(lock_);
    stopped_ = true;
}

bool PreviewCancellation::isStopped() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

}  // namespace tavi
