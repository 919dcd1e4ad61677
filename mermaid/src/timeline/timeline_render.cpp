// Timelines drawn as Mermaid draws them: a column per period, its events hanging below a line that runs
// through the whole time, sections as bands above their periods, colours per section (or per period
// when there are no sections).
#include <algorithm>

#include "common/diagram.h"
#include "common/scale.h"
#include "common/text.h"
#include "timeline.h"

namespace mermaid {

namespace {

constexpr double kColumn = 150, kGap = 10, kPad = 10, kMargin = 20, kFont = 16;

void box(std::string& svg, double x, double y, double w, double h, const std::string& fill) {
    svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" rx=\"5\" fill=\"" + fill + "\"/>";
}

}  // namespace

// With sections, all periods of a section share a colour. Periods before the first named section
// take index 0, the first named section takes index 1, the second takes 2, and so on, wrapping
// back to 1 after kScaleSize − 1. Without sections, each period takes the next index in the same
// way.
ScaleColor timeline_colour(const Timeline& t, const Theme& th, std::size_t period) {
    if (t.has_sections() && t.periods[period].section == 0)
        return scale_color(th, 0);
    std::size_t k = t.has_sections() ? t.periods[period].section - 1 : period;
    return scale_color(th, 1 + k % (kScaleSize - 1));
}

// Parses the body, then hands TD timelines to draw_timeline_down with the title laid out here, so
// both drawings share the title's text and size.
std::expected<std::string, Error> render_timeline(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_timeline(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const Timeline& t = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    TextBlock title;
    // A title in the diagram text wins over the one given with the source.
    std::string title_text = !t.title.empty() ? t.title : source.title;
    if (!title_text.empty()) {
        TextStyle tts;
        tts.size = 24;
        tts.bold = true;
        title = layout_text(title_text, tts, m);
    }
    if (t.down)
        return draw_timeline_down(t, title, ctx);
    TextStyle ts;
    ts.size = kFont;
    ts.wrap_width = kColumn - 2 * kPad;

    // Texts first, so that every row can take the height of its tallest box.
    std::vector<TextBlock> period_text;
    std::vector<std::vector<TextBlock>> event_text;
    // period_h and events_h are maxima over all periods, so every period box has one height. The
    // picture is tall enough for the longest event stack, which also counts a gap after its last
    // event.
    double period_h = 0, events_h = 0;
    for (const TimelinePeriod& p : t.periods) {
        if (ctx.deadline.passed())
            return std::unexpected(deadline_error());
        period_text.push_back(layout_text(p.label, ts, m));
        period_h = std::max(period_h, period_text.back().height + 2 * kPad);
        event_text.emplace_back();
        double stack = 0;
        for (const std::string& e : p.events) {
            event_text.back().push_back(layout_text(e, ts, m));
            stack += event_text.back().back().height + 2 * kPad + kGap;
        }
        events_h = std::max(events_h, stack);
    }
    std::vector<TextBlock> section_text;
    double section_h = 0;
    if (t.has_sections()) {
        // Each section's text wraps to the width of its band: three periods give 3 × 160 − 10 − 20
        // = 450. A section with no periods wraps to one column and does not count toward
        // section_h.
        for (std::size_t s = 0; s < t.sections.size(); ++s) {
            std::size_t count = 0;
            for (const TimelinePeriod& p : t.periods)
                count += p.section == s;
            TextStyle ss = ts;
            ss.wrap_width =
                std::max<double>(1, static_cast<double>(count)) * (kColumn + kGap) - kGap - 2 * kPad;
            section_text.push_back(layout_text(t.sections[s], ss, m));
            if (count > 0)
                section_h = std::max(section_h, section_text.back().height + 2 * kPad);
        }
    }

    const double title_h = title.empty() ? 0 : title.height + 20;
    const double section_y = kMargin + title_h;
    // Rows from the top are the title, the section bands and the period boxes. The line of time
    // lies 20 below the boxes, and the event boxes start 20 below that.
    const double period_y = section_y + (section_h > 0 ? section_h + kGap : 0);
    const double line_y = period_y + period_h + 20;
    const double events_y = line_y + 20;
    // There is at least one column, so an empty timeline still has a line of time. plot_w for n
    // columns is n × 160 − 10, and width adds 20 for the arrowhead.
    const std::size_t columns = std::max<std::size_t>(1, t.periods.size());
    const double plot_w = static_cast<double>(columns) * (kColumn + kGap) - kGap;
    const double width = std::max(plot_w + 2 * kMargin + 20, title.width + 2 * kMargin);
    const double height = events_y + events_h + kMargin;

    std::string svg = svg_open(width, height, ctx.id_prefix, "timeline");
    append_accessibility(svg, t.accessibility, ctx.id_prefix);
    if (!title.empty())
        draw_text(svg, title, kMargin, kMargin + title.height / 2, Anchor::Start, th.title, th.font_family,
                  m);

    auto colour = [&](std::size_t period) { return timeline_colour(t, th, period); };
    // Section bands over their periods.
    if (t.has_sections()) {
        std::size_t first = 0;
        // Walks runs of periods that share a section. When p equals the period count it acts as a
        // sentinel that closes the last run. Periods before the first named section form a run
        // too, drawn with an empty label.
        for (std::size_t p = 0; p <= t.periods.size(); ++p) {
            if (p < t.periods.size() && t.periods[p].section == t.periods[first].section)
                continue;
            if (p > first) {
                std::size_t s = t.periods[first].section;
                // A run from column 2 through column 4 starts at 20 + 2 × 160 = 340 and is 3 × 160
                // − 10 = 470 wide.
                double x = kMargin + static_cast<double>(first) * (kColumn + kGap);
                double w = static_cast<double>(p - first) * (kColumn + kGap) - kGap;
                ScaleColor c = colour(first);
                box(svg, x, section_y, w, section_h, c.fill);
                draw_text(svg, section_text[s], x + w / 2, section_y + section_h / 2, Anchor::Middle, c.text,
                          th.font_family, m);
            }
            first = p;
        }
    }
    // The line of time, with its arrowhead.
    svg += "<line x1=\"" + num(kMargin) + "\" y1=\"" + num(line_y) + "\" x2=\"" + num(kMargin + plot_w + 10) +
           "\" y2=\"" + num(line_y) + "\" stroke=\"" + th.line + "\" stroke-width=\"4\"/>";
    svg += "<path d=\"M" + num(kMargin + plot_w + 20) + "," + num(line_y) + "L" + num(kMargin + plot_w + 6) +
           "," + num(line_y - 7) + "L" + num(kMargin + plot_w + 6) + "," + num(line_y + 7) + "Z\" fill=\"" +
           th.line + "\"/>";
    // The deadline is checked at periods 0, 32, 64 and so on.
    for (std::size_t p = 0; p < t.periods.size(); ++p) {
        if (p % 32 == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        ScaleColor c = colour(p);
        double x = kMargin + static_cast<double>(p) * (kColumn + kGap);
        double cx = x + kColumn / 2;
        box(svg, x, period_y, kColumn, period_h, c.fill);
        draw_text(svg, period_text[p], cx, period_y + period_h / 2, Anchor::Middle, c.text, th.font_family,
                  m);
        if (event_text[p].empty())
            continue;
        // Finds the centre of the last event box, where the dashed line from the period box stops.
        // The line is drawn before the event boxes so that they cover it.
        double y = events_y;
        double last = y;
        for (const TextBlock& e : event_text[p]) {
            last = y + e.height / 2 + kPad;
            y += e.height + 2 * kPad + kGap;
        }
        svg += "<line x1=\"" + num(cx) + "\" y1=\"" + num(period_y + period_h) + "\" x2=\"" + num(cx) +
               "\" y2=\"" + num(last) + "\" stroke=\"" + th.line +
               "\" stroke-width=\"2\" stroke-dasharray=\"5 5\"/>";
        y = events_y;
        for (const TextBlock& e : event_text[p]) {
            double h = e.height + 2 * kPad;
            box(svg, x, y, kColumn, h, c.fill);
            draw_text(svg, e, cx, y + h / 2, Anchor::Middle, c.text, th.font_family, m);
            y += h + kGap;
        }
    }
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
