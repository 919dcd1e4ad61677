// Error values of the preview host: a domain, an integer code and a user-visible description.
#pragma once

#include <string>
#include <string_view>

namespace tavi {

inline constexpr std::string_view previewErrorDomain = "TaviPreview";
// The platform's domains, kept by name so that callers can test errors the way the controller does.
inline constexpr std::string_view cocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view posixErrorDomain = "NSPOSIXErrorDomain";
// Decoding failures of the library's JSON text carry the decoder's own domain and code.
inline constexpr std::string_view payloadErrorDomain = "simdjson";

inline constexpr int userCancelledErrorCode = 3072;

// Codes of the "TaviPreview" domain.
enum PreviewErrorCode : int {
    notRegularFile = 1,
    fileTooLarge = 2,
    noPayload = 3,
    payloadError = 4,
    layoutTimeBudget = 5,
};

struct PreviewError {
    std::string domain;
    int code = 0;
    std::string description;

    bool operator==(const PreviewError&) const = default;
};

PreviewError previewError(int code, std::string description);

// The superseded-job error; the controller never shows it.
PreviewError userCancelledError();
bool isUserCancelled(const PreviewError& error);

// The error of a failed open(): the errno value, or EIO when it is no known POSIX code.
PreviewError posixError(int errnoValue);

}  // namespace tavi
