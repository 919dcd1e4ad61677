// The user journey model: tasks with a score from 1 to 5 and the actors taking part, in sections.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "mermaid/render.h"

namespace mermaid {

struct JourneyTask {
    std::string label;
    int score = 3;
    std::vector<std::string> actors;
    std::size_t section = 0;  // index into Journey::sections; 0 is the unnamed one before any "section"
};

struct Journey {
    std::string title;
    Accessibility accessibility;
    std::vector<std::string> sections{std::string()};
    std::vector<JourneyTask> tasks;
    std::vector<std::string> actors;  // every actor once, in the order they first appear
};

std::expected<Journey, Error> parse_journey(std::string_view body, std::size_t first_line);

}  // namespace mermaid
