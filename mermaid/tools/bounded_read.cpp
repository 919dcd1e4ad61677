/*
 * Reads a whole regular file into a string, or returns a message for the user when the path cannot
 * be opened, is not a regular file, or holds more than `limit` bytes. The file is opened, checked
 * with fstat for its type and size, then read in a loop that grows the buffer up to `limit + 1`
 * bytes. A local guard closes the descriptor on every return.
 */
#include "bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace mermaid::tools {
namespace {

// The limit is shown in whole KiB, rounded down: 1048576 gives "1024 KiB" and 1500 gives "1 KiB".
std::string tooLarge(std::uint64_t limit) {
    return "the file exceeds the input limit (" + std::to_string(limit / 1024) + " KiB)";
}

std::string systemMessage(int error) {
    return std::generic_category().message(error);
}

}  // namespace

std::expected<std::string, std::string> read_bounded(const std::string& path, std::uint64_t limit) {
    // Non-blocking so that a named pipe without a writer cannot hold the program; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(systemMessage(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::unexpected(systemMessage(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(std::string("only regular files can be read"));
    }
    // A negative reported size is treated as too large.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
        return std::unexpected(tooLarge(limit));
    }

    // At most limit + 1 bytes: the extra byte shows a file that grew after fstat.
    std::string bytes;
    std::size_t filled = 0;
    // One byte past the reported size, so an unchanged file ends with a read of 0 and no regrowth:
    // a 10-byte file gets 11 bytes, the first read fills 10, the next returns 0.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    while (filled <= limit) {
        if (filled == bytes.size()) {
            // Growth is capped at limit + 1, so `filled` never passes limit + 1: with limit
            // 1048576 and 11 bytes, the buffer becomes min(1048577, 4118) = 4118.
            bytes.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, bytes.size() * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // A read cut short by a signal is retried.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(systemMessage(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Only reached when the file grew past the limit after fstat.
    if (filled > limit) {
        return std::unexpected(tooLarge(limit));
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace mermaid::tools
