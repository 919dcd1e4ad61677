// What every host fuzz target asks of the renderer: tokens render with image paths under a folder that
// does not exist, so nothing on the machine is read, and a finished text is well formed.
#pragma once

#include <cstdlib>
#include <memory>
#include <span>

#include <QUrl>

#include "host/payload.h"
#include "host/picture_text.h"
#include "host/renderer.h"
#include "host/styled_dump.h"

namespace tavi_fuzz {

// Renders `tokens` and aborts unless the runs tile the text exactly, every picture has a name, every
// anchor points into the text and the picture allowance never went below zero. The dump of the text
// must not fail either.
inline void render_and_check(std::span<const tavi::PreviewToken> tokens, bool dark) {
    auto cancellation = std::make_shared<tavi::PreviewCancellation>();
    tavi::NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/nonexistent-tavi-fuzz/doc.md"), cancellation,
                                          dark);
    const auto text = renderer.render(tokens);
    if (!text) {
        return;
    }
    qsizetype next = 0;
    for (const tavi::StyledRun& run : text->runs()) {
        if (run.location != next || run.length <= 0) {
            std::abort();
        }
        next += run.length;
        // Every picture has words to copy and to be read aloud by.
        if (const auto& picture = run.attributes.attachment;
            picture && tavi::pictureAccessibleName(picture->text).isEmpty()) {
            std::abort();
        }
    }
    if (next != text->length() || renderer.remainingImageBytes() < 0) {
        std::abort();
    }
    for (const tavi::TextAnchor& anchor : text->anchors()) {
        if (anchor.location < 0 || anchor.location > text->length()) {
            std::abort();
        }
    }
    (void)tavi::dumpStyledText(*text);
}

}  // namespace tavi_fuzz
