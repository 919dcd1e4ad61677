#include "host/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tavi {
namespace {

// Owns a descriptor; every exit closes it and ignores a failing close.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(fd_); }
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

bool previewIsCancelled(void* context) {
    if (context == nullptr) {
        return true;
    }
    return static_cast<const PreviewCancellation*>(context)->isStopped();
}

PreviewError PreviewInput::tooLarge(std::uint64_t limit) {
    return previewError(fileTooLarge,
                        "The file exceeds the preview limit (" + std::to_string(limit / 1024) + " KiB).");
}

std::expected<QByteArray, PreviewError> PreviewInput::read(const QUrl& url, std::uint64_t limit) {
    const QByteArray path = url.toLocalFile().toLocal8Bit();
    // Non-blocking so that a named pipe without a writer cannot hold the job; it is refused below.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(posixError(errno));
    }
    FileDescriptor file(fd);
    return readOpened(file.get(), limit);
}

std::expected<QByteArray, PreviewError> PreviewInput::readOpened(int fd, std::uint64_t limit) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(previewError(notRegularFile, "Only regular Markdown files can be previewed."));
    }
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
        return std::unexpected(tooLarge(limit));
    }

    // Read at most limit + 1 bytes: one byte more than allowed proves a file that grew after fstat.
    QByteArray buffer;
    const auto wanted = static_cast<std::uint64_t>(info.st_size) + 1;
    buffer.reserve(static_cast<qsizetype>(std::min<std::uint64_t>(wanted, limit + 1)));
    while (static_cast<std::uint64_t>(buffer.size()) <= limit) {
        const std::uint64_t room = limit + 1 - static_cast<std::uint64_t>(buffer.size());
        const auto request = static_cast<std::size_t>(std::min<std::uint64_t>(room, chunkSize));
        const qsizetype before = buffer.size();
        buffer.resize(before + static_cast<qsizetype>(request));
        const ssize_t got = ::read(fd, buffer.data() + before, request);
        if (got < 0) {
            buffer.resize(before);
            if (errno == EINTR) {
                continue;
            }
            // A failing read must not pass for the end of a shorter file.
            return std::unexpected(posixError(errno));
        }
        buffer.resize(before + got);
        if (got == 0) {
            break;
        }
    }
    if (static_cast<std::uint64_t>(buffer.size()) > limit) {
        return std::unexpected(tooLarge(limit));
    }
    return buffer;
}

std::expected<std::vector<PreviewToken>, PreviewError> PreviewInput::tokens(const QUrl& url, bool dark,
                                                                            PreviewCancellation& cancellation,
                                                                            const PreviewLibrary& library) {
    if (auto checked = cancellation.check(); !checked) {
        return std::unexpected(checked.error());
    }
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
    if (text == nullptr) {
        return std::unexpected(previewError(noPayload, "Markdown preview could not be generated."));
    }

    auto payload = decodePayload(std::string_view(text));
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
    if (!payload->events) {
        return std::vector<PreviewToken>{};
    }
    return std::move(*payload->events);
}

}  // namespace tavi
