// What the live reload compares to tell whether a file changed: its identity, size and time.
#pragma once

#include <cstdint>

#include <QString>

namespace tavi {

struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;  // a new file renamed over the old one has another
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The file's stamp as the file system knows it now; a missing or unreadable entry does not exist.
FileStamp fileStamp(const QString& path);

}  // namespace tavi
