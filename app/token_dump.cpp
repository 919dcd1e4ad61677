#include "token_dump.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/file_bytes.h"
#include "tavi_quick_look.h"

namespace tavi::app {

int dump_tokens(const char* path, bool dark) {
    // The same reader and limit as the preview: regular files of at most 1 MiB, and a named pipe or a
    // device is refused instead of read without end.
    const auto bytes = readFile<std::string>(path, documentByteLimit);
    if (!bytes) {
        std::fprintf(stderr, "tavi-preview: %s: %s\n", path, bytes.error().description.c_str());
        return 2;
    }
    static const std::uint8_t noBytes = 0;
    const auto* data = bytes->empty() ? &noBytes : reinterpret_cast<const std::uint8_t*>(bytes->data());
    const char* payload = tavi_preview_create(data, bytes->size(), dark, nullptr, nullptr);
    const std::string_view text(payload);
    std::fwrite(text.data(), 1, text.size(), stdout);
    const bool failed = text.starts_with("{\"error\":");
    tavi_preview_free(payload);
    return std::fflush(stdout) == 0 && !failed ? 0 : 1;
}

}  // namespace tavi::app
