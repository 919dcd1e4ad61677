// Fuzzes the highlighter: the input's first line is the language token, the rest is the block,
// highlighted line by line in one appearance chosen by the first byte. Spans must cover each line
// exactly, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "highlight/highlight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t feed = input.find('\n');
    if (feed == std::string_view::npos) {
        return 0;
    }
    const auto syntax = highlight::find_syntax(input.substr(0, feed));
    if (!syntax) {
        return 0;
    }
    std::string_view body = input.substr(feed + 1);
    highlight::LineHighlighter highlighter(*syntax, !input.empty() && (input[0] & 1));
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('\n'), body.size() - 1) + 1;
        const std::string_view line = body.substr(0, end);
        body.remove_prefix(end);
        if (line.size() > 8192) {
            continue;  // the caller never passes longer lines
        }
        auto spans = highlighter.highlight_line(line);
        if (!spans) {
            continue;
        }
        std::size_t covered = 0;
        for (const auto& span : *spans) {
            if (span.text.data() != line.data() + covered) {
                std::abort();
            }
            covered += span.text.size();
        }
        if (covered != line.size()) {
            std::abort();
        }
    }
    return 0;
}
