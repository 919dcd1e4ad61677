// Gantt charts drawn as Mermaid draws them: one row per task under a time axis, rows striped by section,
// bars coloured by state, labels inside the bar or beside it.
#include <algorithm>
#include <cmath>

#include "common/color.h"
#include "common/diagram.h"
#include "common/settings.h"
#include "common/text.h"
#include "gantt.h"
#include "gantt_axis.h"

namespace mermaid {

namespace {

// Colours for every element of one chart, filled by palette_for. The four stripe colours are
// picked by section index modulo 4, so a fifth section reuses the first colour.
struct GanttPalette {
    std::string section[4];  // row stripes, drawn at a fifth of their strength
    std::string exclude, grid, axis_text, title, section_title;
    std::string task_fill, task_stroke, task_text;
    std::string active_fill, active_stroke;
    std::string done_fill, done_stroke;
    std::string crit_fill, crit_stroke;
    std::string dark_text, outside_text;
    std::string today, vert;
};

// Returns c shifted by dl through the third amount of adjust. A string that parse_color cannot
// read comes back unchanged, so theme colours it does not understand still reach the SVG as
// written.
std::string css(const std::string& c, double dl) {
    auto rgb = parse_color(c);
    return rgb ? to_css(adjust(*rgb, 0, 0, dl)) : c;
}

// Two theme names get fixed colour sets. Every other theme is derived from its tertiary, primary,
// border, text and background colours, with th.dark choosing the darker variants. Title and axis
// text take the theme's own colours in all three cases.
GanttPalette palette_for(const Theme& th) {
    GanttPalette p;
    p.axis_text = th.text;
    p.title = th.title;
    p.section_title = th.title;
    if (th.name == "default") {
        p.section[0] = "rgba(102,102,255,0.49)";
        p.section[1] = p.section[3] = "#ffffff";
        p.section[2] = "#fff400";
        p.exclude = "#eeeeee";
        p.grid = "#d3d3d3";
        p.task_fill = "#8a90dd";
        p.task_stroke = p.active_stroke = "#534fbc";
        p.task_text = "#ffffff";
        p.active_fill = "#bfc7ff";
        p.done_fill = "#d3d3d3";
        p.done_stroke = "#808080";
        p.crit_fill = "#ff0000";
        p.crit_stroke = "#ff8888";
        p.dark_text = p.outside_text = "#000000";
        p.today = "#ff0000";
        p.vert = "#000080";
    } else if (th.name == "dark") {
        p.section[0] = css("#eae8d9", -30);
        p.section[1] = p.section[3] = th.background;
        p.section[2] = "#eae8d9";
        p.exclude = css(p.section[0], -10);
        p.grid = "#d3d3d3";
        p.task_fill = css(th.node_fill, 23);
        p.task_stroke = p.active_stroke = "#ffffff";
        p.task_text = "#ebe6e1";
        p.active_fill = "#81b1db";
        p.done_fill = "#d3d3d3";
        p.done_stroke = "#808080";
        p.crit_fill = p.crit_stroke = "#e83737";
        p.dark_text = "#2c2c2c";
        p.outside_text = "#d3d3d3";
        p.today = "#db5757";
        p.vert = "#00bfff";
    } else {
        // Derived from the theme's own colours; on a dark page the light greys of a light page would
        // glare, and dark text on them would vanish, so those turn darker.
        p.section[0] = th.tertiary;
        // Sections 1 and 3 share one stripe colour, so neighbouring sections still alternate.
        p.section[1] = p.section[3] = th.dark ? css(th.background, 25) : "#ffffff";
        p.section[2] = th.primary;
        p.exclude = th.dark ? css(th.background, 8) : "#eeeeee";
        p.grid = th.dark ? "#5a5a5a" : "#d3d3d3";
        p.task_fill = th.primary;
        p.task_stroke = th.primary_border;
        p.task_text = th.text;
        p.active_fill = css(th.primary, 23);
        p.active_stroke = th.primary;
        p.done_fill = th.dark ? "#5c5c5c" : "#d3d3d3";
        p.done_stroke = th.dark ? "#8a8a8a" : "#808080";
        p.crit_fill = th.dark ? "#b02828" : "#ff0000";
        p.crit_stroke = "#ff8888";
        p.dark_text = p.outside_text = th.text;
        p.today = th.dark ? "#ff6060" : "#ff0000";
        p.vert = th.dark ? "#00bfff" : "#000080";
        // The task and active colours are replaced only when three things hold: the theme is dark,
        // its node stroke parses, and that stroke's saturation is above 0.15. Otherwise the
        // primary-based colours set above stay.
        if (th.dark && !th.node_stroke.empty()) {
            // The accent of the page gives the bars their colour, as plain grey bars read as disabled.
            if (auto accent = parse_color(th.node_stroke); accent && saturation(*accent) > 0.15) {
                p.task_fill = to_css(adjust(*accent, 0, -20, -38));
                p.task_stroke = th.node_stroke;
                p.active_fill = to_css(adjust(*accent, 0, -25, -22));
                p.active_stroke = th.node_stroke;
            }
        }
    }
    return p;
}

// "stroke-width:5px,stroke:#0f0,opacity:0.5" as SVG attributes; unknown or unsafe parts are dropped.
std::string marker_style(std::string_view style) {
    std::string out;
    std::size_t i = 0;
    // Declarations split at commas or semicolons. The bound includes style.size() so the piece
    // after the last separator is still read. Empty or colonless pieces are skipped, and the break
    // below ends the loop after the final piece.
    while (i <= style.size()) {
        std::size_t end = style.find_first_of(",;", i);
        std::string_view decl = style.substr(i, end == std::string_view::npos ? end : end - i);
        std::size_t colon = decl.find(':');
        if (colon != std::string_view::npos) {
            std::string key = to_lower(trim(decl.substr(0, colon)));
            std::string_view value = trim(decl.substr(colon + 1));
            // A trailing px unit is dropped, so "5px" becomes the bare SVG length 5.
            if (value.ends_with("px"))
                value.remove_suffix(2);
            // Only these five keys pass, and only with values the check accepts. Example:
            // "stroke-width:5px,stroke:#0f0,opacity:0.5" yields stroke-width="5" stroke="#0f0"
            // opacity="0.5". Each attribute is led by a space so the string can be appended inside
            // a tag.
            if ((key == "stroke" || key == "stroke-width" || key == "opacity" || key == "stroke-opacity" ||
                 key == "stroke-dasharray") &&
                is_safe_style_value(value)) {
                out += ' ' + key + "=\"" + std::string(value) + "\"";
            }
        }
        if (end == std::string_view::npos)
            break;
        i = end + 1;
    }
    return out;
}

// Rows of the tasks: one each, or in compact mode the first row of the section where the task fits.
std::vector<std::size_t> assign_rows(const GanttChart& chart, bool compact, std::size_t& rows,
                                     std::vector<std::pair<std::size_t, std::size_t>>& section_rows) {
    // Sections are handled in order, and each gets a contiguous block of rows. section_rows[s] is
    // the half-open range [first, last), with equal bounds for a section without bars. Vert tasks,
    // and any task whose section index matches no section, keep row 0.
    std::vector<std::size_t> row(chart.tasks.size(), 0);
    section_rows.assign(chart.sections.size(), {0, 0});
    rows = 0;
    for (std::size_t s = 0; s < chart.sections.size(); ++s) {
        std::size_t first = rows;
        std::vector<TimeMs> row_end;  // per row of this section, where its last task ends
        // Tasks keep their list order inside a section, which decides who gets the earlier rows.
        for (std::size_t k = 0; k < chart.tasks.size(); ++k) {
            const GanttTask& t = chart.tasks[k];
            if (t.section != s || t.vert)
                continue;
            std::size_t r = row_end.size();
            // First fit: a task reuses the earliest row whose last task ends no later than it
            // starts. Example with A 0–5, B 3–8, C 5–9: A opens row 0, and B overlaps it so opens
            // row 1. C starts where A ends and goes back to row 0, giving two rows instead of
            // three. Without compact, every task opens its own row.
            if (compact)
                for (std::size_t j = 0; j < row_end.size(); ++j)
                    if (row_end[j] <= t.start) {
                        r = j;
                        break;
                    }
            if (r == row_end.size())
                row_end.push_back(t.end);
            else
                row_end[r] = t.end;
            row[k] = first + r;
        }
        rows += row_end.size();
        section_rows[s] = {first, rows};
    }
    return row;
}

}  // namespace

// Parses the text after the header and lays tasks out on a canvas 1200 wide. Returns the SVG, the
// parse error, or a deadline error from the two long loops. The drawing order sets what covers
// what: stripes, excluded days, grid, bars, bar labels, section titles, markers, title.
std::expected<std::string, Error> render_gantt(const DiagramSource& source, const RenderContext& ctx) {
    // Milliseconds since the epoch by the context's clock. The same value goes to the parser and
    // places the today line.
    TimeMs today = std::chrono::duration_cast<std::chrono::milliseconds>(ctx.now.time_since_epoch()).count();
    auto parsed =
        parse_gantt(source.text.substr(source.body_offset), source.header_line, today, ctx.deadline);
    if (!parsed)
        return std::unexpected(parsed.error());
    GanttChart& chart = *parsed;
    // Settings from the configuration ("gantt" or the front matter's displayMode) add to the text's own.
    const Config& cfg = ctx.config;
    // Config can only switch compact and top axis on. Axis format and tick interval from config
    // apply only where the text left them empty, while a recognised weekday name from config
    // replaces the text's week start.
    chart.compact = chart.compact || setting(cfg, "gantt", "displayMode") == "compact";
    chart.top_axis = chart.top_axis || setting_bool(cfg, "gantt", "topAxis").value_or(false);
    if (auto f = setting(cfg, "gantt", "axisFormat"); f && chart.axis_format.empty())
        chart.axis_format = std::string(*f);
    if (auto t = setting(cfg, "gantt", "tickInterval"); t && chart.tick_interval.empty())
        chart.tick_interval = std::string(*t);
    if (auto w = setting(cfg, "gantt", "weekday"))
        if (auto day = weekday_from_name(*w))
            chart.week_start = *day;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    const GanttPalette pal = palette_for(th);

    // Out-of-range settings are clamped, not rejected; a barHeight of 500 becomes 200.
    const double bar_height = std::clamp(setting_number(cfg, "gantt", "barHeight").value_or(20), 4.0, 200.0);
    const double bar_gap = std::clamp(setting_number(cfg, "gantt", "barGap").value_or(4), 0.0, 100.0);
    const double font_size = std::clamp(setting_number(cfg, "gantt", "fontSize").value_or(11), 6.0, 40.0);
    // A top axis takes a band of its own between the title and the grid.
    const double top_band = chart.top_axis ? 20 : 0;
    const double top_padding = 50 + top_band, grid_top = 35 + top_band;
    constexpr double kRightPadding = 75, kTitleBaseline = 25, kWidth = 1200;
    // Row pitch: the top of bar k sits at row[k]·gap + top_padding. With the defaults this is 20 +
    // 4 = 24.
    const double gap = bar_height + bar_gap;

    std::size_t rows = 0;
    std::vector<std::pair<std::size_t, std::size_t>> section_rows;
    std::vector<std::size_t> row = assign_rows(chart, chart.compact, rows, section_rows);

    TextStyle small;
    small.size = font_size;
    std::vector<TextBlock> section_labels;
    // The margin grows to fit the widest section label plus 20, never below 75 nor above a third
    // of the width (400). Example: a 150-wide label gives left 170 and plot_w 1200 − 170 − 75 =
    // 955.
    double left = 75;
    for (const std::string& s : chart.sections) {
        section_labels.push_back(layout_text(s, small, m));
        left = std::max(left, section_labels.back().width + 20);
    }
    left = std::min(left, kWidth / 3);
    const double plot_w = kWidth - left - kRightPadding;
    constexpr double kBottomPadding = 50;  // the axis labels and vert markers' labels below the rows
    // With the defaults and three rows: 50 + 50 + 3·24 = 172.
    const double height = top_padding + kBottomPadding + static_cast<double>(rows) * gap;

    // The range runs from the earliest start to the latest end over all tasks, vert markers
    // included.
    TimeMs lo = kMaxTimeMs, hi = kMinTimeMs;
    for (const GanttTask& t : chart.tasks) {
        lo = std::min(lo, t.start);
        hi = std::max(hi, t.end);
    }
    // Without tasks the range collapses to one instant taken from today. The check below then
    // widens any empty or inverted range to one day, which keeps x_of from dividing by zero.
    if (chart.tasks.empty())
        lo = hi = today - today % kDayMs;
    if (hi <= lo)
        hi = lo + kDayMs;
    // Linear map from time to x: lo lands at left, hi at left + plot_w.
    auto x_of = [&](TimeMs t) {
        return left + static_cast<double>(t - lo) / static_cast<double>(hi - lo) * plot_w;
    };

    std::string svg = svg_open(kWidth, height, ctx.id_prefix, "gantt");
    append_accessibility(svg, chart.accessibility, ctx.id_prefix);
    const std::string& family = th.font_family;

    // Row stripes per section.
    for (std::size_t s = 0; s < section_rows.size(); ++s) {
        // Each stripe starts 2 above the section's first bar and is as tall as all its rows;
        // sections without rows draw none.
        auto [first, last] = section_rows[s];
        if (first == last)
            continue;
        svg += "<rect x=\"0\" y=\"" + num(static_cast<double>(first) * gap + top_padding - 2) +
               "\" width=\"" + num(kWidth - kRightPadding / 2) + "\" height=\"" +
               num(static_cast<double>(last - first) * gap) + "\" fill=\"" + pal.section[s % 4] +
               "\" opacity=\"0.2\"/>";
    }

    // Excluded days, as shaded columns.
    if (chart.weekends_excluded || !chart.excluded_weekdays.empty() || !chart.excluded_dates.empty()) {
        // lo floored to midnight. The double modulo keeps this right for times before the epoch,
        // where % yields negative remainders.
        TimeMs first_day = lo - (((lo % kDayMs) + kDayMs) % kDayMs);
        std::size_t n = 0;
        // Ranges longer than 3660 days get no shading at all, which bounds the loop; the deadline
        // is polled every 512 days.
        for (TimeMs d = first_day; d < hi && (hi - lo) / kDayMs <= 3660; d += kDayMs) {
            if (++n % 512 == 0 && ctx.deadline.passed())
                return std::unexpected(deadline_error());
            if (!chart.excluded(d))
                continue;
            // A run of consecutive excluded days becomes a single rectangle clipped to [lo, hi],
            // so an excluded weekend is one column, not two.
            TimeMs end = d + kDayMs;
            while (end < hi && chart.excluded(end))
                end += kDayMs;
            double x0 = x_of(std::max(d, lo)), x1 = x_of(std::min(end, hi));
            svg += "<rect x=\"" + num(x0) + "\" y=\"" + num(grid_top) + "\" width=\"" + num(x1 - x0) +
                   "\" height=\"" + num(height - kBottomPadding - grid_top) + "\" fill=\"" + pal.exclude +
                   "\"/>";
            // Stepping back one day lets the loop's increment land on the first day after the run,
            // which the inner loop already found not excluded.
            d = end - kDayMs;
        }
    }

    // Grid and axis labels.
    const double axis_y = height - kBottomPadding;
    // Without a format from the text or the config, ticks read as year-month-day.
    std::string axis_format = chart.axis_format.empty() ? "%Y-%m-%d" : chart.axis_format;
    std::vector<TimeMs> ticks = axis_ticks(lo, hi, chart.tick_interval, chart.week_start, 400);
    TextStyle tick_style;
    tick_style.size = 10;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        double x = x_of(ticks[i]);
        svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(grid_top) + "\" x2=\"" + num(x) + "\" y2=\"" +
               num(axis_y) + "\" stroke=\"" + pal.grid +
               "\" stroke-opacity=\"0.8\" shape-rendering=\"crispEdges\"/>";
        // Each label is centred on its tick, half its height plus 3 below the axis. With a top
        // axis the same label is repeated above the grid.
        TextBlock label = layout_text(format_time(ticks[i], axis_format), tick_style, m);
        draw_text(svg, label, x, axis_y + 3 + label.height / 2, Anchor::Middle, pal.axis_text, family, m);
        if (chart.top_axis)
            draw_text(svg, label, x, grid_top - 3 - label.height / 2, Anchor::Middle, pal.axis_text, family,
                      m);
    }

    // Bars and their labels.
    std::string labels;
    // Labels gather in their own string and are appended after every bar, so no later bar paints
    // over an earlier label.
    for (std::size_t k = 0; k < chart.tasks.size(); ++k) {
        // The deadline is polled every 64 tasks.
        if (k % 64 == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const GanttTask& t = chart.tasks[k];
        if (t.vert)
            continue;
        // Bars end at render_end, although rows were packed by end.
        double x0 = x_of(t.start), x1 = x_of(t.render_end);
        double y = static_cast<double>(row[k]) * gap + top_padding;
        // Later checks win: done overrides active. Crit always takes the crit stroke, but takes
        // the crit fill only when the task is neither active nor done.
        std::string fill = pal.task_fill, stroke = pal.task_stroke, text = pal.task_text;
        if (t.active)
            fill = pal.active_fill, stroke = pal.active_stroke, text = pal.dark_text;
        if (t.done)
            fill = pal.done_fill, stroke = pal.done_stroke, text = pal.dark_text;
        if (t.crit) {
            stroke = pal.crit_stroke;
            if (!t.active && !t.done)
                fill = pal.crit_fill;
        }
        std::string colours = "fill=\"" + fill + "\" stroke=\"" + stroke + "\" stroke-width=\"2\"";
        TextBlock label = layout_text(t.label, small, m);
        double cy = y + bar_height / 2;
        if (t.milestone) {
            // The diamond's half-diagonal is 0.4·bar_height·√2; at a bar height of 20 that is
            // about 11.3, so it stands taller than the bar. Its italic label starts 5 right of its
            // tip, in the outside colour.
            double cx = (x0 + x1) / 2, r = bar_height * 0.8 / 2 * std::sqrt(2.0);
            svg += "<path d=\"M" + num(cx) + "," + num(cy - r) + "L" + num(cx + r) + "," + num(cy) + "L" +
                   num(cx) + "," + num(cy + r) + "L" + num(cx - r) + "," + num(cy) + "Z\" " + colours + "/>";
            draw_text(labels, label, cx + r + 5, cy, Anchor::Start, pal.outside_text, family, m,
                      "font-style=\"italic\"");
            continue;
        }
        svg += "<rect x=\"" + num(x0) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(0.0, x1 - x0)) +
               "\" height=\"" + num(bar_height) + "\" rx=\"3\" ry=\"3\" " + colours + "/>";
        // The label goes inside and centred when it fits the bar. Otherwise it goes 5 right of the
        // bar if it still ends by x 1195, else right-aligned 5 left of the bar's start. Example: a
        // 60-wide label on a 40-wide bar ending at 1150 fails both tests, since 1150 + 65 > 1195,
        // so it goes left.
        if (label.width <= x1 - x0)
            draw_text(labels, label, (x0 + x1) / 2, cy, Anchor::Middle, text, family, m);
        else if (x1 + 5 + label.width <= kWidth - 5)
            draw_text(labels, label, x1 + 5, cy, Anchor::Start, pal.outside_text, family, m);
        else
            draw_text(labels, label, x0 - 5, cy, Anchor::End, pal.outside_text, family, m);
    }
    svg += labels;

    // Section titles, each centred on its rows.
    for (std::size_t s = 0; s < section_rows.size(); ++s) {
        auto [first, last] = section_rows[s];
        if (first == last || section_labels[s].empty())
            continue;
        // Vertical centre of the section's rows, matching its stripe. For first 2, last 4, gap 24
        // and top padding 50: 48 + 3·24 = 120.
        double cy =
            top_padding - 2 + (static_cast<double>(first) + static_cast<double>(last - first) / 2) * gap;
        draw_text(svg, section_labels[s], 10, cy, Anchor::Start, pal.section_title, family, m);
    }

    // Vertical markers and the today line.
    TextStyle vert_style;
    vert_style.size = 12;
    for (const GanttTask& t : chart.tasks) {
        if (!t.vert)
            continue;
        // A vert task is a line at its start across the grid, labelled 30 below the axis inside
        // the bottom padding.
        double x = x_of(t.start);
        svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(grid_top) + "\" x2=\"" + num(x) + "\" y2=\"" +
               num(axis_y) + "\" stroke=\"" + pal.vert + "\" stroke-width=\"2\"/>";
        TextBlock label = layout_text(t.label, vert_style, m);
        draw_text(svg, label, x, axis_y + 30, Anchor::Middle, pal.vert, family, m);
    }
    // Drawn unless the marker setting is "off", and only when today lies in the range; it spans
    // from the title baseline to 25 above the bottom. The same marker text is read as a style
    // list, and the attributes it passes are appended after the defaults.
    if (chart.today_marker != "off" && today >= lo && today <= hi) {
        double x = x_of(today);
        svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(kTitleBaseline) + "\" x2=\"" + num(x) + "\" y2=\"" +
               num(height - kTitleBaseline) + "\" stroke=\"" + pal.today +
               "\" stroke-width=\"2\" fill=\"none\"" + marker_style(chart.today_marker) + "/>";
    }

    // A title from the chart text wins over the one from the source.
    std::string title_text = !chart.title.empty() ? chart.title : source.title;
    if (!title_text.empty()) {
        TextStyle ts;
        ts.size = 18;
        TextBlock title = layout_text(title_text, ts, m);
        // The baseline is raised by 0.35 of the font size, so an 18-size title sits at y 18.7.
        draw_text(svg, title, kWidth / 2, kTitleBaseline - ts.size * 0.35, Anchor::Middle, pal.title, family,
                  m);
    }
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
