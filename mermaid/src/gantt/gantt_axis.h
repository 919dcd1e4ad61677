// The time axis of a gantt chart: where its ticks fall.
#pragma once

#include <string_view>
#include <vector>

#include "gantt_time.h"

namespace mermaid {

// Ticks between `from` and `to` inclusive. `interval` is "" for about ten ticks at a round step, or
// "<n><unit>" with unit millisecond, second, minute, hour, day, week or month; an interval that would
// give more than `max_ticks` ticks, or does not read, falls back to the automatic one.
std::vector<TimeMs> axis_ticks(TimeMs from, TimeMs to, std::string_view interval, int week_start,
                               std::size_t max_ticks);

}  // namespace mermaid
