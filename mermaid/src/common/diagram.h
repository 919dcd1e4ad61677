// What every diagram type gets from the driver, and what it gives back.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "measure.h"
#include "mermaid/render.h"
#include "theme.h"
#include "util.h"

namespace mermaid {

struct DiagramSource {
    std::string_view text;        // the whole diagram text
    std::size_t header_line = 0;  // 1-based line of the type keyword
    std::size_t body_offset = 0;  // byte offset just after the type keyword
    std::string title;            // from front matter, if any
};

struct RenderContext {
    const Theme& theme;
    const Measurer& measurer;
    std::string_view id_prefix;
    // Renderers see the context read-only; only its deadline moves, by time spent waiting for the
    // shared graph layout.
    mutable Deadline deadline;
    const Config& config;  // the per-type settings
    // The render date, for charts that mark today.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

inline Error syntax_error(std::size_t line, std::string message) {
    return Error{ErrorKind::Syntax, std::move(message), line};
}
inline Error deadline_error() {
    return Error{ErrorKind::Deadline, "deadline exceeded", 0};
}

// A graph layout's refusal: its deadline, or a graph too large to lay out.
inline Error layout_error(const std::string& message) {
    return Error{message == deadline_error().message ? ErrorKind::Deadline : ErrorKind::TooLarge, message, 0};
}

// The SVG root element with the prefix as its id, and the closing tag.
std::string svg_open(double width, double height, std::string_view id_prefix, std::string_view diagram_class);
inline constexpr std::string_view kSvgClose = "</svg>\n";

// What a diagram type provides: the SVG for its source, or the first error.
using RenderFn = std::expected<std::string, Error>(const DiagramSource& source, const RenderContext& ctx);

}  // namespace mermaid
