#include "token_dump.h"

#include <cstdio>
#include <string_view>

#include <QString>
#include <QUrl>

#include "host/input.h"
#include "tavi_quick_look.h"

namespace tavi::app {

int dump_tokens(const char* path, bool dark) {
    // The same reader as the preview: regular files of at most the document limit, and a named pipe
    // or a device is refused instead of read without end.
    const auto bytes =
        PreviewInput::read(QUrl::fromLocalFile(QString::fromLocal8Bit(path)), PreviewInput::documentLimit);
    if (!bytes) {
        std::fprintf(stderr, "tavi-preview: %s: %s\n", path, bytes.error().description.c_str());
        return 2;
    }
    static const std::uint8_t noBytes = 0;
    const auto* data =
        bytes->isEmpty() ? &noBytes : reinterpret_cast<const std::uint8_t*>(bytes->constData());
    const char* payload =
        tavi_preview_create(data, static_cast<std::size_t>(bytes->size()), dark, nullptr, nullptr);
    const std::string_view text(payload);
    std::fwrite(text.data(), 1, text.size(), stdout);
    const bool failed = text.starts_with("{\"error\":");
    tavi_preview_free(payload);
    return std::fflush(stdout) == 0 && !failed ? 0 : 1;
}

}  // namespace tavi::app
