/* The preview library's C interface.
 *
 * tavi_preview_create turns the bytes of a Markdown file into one NUL-terminated UTF-8 JSON text:
 *   {"events":[{"kind":"...","text":"...","value":1.0,"color":[r,g,b]}, ...]}  on success, or
 *   {"error":"message"}                                                           on failure.
 * The text belongs to the library until it is handed back to tavi_preview_free.
 * Both functions may be called from any thread; conversions on different threads share nothing but
 * read-only tables built once per process.
 */
#ifndef TAVI_QUICK_LOOK_H
#define TAVI_QUICK_LOOK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TAVI_QUICK_LOOK_API __declspec(dllexport)
#else
#define TAVI_QUICK_LOOK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Polled between steps of a conversion on the calling thread; returning true stops it with
 * "Preview cancelled.". Must be cheap and must not call back into the library. */
typedef bool (*tavi_preview_is_cancelled_fn)(void* context);

/* Converts `length` bytes at `bytes` (null only when `length` is 0). `dark` selects the dark code
 * theme, formula colour and diagram palette. `is_cancelled` may be null; `context` is passed to it
 * unchanged and never dereferenced. Never returns null. */
TAVI_QUICK_LOOK_API const char* tavi_preview_create(const uint8_t* bytes, size_t length, bool dark,
                                                    tavi_preview_is_cancelled_fn is_cancelled,
                                                    void* context);

/* Releases a text returned by tavi_preview_create. A null pointer does nothing. */
TAVI_QUICK_LOOK_API void tavi_preview_free(const char* payload);

#ifdef __cplusplus
}
#endif

#endif /* TAVI_QUICK_LOOK_H */
