/*
 * Reads a local Markdown file, passes its bytes to the library's create function and decodes the
 * text it returns into preview tokens. tokens checks the cancellation before reading and again
 * after decoding, and hands previewIsCancelled to the library as its stop callback with the
 * PreviewCancellation as the opaque context. read and readOpened both delegate to file-reading
 * helpers that stop at a byte limit.
 */
#include "host/input.h"

#include "host/file_bytes.h"

namespace tavi {
// The library calls this through a void pointer while it works; a null context counts as
// cancelled, so the library stops instead of running on with no stop signal.
bool previewIsCancelled(void* context) {
    if (context == nullptr) {
        return true;
    }
    return static_cast<const PreviewCancellation*>(context)->isStopped();
}

PreviewError PreviewInput::tooLarge(std::uint64_t limit) {
    return fileTooLargeError(limit);
}

std::expected<QByteArray, PreviewError> PreviewInput::read(const QUrl& url, std::uint64_t limit) {
    return readFile<QByteArray>(url.toLocalFile().toLocal8Bit().constData(), limit);
}

std::expected<QByteArray, PreviewError> PreviewInput::readOpened(int fd, std::uint64_t limit) {
    return readOpenedFile<QByteArray>(fd, limit);
}

std::expected<std::vector<PreviewToken>, PreviewError> PreviewInput::tokens(const QUrl& url, bool dark,
                                                                            PreviewCancellation& cancellation,
                                                                            const PreviewLibrary& library) {
    if (auto checked = cancellation.check(); !checked) {
        return std::unexpected(checked.error());
    }
    // The read is capped at documentLimit, so a larger file fails here before the library sees any
    // of it.
    auto bytes = read(url, documentLimit);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }

    // The library wants a valid pointer even for an empty document.
    static const std::uint8_t noBytes = 0;
    const auto* data =
        bytes->isEmpty() ? &noBytes : reinterpret_cast<const std::uint8_t*>(bytes->constData());
    const char* text = library.create(data, static_cast<std::size_t>(bytes->size()), dark,
                                      &previewIsCancelled, &cancellation);
    // A null result from create becomes a noPayload error; there is no text to free on this path.
    if (text == nullptr) {
        return std::unexpected(previewError(noPayload, "Markdown preview could not be generated."));
    }

    auto payload = decodePayload(std::string_view(text));
    // The library's text is released right after decoding and before any result is inspected, so
    // every path below frees it exactly once.
    library.free(text);
    if (!payload) {
        return std::unexpected(payload.error());
    }
    if (payload->error) {
        return std::unexpected(previewError(payloadError, std::move(*payload->error)));
    }
    // A job superseded after the library finished must not deliver its tokens.
    if (auto checked = cancellation.check(); !checked) {
        return std::unexpected(checked.error());
    }
    // A payload whose "events" member is absent or null is an empty document, not an error.
    if (!payload->events) {
        return std::vector<PreviewToken>{};
    }
    return std::move(*payload->events);
}

}  // namespace tavi
