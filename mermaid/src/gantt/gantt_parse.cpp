// Gantt statements, and the resolution of every task's start and end from dates, durations and the
// tasks it names.
#include <algorithm>
#include <map>
#include <optional>

#include "common/diagram.h"
#include "gantt.h"

namespace mermaid {

namespace {

// What a task's metadata says before it is resolved against other tasks.
struct RawTask {
    // Previous: no start was given, so the task begins where the task before it in source order
    // ends. After: it begins at the latest end among start_ids.
    enum class Start { Previous, Date, After } start_kind = Start::Previous;
    // None: no end item was given, so the task ends where it starts. Until: it ends at the
    // earliest start among end_ids.
    enum class End { Date, Duration, Until, None } end_kind = End::None;
    // end_date already holds the extra day when inclusiveEndDates came before the task line; a
    // later inclusiveEndDates leaves it untouched.
    TimeMs start_date = 0, end_date = 0;
    // Kept as text and read by add_duration only once the start is known.
    std::string duration;
    std::vector<std::string> start_ids, end_ids;
    bool resolved = false;
};

// Splits on any one of the separator characters and trims each item. Empty items are dropped,
// except when the separators are just ",". There they keep their place so positions still count:
// "a1,,3d" gives three items, and an empty string gives one empty item.
std::vector<std::string_view> split_items(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t next = s.find_first_of(separators, i);
        std::string_view item = trim(s.substr(i, next == std::string_view::npos ? next : next - i));
        if (!item.empty() || separators == ",")
            out.push_back(item);
        if (next == std::string_view::npos)
            break;
        i = next + 1;
    }
    return out;
}

// `keyword` is the length of the word to skip: words_after("after a b", 5) gives {"a", "b"}.
std::vector<std::string> words_after(std::string_view s, std::size_t keyword) {
    std::vector<std::string> out;
    for (std::string_view w : split_items(s.substr(keyword), " \t"))
        out.emplace_back(w);
    return out;
}

// The input format first, then the ISO forms people write whatever format they declared.
std::optional<TimeMs> read_date(std::string_view text, std::string_view format) {
    // Used for start dates and for the excludes and includes words. End dates go through
    // parse_date with the declared format only, so an ISO end date under another format is read as
    // a duration.
    for (std::string_view f :
         {format, std::string_view("YYYY-MM-DD"), std::string_view("YYYY-MM-DDTHH:mm:ss"),
          std::string_view("YYYY-MM-DD HH:mm:ss"), std::string_view("YYYY-MM-DD HH:mm")})
        if (auto t = parse_date(text, f))
            return t;
    return std::nullopt;
}

// The midnight at or before t, also for negative t: t = -1 gives -kDayMs, where t - t % kDayMs
// would give 0.
TimeMs day_start(TimeMs t) {
    return t - (((t % kDayMs) + kDayMs) % kDayMs);
}

// Statements fill chart.tasks and raw in step, so raw[k] describes chart.tasks[k]. The excludes
// and includes words wait until resolve reads them with the last dateFormat declared, while each
// task date is read with the format in force at its own line.
struct Parser {
    GanttChart chart;
    std::vector<RawTask> raw;
    std::vector<std::string> excludes, includes;
    bool inclusive_end_dates = false;
    // Numbers the tasks that have no id: task1, task2 and so on.
    std::size_t auto_id = 0;

    // After the tags, three items are an id, a start and an end; two are a start and an end; one
    // is only an end. Examples: "a1, 2024-01-01, 3d", "after a1, 5d" and "3d".
    std::expected<void, Error> task(std::string_view line, std::size_t colon, std::size_t line_no) {
        GanttTask t;
        t.label = std::string(trim(line.substr(0, colon)));
        t.line = line_no;
        // Tasks before any section statement go into one unnamed section.
        if (chart.sections.empty())
            chart.sections.emplace_back();
        t.section = chart.sections.size() - 1;
        std::string_view data = line.substr(colon + 1);
        std::vector<std::string_view> items = split_items(data, ",");
        std::size_t first = 0;
        // Tags are read only at the front; once another item is met, the rest are id, start and
        // end.
        for (; first < items.size(); ++first) {
            std::string_view it = items[first];
            if (it == "active")
                t.active = true;
            else if (it == "done")
                t.done = true;
            else if (it == "crit")
                t.crit = true;
            else if (it == "milestone")
                t.milestone = true;
            else if (it == "vert")
                t.vert = true;
            else
                break;
        }
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(first));
        if (items.size() > 3)
            return std::unexpected(
                syntax_error(line_no, "a task takes at most an id, a start and an end after its tags"));
        if (items.size() == 3) {
            t.id = std::string(items[0]);
            items.erase(items.begin());
        } else {
            t.id = "task" + std::to_string(++auto_id);
        }
        RawTask r;
        if (items.size() == 2) {
            std::string_view s = items[0];
            if (starts_with_word(s, "after")) {
                r.start_kind = RawTask::Start::After;
                r.start_ids = words_after(s, 5);
                if (r.start_ids.empty())
                    return std::unexpected(syntax_error(line_no, "\"after\" needs the id of a task"));
            } else if (auto d = read_date(s, chart.date_format)) {
                r.start_kind = RawTask::Start::Date;
                r.start_date = *d;
            } else {
                return std::unexpected(syntax_error(line_no, "invalid start date \"" + std::string(s) +
                                                                 "\" for the format " + chart.date_format));
            }
            items.erase(items.begin());
        }
        // Nothing after the tags, or an empty item, leaves End::None and a task of no length.
        if (!items.empty() && !items[0].empty()) {
            std::string_view e = items[0];
            if (starts_with_word(e, "until")) {
                r.end_kind = RawTask::End::Until;
                r.end_ids = words_after(e, 5);
                if (r.end_ids.empty())
                    return std::unexpected(syntax_error(line_no, "\"until\" needs the id of a task"));
            } else if (auto d = parse_date(e, chart.date_format)) {
                r.end_kind = RawTask::End::Date;
                // With inclusiveEndDates, a task ending on 2024-01-05 runs through that whole day.
                r.end_date = *d + (inclusive_end_dates ? kDayMs : 0);
            } else {
                // Not a date: a duration, and one that does not read as one gives a task of no length.
                r.end_kind = RawTask::End::Duration;
                r.duration = std::string(e);
            }
        }
        chart.tasks.push_back(std::move(t));
        raw.push_back(std::move(r));
        return {};
    }

    std::expected<void, Error> statement(const std::vector<SourceLine>& lines, std::size_t& i,
                                         std::size_t first_line) {
        std::size_t line_no = first_line + lines[i].number - 1;
        std::string_view line = trim(lines[i].text);
        if (line.empty() || line.starts_with("%%"))
            return {};
        if (read_accessibility(lines, i, chart.accessibility))
            return {};
        // rest(n) drops the keyword's n characters and trims: rest(5) on "title  Plan" gives
        // "Plan".
        auto rest = [&](std::size_t n) { return std::string(trim(line.substr(n))); };
        if (starts_with_word(line, "title")) {
            chart.title = rest(5);
        } else if (starts_with_word(line, "dateFormat")) {
            chart.date_format = rest(10);
            if (chart.date_format.empty())
                return std::unexpected(syntax_error(line_no, "dateFormat needs a format such as YYYY-MM-DD"));
        } else if (starts_with_word(line, "axisFormat")) {
            chart.axis_format = rest(10);
        } else if (starts_with_word(line, "tickInterval")) {
            chart.tick_interval = rest(12);
        } else if (starts_with_word(line, "excludes")) {
            // Words are split on commas, spaces and tabs, and they pile up over every excludes
            // statement.
            for (std::string_view w : split_items(line.substr(8), ", \t"))
                excludes.emplace_back(w);
        } else if (starts_with_word(line, "includes")) {
            for (std::string_view w : split_items(line.substr(8), ", \t"))
                includes.emplace_back(w);
        } else if (starts_with_word(line, "todayMarker")) {
            chart.today_marker = rest(11);
        } else if (starts_with_word(line, "weekend")) {
            // Only these two names are accepted, and they set weekend_start to 5 or 6.
            std::string day = to_lower(rest(7));
            if (day != "friday" && day != "saturday")
                return std::unexpected(syntax_error(line_no, "weekend is either friday or saturday"));
            chart.weekend_start = day == "friday" ? 5 : 6;
        } else if (starts_with_word(line, "weekday")) {
            auto day = weekday_from_name(rest(7));
            if (!day)
                return std::unexpected(syntax_error(line_no, "weekday needs the name of a day"));
            chart.week_start = *day;
        } else if (starts_with_word(line, "inclusiveEndDates")) {
            inclusive_end_dates = true;
        } else if (starts_with_word(line, "topAxis")) {
            chart.top_axis = true;
        } else if (starts_with_word(line, "section")) {
            chart.sections.push_back(rest(7));
        } else if (starts_with_word(line, "click")) {
            // Links and callbacks do nothing in a still picture.
        } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            return task(line, colon, line_no);
        } else {
            return std::unexpected(syntax_error(
                line_no, "expected a task such as \"Write docs :a1, 2024-01-01, 3d\" or a statement"));
        }
        return {};
    }

    // "weekends" sets the flag. A weekday name is listed and sets its bit in `weekdays`, with bit
    // 0 for Sunday. Any other word returns false, so resolve tries it as a date.
    bool is_excluded_word(std::string_view w, std::size_t& weekdays) {
        if (to_lower(w) == "weekends") {
            chart.weekends_excluded = true;
            return true;
        }
        if (auto d = weekday_from_name(w)) {
            chart.excluded_weekdays.push_back(*d);
            weekdays |= std::size_t{1} << *d;
            return true;
        }
        return false;
    }

    // Adds one day to the end for every excluded day the task runs over, as if those days did not count.
    std::expected<TimeMs, Error> skip_excluded(TimeMs start, TimeMs end, const Deadline& deadline) {
        // Only the presence of excludes words is checked, so includes alone never extend a task.
        if (excludes.empty())
            return end;
        std::size_t steps = 0;
        // Each whole day after start is tested, up to the end as it grows. Every excluded day
        // pushes the end on by a day, and the days so added are tested in turn. With weekends
        // excluded, a 1d task from Friday midnight ends Saturday, then Sunday, then Monday. Growth
        // stops at kMaxTimeMs.
        for (TimeMs d = start + kDayMs; d <= end && end < kMaxTimeMs; d += kDayMs) {
            if (chart.excluded(d))
                end += kDayMs;
            // The deadline is checked once every 4096 days walked.
            if (++steps % 4096 == 0 && deadline.passed())
                return std::unexpected(deadline_error());
        }
        return end;
    }

    // First turns excludes and includes into weekdays and sorted date lists for
    // GanttChart::excluded, then checks that every named id exists. Tasks are then resolved in
    // repeated passes: each pass fixes every task whose previous or named tasks are already fixed.
    // A pass that fixes none means a cycle.
    std::expected<void, Error> resolve(TimeMs today, const Deadline& deadline) {
        std::size_t weekdays = 0;
        for (const std::string& w : excludes) {
            if (is_excluded_word(w, weekdays))
                continue;
            // Words that are neither day names nor dates are ignored.
            if (auto d = read_date(w, chart.date_format))
                chart.excluded_dates.push_back(day_start(*d));
        }
        if (chart.weekends_excluded)
            weekdays |=
                (std::size_t{1} << chart.weekend_start) | (std::size_t{1} << (chart.weekend_start + 1) % 7);
        for (const std::string& w : includes)
            if (auto d = read_date(w, chart.date_format))
                chart.included_dates.push_back(day_start(*d));
        // Sorted so that excluded() can binary_search them.
        std::sort(chart.excluded_dates.begin(), chart.excluded_dates.end());
        std::sort(chart.included_dates.begin(), chart.included_dates.end());
        // With every day of the week excluded no amount of extra days would make up a duration.
        bool extend = weekdays != 0x7F;

        // With a repeated id the later task wins, since its index is written last.
        std::map<std::string, std::size_t, std::less<>> by_id;
        for (std::size_t k = 0; k < chart.tasks.size(); ++k)
            by_id[chart.tasks[k].id] = k;
        // Unknown ids are reported before any resolving, at the line of the task that names them.
        for (std::size_t k = 0; k < raw.size(); ++k)
            for (const auto* ids : {&raw[k].start_ids, &raw[k].end_ids})
                for (const std::string& id : *ids)
                    if (!by_id.contains(id))
                        return std::unexpected(
                            syntax_error(chart.tasks[k].line, "no task has the id \"" + id + "\""));

        std::size_t left = raw.size();
        while (left > 0) {
            if (deadline.passed())
                return std::unexpected(deadline_error());
            std::size_t before = left;
            for (std::size_t k = 0; k < raw.size(); ++k) {
                RawTask& r = raw[k];
                if (r.resolved)
                    continue;
                auto ready = [&](const std::vector<std::string>& ids) {
                    return std::all_of(ids.begin(), ids.end(),
                                       [&](const std::string& id) { return raw[by_id.at(id)].resolved; });
                };
                // A task with no start waits for the one before it; the first task has none to
                // wait for.
                if ((r.start_kind == RawTask::Start::Previous && k > 0 && !raw[k - 1].resolved) ||
                    !ready(r.start_ids) || !ready(r.end_ids))
                    continue;
                GanttTask& t = chart.tasks[k];
                if (r.start_kind == RawTask::Start::Date) {
                    t.start = r.start_date;
                } else if (r.start_kind == RawTask::Start::After) {
                    // With several ids the task starts at the latest of their ends: after a b,
                    // where a ends on the 3rd and b on the 5th, starts on the 5th.
                    t.start = kMinTimeMs;
                    for (const std::string& id : r.start_ids)
                        t.start = std::max(t.start, chart.tasks[by_id.at(id)].end);
                } else {
                    // The first task without a start begins at the midnight of today.
                    t.start = k > 0 ? chart.tasks[k - 1].end : day_start(today);
                }
                t.end = t.start;
                bool extended = false;
                // A date end, like an until end, is taken as given, without the excluded-day
                // extension.
                if (r.end_kind == RawTask::End::Date) {
                    t.end = r.end_date;
                } else if (r.end_kind == RawTask::End::Until) {
                    // With several ids the task ends at the earliest of their starts.
                    t.end = kMaxTimeMs;
                    for (const std::string& id : r.end_ids)
                        t.end = std::min(t.end, chart.tasks[by_id.at(id)].start);
                } else if (r.end_kind == RawTask::End::Duration) {
                    // A duration that add_duration cannot read leaves the end at the start.
                    if (auto e = add_duration(t.start, r.duration)) {
                        t.end = *e;
                        // Milestones and vert markers keep their plain duration, and so does every
                        // task when all seven weekdays are excluded.
                        if (extend && !t.milestone && !t.vert) {
                            auto fixed = skip_excluded(t.start, t.end, deadline);
                            if (!fixed)
                                return std::unexpected(fixed.error());
                            extended = *fixed != t.end;
                            t.end = *fixed;
                        }
                    }
                }
                // Reached for an end date before the start, or for an until task that starts
                // before this one does.
                if (t.end < t.start)
                    return std::unexpected(
                        syntax_error(t.line, "the task \"" + t.label + "\" ends before it starts"));
                t.render_end = t.end;
                // The bar is pulled back over excluded days at its end, but never back to its
                // start. In the Friday example the end is Monday; render_end steps back over
                // Sunday and Saturday and stops at Saturday's midnight, since Friday is not after
                // the start.
                if (extended)
                    while (t.render_end - kDayMs > t.start && chart.excluded(t.render_end - kDayMs))
                        t.render_end -= kDayMs;
                r.resolved = true;
                --left;
            }
            // A whole pass made no progress, so the first unresolved task in source order is
            // named.
            if (left == before) {
                for (std::size_t k = 0; k < raw.size(); ++k)
                    if (!raw[k].resolved)
                        return std::unexpected(syntax_error(
                            chart.tasks[k].line, "the task \"" + chart.tasks[k].label +
                                                     "\" depends on itself through \"after\" or \"until\""));
            }
        }
        return {};
    }
};

}  // namespace

bool GanttChart::excluded(TimeMs t) const {
    // Listed included dates override every exclusion. After them, the weekend pair, the listed
    // weekdays and the excluded dates are checked in turn.
    if (std::binary_search(included_dates.begin(), included_dates.end(), day_start(t)))
        return false;
    CivilTime c = civil_from_ms(t);
    if (weekends_excluded && (c.weekday == weekend_start || c.weekday == (weekend_start + 1) % 7))
        return true;
    if (std::find(excluded_weekdays.begin(), excluded_weekdays.end(), c.weekday) != excluded_weekdays.end())
        return true;
    return std::binary_search(excluded_dates.begin(), excluded_dates.end(), day_start(t));
}

std::expected<GanttChart, Error> parse_gantt(std::string_view body, std::size_t first_line, TimeMs today,
                                             const Deadline& deadline) {
    Parser p;
    std::vector<SourceLine> lines = split_lines(body);
    constexpr std::size_t kMaxTasks = 5000;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto r = p.statement(lines, i, first_line); !r)
            return std::unexpected(r.error());
        // Checked after each statement, so the 5001st task stops the parse before resolve runs.
        if (p.chart.tasks.size() > kMaxTasks)
            return std::unexpected(Error{ErrorKind::TooLarge, "gantt chart has more than 5000 tasks", 0});
    }
    // Runs only after all lines are read, so excludes anywhere in the body apply to every task,
    // and after or until may name a task defined later.
    if (auto r = p.resolve(today, deadline); !r)
        return std::unexpected(r.error());
    return std::move(p.chart);
}

}  // namespace mermaid
