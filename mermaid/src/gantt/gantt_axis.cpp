/*
 * Turns a time span into the times where axis ticks fall. axis_ticks reads the interval text into
 * a Step, which is a unit and a count, or it picks one with automatic_step. ticks_for then checks
 * a rough tick count and walks from first_tick, which aligns the first tick to the unit, through
 * next_tick until it passes `to`. Month and year steps move by calendar months, and day steps
 * restart on each first of the month. A requested step that does not read, or that would give too
 * many ticks, is replaced by the automatic one.
 */
#include "gantt_axis.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace mermaid {

namespace {

// Ordered from shortest to longest. read_interval accepts every unit but Year, which only
// automatic_step produces.
enum class Unit { Millisecond, Second, Minute, Hour, Day, Week, Month, Year };

struct Step {
    Unit unit;
    std::int64_t count;
};

// Nominal lengths: a month counts as 30 days and a year as 365. They serve the tick estimate and
// the step comparison, while real month and year ticks move with add_months.
TimeMs unit_ms(Unit u) {
    switch (u) {
        case Unit::Millisecond:
            return 1;
        case Unit::Second:
            return kSecondMs;
        case Unit::Minute:
            return kMinuteMs;
        case Unit::Hour:
            return kHourMs;
        case Unit::Day:
            return kDayMs;
        case Unit::Week:
            return 7 * kDayMs;
        case Unit::Month:
            return 30 * kDayMs;
        case Unit::Year:
            return 365 * kDayMs;
    }
    return kDayMs;
}

// Division rounded toward negative infinity, so times before zero align downward too:
// floor_div(-1, 1000) is -1, where plain division gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The text must be a count of at least 1 with no leading zero, followed at once by a unit name
// exactly as listed. "2day" reads as two days, while "02day", "2 day", "2days" and "1year" do not.
// An empty string fails in from_chars before front() is read.
std::optional<Step> read_interval(std::string_view s) {
    std::int64_t n = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), n);
    if (res.ec != std::errc() || n < 1 || s.front() == '0')
        return std::nullopt;
    std::string_view unit(res.ptr, static_cast<std::size_t>(s.data() + s.size() - res.ptr));
    static constexpr std::pair<std::string_view, Unit> kUnits[] = {{"millisecond", Unit::Millisecond},
                                                                   {"second", Unit::Second},
                                                                   {"minute", Unit::Minute},
                                                                   {"hour", Unit::Hour},
                                                                   {"day", Unit::Day},
                                                                   {"week", Unit::Week},
                                                                   {"month", Unit::Month}};
    for (auto [name, u] : kUnits)
        if (unit == name)
            return Step{u, n};
    return std::nullopt;
}

// A round step giving about ten ticks over `span`, as chart libraries choose them.
Step automatic_step(TimeMs span) {
    static constexpr std::array<Step, 17> kSteps = {{{Unit::Second, 1},
                                                     {Unit::Second, 5},
                                                     {Unit::Second, 15},
                                                     {Unit::Second, 30},
                                                     {Unit::Minute, 1},
                                                     {Unit::Minute, 5},
                                                     {Unit::Minute, 15},
                                                     {Unit::Minute, 30},
                                                     {Unit::Hour, 1},
                                                     {Unit::Hour, 3},
                                                     {Unit::Hour, 6},
                                                     {Unit::Hour, 12},
                                                     {Unit::Day, 1},
                                                     {Unit::Day, 2},
                                                     {Unit::Week, 1},
                                                     {Unit::Month, 1},
                                                     {Unit::Month, 3}}};
    // The step aimed for is a tenth of the span.
    double target = static_cast<double>(span) / 10;
    auto length = [](const Step& s) { return static_cast<double>(unit_ms(s.unit) * s.count); };
    // Below one second the step is 1, 2, 5 or 10 times a power of ten in milliseconds. A 3700 ms
    // span gives a target of 370, a power of 100 and a factor of 3.7, so the step is 500 ms.
    if (target < length(kSteps.front())) {
        double raw = std::max(1.0, target);
        double power = std::pow(10, std::floor(std::log10(raw)));
        double f = raw / power;
        double nice = f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10;
        return {Unit::Millisecond, static_cast<std::int64_t>(nice * power)};
    }
    // Above a year the same rounding is applied to a count of years: a target of 3.2 years gives a
    // factor of 3.2 and so a 2-year step.
    if (target > 365.0 * kDayMs) {
        double years = target / (365.0 * kDayMs);
        double power = std::pow(10, std::floor(std::log10(years)));
        double f = years / power;
        double nice = f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10;
        return {Unit::Year, std::max<std::int64_t>(1, static_cast<std::int64_t>(nice * power))};
    }
    // The first table step at least as long as the target is compared by ratio with the one before
    // it, and the closer one wins. A target of 20 hours weighs 20/12 against 24/20, so the step is
    // one day.
    for (std::size_t i = 1; i < kSteps.size(); ++i)
        if (length(kSteps[i]) >= target)
            return target / length(kSteps[i - 1]) < length(kSteps[i]) / target ? kSteps[i - 1] : kSteps[i];
    // Reached when the target lies between the three-month step and 365 days.
    return {Unit::Year, 1};
}

// The first aligned tick at or after `from`, then the next ones.
TimeMs first_tick(TimeMs from, const Step& s, int week_start) {
    CivilTime c = civil_from_ms(from);
    switch (s.unit) {
        case Unit::Millisecond:
        case Unit::Second:
        case Unit::Minute:
        case Unit::Hour: {
            // Sub-day steps fall on whole multiples of the step length counted from time zero: a
            // 15-minute step from 10:07 gives 10:15.
            TimeMs len = unit_ms(s.unit) * s.count;
            TimeMs t = floor_div(from, len) * len;
            return t < from ? t + len : t;
        }
        case Unit::Day: {
            // Starts at the next midnight, then moves to a day whose day-of-month minus one is a
            // multiple of the count. For 2 days that means the 1st, 3rd, 5th and so on.
            TimeMs t = floor_div(from, kDayMs) * kDayMs;
            if (t < from)
                t += kDayMs;
            while ((civil_from_ms(t).day - 1) % s.count != 0)
                t += kDayMs;
            return t;
        }
        case Unit::Week: {
            TimeMs t = floor_div(from, kDayMs) * kDayMs;
            if (t < from)
                t += kDayMs;
            while (civil_from_ms(t).weekday != week_start)
                t += kDayMs;
            return t;
        }
        case Unit::Month:
        case Unit::Year: {
            // Starts from the current month, or from January for year steps, and adds one period
            // if that lies before `from`. Periods are then added until the month minus one, or the
            // year, is a multiple of the count, so three-month steps land on January, April, July
            // and October.
            CivilTime m;
            m.year = c.year;
            m.month = s.unit == Unit::Year ? 1 : c.month;
            TimeMs t = ms_from_civil(m);
            std::int64_t months = s.unit == Unit::Year ? 12 : 1;
            if (t < from)
                t = add_months(t, months);
            for (;;) {
                CivilTime k = civil_from_ms(t);
                if (s.unit == Unit::Year ? k.year % s.count == 0 : (k.month - 1) % s.count == 0)
                    return t;
                t = add_months(t, months);
            }
        }
    }
    return from;
}

TimeMs next_tick(TimeMs t, const Step& s) {
    switch (s.unit) {
        case Unit::Month:
            return add_months(t, s.count);
        case Unit::Year:
            return add_months(t, 12 * s.count);
        case Unit::Day: {
            // Steps of several days restart on the first of each month.
            TimeMs n = t + kDayMs * s.count;
            CivilTime now = civil_from_ms(t), next = civil_from_ms(n);
            // Keeps first_tick's day-of-month alignment. With a 2-day step, Jan 31 would go on to
            // Feb 2, so the tick lands on Feb 1 instead.
            if (s.count > 1 && (next.month != now.month || next.year != now.year)) {
                CivilTime first;
                first.year = next.year;
                first.month = next.month;
                return std::min(n, ms_from_civil(first));
            }
            return n;
        }
        default:
            return t + unit_ms(s.unit) * s.count;
    }
}

std::vector<TimeMs> ticks_for(TimeMs from, TimeMs to, const Step& s, int week_start, std::size_t max_ticks,
                              bool& too_many) {
    std::vector<TimeMs> out;
    too_many = false;
    // Estimated first, so that a tiny step over a long span is refused before anything is built.
    double estimate = static_cast<double>(to - from) / static_cast<double>(unit_ms(s.unit) * s.count);
    // The estimate uses nominal lengths, so it only refuses spans of over twice max_ticks; the
    // loop enforces the exact cap.
    if (estimate > static_cast<double>(max_ticks) * 2) {
        too_many = true;
        return out;
    }
    for (TimeMs t = first_tick(from, s, week_start); t <= to; t = next_tick(t, s)) {
        if (out.size() >= max_ticks) {
            too_many = true;
            break;
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace

std::vector<TimeMs> axis_ticks(TimeMs from, TimeMs to, std::string_view interval, int week_start,
                               std::size_t max_ticks) {
    if (to <= from)
        return {from};
    bool too_many = false;
    if (auto s = read_interval(interval)) {
        auto out = ticks_for(from, to, *s, week_start, max_ticks, too_many);
        if (!too_many)
            return out;
    }
    // The automatic step puts weekly ticks on weekday 0, and its ticks are returned even when cut
    // off at max_ticks.
    auto out = ticks_for(from, to, automatic_step(to - from), 0, max_ticks, too_many);
    return out;
}

}  // namespace mermaid
