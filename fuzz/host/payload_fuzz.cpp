// Feeds arbitrary bytes to the host as if the library had returned them: the payload decoder, then
// the renderer with its tables, pictures and image lookups. Image paths resolve against a folder
// that does not exist, so nothing on the machine is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <QUrl>

#include "host/payload.h"
#include "host/picture_text.h"
#include "host/renderer.h"
#include "host/styled_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto payload = tavi::decodePayload(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!payload || !payload->events) {
        return 0;
    }
    auto cancellation = std::make_shared<tavi::PreviewCancellation>();
    tavi::NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/nonexistent-tavi-fuzz/doc.md"), cancellation,
                                          size % 2 == 1);
    const auto text = renderer.render(*payload->events);
    if (!text) {
        return 0;
    }
    // The runs must tile the text exactly.
    qsizetype next = 0;
    for (const tavi::StyledRun& run : text->runs()) {
        if (run.location != next || run.length <= 0) {
            std::abort();
        }
        next += run.length;
        // Every picture has words to copy and to be read aloud by.
        if (const auto& picture = run.attributes.attachment;
            picture && pictureAccessibleName(picture->text).isEmpty()) {
            std::abort();
        }
    }
    if (next != text->length() || renderer.remainingImageBytes() < 0) {
        std::abort();
    }
    (void)tavi::dumpStyledText(*text);
    return 0;
}
