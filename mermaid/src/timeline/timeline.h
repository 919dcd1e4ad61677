// The timeline model: periods with their events, optionally grouped in sections, and its parser.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "common/diagram.h"
#include "common/scale.h"
#include "common/text.h"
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
    bool down = false;  // periods down the page, events beside them
    bool has_sections() const { return sections.size() > 1; }
};

std::expected<Timeline, Error> parse_timeline(std::string_view body, std::size_t first_line);

// The colours of a period: its section's, or its own when there are no sections; the centre colour for
// periods before the first section.
ScaleColor timeline_colour(const Timeline& t, const Theme& theme, std::size_t period);

// The drawing of a timeline that runs down the page.
std::expected<std::string, Error> draw_timeline_down(const Timeline& t, const TextBlock& title,
                                                     const RenderContext& ctx);

}  // namespace mermaid
