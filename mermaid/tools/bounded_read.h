// Reading a command's input file with the preview's rules: regular files only, and a size limit.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace mermaid::tools {

inline constexpr std::uint64_t inputLimit = 1048576;

// The bytes of the regular file at `path` when it holds at most `limit` bytes, otherwise a message
// for the user. A named pipe, a device or a folder is refused without reading from it.
std::expected<std::string, std::string> read_bounded(const std::string& path, std::uint64_t limit);

}  // namespace mermaid::tools
