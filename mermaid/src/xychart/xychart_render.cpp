// XY charts: a value axis with round ticks, a band per category, bars side by side within a band and
// lines through the band centres; "horizontal" turns the chart so that the bands run down the side.
#include <algorithm>
#include <cmath>

#include "common/diagram.h"
#include "common/text.h"
#include "xychart.h"

namespace mermaid {

namespace {

double nice_step(double span, int count) {
    double raw = span / count;
    double power = std::pow(10, std::floor(std::log10(raw)));
    double f = raw / power;
    return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * power;
}

}  // namespace

std::expected<std::string, Error> render_xychart(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_xychart(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const XyChart& c = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    static constexpr const char* kLight[] = {"#8493a6", "#ffa070", "#9370db",
                                             "#6fb0d0", "#8cc070", "#e08cb0"};
    static constexpr const char* kDark[] = {"#7dbbff", "#e0a040", "#4fb286", "#d9668a", "#b48ef0", "#e0d060"};

    std::size_t bands = c.categories.size();
    for (const XySeries& s : c.series)
        bands = std::max(bands, s.values.size());
    bands = std::max<std::size_t>(bands, 1);
    std::vector<std::string> band_labels = c.categories;
    for (std::size_t i = band_labels.size(); i < bands; ++i) {
        if (c.x_range)
            band_labels.push_back(
                num(c.x_range->first + (c.x_range->second - c.x_range->first) * static_cast<double>(i) /
                                           static_cast<double>(std::max<std::size_t>(1, bands - 1))));
        else
            band_labels.push_back(std::to_string(i + 1));
    }
    double lo = 0, hi = 0;
    if (c.y_range) {
        lo = c.y_range->first, hi = c.y_range->second;
    } else {
        bool first = true;
        for (const XySeries& s : c.series)
            for (double v : s.values) {
                lo = first ? v : std::min(lo, v), hi = first ? v : std::max(hi, v);
                first = false;
            }
        lo = std::min(lo, 0.0);
    }
    if (!(hi > lo))
        hi = lo + 1;
    const double step = nice_step(hi - lo, 6);
    std::vector<double> ticks;
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9 && ticks.size() < 50; t += step)
        ticks.push_back(t);

    TextStyle small;
    small.size = 14;
    TextStyle axis_title;
    axis_title.size = 16;
    TextBlock title;
    if (std::string t = !c.title.empty() ? c.title : source.title; !t.empty()) {
        TextStyle ts;
        ts.size = 20;
        title = layout_text(t, ts, m);
    }
    double tick_w = 0;
    for (double t : ticks)
        tick_w = std::max(tick_w, layout_text(num(t), small, m).width);
    double band_label_w = 0;
    for (const std::string& l : band_labels)
        band_label_w = std::max(band_label_w, layout_text(l, small, m).width);

    constexpr double kWidth = 700, kHeight = 500, kMargin = 15;
    const double title_h = title.empty() ? 0 : title.height + 20;
    const bool h = c.horizontal;
    // The value axis and the band axis, each with their labels and title bands.
    const double value_labels = h ? 24 : tick_w + 10, band_labels_size = h ? band_label_w + 10 : 24;
    const double left = kMargin + (h ? (c.x_title.empty() ? 0 : 30) + band_labels_size
                                     : (c.y_title.empty() ? 0 : 30) + value_labels);
    const double bottom = kMargin + (h ? (c.y_title.empty() ? 0 : 30) + value_labels
                                       : (c.x_title.empty() ? 0 : 30) + band_labels_size);
    const double top = kMargin + title_h, right = kMargin + 10;
    const double pw = kWidth - left - right, ph = kHeight - top - bottom;
    const double band_len = (h ? ph : pw) / static_cast<double>(bands);
    auto value_pos = [&](double v) {  // along the value axis, from its start
        return (std::clamp(v, lo, hi) - lo) / (hi - lo) * (h ? pw : ph);
    };
    // Maps (position along the band axis, distance along the value axis) to the page.
    auto at = [&](double band, double value) {
        return h ? std::pair{left + value, top + band} : std::pair{left + band, top + ph - value};
    };

    std::string svg = svg_open(kWidth, kHeight, ctx.id_prefix, "xychart");
    append_accessibility(svg, c.accessibility, ctx.id_prefix);
    if (!title.empty())
        draw_text(svg, title, kWidth / 2, kMargin + title.height / 2, Anchor::Middle, th.title,
                  th.font_family, m);
    // Value ticks.
    for (double t : ticks) {
        auto [x, y] = at(0, value_pos(t));
        TextBlock label = layout_text(num(t), small, m);
        if (h) {
            svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(top + ph) + "\" x2=\"" + num(x) + "\" y2=\"" +
                   num(top + ph + 5) + "\" stroke=\"" + th.line + "\"/>";
            draw_text(svg, label, x, top + ph + 7 + label.height / 2, Anchor::Middle, th.text, th.font_family,
                      m);
        } else {
            svg += "<line x1=\"" + num(left - 5) + "\" y1=\"" + num(y) + "\" x2=\"" + num(left) + "\" y2=\"" +
                   num(y) + "\" stroke=\"" + th.line + "\"/>";
            draw_text(svg, label, left - 7, y, Anchor::End, th.text, th.font_family, m);
        }
    }
    // Band labels.
    for (std::size_t i = 0; i < bands; ++i) {
        double mid = (static_cast<double>(i) + 0.5) * band_len;
        TextBlock label = layout_text(band_labels[i], small, m);
        auto [x, y] = at(mid, 0);
        if (h)
            draw_text(svg, label, left - 7, y, Anchor::End, th.text, th.font_family, m);
        else
            draw_text(svg, label, x, top + ph + 5 + label.height / 2, Anchor::Middle, th.text, th.font_family,
                      m);
    }
    // Axis lines and titles.
    svg += "<path d=\"M" + num(left) + "," + num(top) + "V" + num(top + ph) + "H" + num(left + pw) +
           "\" fill=\"none\" stroke=\"" + th.line + "\" stroke-width=\"2\"/>";
    const std::string& band_title = c.x_title;
    const std::string& value_title = c.y_title;
    if (!band_title.empty() || !value_title.empty()) {
        TextBlock bt = layout_text(band_title, axis_title, m), vt = layout_text(value_title, axis_title, m);
        const TextBlock& below = h ? vt : bt;
        const TextBlock& side = h ? bt : vt;
        draw_text(svg, below, left + pw / 2, kHeight - kMargin - below.height / 2, Anchor::Middle, th.text,
                  th.font_family, m);
        double sx = kMargin + 10, sy = top + ph / 2;
        draw_text(svg, side, sx, sy, Anchor::Middle, th.text, th.font_family, m,
                  "transform=\"rotate(-90 " + num(sx) + " " + num(sy) + ")\"");
    }
    // Series: bars share their band, lines run through its centre.
    std::size_t bar_count = 0;
    for (const XySeries& s : c.series)
        bar_count += s.bar;
    std::size_t bar_index = 0;
    for (std::size_t k = 0; k < c.series.size(); ++k) {
        if (ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const XySeries& s = c.series[k];
        const std::string colour = th.dark ? kDark[k % 6] : kLight[k % 6];
        if (s.bar) {
            double slot = band_len * 0.8 / static_cast<double>(bar_count);
            for (std::size_t i = 0; i < s.values.size(); ++i) {
                double b0 = static_cast<double>(i) * band_len + band_len * 0.1 +
                            slot * static_cast<double>(bar_index);
                double v0 = value_pos(std::max(lo, std::min(0.0, hi))), v1 = value_pos(s.values[i]);
                auto [xa, ya] = at(b0, std::min(v0, v1));
                auto [xb, yb] = at(b0 + slot, std::max(v0, v1));
                svg += "<rect x=\"" + num(std::min(xa, xb)) + "\" y=\"" + num(std::min(ya, yb)) +
                       "\" width=\"" + num(std::abs(xb - xa)) + "\" height=\"" + num(std::abs(yb - ya)) +
                       "\" fill=\"" + colour + "\"/>";
            }
            ++bar_index;
        } else {
            std::string points;
            for (std::size_t i = 0; i < s.values.size(); ++i) {
                auto [x, y] = at((static_cast<double>(i) + 0.5) * band_len, value_pos(s.values[i]));
                points += (points.empty() ? "" : " ") + num(x) + "," + num(y);
            }
            svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour +
                   "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>";
        }
    }
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
