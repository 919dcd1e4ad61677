/*
 * Shared drawing helpers for graph-style diagrams: style parsing and class resolution, edge path
 * handling, end marks, labels and the page frame. Style text becomes a StyleList, ClassDefs keeps
 * named lists, and resolve_paint layers them over a theme's BoxPaint. Edge paths are a start point
 * followed by triples of cubic Bézier points, and path_data, pull_back_end and join_through all
 * rely on that shape. end_mark_inset gives how far to pull an end back for the mark that
 * draw_end_mark puts there. open_graph_page opens a translated group that close_graph_page must
 * later close.
 */
#include "graph_draw.h"

#include <algorithm>
#include <cmath>

#include "color.h"
#include "diagram.h"
#include "util.h"

namespace mermaid {

// Splits "key: value" items on ',' or ';' only outside parentheses, so "stroke: rgb(1,2,3)" stays
// whole, and a sentinel ',' at the end flushes the last item. Keys are lowercased and "!important"
// (10 characters) is stripped. Items with no colon, an empty side or a value failing
// is_safe_style_value are dropped. Example: "fill:#f9f; stroke:#333 !important" yields fill=#f9f
// and stroke=#333.
StyleList parse_style_list(std::string_view text) {
    StyleList out;
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : ',';
        if (c == '(')
            ++depth;
        // A stray ')' at depth 0 leaves depth at 0, so it cannot hide later separators.
        if (c == ')' && depth > 0)
            --depth;
        if ((c == ',' || c == ';') && depth == 0) {
            std::string_view item = trim(text.substr(start, i - start));
            std::size_t colon = item.find(':');
            if (colon != std::string_view::npos) {
                std::string key = to_lower(trim(item.substr(0, colon)));
                std::string value(trim(item.substr(colon + 1)));
                if (value.ends_with("!important"))
                    value = std::string(trim(value.substr(0, value.size() - 10)));
                if (!key.empty() && !value.empty() && is_safe_style_value(value))
                    out.emplace_back(key, value);
            }
            start = i + 1;
        }
    }
    return out;
}

// Applies entries in list order, so a later duplicate key overrides an earlier one, and unknown
// keys are ignored. A "px" suffix is stripped from stroke-width, so "2px" becomes "2". font-weight
// counts as bold for "bold", "bolder" or a three-character value comparing at least "600" as text:
// "700" is bold and "500" is not.
void apply_style(BoxPaint& paint, const StyleList& style) {
    for (const auto& [k, v] : style) {
        if (k == "fill")
            paint.fill = v;
        else if (k == "stroke")
            paint.stroke = v;
        else if (k == "stroke-width")
            paint.stroke_width = v.ends_with("px") ? v.substr(0, v.size() - 2) : v;
        else if (k == "stroke-dasharray")
            paint.dash = v;
        else if (k == "color")
            paint.text = v;
        else if (k == "font-weight")
            paint.bold = v == "bold" || v == "bolder" || (v.size() == 3 && v >= "600");
        else if (k == "font-style")
            paint.italic = v == "italic" || v == "oblique";
    }
}

// Values are inserted as stored, with no escaping here; stroke-dasharray is written only when set.
std::string paint_attributes(const BoxPaint& paint) {
    std::string out = "fill=\"" + paint.fill + "\" stroke=\"" + paint.stroke + "\" stroke-width=\"" +
                      paint.stroke_width + "\"";
    if (!paint.dash.empty())
        out += " stroke-dasharray=\"" + paint.dash + "\"";
    return out;
}

// Gives every comma-separated name the same parsed list. Redefining an existing name replaces its
// list rather than merging, and blank names are skipped.
void ClassDefs::define(std::string_view names, std::string_view style) {
    StyleList list = parse_style_list(style);
    while (!names.empty()) {
        std::size_t comma = names.find(',');
        std::string_view name = trim(names.substr(0, comma));
        if (!name.empty()) {
            auto it = std::find_if(defs.begin(), defs.end(), [&](const auto& d) { return d.first == name; });
            if (it != defs.end())
                it->second = list;
            else
                defs.emplace_back(std::string(name), list);
        }
        names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    }
}

// Linear search that returns nullptr when the class is not defined.
const StyleList* ClassDefs::find(std::string_view name) const {
    for (const auto& [n, list] : defs)
        if (n == name)
            return &list;
    return nullptr;
}

// Layers styles over the theme paint in a fixed order, each able to override the one before: the
// "default" class, then the node's classes in their listed order, then its own style.
BoxPaint resolve_paint(BoxPaint base, const ClassDefs& defs, const std::vector<std::string>& classes,
                       const StyleList& own) {
    const std::string theme_fill = base.fill, theme_text = base.text;
    if (const StyleList* d = defs.find("default"))
        apply_style(base, *d);
    for (const std::string& c : classes)
        if (const StyleList* s = defs.find(c))
            apply_style(base, *s);
    apply_style(base, own);
    // A fill given without a text colour can leave the theme's text unreadable on it (light fills in
    // dark appearance): then the text turns black or white, whichever stands out.
    if (base.fill != theme_fill && base.text == theme_text) {
        auto fill = parse_color(base.fill);
        auto text = parse_color(base.text);
        // This applies only when both colours parse and the fill is mostly opaque. Example: theme
        // text #ffffff has luminance 1 and fill #ffff00 has about 0.928; the gap of 0.072 is under
        // 0.4, so the text becomes #000000.
        if (fill && text && fill->a > 0.5 && std::abs(luminance(*fill) - luminance(*text)) < 0.4)
            base.text = luminance(*fill) > 0.5 ? "#000000" : "#ffffff";
    }
    // A stroke width that is negative, 50 or more, or NaN falls back to "1".
    double w = std::atof(base.stroke_width.c_str());
    if (!(w >= 0 && w < 50))
        base.stroke_width = "1";
    return base;
}

// Writes the start as M, each full triple of points as a cubic C, and any one or two leftover
// points as straight L segments. Four points give "M p0 C p1 p2 p3"; six points give that plus "L
// p4 L p5".
std::string path_data(const std::vector<Point>& path) {
    if (path.empty())
        return {};
    std::string d = "M" + num(path[0].x) + "," + num(path[0].y);
    std::size_t i = 1;
    for (; i + 2 < path.size(); i += 3)
        d += "C" + num(path[i].x) + "," + num(path[i].y) + " " + num(path[i + 1].x) + "," +
             num(path[i + 1].y) + " " + num(path[i + 2].x) + "," + num(path[i + 2].y);
    for (; i < path.size(); ++i)
        d += "L" + num(path[i].x) + "," + num(path[i].y);
    return d;
}

// Unit direction into the end, taken from the nearest earlier point more than 0.5 away, which
// skips near-duplicates such as a control point sitting on the end. Returns (0, 1) when no such
// point exists.
Point end_direction(const std::vector<Point>& path) {
    if (path.empty())
        return {0, 1};
    Point end = path.back();
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        double dx = end.x - path[i].x, dy = end.y - path[i].y;
        double len = std::hypot(dx, dy);
        if (len > 0.5)
            return {dx / len, dy / len};
    }
    return {0, 1};
}

// Moves the last point back along the end direction by `by`. With end (0, 100), direction (0, 1)
// and by 8, the end becomes (0, 92). A control point at (0, 95) now lies past it (dot product 3 >
// 0), so it is moved onto the end.
void pull_back_end(std::vector<Point>& path, double by) {
    if (path.size() < 2 || by <= 0)
        return;
    Point d = end_direction(path);
    std::size_t n = path.size();
    path[n - 1].x -= d.x * by;
    path[n - 1].y -= d.y * by;
    // At least four points are needed for path[n-2] to be the last cubic's second control point.
    if (n >= 4) {
        Point& c = path[n - 2];
        // A control point left beyond the new end would make a hook.
        if ((c.x - path[n - 1].x) * d.x + (c.y - path[n - 1].y) * d.y > 0)
            c = path[n - 1];
    }
}

// Appends two straight segments, to `via` and then to the start of `second`, each encoded as a
// cubic whose control points sit on its endpoints, so the point-plus-triples shape is kept. [A]
// via V to [B, C, D, E] gives [A, A, V, V, V, B, B, C, D, E]. An empty input gives an empty path.
std::vector<Point> join_through(std::vector<Point> first, Point via, const std::vector<Point>& second) {
    if (first.empty() || second.empty())
        return {};
    auto line_to = [&](Point to) {
        Point from = first.back();
        first.push_back(from);
        first.push_back(to);
        first.push_back(to);
    };
    line_to(via);
    line_to(second.front());
    // The first point of `second` was just appended by line_to, so it is skipped here.
    first.insert(first.end(), second.begin() + 1, second.end());
    return first;
}

// Walks back from the end through the point list, treating control points as polyline vertices,
// and returns the point `distance` before the end. For (0,0), (0,10), (0,20) and distance 15, the
// last segment uses up 10 and leaves 5 on the next one, giving (0, 5). A shorter path, or a single
// point, returns the first point.
Point point_before_end(const std::vector<Point>& path, double distance) {
    if (path.empty())
        return {};
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        Point a = path[i + 1], b = path[i];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len >= distance && len > 0)
            return {a.x + (b.x - a.x) * distance / len, a.y + (b.y - a.y) * distance / len};
        distance -= len;
    }
    return path.front();
}

// Distance by which the line is shortened for each mark. The triangle, diamond and lollipop values
// equal their drawn depth behind the tip (14, 16, 6 + 6). The arrow's 8 is less than its drawn
// depth of 10, and all other marks return 0.
double end_mark_inset(EndMark mark) {
    switch (mark) {
        case EndMark::Arrow:
            return 8;
        case EndMark::OpenTriangle:
            return 14;
        case EndMark::FilledDiamond:
        case EndMark::OpenDiamond:
            return 16;
        case EndMark::Lollipop:
            return 12;
        default:
            break;
    }
    return 0;
}

namespace {

// Closed outline through the points in order, stroked 1.3 wide like the other helpers.
std::string polygon(std::initializer_list<Point> pts, std::string_view fill, std::string_view stroke) {
    std::string d;
    for (const Point& p : pts)
        d += (d.empty() ? "M" : "L") + num(p.x) + "," + num(p.y);
    return "<path d=\"" + d + "Z\" fill=\"" + std::string(fill) + "\" stroke=\"" + std::string(stroke) +
           "\" stroke-width=\"1.3\"/>";
}

std::string segment(Point a, Point b, std::string_view color) {
    return "<path d=\"M" + num(a.x) + "," + num(a.y) + "L" + num(b.x) + "," + num(b.y) + "\" stroke=\"" +
           std::string(color) + "\" stroke-width=\"1.3\" fill=\"none\"/>";
}

std::string circle(Point c, double r, std::string_view fill, std::string_view stroke) {
    return "<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"" + num(r) + "\" fill=\"" +
           std::string(fill) + "\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"1.3\"/>";
}

}  // namespace

// Draws in a frame local to the end. `dir` points into the end and should be a unit vector, `n` is
// perpendicular to it, and back(along, across) is a point `along` behind `at` and `across` to one
// side. Open marks are filled with `background` so the line underneath is hidden.
void draw_end_mark(std::string& svg, EndMark mark, Point at, Point dir, std::string_view color,
                   std::string_view background) {
    Point n{-dir.y, dir.x};
    auto back = [&](double along, double across) {
        return Point{at.x - dir.x * along + n.x * across, at.y - dir.y * along + n.y * across};
    };
    switch (mark) {
        case EndMark::None:
            break;
        case EndMark::Arrow:
            // Tip at `at`, with the base 10 behind it and 10 wide.
            svg += polygon({at, back(10, 5), back(10, -5)}, color, color);
            break;
        case EndMark::OpenTriangle:
            svg += polygon({at, back(14, 8), back(14, -8)}, background, color);
            break;
        case EndMark::FilledDiamond:
        case EndMark::OpenDiamond:
            svg += polygon({at, back(8, 6), back(16, 0), back(8, -6)},
                           mark == EndMark::FilledDiamond ? color : background, color);
            break;
        case EndMark::Lollipop:
            // Centre 6 behind the end with radius 6, so the circle touches `at`.
            svg += circle(back(6, 0), 6, background, color);
            break;
        case EndMark::ExactlyOne:
            svg += segment(back(8, 8), back(8, -8), color);
            svg += segment(back(14, 8), back(14, -8), color);
            break;
        case EndMark::ZeroOrOne:
            svg += segment(back(8, 8), back(8, -8), color);
            svg += circle(back(19, 0), 5, background, color);
            break;
        case EndMark::OneOrMore:
        case EndMark::ZeroOrMore:
            svg += segment(back(0, 8), back(14, 0), color);
            svg += segment(back(0, -8), back(14, 0), color);
            if (mark == EndMark::OneOrMore)
                svg += segment(back(18, 8), back(18, -8), color);
            else
                svg += circle(back(22, 0), 5, background, color);
            break;
    }
}

// Draws nothing for an empty block. Otherwise it draws a background rect, 2 wider than the text on
// each side and as tall, centred on c, then the text centred on the same point.
void draw_label(std::string& svg, const TextBlock& block, Point c, std::string_view background,
                std::string_view color, std::string_view family, const Measurer& measurer) {
    if (block.empty())
        return;
    svg += "<rect x=\"" + num(c.x - block.width / 2 - 2) + "\" y=\"" + num(c.y - block.height / 2) +
           "\" width=\"" + num(block.width + 4) + "\" height=\"" + num(block.height) + "\" fill=\"" +
           std::string(background) + "\"/>";
    draw_text(svg, block, c.x, c.y, Anchor::Middle, color, family, measurer);
}

// Escapes only '<'; every other character, including '&' and '>', is copied unchanged.
std::string literal_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

// Opens the SVG with an optional size-18 title heading and a group translated to the layout's
// origin; close_graph_page must be called after drawing into it. The page width is the wider of
// layout and heading plus margins, and the layout is centred. Example: layout 200, heading 300 and
// margin 8 give width 316 and x offset 8 + (316 - 16 - 200) / 2 = 58.
std::string open_graph_page(const LayoutResult& laid, std::string_view title, double margin,
                            std::string_view id_prefix, std::string_view diagram_class, const Theme& theme,
                            const Measurer& measurer) {
    TextBlock heading;
    double heading_h = 0;
    if (!title.empty()) {
        TextStyle ts;
        ts.size = 18;
        heading = layout_text(title, ts, measurer);
        // Leaves 10 units between the heading and the layout.
        heading_h = heading.height + 10;
    }
    const double width = std::max(laid.width, heading.width) + 2 * margin;
    const double height = laid.height + 2 * margin + heading_h;
    std::string svg = svg_open(width, height, id_prefix, diagram_class);
    if (!heading.empty())
        draw_text(svg, heading, width / 2, margin + heading.height / 2, Anchor::Middle, theme.title,
                  theme.font_family, measurer);
    const double ox = margin + (width - 2 * margin - laid.width) / 2;
    svg += "<g transform=\"translate(" + num(ox) + "," + num(margin + heading_h) + ")\">";
    return svg;
}

// Closes the group from open_graph_page, then the SVG root.
void close_graph_page(std::string& svg) {
    svg += "</g>";
    svg += kSvgClose;
}

// Draws a rect padded by pad_x and pad_y around the text, centred on c and in the theme's note
// colours, then draws the text centred on the same point.
void draw_note(std::string& svg, const TextBlock& text, Point c, double pad_x, double pad_y,
               const Theme& theme, const Measurer& measurer) {
    const double w = text.width + 2 * pad_x, h = text.height + 2 * pad_y;
    svg += "<rect x=\"" + num(c.x - w / 2) + "\" y=\"" + num(c.y - h / 2) + "\" width=\"" + num(w) +
           "\" height=\"" + num(h) + "\" fill=\"" + theme.note_fill + "\" stroke=\"" + theme.note_stroke +
           "\" stroke-width=\"1\"/>";
    draw_text(svg, text, c.x, c.y, Anchor::Middle, theme.note_text, theme.font_family, measurer);
}

}  // namespace mermaid
