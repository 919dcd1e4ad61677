// Mermaid text in, SVG text out.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "mermaid/config.h"
#include "mermaid/fonts.h"

namespace mermaid {

enum class ErrorKind {
    UnknownDiagram,  // the first meaningful line names no diagram type this renderer draws
    Syntax,          // the diagram text does not parse; `line` is 1-based
    TooLarge,        // refused before layout: the diagram could not be laid out in time
    Deadline,        // the deadline passed while parsing, laying out or drawing
    Config,          // the configuration or an init directive is malformed
};

struct Error {
    ErrorKind kind = ErrorKind::Syntax;
    std::string message;
    std::size_t line = 0;  // 0 when the error belongs to no line
};

// English display text, e.g. "line 3: unterminated string".
std::string describe(const Error& error);

struct Request {
    std::string_view text;
    const Config* config = nullptr;  // null: the default configuration
    // Put in front of every id in the SVG so that several diagrams can share one page.
    std::string_view id_prefix = "mermaid";
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    const FontContext* fonts = nullptr;  // null: text widths are estimated
    // The date charts call today (a gantt chart's today marker); unset: the system clock.
    std::optional<std::chrono::system_clock::time_point> now;
};

std::expected<std::string, Error> render(const Request& request);

// The diagram type the text declares ("flowchart", "sequence", "pie"), or empty when unknown.
std::string detect_diagram_type(std::string_view text);

}  // namespace mermaid
