// XY charts: a value axis with round ticks, a band per category, bars side by side within a band and
// lines through the band centres; "horizontal" turns the chart so that the bands run down the side.
#include <algorithm>
#include <cmath>

#include "common/color.h"
#include "common/diagram.h"
#include "common/settings.h"
#include "common/text.h"
#include "xychart.h"

namespace mermaid {

namespace {

// Rounds span / count to 1, 2, 5 or 10 times a power of ten. Span 100 over 6 gives raw 16.7, power
// 10, f 1.67 and step 20; span 47 gives raw 7.8, power 1 and step 10. span must be above zero,
// which the caller ensures.
double nice_step(double span, int count) {
    double raw = span / count;
    double power = std::pow(10, std::floor(std::log10(raw)));
    double f = raw / power;
    return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * power;
}

// How one axis is drawn: the "xAxis" or "yAxis" settings and the chart's theme variables of that axis.
struct AxisLook {
    // Each flag and size starts at its default and keeps it when the setting is absent.
    bool label = true, title = true, tick = true, line = true;
    double label_size = 14, title_size = 16;
    std::string label_colour, title_colour, tick_colour, line_colour;
};

// Uses the "xyChart." theme variable only when it passes the style check and parses as a colour;
// otherwise it returns the fallback.
std::string colour_variable(const Config& cfg, const std::string& name, const std::string& fallback) {
    auto v = theme_variable(cfg, "xyChart." + name);
    if (v && is_safe_style_value(*v) && parse_color(*v))
        return std::string(*v);
    return fallback;
}

AxisLook axis_look(const Config& cfg, const Theme& th, const std::string& axis) {
    AxisLook a;
    // Reads keys such as "xAxis.showLabel" from the "xyChart" settings, leaving out unchanged when
    // the key is not set.
    auto flag = [&](const char* key, bool& out) {
        out = setting_bool(cfg, "xyChart", axis + "." + key).value_or(out);
    };
    flag("showLabel", a.label);
    flag("showTitle", a.title);
    flag("showTick", a.tick);
    flag("showAxisLine", a.line);
    // Both font sizes are clamped to 6–48.
    a.label_size =
        std::clamp(setting_number(cfg, "xyChart", axis + ".labelFontSize").value_or(14), 6.0, 48.0);
    a.title_size =
        std::clamp(setting_number(cfg, "xyChart", axis + ".titleFontSize").value_or(16), 6.0, 48.0);
    a.label_colour = colour_variable(cfg, axis + "LabelColor", th.text);
    a.title_colour = colour_variable(cfg, axis + "TitleColor", th.text);
    a.tick_colour = colour_variable(cfg, axis + "TickColor", th.line);
    a.line_colour = colour_variable(cfg, axis + "LineColor", th.line);
    return a;
}

// "#000000, #0000FF": the user's plot colours, when every one of them is a colour.
std::vector<std::string> palette_variable(const Config& cfg) {
    std::vector<std::string> out;
    auto v = theme_variable(cfg, "xyChart.plotColorPalette");
    if (!v)
        return out;
    std::string_view rest = *v;
    // Blank items between commas are skipped. A single item that fails the checks drops the whole
    // palette, and the built-in colours are used instead.
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view item = trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (item.empty())
            continue;
        if (!is_safe_style_value(item) || !parse_color(item))
            return {};
        out.emplace_back(item);
    }
    return out;
}

}  // namespace

std::expected<std::string, Error> render_xychart(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_xychart(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    XyChart& c = *parsed;
    const Theme& th = ctx.theme;
    const Config& cfg = ctx.config;
    // The text's "horizontal" wins over the configured orientation.
    c.horizontal = c.horizontal || setting(cfg, "xyChart", "chartOrientation") == "horizontal";
    const AxisLook xl = axis_look(cfg, th, "xAxis"), yl = axis_look(cfg, th, "yAxis");
    const std::vector<std::string> user_palette = palette_variable(cfg);
    const bool show_title = setting_bool(cfg, "xyChart", "showTitle").value_or(true);
    const bool data_labels = setting_bool(cfg, "xyChart", "showDataLabel").value_or(false);
    const bool labels_outside = setting_bool(cfg, "xyChart", "showDataLabelOutsideBar").value_or(false);
    const Measurer& m = ctx.measurer;
    static constexpr const char* kLight[] = {"#8493a6", "#ffa070", "#9370db",
                                             "#6fb0d0", "#8cc070", "#e08cb0"};
    static constexpr const char* kDark[] = {"#7dbbff", "#e0a040", "#4fb286", "#d9668a", "#b48ef0", "#e0d060"};

    // There is one band per category or per value of the longest series, whichever is more, and
    // always at least one.
    std::size_t bands = c.categories.size();
    for (const XySeries& s : c.series)
        bands = std::max(bands, s.values.size());
    bands = std::max<std::size_t>(bands, 1);
    std::vector<std::string> band_labels = c.categories;
    // Bands beyond the categories are labelled evenly across x_range when it is given, and
    // otherwise by their 1-based number. Range 1 --> 10 with four bands and no categories gives 1,
    // 4, 7, 10.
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
        // Without a y range, the value range runs from the smallest to the largest of all values,
        // with lo pulled down to 0 so bars rise from zero. hi is not raised, so an all-negative
        // chart tops out at its largest value.
        bool first = true;
        for (const XySeries& s : c.series)
            for (double v : s.values) {
                lo = first ? v : std::min(lo, v), hi = first ? v : std::max(hi, v);
                first = false;
            }
        lo = std::min(lo, 0.0);
    }
    // This also covers no values at all (0 to 0) and a y range given high to low: in each case hi
    // becomes lo + 1.
    if (!(hi > lo))
        hi = lo + 1;
    const double step = nice_step(hi - lo, 6);
    std::vector<double> ticks;
    // Ticks start at the first multiple of step at or above lo and stop just past hi, with a
    // little slack for rounding, up to 50 ticks. lo 0, hi 100 and step 20 give 0, 20, 40, 60, 80,
    // 100.
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9 && ticks.size() < 50; t += step)
        ticks.push_back(t);

    // The band axis is the x-axis and the value axis the y-axis, whichever way the chart is turned.
    TextStyle band_style, value_style, band_title_style, value_title_style;
    band_style.size = xl.label_size;
    value_style.size = yl.label_size;
    band_title_style.size = xl.title_size;
    value_title_style.size = yl.title_size;
    TextBlock title;
    if (std::string t = !c.title.empty() ? c.title : source.title; !t.empty() && show_title) {
        TextStyle ts;
        ts.size = std::clamp(setting_number(cfg, "xyChart", "titleFontSize").value_or(20), 6.0, 64.0);
        title = layout_text(t, ts, m);
    }
    double tick_w = 0;
    if (yl.label)
        for (double t : ticks)
            tick_w = std::max(tick_w, layout_text(num(t), value_style, m).width);
    double band_label_w = 0;
    if (xl.label)
        for (const std::string& l : band_labels)
            band_label_w = std::max(band_label_w, layout_text(l, band_style, m).width);

    // kWidth and kHeight are the size of the whole picture, each clamped to 100–5000.
    const double kWidth = std::clamp(setting_number(cfg, "xyChart", "width").value_or(700), 100.0, 5000.0);
    const double kHeight = std::clamp(setting_number(cfg, "xyChart", "height").value_or(500), 100.0, 5000.0);
    constexpr double kMargin = 15;
    const bool band_title_shown = xl.title && !c.x_title.empty();
    const bool value_title_shown = yl.title && !c.y_title.empty();
    const double title_h = title.empty() ? 0 : title.height + 20;
    const bool h = c.horizontal;
    // The value axis and the band axis, each with their labels and title bands.
    const double value_labels = !yl.label ? 8 : h ? value_style.size + 10 : tick_w + 10;
    const double band_labels_size = !xl.label ? 8 : h ? band_label_w + 10 : band_style.size + 10;
    const double band_title_band = band_title_shown ? xl.title_size + 14 : 0;
    const double value_title_band = value_title_shown ? yl.title_size + 14 : 0;
    // left holds the title and labels of whichever axis runs down the left side, and bottom holds
    // those of the axis along the bottom.
    const double left = kMargin + (h ? band_title_band + band_labels_size : value_title_band + value_labels);
    const double bottom =
        kMargin + (h ? value_title_band + value_labels : band_title_band + band_labels_size);
    const double top = kMargin + title_h, right = kMargin + 10;
    // For an upright chart with no axis titles, 30-wide tick labels and 14-point band labels, left
    // = 15 + 40 = 55 and bottom = 15 + 24 = 39. A 700 × 500 chart with no title then gets pw = 700
    // − 55 − 25 = 620 and ph = 500 − 15 − 39 = 446.
    const double pw = kWidth - left - right, ph = kHeight - top - bottom;
    const double band_len = (h ? ph : pw) / static_cast<double>(bands);
    // Values outside [lo, hi] are clamped, so bars and lines stop at the plot's edge.
    auto value_pos = [&](double v) {  // along the value axis, from its start
        return (std::clamp(v, lo, hi) - lo) / (hi - lo) * (h ? pw : ph);
    };
    // Maps (position along the band axis, distance along the value axis) to the page.
    auto at = [&](double band, double value) {
        // When turned, values run right from left and bands run down from top. When upright, bands
        // run right and values run up from the plot's bottom edge.
        return h ? std::pair{left + value, top + band} : std::pair{left + band, top + ph - value};
    };

    std::string svg = svg_open(kWidth, kHeight, ctx.id_prefix, "xychart");
    append_accessibility(svg, c.accessibility, ctx.id_prefix);
    if (auto bg = theme_variable(cfg, "xyChart.backgroundColor");
        bg && is_safe_style_value(*bg) && parse_color(*bg))
        svg += "<rect width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) + "\" fill=\"" +
               std::string(*bg) + "\"/>";
    if (!title.empty())
        draw_text(svg, title, kWidth / 2, kMargin + title.height / 2, Anchor::Middle,
                  colour_variable(cfg, "titleColor", th.title), th.font_family, m);
    // Value ticks.
    for (double t : ticks) {
        // Each tick lies on the value axis at band position 0: below the plot when turned, left of
        // it when upright. Its label sits 2 beyond the 5-long tick.
        auto [x, y] = at(0, value_pos(t));
        TextBlock label = layout_text(num(t), value_style, m);
        const double tick = yl.tick ? 5 : 0;
        if (h) {
            if (yl.tick)
                svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(top + ph) + "\" x2=\"" + num(x) +
                       "\" y2=\"" + num(top + ph + tick) + "\" stroke=\"" + yl.tick_colour + "\"/>";
            if (yl.label)
                draw_text(svg, label, x, top + ph + tick + 2 + label.height / 2, Anchor::Middle,
                          yl.label_colour, th.font_family, m);
        } else {
            if (yl.tick)
                svg += "<line x1=\"" + num(left - tick) + "\" y1=\"" + num(y) + "\" x2=\"" + num(left) +
                       "\" y2=\"" + num(y) + "\" stroke=\"" + yl.tick_colour + "\"/>";
            if (yl.label)
                draw_text(svg, label, left - tick - 2, y, Anchor::End, yl.label_colour, th.font_family, m);
        }
    }
    // Band labels.
    for (std::size_t i = 0; i < bands && xl.label; ++i) {
        // Each label sits at its band's centre: left of the plot when turned, below it when
        // upright.
        double mid = (static_cast<double>(i) + 0.5) * band_len;
        TextBlock label = layout_text(band_labels[i], band_style, m);
        auto [x, y] = at(mid, 0);
        if (h)
            draw_text(svg, label, left - 7, y, Anchor::End, xl.label_colour, th.font_family, m);
        else
            draw_text(svg, label, x, top + ph + 5 + label.height / 2, Anchor::Middle, xl.label_colour,
                      th.font_family, m);
    }
    // Axis lines: the band axis along the bottom (or down the left side when turned), the value axis
    // on the other side of the corner.
    auto axis_line = [&](double x1, double y1, double x2, double y2, const std::string& colour) {
        svg += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
               "\" stroke=\"" + colour + "\" stroke-width=\"2\" stroke-linecap=\"square\"/>";
    };
    // The left edge is the band axis when turned and the value axis when upright; the bottom edge
    // is the other one.
    if (h ? xl.line : yl.line)
        axis_line(left, top, left, top + ph, h ? xl.line_colour : yl.line_colour);
    if (h ? yl.line : xl.line)
        axis_line(left, top + ph, left + pw, top + ph, h ? yl.line_colour : xl.line_colour);
    // Axis titles: below the chart and turned up its left side.
    {
        // A title that is not shown is laid out from empty text and then skipped by the empty
        // checks below.
        TextBlock bt = layout_text(band_title_shown ? c.x_title : std::string(), band_title_style, m);
        TextBlock vt = layout_text(value_title_shown ? c.y_title : std::string(), value_title_style, m);
        const TextBlock& below = h ? vt : bt;
        const TextBlock& side = h ? bt : vt;
        const std::string& below_colour = h ? yl.title_colour : xl.title_colour;
        const std::string& side_colour = h ? xl.title_colour : yl.title_colour;
        if (!below.empty())
            draw_text(svg, below, left + pw / 2, kHeight - kMargin - below.height / 2, Anchor::Middle,
                      below_colour, th.font_family, m);
        // The side title's centre is half its height in from the margin, level with the plot's
        // middle, and the text is rotated about that centre.
        double sx = kMargin + side.height / 2, sy = top + ph / 2;
        if (!side.empty())
            draw_text(svg, side, sx, sy, Anchor::Middle, side_colour, th.font_family, m,
                      "transform=\"rotate(-90 " + num(sx) + " " + num(sy) + ")\"");
    }
    // Series: bars share their band, lines run through its centre.
    std::size_t bar_count = 0;
    // bar_count counts bar series only, and bar_index gives each of them its own slot in every
    // band.
    for (const XySeries& s : c.series)
        bar_count += s.bar;
    std::size_t bar_index = 0;
    // A bar's value at its far end: inside the bar, or beyond it when asked.
    TextStyle value_label_style;
    value_label_style.size = 12;
    auto data_label = [&](double value, double x0, double y0, double x1, double y1, const std::string& fill,
                          bool positive) {
        TextBlock t = layout_text(num(value), value_label_style, m);
        // The label is inset from the bar's far end by half its height plus 4, or pushed the same
        // distance beyond it when labels go outside. Inside labels take a colour readable on the
        // bar.
        const double inset = labels_outside ? -(t.height / 2 + 4) : t.height / 2 + 4;
        const std::string colour = labels_outside ? th.text : readable_on(fill, th.text);
        if (h) {
            const double along = labels_outside ? -(t.width / 2 + 4) : t.width / 2 + 4;
            // Turned bars grow along x, so the offset uses the label's width instead.
            double x = positive ? std::max(x0, x1) - along : std::min(x0, x1) + along;
            draw_text(svg, t, x, (y0 + y1) / 2, Anchor::Middle, colour, th.font_family, m);
        } else {
            // When upright, a positive bar's far end is its top (the smaller y), and a negative
            // bar's far end is its bottom.
            double y = positive ? std::min(y0, y1) + inset : std::max(y0, y1) - inset;
            draw_text(svg, t, (x0 + x1) / 2, y, Anchor::Middle, colour, th.font_family, m);
        }
    };
    for (std::size_t k = 0; k < c.series.size(); ++k) {
        // The deadline is checked once per series.
        if (ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const XySeries& s = c.series[k];
        // Colours follow the series index over all series, bars and lines alike. The user palette
        // repeats when there are more series than colours; otherwise one of two six-colour
        // built-in lists is used, chosen by whether the theme is dark.
        const std::string colour = !user_palette.empty() ? user_palette[k % user_palette.size()]
                                   : th.dark             ? kDark[k % 6]
                                                         : kLight[k % 6];
        if (s.bar) {
            // Bars fill the middle 80 percent of a band, split evenly among the bar series. A band
            // of 100 with two bar series gives slots of 40, and the second series' bar in band 0
            // spans 50 to 90.
            double slot = band_len * 0.8 / static_cast<double>(bar_count);
            for (std::size_t i = 0; i < s.values.size(); ++i) {
                double b0 = static_cast<double>(i) * band_len + band_len * 0.1 +
                            slot * static_cast<double>(bar_index);
                // Bars grow from zero, or from the nearer end of the range when zero lies outside
                // it. The corners are sorted because the upright mapping turns y upside down.
                double v0 = value_pos(std::max(lo, std::min(0.0, hi))), v1 = value_pos(s.values[i]);
                auto [xa, ya] = at(b0, std::min(v0, v1));
                auto [xb, yb] = at(b0 + slot, std::max(v0, v1));
                svg += "<rect x=\"" + num(std::min(xa, xb)) + "\" y=\"" + num(std::min(ya, yb)) +
                       "\" width=\"" + num(std::abs(xb - xa)) + "\" height=\"" + num(std::abs(yb - ya)) +
                       "\" fill=\"" + colour + "\"/>";
                // positive is true when the value lies at or past the base, and it decides which
                // end of the bar takes the label.
                if (data_labels)
                    data_label(s.values[i], xa, ya, xb, yb, colour, v1 >= v0);
            }
            ++bar_index;
        } else {
            std::string points;
            for (std::size_t i = 0; i < s.values.size(); ++i) {
                // Line points sit at band centres, and lines get no data labels.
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
