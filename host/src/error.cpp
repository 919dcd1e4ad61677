/*
 * Builds PreviewError values in three domains: this program's own, the Cocoa domain for
 * cancellation, and POSIX for errno values.
 */
#include "host/error.h"

#include "host/file_bytes.h"

#include <cerrno>
#include <system_error>

namespace tavi {

PreviewError previewError(int code, std::string description) {
    return PreviewError{std::string(previewErrorDomain), code, std::move(description)};
}

// The limit is shown in whole KiB, rounded down: 1048576 gives 1024 KiB and 1500 gives 1.
PreviewError fileTooLargeError(std::uint64_t limit) {
    return previewError(fileTooLarge,
                        "The file exceeds the preview limit (" + std::to_string(limit / 1024) + " KiB).");
}

PreviewError userCancelledError() {
    return PreviewError{std::string(cocoaErrorDomain), userCancelledErrorCode,
                        "The operation was cancelled."};
}

bool isUserCancelled(const PreviewError& error) {
    return error.domain == cocoaErrorDomain && error.code == userCancelledErrorCode;
}

// Zero, negative or out-of-range values become EIO, so the message always describes a real error.
PreviewError posixError(int errnoValue) {
    // EHWPOISON is the highest errno Linux defines.
    const int code = errnoValue >= 1 && errnoValue <= EHWPOISON ? errnoValue : EIO;
    return PreviewError{std::string(posixErrorDomain), code, std::generic_category().message(code)};
}

}  // namespace tavi
