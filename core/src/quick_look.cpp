// The library's two exported C functions.
#include <cstdlib>
#include <cstring>
#include <new>

#include "json_writer.h"
#include "quick_look_model.h"
#include "tavi_quick_look.h"

namespace {

const char* hand_over(const std::string& payload) {
    // Plain malloc'd bytes, so nothing of C++ crosses the interface.
    char* out = static_cast<char*>(std::malloc(payload.size() + 1));
    if (out == nullptr) {
        std::abort();  // memory exhaustion stops the process
    }
    std::memcpy(out, payload.data(), payload.size());
    out[payload.size()] = '\0';
    return out;
}

}  // namespace

extern "C" TAVI_QUICK_LOOK_API const char* tavi_preview_create(const uint8_t* bytes, size_t length, bool dark,
                                                               tavi_preview_is_cancelled_fn is_cancelled,
                                                               void* context) {
    try {
        if (length > tavi::kMaxDocumentBytes || (bytes == nullptr && length != 0)) {
            return hand_over(tavi::error_payload(tavi::kTooLargeMessage));
        }
        const auto result = tavi::preview(bytes, length, dark, is_cancelled, context);
        return hand_over(result ? tavi::events_payload(*result) : tavi::error_payload(result.error()));
    } catch (const std::bad_alloc&) {
        std::abort();
    } catch (...) {
        // Nothing of ours throws on purpose; never let anything cross the C boundary.
        return hand_over(tavi::error_payload("Markdown preview could not be generated."));
    }
}

extern "C" TAVI_QUICK_LOOK_API void tavi_preview_free(const char* payload) {
    std::free(const_cast<char*>(payload));
}
