// Reading a document with its limits and turning it into tokens through the library's C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include <QByteArray>
#include <QUrl>

#include "host/cancellation.h"
#include "host/error.h"
#include "host/file_bytes.h"
#include "host/payload.h"
#include "tavi_quick_look.h"

namespace tavi {

// The two entry points of the preview library; tests substitute their own.
struct PreviewLibrary {
    const char* (*create)(const std::uint8_t* bytes, std::size_t length, bool dark,
                          tavi_preview_is_cancelled_fn isCancelled, void* context) = nullptr;
    void (*free)(const char* payload) = nullptr;
};

// The functions of libtavi_quick_look itself. Defined only where the host links the library.
PreviewLibrary previewLibrary();

// The callback handed to the library: `context` is the job's PreviewCancellation, or null
// (which reads as cancelled).
bool previewIsCancelled(void* context);

struct PreviewInput {
    static constexpr std::uint64_t documentLimit = documentByteLimit;
    static constexpr std::size_t chunkSize = 65536;

    // The bytes of a regular file of at most `limit` bytes: a POSIX error when it cannot be opened,
    // code 1 when it is no regular file, code 2 when it holds more than `limit` bytes.
    static std::expected<QByteArray, PreviewError> read(const QUrl& url, std::uint64_t limit);
    // The same for a descriptor the caller opened (and still owns), read from its current offset.
    static std::expected<QByteArray, PreviewError> readOpened(int fd, std::uint64_t limit);

    static PreviewError tooLarge(std::uint64_t limit);

    // Reads the document and converts it with the preview library.
    static std::expected<std::vector<PreviewToken>, PreviewError> tokens(const QUrl& url, bool dark,
                                                                         PreviewCancellation& cancellation);
    static std::expected<std::vector<PreviewToken>, PreviewError> tokens(const QUrl& url, bool dark,
                                                                         PreviewCancellation& cancellation,
                                                                         const PreviewLibrary& library);
};

}  // namespace tavi
