// Reading a document's bytes with the preview's rules, free of any toolkit so that programs which never
// draw can share it: regular files only, at most a given number of bytes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "host/error.h"

namespace tavi {

// A document the preview reads holds at most this many bytes.
inline constexpr std::uint64_t documentByteLimit = 1048576;
inline constexpr std::size_t fileReadChunk = 65536;

// "The file exceeds the preview limit (N KiB)."
PreviewError fileTooLargeError(std::uint64_t limit);

// The bytes from a descriptor the caller opened (and still owns), from its current offset, into any
// buffer with size(), resize() and data() (std::string, QByteArray): a POSIX error when reading fails,
// code 1 when it is no regular file, code 2 when it holds more than `limit` bytes.
template <typename Buffer>
std::expected<Buffer, PreviewError> readOpenedFile(int fd, std::uint64_t limit) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(previewError(notRegularFile, "Only regular Markdown files can be previewed."));
    }
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
        return std::unexpected(fileTooLargeError(limit));
    }
    // Read at most limit + 1 bytes: one byte more than allowed proves a file that grew after fstat.
    Buffer buffer;
    buffer.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size) + 1, limit + 1)));
    while (static_cast<std::uint64_t>(buffer.size()) <= limit) {
        const std::uint64_t room = limit + 1 - static_cast<std::uint64_t>(buffer.size());
        const auto request = static_cast<std::size_t>(std::min<std::uint64_t>(room, fileReadChunk));
        const auto before = buffer.size();
        buffer.resize(before + static_cast<decltype(before)>(request));
        const ssize_t got = ::read(fd, buffer.data() + before, request);
        if (got < 0) {
            buffer.resize(before);
            if (errno == EINTR) {
                continue;
            }
            // A failing read must not pass for the end of a shorter file.
            return std::unexpected(posixError(errno));
        }
        buffer.resize(before + static_cast<decltype(before)>(got));
        if (got == 0) {
            break;
        }
    }
    if (static_cast<std::uint64_t>(buffer.size()) > limit) {
        return std::unexpected(fileTooLargeError(limit));
    }
    return buffer;
}

// The same for a path, opened without blocking so that a named pipe without a writer cannot hold the
// reader; it is refused as no regular file.
template <typename Buffer>
std::expected<Buffer, PreviewError> readFile(const char* path, std::uint64_t limit) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(posixError(errno));
    }
    auto bytes = readOpenedFile<Buffer>(fd, limit);
    ::close(fd);
    return bytes;
}

}  // namespace tavi
