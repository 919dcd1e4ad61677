// Any bytes as diagram text, and as configuration: the renderer answers with SVG or an error value,
// never a crash or a hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mermaid/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const mermaid::Config light = [] {
        mermaid::Config c;
        c.font_family = "Hiragino Sans GB";
        return c;
    }();
    static const mermaid::Config dark = [] {
        mermaid::Config c;
        c.theme = "base";
        c.dark_mode = true;
        c.theme_variables = {
            {"primaryColor", "#303030"}, {"nodeBorder", "#7dbbff"}, {"lineColor", "#c0c0c0"}};
        return c;
    }();
    // The first byte picks the appearance so that both themes are explored.
    mermaid::Request request;
    request.text = text;
    request.config = (size > 0 && (data[0] & 1)) ? &dark : &light;
    request.id_prefix = "fuzz-0";
    request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto out = mermaid::render(request);
    if (out && out->rfind("<svg", 0) != 0)
        __builtin_trap();
    if (!out && out.error().message.empty())
        __builtin_trap();
    // The same bytes as site configuration: a configuration or a message, never a crash.
    if (auto config = mermaid::parse_config(text); !config && config.error().empty())
        __builtin_trap();
    return 0;
}
