// Timelines down the page: the line of time runs down the middle, each period's box to its left with the
// period's events stacked to its right, sections as bands across both sides above their periods.
#include <algorithm>

#include "timeline.h"

namespace mermaid {

namespace {

// Sizes in pixels: a fixed-width period column, the line of time kAxisGap to its right, and a
// fixed-width event column kAxisGap beyond the line.
constexpr double kPeriodW = 200, kEventW = 300, kAxisGap = 30, kGap = 10, kRowGap = 30, kPad = 10,
                 kMargin = 20, kFont = 16;

// Appends one rectangle with corners rounded by 5, filled with fill.
void box(std::string& svg, double x, double y, double w, double h, const std::string& fill) {
    svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" rx=\"5\" fill=\"" + fill + "\"/>";
}

}  // namespace

std::expected<std::string, Error> draw_timeline_down(const Timeline& t, const TextBlock& title,
                                                     const RenderContext& ctx) {
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    TextStyle period_style, event_style, section_style;
    period_style.size = event_style.size = section_style.size = kFont;
    period_style.wrap_width = kPeriodW - 2 * kPad;
    event_style.wrap_width = kEventW - 2 * kPad;
    // With these constants the line of time sits at x = 20 + 200 + 30 = 250, events run from 280
    // to 580, and section bands span from the margin to 580, so their text wraps at 580 − 20 − 20
    // = 540.
    const double axis_x = kMargin + kPeriodW + kAxisGap;
    const double events_x = axis_x + kAxisGap;
    const double right = events_x + kEventW;
    section_style.wrap_width = right - kMargin - 2 * kPad;

    // The boxes are collected in body first because the picture's height is only known after the
    // loop. They are appended after the svg header and the line of time, so they are drawn over
    // the line.
    std::string body;
    double y = kMargin + (title.empty() ? 0 : title.height + 20);
    const double axis_top = y;
    // Starts at the largest size_t so the first named section met always opens a band. The parser
    // gives periods section numbers that never go down, so each section gets one band.
    std::size_t section = static_cast<std::size_t>(-1);
    for (std::size_t p = 0; p < t.periods.size(); ++p) {
        // The deadline is checked only every 32 periods, at 0, 32, 64 and so on.
        if (p % 32 == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const TimelinePeriod& period = t.periods[p];
        const ScaleColor c = timeline_colour(t, th, p);
        // Periods before any named section get no band, and a timeline with no sections gets no
        // bands at all.
        if (t.has_sections() && period.section != section && period.section != 0) {
            section = period.section;
            TextBlock s = layout_text(t.sections[section], section_style, m);
            const double h = s.height + 2 * kPad;
            box(body, kMargin, y, right - kMargin, h, c.fill);
            draw_text(body, s, (kMargin + right) / 2, y + h / 2, Anchor::Middle, c.text, th.font_family, m);
            y += h + kGap;
        }
        TextBlock label = layout_text(period.label, period_style, m);
        const double period_h = label.height + 2 * kPad;
        std::vector<TextBlock> events;
        double stack = 0;
        for (const std::string& e : period.events) {
            events.push_back(layout_text(e, event_style, m));
            // The gap is added only between events: two events with text height 20 stack to (20 +
            // 20) + (20 + 20 + 10) = 90.
            stack += events.back().height + 2 * kPad + (events.size() > 1 ? kGap : 0);
        }
        // The row is as tall as the taller of the period box and the event stack. Events start
        // level with the top of the period box.
        const double row_h = std::max(period_h, stack);
        box(body, kMargin, y, kPeriodW, period_h, c.fill);
        draw_text(body, label, kMargin + kPeriodW / 2, y + period_h / 2, Anchor::Middle, c.text,
                  th.font_family, m);
        if (!events.empty()) {
            // A dashed tie from the period across the line of time to its events.
            body += "<line x1=\"" + num(kMargin + kPeriodW) + "\" y1=\"" + num(y + period_h / 2) +
                    "\" x2=\"" + num(events_x) + "\" y2=\"" + num(y + period_h / 2) + "\" stroke=\"" +
                    th.line + "\" stroke-width=\"2\" stroke-dasharray=\"5 5\"/>";
        }
        double ey = y;
        for (const TextBlock& e : events) {
            const double h = e.height + 2 * kPad;
            box(body, events_x, ey, kEventW, h, c.fill);
            draw_text(body, e, events_x + kEventW / 2, ey + h / 2, Anchor::Middle, c.text, th.font_family, m);
            ey += h + kGap;
        }
        y += row_h + kRowGap;
    }
    // An empty timeline still gets a line of time 40 long.
    const double axis_end = std::max(y, axis_top + 40);
    const double width = std::max(right + kMargin, title.width + 2 * kMargin);
    // The 20 below axis_end holds the arrowhead, which runs from axis_end + 6 down to its tip at
    // axis_end + 20.
    const double height = axis_end + 20 + kMargin;
    std::string svg = svg_open(width, height, ctx.id_prefix, "timeline");
    append_accessibility(svg, t.accessibility, ctx.id_prefix);
    if (!title.empty())
        draw_text(svg, title, kMargin, kMargin + title.height / 2, Anchor::Start, th.title, th.font_family,
                  m);
    // The line of time first, under the boxes, with its arrowhead at the bottom.
    svg += "<line x1=\"" + num(axis_x) + "\" y1=\"" + num(axis_top) + "\" x2=\"" + num(axis_x) + "\" y2=\"" +
           num(axis_end + 6) + "\" stroke=\"" + th.line + "\" stroke-width=\"4\"/>";
    svg += "<path d=\"M" + num(axis_x) + "," + num(axis_end + 20) + "L" + num(axis_x - 7) + "," +
           num(axis_end + 6) + "L" + num(axis_x + 7) + "," + num(axis_end + 6) + "Z\" fill=\"" + th.line +
           "\"/>";
    svg += body;
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
