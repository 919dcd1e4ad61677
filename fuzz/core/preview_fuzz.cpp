// Any bytes, either appearance: the library answers with a well-formed payload and never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tavi_quick_look.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool dark = size > 0 && (data[0] & 1) != 0;
    const char* payload = tavi_preview_create(data, size, dark, nullptr, nullptr);
    if (payload == nullptr ||
        (std::strncmp(payload, "{\"events\":[", 11) != 0 && std::strncmp(payload, "{\"error\":\"", 10) != 0)) {
        std::abort();
    }
    const std::size_t length = std::strlen(payload);
    if (length < 2 || payload[length - 1] != '}') {
        std::abort();
    }
    tavi_preview_free(payload);
    return 0;
}
