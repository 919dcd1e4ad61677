// The timeline model: periods with their events, optionally grouped in sections, and its parser.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "mermaid/render.h"

namespace mermaid {

struct TimelinePeriod {
    std::string label;
    std::vector<std::string> events;
    std::size_t section = 0;  // index into Timeline::sections; 0 is the unnamed one before any "section"
};

struct Timeline {
    std::string title;
    Accessibility accessibility;
    std::vector<std::string> sections{std::string()};
    std::vector<TimelinePeriod> periods;
    bool has_sections() const { return sections.size() > 1; }
};

std::expected<Timeline, Error> parse_timeline(std::string_view body, std::size_t first_line);

}  // namespace mermaid
