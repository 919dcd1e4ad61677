// Gantt charts: dates in and out, task resolution (after, until, excludes, weekends), errors, drawing.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>

#include "common/util.h"
#include "gantt/gantt.h"
#include "gantt/gantt_axis.h"
#include "mermaid/render.h"

namespace mermaid {
namespace {

// Builds a millisecond time from civil fields. Only year to minute are set, so cases that need
// seconds or milliseconds add them to the result.
TimeMs at(int y, int mo, int d, int h = 0, int mi = 0) {
    CivilTime c;
    c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi;
    return ms_from_civil(c);
}

// Each case parses text with a moment-style format, and a null want means parsing must fail.
// Time-only formats fall on 1970-01-01. "X" reads seconds with a fraction, while "x" reads whole
// milliseconds. A Z offset is subtracted, so 10:00+02:00 gives 08:00. "DDDD" 032 is day 32 of the
// year, which is February 1. "Q3" is the first day of the third quarter, July 1. Impossible dates,
// trailing text, wrong separators, hours out of range and an overflowing number are all rejected.
TEST(GanttTime, InputFormats) {
    struct Case {
        const char* text;
        const char* format;
        std::optional<TimeMs> want;
    } cases[] = {
        {"2014-01-06", "YYYY-MM-DD", at(2014, 1, 6)},
        {"14-1-6", "YY-M-D", at(2014, 1, 6)},
        {"99-12-31", "YY-MM-DD", at(1999, 12, 31)},
        {"17:49", "HH:mm", at(1970, 1, 1, 17, 49)},
        {"2024-02-29 08:30:15", "YYYY-MM-DD HH:mm:ss", at(2024, 2, 29, 8, 30) + 15000},
        {"06/01/2014", "DD/MM/YYYY", at(2014, 1, 6)},
        {"Jan 6 2014", "MMM D YYYY", at(2014, 1, 6)},
        {"6 September 2014", "D MMMM YYYY", at(2014, 9, 6)},
        {"3rd March 2020", "Do MMMM YYYY", at(2020, 3, 3)},
        {"2014 032", "YYYY DDDD", at(2014, 2, 1)},
        {"2014 Q3", "YYYY [Q]Q", at(2014, 7, 1)},
        {"07:15 pm", "hh:mm a", at(1970, 1, 1, 19, 15)},
        {"12:00 AM", "hh:mm A", at(1970, 1, 1, 0, 0)},
        {"1410715640.579", "X", 1410715640579},
        {"1410715640579", "x", 1410715640579},
        {"2014-01-06T10:00+02:00", "YYYY-MM-DDTHH:mmZ", at(2014, 1, 6, 8, 0)},
        {"2014-01-06.250", "YYYY-MM-DD.SSS", at(2014, 1, 6) + 250},
        // Out of range or not matching the format.
        {"2014-02-30", "YYYY-MM-DD", std::nullopt},
        {"2014-13-01", "YYYY-MM-DD", std::nullopt},
        {"2014-01-06 extra", "YYYY-MM-DD", std::nullopt},
        {"2014/01/06", "YYYY-MM-DD", std::nullopt},
        {"25:00", "HH:mm", std::nullopt},
        {"13:00 pm", "hh:mm a", std::nullopt},
        {"", "YYYY-MM-DD", std::nullopt},
        {"1e400", "X", std::nullopt},
    };
    // Streaming the text and format makes a failure name the case that broke.
    for (const Case& c : cases)
        EXPECT_EQ(parse_date(c.text, c.format), c.want) << c.text << " as " << c.format;
}

// The base is January 31 of a leap year, so month arithmetic hits a short month. "1M" must land on
// February 29, and "1y" on January 31 of the next year. A fractional "1.5d" is 36 hours. Trailing
// junk, a missing number, a sign, and counts too large to represent all give nullopt.
TEST(GanttTime, Durations) {
    TimeMs base = at(2024, 1, 31);
    struct Case {
        const char* text;
        std::optional<TimeMs> want;
    } cases[] = {
        {"500ms", base + 500},
        {"30s", base + 30000},
        {"30m", base + 30 * kMinuteMs},
        {"4h", base + 4 * kHourMs},
        {"3d", base + 3 * kDayMs},
        {"1.5d", base + 36 * kHourMs},
        {"2w", base + 14 * kDayMs},
        {"1M", at(2024, 2, 29)},
        {"1y", at(2025, 1, 31)},
        {"3dX", std::nullopt},
        {"d", std::nullopt},
        {"-3d", std::nullopt},
        {"99999999999999999y", std::nullopt},
        {"1e300d", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(add_duration(base, c.text), c.want) << c.text;
}

// The time is Monday 2014-01-06 17:05:09.042. "%j" is the zero-padded day of the year. "%U" and
// "%W" are week numbers, and "%w" is the weekday, 1 for Monday. "%%" gives one percent sign. An
// unknown directive such as "%q", and a lone trailing "%", are copied through unchanged.
TEST(GanttTime, AxisFormats) {
    TimeMs t = at(2014, 1, 6, 17, 5) + 9 * kSecondMs + 42;  // a Monday
    struct Case {
        const char* format;
        const char* want;
    } cases[] = {
        {"%Y-%m-%d", "2014-01-06"},
        {"%d/%m", "06/01"},
        {"%-d %b", "6 Jan"},
        {"%e", " 6"},
        {"%a %A", "Mon Monday"},
        {"%B %y", "January 14"},
        {"%H:%M:%S.%L", "17:05:09.042"},
        {"%I %p", "05 PM"},
        {"%j", "006"},
        {"%U %W %w", "01 01 1"},
        {"%x", "01/06/2014"},
        {"100%%", "100%"},
        {"%q", "%q"},
        {"%", "%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_time(t, c.format), c.want) << c.format;
}

// An empty interval string lets axis_ticks choose the step. For weekly intervals, the fourth
// argument picks the weekday.
TEST(GanttAxis, TicksFallOnRoundDates) {
    // About ten ticks over three weeks: every two days, starting on odd days of the month.
    auto two_days = axis_ticks(at(2014, 1, 6), at(2014, 1, 28), "", 0, 400);
    ASSERT_FALSE(two_days.empty());
    EXPECT_EQ(two_days.front(), at(2014, 1, 7));
    EXPECT_EQ(two_days[1] - two_days[0], 2 * kDayMs);
    // Weekly ticks on the chosen weekday.
    auto mondays = axis_ticks(at(2014, 1, 1), at(2014, 2, 1), "1week", 1, 400);
    // January 2014 has four Mondays inside the range (6, 13, 20 and 27), so exactly four ticks.
    ASSERT_EQ(mondays.size(), 4u);
    EXPECT_EQ(mondays.front(), at(2014, 1, 6));
    // Months keep to the first of the month whatever their length.
    auto months = axis_ticks(at(2024, 1, 15), at(2024, 6, 15), "1month", 0, 400);
    // From January 15 to June 15, the ticks are February 1 through June 1, which is five. The
    // second is March 1, although February is short.
    ASSERT_EQ(months.size(), 5u);
    EXPECT_EQ(months[1], at(2024, 3, 1));
    // Minutes for a chart of half an hour.
    auto minutes = axis_ticks(at(2024, 1, 1, 17, 49), at(2024, 1, 1, 18, 12), "", 0, 400);
    ASSERT_FALSE(minutes.empty());
    EXPECT_EQ(minutes.front(), at(2024, 1, 1, 17, 50));
    // An interval far too fine for the span falls back to the automatic one.
    auto fine = axis_ticks(at(2000, 1, 1), at(2030, 1, 1), "1millisecond", 0, 400);
    // Thirty years at one tick per millisecond would be about 9.5e11 ticks. A count between 3 and
    // 20 shows the automatic step was used instead.
    EXPECT_GT(fine.size(), 2u);
    EXPECT_LE(fine.size(), 20u);
}

// Finds a task by its exact label. On a miss it records a non-fatal failure and returns the first
// task, so the calling test goes on and reports its remaining checks.
const GanttTask& task(const GanttChart& c, std::string_view label) {
    for (const GanttTask& t : c.tasks)
        if (t.label == label)
            return t;
    ADD_FAILURE() << "no task " << label;
    return c.tasks.front();
}

GanttChart parse(std::string_view body) {
    auto r =
        parse_gantt(body, 1, at(2030, 6, 15, 13), Deadline(std::chrono::steady_clock::time_point::max()));
    EXPECT_TRUE(r.has_value()) << (r ? "" : describe(r.error()));
    return r ? *r : GanttChart{};
}

// "second" starts when a1 ends (January 31) and lasts 20 days, ending February 20. "fourth" has no
// start, so it follows the task before it, "third", which ends January 24; it runs 24 days to
// February 17. "dated" gives its end as a date, and "hours" shows 36h ending at noon on the second
// day.
TEST(GanttParse, StartsAndEndsFromDatesDurationsAndOtherTasks) {
    GanttChart c = parse(R"(
    dateFormat YYYY-MM-DD
    title Plan
    section One
    first   :a1, 2014-01-01, 30d
    second  :after a1, 20d
    section Two
    third   :2014-01-12, 12d
    fourth  :24d
    apple   :a, 2017-07-20, 1w
    banana  :crit, b, 2017-07-23, 1d
    cherry  :active, c, after b a, 1d
    kiwi    :d, 2017-07-20, until b c
    dated   :2014-02-01, 2014-02-03
    hours   :2014-01-01, 36h
    )");
    EXPECT_EQ(c.title, "Plan");
    ASSERT_EQ(c.sections.size(), 2u);
    struct Want {
        const char* label;
        TimeMs start, end;
        std::size_t section;
    } wants[] = {
        {"first", at(2014, 1, 1), at(2014, 1, 31), 0},   {"second", at(2014, 1, 31), at(2014, 2, 20), 0},
        {"third", at(2014, 1, 12), at(2014, 1, 24), 1},  {"fourth", at(2014, 1, 24), at(2014, 2, 17), 1},
        {"apple", at(2017, 7, 20), at(2017, 7, 27), 1},  {"banana", at(2017, 7, 23), at(2017, 7, 24), 1},
        {"cherry", at(2017, 7, 27), at(2017, 7, 28), 1},  // after the later of banana and apple
        {"kiwi", at(2017, 7, 20), at(2017, 7, 23), 1},    // until the earlier of banana and cherry
        {"dated", at(2014, 2, 1), at(2014, 2, 3), 1},    {"hours", at(2014, 1, 1), at(2014, 1, 2, 12), 1},
    };
    for (const Want& w : wants) {
        const GanttTask& t = task(c, w.label);
        EXPECT_EQ(t.start, w.start) << w.label;
        EXPECT_EQ(t.end, w.end) << w.label;
        EXPECT_EQ(t.section, w.section) << w.label;
    }
    EXPECT_TRUE(task(c, "banana").crit);
    EXPECT_TRUE(task(c, "cherry").active);
    // "second" has no id of its own, so it gets a generated one.
    EXPECT_EQ(task(c, "second").id, "task1");
}

// References are resolved after the whole body is read. "late" ends May 2, so "early" may name it
// first and still start then.
TEST(GanttParse, LaterTasksMayBeNamedFirst) {
    GanttChart c = parse("early :after late, 2d\nlate :late, 2020-05-01, 1d\n");
    EXPECT_EQ(task(c, "early").start, at(2020, 5, 2));
}

// "fri" counts Friday, Monday and Tuesday, ending Wednesday 15. "thu" counts Thursday and Friday
// and would end on Saturday 11. "ends" counts Wednesday to Friday and also hits Saturday.
// "holiday" counts Monday 20 and Wednesday 22, skipping the excluded 21st. The 0d milestone keeps
// its Saturday end.
TEST(GanttParse, ExcludedDaysLengthenTasksButAreNotDrawn) {
    // 2014-01-10 is a Friday.
    GanttChart c = parse(R"(
    dateFormat YYYY-MM-DD
    excludes weekends, 2014-01-21
    fri     :f, 2014-01-10, 3d
    thu     :t, 2014-01-09, 2d
    ends    :e, 2014-01-08, 3d
    around  :after e, 1d
    holiday :2014-01-20, 2d
    fixed   :2014-01-10, 2014-01-14
    ms      :milestone, 2014-01-11, 0d
    )");
    EXPECT_EQ(task(c, "fri").end, at(2014, 1, 15));  // Saturday and Sunday do not count
    EXPECT_EQ(task(c, "fri").render_end, at(2014, 1, 15));
    // Ends on Saturday: the end moves past the weekend, but the bar stops on Friday night.
    EXPECT_EQ(task(c, "thu").end, at(2014, 1, 13));
    EXPECT_EQ(task(c, "thu").render_end, at(2014, 1, 11));
    EXPECT_EQ(task(c, "ends").end, at(2014, 1, 13));
    EXPECT_EQ(task(c, "around").start, at(2014, 1, 13));
    EXPECT_EQ(task(c, "holiday").end, at(2014, 1, 23));  // a named date is excluded too
    EXPECT_EQ(task(c, "fixed").end, at(2014, 1, 14));    // an explicit end date is kept
    EXPECT_EQ(task(c, "ms").end, at(2014, 1, 11));

    // With Friday and Saturday as the weekend, Thursday January 4 counts Thursday and Sunday,
    // ending Monday 8.
    GanttChart fri_sat = parse("excludes weekends\nweekend friday\nthu :2024-01-04, 2d\n");
    EXPECT_EQ(task(fri_sat, "thu").end, at(2024, 1, 8));  // Friday and Saturday skipped

    // Saturday January 6 counts Saturday and Monday, skipping Sunday, so it ends Tuesday 9.
    GanttChart named = parse("excludes sunday\nsat :2024-01-06, 2d\n");
    EXPECT_EQ(task(named, "sat").end, at(2024, 1, 9));

    // The included Saturday counts as a working day, so Friday and Saturday are the two days. The
    // end would be Sunday 7, which is still excluded, so it moves to Monday 8.
    GanttChart included = parse("excludes weekends\nincludes 2024-01-06\nfri :2024-01-05, 2d\n");
    EXPECT_EQ(task(included, "fri").end, at(2024, 1, 8));

    // Every weekday excluded: no number of added days would help, so durations stay as written.
    GanttChart all = parse("excludes weekends monday tuesday wednesday thursday friday\nx :2024-01-01, 2d\n");
    EXPECT_EQ(task(all, "x").end, at(2024, 1, 3));
}

// The accDescr block keeps its line break and drops indentation. With "dateFormat HH:mm", times
// fall on 1970-01-01. "Task A" has no start, so it follows the milestone: 17:49 plus 2m is 17:51.
// The click statement adds no task, which leaves three.
TEST(GanttParse, StatementsAndTags) {
    GanttChart c = parse(R"(
    title A Gantt Diagram
    accTitle: Project plan
    accDescr {
      Two sections
      of work
    }
    dateFormat HH:mm
    axisFormat %H:%M
    tickInterval 5minute
    todayMarker stroke-width:5px,stroke:#0f0
    click a1 href "https://example.com"
    Initial milestone : milestone, m1, 17:49, 2m
    Task A : crit, done, 10m
    Marker : vert, v1, 17:30, 2m
    )");
    EXPECT_EQ(c.accessibility.title, "Project plan");
    EXPECT_EQ(c.accessibility.description, "Two sections\nof work");
    EXPECT_EQ(c.axis_format, "%H:%M");
    EXPECT_EQ(c.tick_interval, "5minute");
    EXPECT_EQ(c.today_marker, "stroke-width:5px,stroke:#0f0");
    ASSERT_EQ(c.tasks.size(), 3u);
    EXPECT_TRUE(c.tasks[0].milestone);
    EXPECT_EQ(c.tasks[0].start, at(1970, 1, 1, 17, 49));
    EXPECT_TRUE(c.tasks[1].crit && c.tasks[1].done);
    EXPECT_EQ(c.tasks[1].start, at(1970, 1, 1, 17, 51));
    EXPECT_TRUE(c.tasks[2].vert);
}

// Today is 13:00 on 2030-06-15, but the task starts at that day's midnight.
TEST(GanttParse, FirstTaskWithoutStartBeginsToday) {
    GanttChart c = parse("only :3d\n");
    EXPECT_EQ(task(c, "only").start, at(2030, 6, 15));
}

// Each body starts with a newline, so the faulty statement sits on the line given. Only a
// substring of the message is checked.
TEST(GanttParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\nx :a, 2014-01-01, 1d\ny :after nobody, 1d\n", 3, "no task has the id \"nobody\""},
        {"\na :a, after b, 1d\nb :b, after a, 1d\n", 2, "depends on itself"},
        {"\n\nx :2014-99-01, 1d\n", 3, "invalid start date"},
        {"\nx :a, b, c, d, e\n", 2, "at most"},
        {"\nweekend sunday\n", 2, "friday or saturday"},
        {"\nthis is not a task\n", 2, "expected a task"},
        {"\nx :2014-01-05, 2014-01-01\n", 2, "ends before it starts"},
        {"\nx :until\n", 2, "needs the id"},
    };
    for (const Case& c : cases) {
        // Today is passed as 0 here, which none of these errors depend on.
        auto r = parse_gantt(c.body, 1, 0, Deadline(std::chrono::steady_clock::time_point::max()));
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

// Renders a full diagram through the public entry point. The "g-1" prefix makes element ids such
// as "g-1-title". When today is given, it is injected as the request's clock. A failed render is
// reported and returns an empty string.
std::string draw(std::string_view text, std::optional<TimeMs> today = std::nullopt) {
    Request r;
    r.text = text;
    r.id_prefix = "g-1";
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (today)
        r.now = std::chrono::system_clock::time_point(std::chrono::milliseconds(*today));
    auto svg = render(r);
    EXPECT_TRUE(svg.has_value()) << (svg ? "" : describe(svg.error()));
    return svg ? *svg : std::string();
}

std::vector<std::string> lines_with(const std::string& svg, std::string_view colour) {
    std::vector<std::string> out;
    // The colour goes into the pattern unescaped. This works for plain hex colours like "#ff0000".
    std::regex line_re("<line [^>]*stroke=\"" + std::string(colour) + "\"[^>]*/>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line_re); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

// The chart spans ten days, January 1 to 11, over a plot from 75 to 1125, so 105 units per day.
// January 6 is 5 days in: 75 + 525 = 600. January 8 at noon is 7.5 days in: 75 + 787.5 = 862.5.
TEST(GanttRender, TodayMarkerFollowsTheInjectedClock) {
    const char* text = "gantt\ndateFormat YYYY-MM-DD\na :2024-01-01, 10d\n";
    // Halfway through the chart: the line sits halfway across the plot (75 .. 1125).
    std::string mid = draw(text, at(2024, 1, 6));
    auto marks = lines_with(mid, "#ff0000");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_NE(marks[0].find("x1=\"600\""), std::string::npos) << marks[0];
    // Another day, another place; outside the chart, no line.
    std::string later = draw(text, at(2024, 1, 8, 12));
    ASSERT_EQ(lines_with(later, "#ff0000").size(), 1u);
    EXPECT_NE(lines_with(later, "#ff0000")[0].find("x1=\"862.5\""), std::string::npos);
    EXPECT_TRUE(lines_with(draw(text, at(2025, 1, 1)), "#ff0000").empty());
    // Same clock, same picture.
    EXPECT_EQ(draw(text, at(2024, 1, 6)), mid);

    std::string off = draw("gantt\ntodayMarker off\na :2024-01-01, 10d\n", at(2024, 1, 6));
    EXPECT_TRUE(lines_with(off, "#ff0000").empty());
    // The known style properties become SVG attributes, with "5px" written as "5". The url() fill
    // must not reach the output.
    std::string styled =
        draw("gantt\ntodayMarker stroke-width:5px,stroke:#0f0,opacity:0.5,fill:url(x)\na :2024-01-01, 10d\n",
             at(2024, 1, 6));
    EXPECT_NE(styled.find("stroke-width=\"5\" stroke=\"#0f0\" opacity=\"0.5\""), std::string::npos);
    EXPECT_EQ(styled.find("url("), std::string::npos);
}

// The accTitle's angle brackets must come out escaped.
TEST(GanttRender, BarsLabelsAndAccessibility) {
    std::string svg = draw(R"(gantt
    accTitle: Plan of the <year>
    accDescr: What happens when
    dateFormat YYYY-MM-DD
    section Build
    A rather long task name that cannot fit :a, 2024-01-01, 1d
    Wide :b, 2024-01-02, 20d
    Ship :milestone, m, 2024-01-22, 0d
    )");
    EXPECT_NE(svg.find("<title id=\"g-1-title\">Plan of the &lt;year&gt;</title>"), std::string::npos);
    EXPECT_NE(svg.find("<desc id=\"g-1-desc\">What happens when</desc>"), std::string::npos);
    // The short bar's label goes beside it (start anchor, dark text); the wide bar's sits inside.
    EXPECT_NE(svg.find("fill=\"#000000\" xml:space=\"preserve\">A rather long task name"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#ffffff\" xml:space=\"preserve\">Wide<"), std::string::npos);
    // The milestone is a diamond, its label in italics beside it.
    EXPECT_NE(svg.find("<path d=\"M"), std::string::npos);
    EXPECT_NE(svg.find("font-style=\"italic\">Ship<"), std::string::npos);
    EXPECT_NE(svg.find(">Build<"), std::string::npos);
}

// a runs January 1 to 6, b runs January 3 to 8, and c runs January 10 to 12. In compact mode, c
// fits in a's row after a ends, so there are two rows instead of three. One row is 24 units tall.
TEST(GanttRender, CompactModeSharesRows) {
    const char* body =
        "gantt\ndateFormat YYYY-MM-DD\nsection S\na :2014-01-01, 5d\nb :2014-01-03, 5d\nc "
        ":2014-01-10, 2d\n";
    auto height = [](const std::string& svg) {
        std::smatch m;
        // Takes the first height attribute in the output as the diagram's height.
        std::regex_search(svg, m, std::regex("height=\"([0-9.]+)\""));
        return std::stod(m[1]);
    };
    double normal = height(draw(body));
    double compact = height(draw(std::string("---\ndisplayMode: compact\n---\n") + body));
    EXPECT_DOUBLE_EQ(normal - compact, 24);  // c shares a's row; b overlaps a and keeps its own
}

}  // namespace
}  // namespace mermaid
