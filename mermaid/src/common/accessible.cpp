/*
 * Reads accTitle and accDescr lines from diagram source into an Accessibility record, then writes
 * them as SVG title and desc elements whose ids derive from the prefix.
 */
#include "accessible.h"

namespace mermaid {

// Leaves i untouched and returns false for other lines; a brace description advances i to its
// closing line, or the last line, so the caller resumes after it.
bool read_accessibility(const std::vector<SourceLine>& lines, std::size_t& i, Accessibility& acc) {
    std::string_view line = trim(lines[i].text);
    bool title = starts_with_word(line, "accTitle");
    if (!title && !starts_with_word(line, "accDescr"))
        return false;
    // Both keywords are 8 characters long, so one cut drops either.
    std::string_view rest = trim(line.substr(8));
    // Only accDescr takes the brace form: trimmed non-empty lines up to the first '}' are joined
    // with newlines.
    if (!title && !rest.empty() && rest.front() == '{') {
        rest = trim(rest.substr(1));
        std::string text;
        for (;;) {
            std::size_t close = rest.find('}');
            std::string_view part = trim(rest.substr(0, close));
            if (!part.empty()) {
                if (!text.empty())
                    text += '\n';
                text += part;
            }
            if (close != std::string_view::npos || i + 1 >= lines.size())
                break;
            rest = lines[++i].text;
        }
        acc.description = std::move(text);
        return true;
    }
    // The colon after the keyword is optional.
    if (!rest.empty() && rest.front() == ':')
        rest = trim(rest.substr(1));
    (title ? acc.title : acc.description) = std::string(rest);
    return true;
}

void append_accessibility(std::string& svg, const Accessibility& acc, std::string_view id_prefix) {
    if (!acc.title.empty()) {
        svg += "<title id=\"";
        append_escaped(svg, id_prefix);
        svg += "-title\">";
        append_escaped(svg, acc.title);
        svg += "</title>";
    }
    if (!acc.description.empty()) {
        svg += "<desc id=\"";
        append_escaped(svg, id_prefix);
        svg += "-desc\">";
        append_escaped(svg, acc.description);
        svg += "</desc>";
    }
}

}  // namespace mermaid
