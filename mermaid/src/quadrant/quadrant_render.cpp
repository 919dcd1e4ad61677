// Quadrant charts: a square split in four, labelled quadrants and axes, and the points with their names.
#include "common/color.h"
#include "common/diagram.h"
#include "common/text.h"
#include "quadrant.h"

namespace mermaid {

// Draws a fixed 500-unit square at a margin. A band on the left holds the rotated y labels and a
// band below holds the x labels, with the title band, if any, above.
std::expected<std::string, Error> render_quadrant(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_quadrant(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const QuadrantChart& q = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    constexpr double kSide = 500, kMargin = 20, kAxisBand = 30;

    TextBlock title;
    std::string title_text = !q.title.empty() ? q.title : source.title;
    if (!title_text.empty()) {
        TextStyle ts;
        ts.size = 20;
        title = layout_text(title_text, ts, m);
    }
    const double title_h = title.empty() ? 0 : title.height + 20;
    const double x0 = kMargin + kAxisBand, y0 = kMargin + title_h;
    const double width = x0 + kSide + kMargin, height = y0 + kSide + kAxisBand + kMargin;

    std::string svg = svg_open(width, height, ctx.id_prefix, "quadrantChart");
    append_accessibility(svg, q.accessibility, ctx.id_prefix);
    if (!title.empty())
        draw_text(svg, title, width / 2, kMargin + title.height / 2, Anchor::Middle, th.title, th.font_family,
                  m);

    // Quadrants 1 to 4: top right, top left, bottom left, bottom right, each a shade apart.
    Rgb base = parse_color(th.primary).value_or(Rgb{0xec, 0xec, 0xff, 1});
    const double half = kSide / 2;
    // qx and qy are the top-left corners of quadrant-1 to quadrant-4, in that order.
    const double qx[4] = {x0 + half, x0, x0, x0 + half}, qy[4] = {y0, y0, y0 + half, y0 + half};
    TextStyle qs;
    qs.size = 16;
    qs.wrap_width = half - 20;
    // Quadrant text uses primary_text when it parses as a colour, and the general text colour
    // otherwise.
    std::string quad_text = parse_color(th.primary_text) ? th.primary_text : th.text;
    for (int i = 0; i < 4; ++i) {
        // Quadrant i shifts the base by i steps, −2 each on light themes and +3 on dark ones, so
        // quadrant-1 keeps the base colour.
        std::string fill = to_css(adjust(base, 0, 0, (th.dark ? 3.0 : -2.0) * i));
        svg += "<rect x=\"" + num(qx[i]) + "\" y=\"" + num(qy[i]) + "\" width=\"" + num(half) +
               "\" height=\"" + num(half) + "\" fill=\"" + fill + "\"/>";
    }
    for (int i = 0; i < 4; ++i) {
        TextBlock label = layout_text(q.quadrants[static_cast<std::size_t>(i)], qs, m);
        // Centred in an empty chart, at the top once points may sit in the middle.
        double cy = q.points.empty() ? qy[i] + half / 2 : qy[i] + 10 + label.height / 2;
        draw_text(svg, label, qx[i] + half / 2, cy, Anchor::Middle, quad_text, th.font_family, m);
    }
    svg += "<rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" + num(kSide) + "\" height=\"" +
           num(kSide) + "\" fill=\"none\" stroke=\"" + th.primary_border + "\" stroke-width=\"2\"/>";
    svg += "<path d=\"M" + num(x0 + half) + "," + num(y0) + "V" + num(y0 + kSide) + "M" + num(x0) + "," +
           num(y0 + half) + "H" + num(x0 + kSide) + "\" stroke=\"" + th.primary_border +
           "\" stroke-width=\"1\"/>";

    // Axis labels: the low end under (or beside) the first half, the high end under the second.
    TextStyle as;
    as.size = 16;
    const double ax_y = y0 + kSide + kAxisBand / 2;
    for (auto [text, cx] : {std::pair{&q.x_low, x0 + half / 2}, std::pair{&q.x_high, x0 + half * 1.5}})
        draw_text(svg, layout_text(*text, as, m), q.x_high.empty() ? x0 + half : cx, ax_y, Anchor::Middle,
                  th.text, th.font_family, m);
    for (auto [text, cy] : {std::pair{&q.y_low, y0 + half * 1.5}, std::pair{&q.y_high, y0 + half / 2}}) {
        // The y labels are rotated −90 degrees about their own anchor, with the low end beside the
        // bottom half. Without a high label, the low one is centred on the whole side.
        double y = q.y_high.empty() ? y0 + half : cy, x = kMargin + kAxisBand / 2;
        draw_text(svg, layout_text(*text, as, m), x, y, Anchor::Middle, th.text, th.font_family, m,
                  "transform=\"rotate(-90 " + num(x) + " " + num(y) + ")\"");
    }

    TextStyle ps;
    ps.size = 12;
    for (std::size_t i = 0; i < q.points.size(); ++i) {
        if (i % 64 == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const QuadrantPoint& p = q.points[i];
        QuadrantStyle s;
        // The last listed class that is defined supplies the base style; unknown classes are
        // ignored.
        for (const std::string& c : p.classes)
            if (auto it = q.classes.find(c); it != q.classes.end())
                s = it->second;
        // The point's own styles win over its class's.
        if (p.style.radius > 0)
            s.radius = p.style.radius;
        if (!p.style.color.empty())
            s.color = p.style.color;
        if (!p.style.stroke_color.empty())
            s.stroke_color = p.style.stroke_color;
        if (p.style.stroke_width >= 0)
            s.stroke_width = p.style.stroke_width;
        double r = s.radius > 0 ? s.radius : 5;
        // y is flipped so that 1 is at the top. Point (0.3, 0.6) lands at x0 + 150, y0 + 200.
        double cx = x0 + p.x * kSide, cy = y0 + (1 - p.y) * kSide;
        svg += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\" fill=\"" +
               (s.color.empty() ? th.node_stroke : s.color) + "\"";
        // A stroke is written only when a colour or a positive width was given. It falls back to
        // the border colour and a width of 1.
        if (!s.stroke_color.empty() || s.stroke_width > 0)
            svg += " stroke=\"" + (s.stroke_color.empty() ? th.primary_border : s.stroke_color) +
                   "\" stroke-width=\"" + num(s.stroke_width > 0 ? s.stroke_width : 1) + "\"";
        svg += "/>";
        TextBlock label = layout_text(p.label, ps, m);
        // The name is centred under the circle with a 4-unit gap.
        draw_text(svg, label, cx, cy + r + 4 + label.height / 2, Anchor::Middle, th.text, th.font_family, m);
    }
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
