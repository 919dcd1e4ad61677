// Pie charts: parsing, and a layout of our own – the circle with percentages and a legend beside it.
#include "pie.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "common/color.h"
#include "common/diagram.h"
#include "common/text.h"

namespace mermaid {

// Each line is read as a chain. showData may be followed by more on the same line, while title,
// accessibility lines and a slice each end the line. Blank lines trim to empty and are skipped.
std::expected<PieChart, Error> parse_pie(std::string_view body, std::size_t first_line) {
    PieChart pie;
    std::vector<SourceLine> lines = split_lines(body);
    for (const SourceLine& sl : lines) {
        std::size_t line_no = first_line + sl.number - 1;
        std::string_view line = trim(sl.text);
        // The first line continues the "pie" keyword: "pie showData title Pets".
        while (!line.empty()) {
            if (line.starts_with("%%"))
                break;
            // showData consumes its 8 characters and loops, so "showData title Pets" sets both.
            if (starts_with_word(line, "showData")) {
                pie.show_data = true;
                line = trim(line.substr(8));
                continue;
            }
            if (starts_with_word(line, "title")) {
                pie.title = std::string(trim(line.substr(5)));
                line = {};
                break;
            }
            // accTitle and accDescr lines are accepted and ignored.
            if (starts_with_word(line, "accTitle") || starts_with_word(line, "accDescr")) {
                line = {};
                break;
            }
            if (line.front() != '"')
                return std::unexpected(syntax_error(line_no, "expected a slice such as \"Label\" : 42"));
            // The label runs to the next double quote; there is no escape for a quote inside it.
            std::size_t close = line.find('"', 1);
            if (close == std::string_view::npos)
                return std::unexpected(syntax_error(line_no, "unterminated string"));
            std::string label(line.substr(1, close - 1));
            std::string_view rest = trim(line.substr(close + 1));
            if (rest.empty() || rest.front() != ':')
                return std::unexpected(
                    syntax_error(line_no, "expected \":\" and a value after the slice label"));
            rest = trim(rest.substr(1));
            double value = 0;
            auto res = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            // Only spaces may follow the number: "42 " parses, while "42abc" and an empty value
            // are errors.
            if (rest.empty() || res.ec != std::errc() ||
                trim(std::string_view(res.ptr, rest.data() + rest.size() - res.ptr)) != "")
                return std::unexpected(
                    syntax_error(line_no, "slice value \"" + std::string(rest) + "\" is not a number"));
            // Infinite, NaN and negative values are rejected. Zero is accepted.
            if (!std::isfinite(value) || value < 0)
                return std::unexpected(syntax_error(line_no, "slice value must be a positive number"));
            // A repeated label overwrites the value in place, so the slice keeps the position
            // where it first appeared.
            bool merged = false;
            for (PieSlice& s : pie.slices)
                if (s.label == label)
                    s.value = value, merged = true;  // a repeated label keeps the later value
            if (!merged)
                pie.slices.push_back({std::move(label), value});
            break;
        }
    }
    return pie;
}

namespace {

// Colours cycle through the palette; where the last drawn slice would take the first one's colour (13,
// 25 … slices) the two would meet as one, so it takes another that differs from both of its neighbours.
std::vector<std::size_t> slice_colors(const PieChart& pie, std::size_t palette) {
    // drawn holds only slices with a value above 0, since only those get an arc.
    std::vector<std::size_t> color(pie.slices.size());
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < pie.slices.size(); ++i) {
        color[i] = i % palette;
        if (pie.slices[i].value > 0)
            drawn.push_back(i);
    }
    if (drawn.size() > 2 && palette > 2) {
        std::size_t first = color[drawn.front()], before = color[drawn[drawn.size() - 2]];
        std::size_t& last = color[drawn.back()];
        // The search runs from 0 upward. With a palette of 12 and 13 drawn slices, the last has
        // colour 0 like the first: 0 clashes, 1 differs from both the first and colour 11 before
        // it, so it takes 1. Two excluded values mean k stops by 2.
        for (std::size_t k = 0; last == first || last == before; ++k)
            last = k;
    }
    return color;
}

// The colour a slice shows: its fill laid over the background at the slices' opacity.
std::string shown_color(const std::string& fill, const std::string& background, double opacity) {
    // Each channel is blended as fill × opacity + background × (1 − opacity): 200 over 255 at 0.7
    // gives 216.5. If either colour fails to parse, the fill is returned unchanged.
    auto f = parse_color(fill), b = parse_color(background);
    if (!f || !b)
        return fill;
    auto mix = [&](double x, double y) { return x * opacity + y * (1 - opacity); };
    return to_css(Rgb{mix(f->r, b->r), mix(f->g, b->g), mix(f->b, b->b), 1});
}

}  // namespace

std::expected<std::string, Error> render_pie(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_pie(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const PieChart& pie = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    // Charts with more than 1000 slices are refused before any measuring.
    if (pie.slices.size() > 1000)
        return std::unexpected(Error{ErrorKind::TooLarge, "pie chart has more than 1000 slices", 0});

    double total = 0;
    for (const PieSlice& s : pie.slices)
        total += s.value;

    constexpr double kRadius = 185, kMargin = 20, kLegendSquare = 18, kLegendStep = 22;
    // A title in the pie body takes precedence over the source title.
    std::string title_text = !pie.title.empty() ? pie.title : source.title;
    TextStyle ts;
    ts.size = 25;
    TextBlock title = layout_text(title_text, ts, m);
    double title_h = title.empty() ? 0 : title.height + 10;

    TextStyle ls;
    ls.size = 17;
    std::vector<TextBlock> legend;
    double legend_w = 0;
    for (const PieSlice& s : pie.slices) {
        std::string text = s.label;
        // With showData, each legend entry carries its value, as in "Dogs [42]".
        if (pie.show_data) {
            std::string v = num(s.value);
            text += " [" + v + "]";
        }
        legend.push_back(layout_text(text, ls, m));
        legend_w = std::max(legend_w, legend.back().width);
    }
    double cx = kMargin + kRadius, cy = title_h + kMargin + kRadius;
    double legend_x = cx + kRadius + 40;
    // Without slices, the width is just the circle. Otherwise it extends to the legend square, an
    // 8-unit gap and the widest legend text, and it is widened further if the title needs it.
    double width =
        legend.empty() ? cx + kRadius + kMargin : legend_x + kLegendSquare + 8 + legend_w + kMargin;
    width = std::max(width, title.width + 2 * kMargin);
    double legend_h = static_cast<double>(legend.size()) * kLegendStep;
    // The height is whichever is taller, the circle or the legend column.
    double height = std::max(cy + kRadius + kMargin, title_h + kMargin + legend_h + kMargin);

    std::string svg = svg_open(width, height, ctx.id_prefix, "pie");
    if (!title.empty())
        draw_text(svg, title, width / 2, kMargin / 2 + title.height / 2, Anchor::Middle, th.pie_title,
                  th.font_family, m);
    if (th.pie_outer_stroke_width > 0)
        svg += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" +
               num(kRadius + th.pie_outer_stroke_width / 2) + "\" fill=\"none\" stroke=\"" +
               th.pie_outer_stroke + "\" stroke-width=\"" + num(th.pie_outer_stroke_width) + "\"/>";
    const std::vector<std::size_t> colors = slice_colors(pie, th.pie.size());
    // Percentages go into labels and are appended after every slice, so that later slices cannot
    // cover them.
    std::string labels;
    double angle = 0;  // from twelve o'clock, clockwise
    const double text_position = ctx.config.pie.text_position.value_or(0.75);
    TextStyle ps;
    ps.size = 17;
    for (std::size_t i = 0; i < pie.slices.size(); ++i) {
        if (ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const PieSlice& s = pie.slices[i];
        // Slices of zero value, or a zero total, take no arc and no percentage, and angle does not
        // move. They still get a legend entry.
        if (total <= 0 || s.value <= 0)
            continue;
        double share = s.value / total;
        double sweep = share * 2 * std::numbers::pi;
        const std::string& color = th.pie[colors[i]];
        std::string common = "fill=\"" + color + "\" stroke=\"" + th.pie_stroke + "\" stroke-width=\"" +
                             num(th.pie_stroke_width) + "\" opacity=\"" + num(th.pie_opacity) + "\"";
        // A slice holding the whole pie is drawn as a circle, because an arc whose start and end
        // coincide draws nothing.
        if (share >= 0.9999) {
            svg += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(kRadius) + "\" " +
                   common + "/>";
        } else {
            double a0 = angle, a1 = angle + sweep;
            // The angle runs clockwise from twelve o'clock, so x uses sin and y uses −cos. The
            // large-arc flag is set past half a turn, and sweep flag 1 draws clockwise on screen.
            svg += "<path d=\"M" + num(cx) + "," + num(cy) + "L" + num(cx + kRadius * std::sin(a0)) + "," +
                   num(cy - kRadius * std::cos(a0)) + "A" + num(kRadius) + "," + num(kRadius) + " 0 " +
                   (sweep > std::numbers::pi ? "1" : "0") + " 1 " + num(cx + kRadius * std::sin(a1)) + "," +
                   num(cy - kRadius * std::cos(a1)) + "Z\" " + common + "/>";
        }
        double mid = angle + sweep / 2;
        // llround rounds halves away from zero, so a share of 0.125 shows 13%.
        TextBlock pct =
            layout_text(std::to_string(static_cast<long long>(std::llround(share * 100))) + "%", ps, m);
        // A sliver too thin for its percentage gets none rather than text over its neighbours.
        const double at = kRadius * text_position;
        // The arc length at the label radius, taken as at least 0.3 of the radius, must reach 0.8
        // of the text width. With the default position the label radius is 138.75, so a 10% slice
        // (0.628 rad) allows text up to about 109 wide.
        if (sweep * std::max(at, kRadius * 0.3) >= 0.8 * pct.width)
            draw_text(labels, pct, cx + at * std::sin(mid), cy - at * std::cos(mid), Anchor::Middle,
                      readable_on(shown_color(color, th.background, th.pie_opacity), th.pie_section_text),
                      th.font_family, m);
        angle += sweep;
    }
    svg += labels;
    // The legend is centred on the circle vertically, but never starts above the title band.
    double ly = cy - legend_h / 2;
    if (ly < title_h + kMargin)
        ly = title_h + kMargin;
    for (std::size_t i = 0; i < legend.size(); ++i) {
        // Legend squares use the same colour index as their slices, including slices that were not
        // drawn.
        const std::string& color = th.pie[colors[i]];
        double y = ly + static_cast<double>(i) * kLegendStep;
        svg += "<rect x=\"" + num(legend_x) + "\" y=\"" + num(y) + "\" width=\"" + num(kLegendSquare) +
               "\" height=\"" + num(kLegendSquare) + "\" fill=\"" + color + "\" stroke=\"" + color + "\"/>";
        draw_text(svg, legend[i], legend_x + kLegendSquare + 6, y + kLegendSquare / 2, Anchor::Start,
                  th.pie_legend_text, th.font_family, m);
    }
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
