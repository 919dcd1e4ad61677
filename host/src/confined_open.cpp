/*
 * Opens a file for reading by a path relative to a folder, without letting the path leave that
 * folder or pass through a symbolic link. openConfined rejects empty, absolute and NUL-bearing
 * paths and opens the folder as a path-only descriptor. In kernel mode it asks openat2 to enforce
 * the confinement, and if that call is missing or filtered it falls back to walkComponents. Errors
 * come back as errno values, and a returned descriptor belongs to the caller.
 */
#include "host/confined_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tavi {
namespace {

// O_NONBLOCK keeps the open from waiting when the final name is a FIFO.
constexpr int fileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Every exit closes the descriptor it holds.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Turns a failed open's -1 into its errno, read before any other call can change it.
std::expected<int, int> opened(int fd) {
    if (fd < 0) {
        return std::unexpected(errno);
    }
    return fd;
}

// Works on a duplicate, so the caller's base descriptor stays open, and each step's reset closes
// the folder before it. Example: "img/a.png" opens "img" as a folder, drops "img/" and opens
// "a.png" as the file; "img//a.png" or "img/" gives an empty name and EXDEV.
std::expected<int, int> walkComponents(int folder, std::string_view relative) {
    Descriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) {
        return std::unexpected(errno);
    }
    while (true) {
        const auto slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        if (name.empty() || name == "." || name == "..") {
            return std::unexpected(EXDEV);
        }
        if (slash == std::string_view::npos) {
            // O_NOFOLLOW makes a final name that is a link fail with ELOOP.
            return opened(::openat(current.get(), name.c_str(), fileFlags | O_NOFOLLOW));
        }
        const int next = ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // A link where a folder was expected reads as ENOTDIR under O_NOFOLLOW; it is a link all the
            // same.
            return std::unexpected(errno == ENOTDIR ? ELOOP : errno);
        }
        current.reset(next);
        relative.remove_prefix(slash + 1);
    }
}

}  // namespace

std::expected<int, int> openConfined(const std::string& folder, const std::string& relative,
                                     ConfinedWalk walk) {
    if (relative.empty() || relative.front() == '/') {
        return std::unexpected(EXDEV);
    }
    // The system reads names up to their first NUL: "..\0x/a.png" would be opened as "../a.png".
    if (relative.find('\0') != std::string::npos) {
        return std::unexpected(EINVAL);
    }
    Descriptor base(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) {
        return std::unexpected(errno);
    }
    if (walk == ConfinedWalk::kernel) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(fileFlags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, base.get(), relative.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // Kernels before 5.6, and sandboxes that filter the call, have no openat2.
        if (errno != ENOSYS && errno != EPERM) {
            return std::unexpected(errno);
        }
    }
    // Reached when walk is not kernel, or when openat2 reports ENOSYS or EPERM.
    return walkComponents(base.get(), relative);
}

}  // namespace tavi
