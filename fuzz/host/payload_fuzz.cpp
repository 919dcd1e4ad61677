// Feeds arbitrary bytes to the host as if the library had returned them: the payload decoder, then
// the renderer with its tables, pictures and image lookups. Image paths resolve against a folder
// that does not exist, so nothing on the machine is read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/payload.h"
#include "render_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto payload = tavi::decodePayload(std::string_view(reinterpret_cast<const char*>(data), size));
    if (payload && payload->events) {
        tavi_fuzz::render_and_check(*payload->events, size % 2 == 1);
    }
    return 0;
}
