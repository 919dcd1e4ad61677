// The gantt chart model and its parser; the parser also resolves every task to its start and end.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "common/util.h"
#include "gantt_time.h"
#include "mermaid/render.h"

namespace mermaid {

struct GanttTask {
    std::string id;
    std::string label;
    std::size_t section = 0;  // index into GanttChart::sections
    std::size_t line = 0;     // source line, for messages
    bool active = false, done = false, crit = false, milestone = false, vert = false;
    TimeMs start = 0;
    TimeMs end = 0;         // after the excluded days it runs over are added; later tasks start here
    TimeMs render_end = 0;  // where the bar stops: excluded days at its end are not drawn
};

struct GanttChart {
    std::string title;
    Accessibility accessibility;
    std::string date_format = "YYYY-MM-DD";
    std::string axis_format;    // empty: chosen from the tick interval
    std::string tick_interval;  // "1week", "2day" ...; empty: automatic
    std::vector<std::string> sections;
    std::vector<GanttTask> tasks;  // in source order; vert markers included
    bool weekends_excluded = false;
    int week_start = 0;                  // the day weekly ticks fall on
    int weekend_start = 6;               // 6: Saturday and Sunday; 5: Friday and Saturday
    std::vector<int> excluded_weekdays;  // 0 = Sunday
    std::vector<TimeMs> excluded_dates;  // midnights
    std::vector<TimeMs> included_dates;  // midnights that count even when they fall on an excluded day
    std::string today_marker;            // "" default, "off", or CSS declarations
    bool compact = false;
    bool top_axis = false;

    bool excluded(TimeMs day) const;  // whether the day holding `day` is excluded
};

// Parses the text after the "gantt" keyword; `first_line` is that keyword's line. Tasks without a start
// begin at the end of the task before them, or at the start of `today`'s day for the first one.
std::expected<GanttChart, Error> parse_gantt(std::string_view body, std::size_t first_line, TimeMs today,
                                             const Deadline& deadline);

}  // namespace mermaid
