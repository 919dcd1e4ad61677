// Dates and times of gantt charts: milliseconds since 1970-01-01 00:00 UTC, read with day.js-style
// input formats and written with strftime-style axis formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mermaid {

using TimeMs = std::int64_t;

inline constexpr TimeMs kSecondMs = 1000;
inline constexpr TimeMs kMinuteMs = 60 * kSecondMs;
inline constexpr TimeMs kHourMs = 60 * kMinuteMs;
inline constexpr TimeMs kDayMs = 24 * kHourMs;
// The years a chart may reach; beyond them arithmetic on dates stops being meaningful.
inline constexpr TimeMs kMinTimeMs = -62135596800000;  // 0001-01-01
inline constexpr TimeMs kMaxTimeMs = 253402300799999;  // 9999-12-31 23:59:59.999

struct CivilTime {
    int year = 1970, month = 1, day = 1;  // month 1..12
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 4;      // 0 = Sunday
    int day_of_year = 1;  // 1..366
};

std::int64_t days_from_civil(std::int64_t y, int m, int d);
CivilTime civil_from_ms(TimeMs t);
TimeMs ms_from_civil(const CivilTime& c);

// Parses `text` with a day.js format such as "YYYY-MM-DD HH:mm"; nothing when it does not match.
std::optional<TimeMs> parse_date(std::string_view text, std::string_view format);

// A duration such as "3d", "1.5h", "500ms", "2w", "1M" or "1y" added to `from`; nothing when `text` is
// not a duration or the result leaves the supported years.
std::optional<TimeMs> add_duration(TimeMs from, std::string_view text);

// Adds whole months, keeping the day of the month where the month has it (else its last day).
TimeMs add_months(TimeMs t, std::int64_t months);

// Formats with %a %A %b %B %c %d %e %H %I %j %m %M %L %p %S %U %w %W %x %X %y %Y %Z %% and the
// padding modifiers "-", "_" and "0".
std::string format_time(TimeMs t, std::string_view format);

// Lower-case English weekday name ("sunday"...) to 0..6; nothing otherwise.
std::optional<int> weekday_from_name(std::string_view name);

}  // namespace mermaid
