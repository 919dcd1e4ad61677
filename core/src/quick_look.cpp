// The library's two exported C functions.
#include <cstdlib>
#include <new>

#include "json_writer.h"
#include "quick_look_model.h"
#include "tavi_quick_look.h"

// Payloads are plain malloc'd bytes, so nothing of C++ crosses the interface.
extern "C" TAVI_QUICK_LOOK_API const char* tavi_preview_create(const uint8_t* bytes, size_t length, bool dark,
                                                               tavi_preview_is_cancelled_fn is_cancelled,
                                                               void* context) {
    try {
        if (length > tavi::kMaxDocumentBytes || (bytes == nullptr && length != 0)) {
            return tavi::malloc_error_payload(tavi::kTooLargeMessage);
        }
        return tavi::preview_payload(bytes, length, dark, is_cancelled, context);
    } catch (const std::bad_alloc&) {
        std::abort();  // memory exhaustion stops the process
    } catch (...) {
        // Nothing of ours throws on purpose; never let anything cross the C boundary.
        return tavi::malloc_error_payload("Markdown preview could not be generated.");
    }
}

extern "C" TAVI_QUICK_LOOK_API void tavi_preview_free(const char* payload) {
    std::free(const_cast<char*>(payload));
}
