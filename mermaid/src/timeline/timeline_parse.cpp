// Timeline text: "period : event : event", more events on lines that start with ":", and sections.
#include "common/diagram.h"
#include "timeline.h"

namespace mermaid {

namespace {

// The parts of "a : b : c", trimmed.
std::vector<std::string> colon_parts(std::string_view s) {
    // Splits at every colon and flushes the last part when i reaches the end, so "a : b :" gives
    // "a", "b" and an empty part.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ':') {
            out.emplace_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace

std::expected<Timeline, Error> parse_timeline(std::string_view body, std::size_t first_line) {
    Timeline t;
    std::vector<SourceLine> lines = split_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t line_no = first_line + lines[i].number - 1;
        std::string_view line = trim(lines[i].text);
        // The first line is what followed the diagram keyword. Anything other than nothing, LR or
        // TD is an error.
        if (i == 0) {
            // The header may name a direction: across (LR, the default) or down the page (TD).
            if (line.empty() || line == "LR" || line == "TD") {
                t.down = line == "TD";
                continue;
            }
            return std::unexpected(syntax_error(line_no, "expected LR or TD after \"timeline\""));
        }
        if (line.empty() || line.starts_with("%%"))
            continue;
        if (read_accessibility(lines, i, t.accessibility))
            continue;
        if (starts_with_word(line, "title")) {
            t.title = std::string(trim(line.substr(5)));
            continue;
        }
        if (starts_with_word(line, "section")) {
            t.sections.emplace_back(trim(line.substr(7)));
            continue;
        }
        std::vector<std::string> parts = colon_parts(line);
        // A leading colon leaves parts[0] empty, so only the parts after it are taken, and empty
        // ones are skipped.
        if (line.front() == ':') {
            if (t.periods.empty())
                return std::unexpected(
                    syntax_error(line_no, "events that start with \":\" need a period above them"));
            for (std::size_t k = 1; k < parts.size(); ++k)
                if (!parts[k].empty())
                    t.periods.back().events.push_back(std::move(parts[k]));
            continue;
        }
        TimelinePeriod p;
        p.label = std::move(parts[0]);
        // The period belongs to the latest section. Before any "section" line this is 0, the
        // unnamed one.
        p.section = t.sections.size() - 1;
        for (std::size_t k = 1; k < parts.size(); ++k)
            if (!parts[k].empty())
                p.events.push_back(std::move(parts[k]));
        t.periods.push_back(std::move(p));
        // The limit is checked after the push, so the error comes at the 2001st period, and its
        // line is given as 0.
        if (t.periods.size() > 2000)
            return std::unexpected(Error{ErrorKind::TooLarge, "timeline has more than 2000 periods", 0});
    }
    return t;
}

}  // namespace mermaid
