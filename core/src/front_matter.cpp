/*
 * Finds a front-matter block only when the first line is exactly "---", optionally ending in a
 * carriage return, and returns views into the given text rather than copies.
 */
#include "front_matter.h"

namespace tavi {

std::optional<FrontMatter> split_front_matter(std::string_view text) {
    const std::size_t first_end = text.find('\n');
    std::string_view first = text.substr(0, first_end);
    if (first_end != std::string_view::npos && first.ends_with('\r')) {
        first.remove_suffix(1);
    }
    // A lone "---" with no line feed after it opens nothing.
    if (first != "---" || first_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t body_start = first_end + 1;
    std::size_t line_start = body_start;
    while (line_start < text.size()) {
        const std::size_t line_end = text.find('\n', line_start);
        std::string_view line = text.substr(
            line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
        // Trims the carriage return of CRLF lines before the comparison.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && (line == "---" || line == "...")) {
            const std::size_t after = line_end == std::string_view::npos ? text.size() : line_end + 1;
            // For "---\na: 1\n---\n# T" this yields yaml "a: 1\n" and markdown "# T".
            return FrontMatter{text.substr(body_start, line_start - body_start), text.substr(after)};
        }
        if (line_end == std::string_view::npos) {
            break;
        }
        line_start = line_end + 1;
    }
    return std::nullopt;
}

}  // namespace tavi
