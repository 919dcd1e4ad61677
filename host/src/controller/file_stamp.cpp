/*
 * Captures a file's identity and version from stat, which follows links: device, inode, size, and
 * modification and change times in nanoseconds. For example, 2 s and 5 ns give 2000000005. A
 * failed stat yields a default-constructed stamp.
 */
#include "host/controller/file_stamp.h"

#include <sys/stat.h>

#include <QFile>

namespace tavi {

FileStamp fileStamp(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return FileStamp{};
    }
    constexpr std::int64_t billion = 1000000000;
    return FileStamp{
        true,
        static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * billion + status.st_mtim.tv_nsec,
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * billion + status.st_ctim.tv_nsec,
    };
}

}  // namespace tavi
