// Mindmaps drawn: nodes in the shapes Mermaid names, filled per branch, joined by curved branches that
// thin out with depth.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/color.h"
#include "common/diagram.h"
#include "common/icons.h"
#include "common/scale.h"
#include "common/text.h"
#include "mindmap.h"
#include "mindmap_layout.h"

namespace mermaid {

namespace {

// kIconBox is the side of the square an icon is drawn in; a node with an icon is at least this
// wide, and its label sits under it.
constexpr double kFontSize = 16, kWrapWidth = 200, kIconBox = 26;

// Each shape's padding is added to the measured text box. A circle is square, with a diameter 30
// more than the larger text side: text 80×24 gives 110×110. A hexagon adds the text height to its
// width, leaving room for its two pointed ends.
std::pair<double, double> shape_size(MindmapShape shape, double tw, double th) {
    switch (shape) {
        case MindmapShape::Circle: {
            double d = std::max(tw, th) + 30;
            return {d, d};
        }
        case MindmapShape::Bang:
            return {tw + 50, th + 44};
        case MindmapShape::Cloud:
            return {tw + 44, th + 36};
        case MindmapShape::Hexagon:
            return {tw + th + 30, th + 16};
        default:
            return {tw + 30, th + 14};
    }
}

// A scalloped outline around the ellipse in the box: bumps outward for a cloud, inward for a bang.
std::string scalloped(double cx, double cy, double w, double h, bool outward) {
    // There are at least 8 bumps, and more as the box grows. A 150×60 box gives (150+60)/22, which
    // truncates to 9.
    const int bumps = std::max(8, static_cast<int>((w + h) / 22));
    // The ellipse is inset from the box, by 6 for outward bumps so that they stay near the box and
    // by 2 for inward ones.
    double rx = w / 2 - (outward ? 6 : 2), ry = h / 2 - (outward ? 6 : 2);
    std::string d;
    // The loop runs to bumps inclusive, so the last point falls back on the first at angle 2π and
    // the ring closes.
    for (int i = 0; i <= bumps; ++i) {
        double a = 2 * std::numbers::pi * i / bumps;
        double x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
        if (i == 0) {
            d += "M" + num(x) + "," + num(y);
            continue;
        }
        // The previous point on the ellipse and the current one bound one bump. An arc of radius
        // half their chord spans them, and the sweep flag sets which side of the chord it bulges
        // to.
        double px = cx + rx * std::cos(a - 2 * std::numbers::pi / bumps);
        double py = cy + ry * std::sin(a - 2 * std::numbers::pi / bumps);
        double r = std::hypot(x - px, y - py) / 2 * (outward ? 1.0 : 0.8);
        d += "A" + num(r) + "," + num(r) + " 0 0 " + (outward ? "1 " : "0 ") + num(x) + "," + num(y);
    }
    return d + "Z";
}

// Writes one element for the node's shape, centred on the box. Only the Default shape uses edge,
// for its underline.
void draw_shape(std::string& svg, MindmapShape shape, const MindmapBox& b, const std::string& fill,
                const std::string& edge) {
    const double x = b.cx - b.w / 2, y = b.cy - b.h / 2;
    const std::string paint = "fill=\"" + fill + "\"";
    switch (shape) {
        case MindmapShape::Circle:
            // The radius w/2 relies on shape_size giving circles a square box.
            svg += "<circle cx=\"" + num(b.cx) + "\" cy=\"" + num(b.cy) + "\" r=\"" + num(b.w / 2) + "\" " +
                   paint + "/>";
            return;
        case MindmapShape::Bang:
        case MindmapShape::Cloud:
            svg += "<path d=\"" + scalloped(b.cx, b.cy, b.w, b.h, shape == MindmapShape::Cloud) + "\" " +
                   paint + "/>";
            return;
        case MindmapShape::Hexagon: {
            // The point depth is half the height, so the left and right tips sit at mid height.
            double s = b.h / 2;
            svg += "<polygon points=\"" + num(x) + "," + num(b.cy) + " " + num(x + s) + "," + num(y) + " " +
                   num(x + b.w - s) + "," + num(y) + " " + num(x + b.w) + "," + num(b.cy) + " " +
                   num(x + b.w - s) + "," + num(y + b.h) + " " + num(x + s) + "," + num(y + b.h) + "\" " +
                   paint + "/>";
            return;
        }
        case MindmapShape::Square:
        case MindmapShape::Rounded:
            svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(b.w) + "\" height=\"" +
                   num(b.h) + "\" rx=\"" + (shape == MindmapShape::Rounded ? "10" : "0") + "\" " + paint +
                   "/>";
            return;
        case MindmapShape::Default:
            // A plain box with a line under it, as Mermaid draws its default node.
            svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(b.w) + "\" height=\"" +
                   num(b.h) + "\" rx=\"5\" " + paint + "/>";
            svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(y + b.h) + "\" x2=\"" + num(x + b.w) +
                   "\" y2=\"" + num(y + b.h) + "\" stroke=\"" + edge + "\" stroke-width=\"3\"/>";
            return;
    }
}

}  // namespace

// Parses the body, measures each label and sizes its shape, and lets layout_mindmap place the
// boxes. It then shifts them clear of the margin and title and draws the branch curves before the
// nodes. A parse error or a passed deadline returns an error instead of SVG.
std::expected<std::string, Error> render_mindmap(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_mindmap(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const Mindmap& map = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;

    std::vector<TextBlock> labels;
    std::vector<std::pair<double, double>> sizes;
    for (const MindmapNode& n : map.nodes) {
        // The deadline is checked once every 64 nodes, starting with the first.
        if (labels.size() % 64 == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        TextStyle ts;
        ts.size = kFontSize;
        ts.markdown = n.markdown;
        ts.wrap_width = kWrapWidth;
        labels.push_back(layout_text(n.label, ts, m));
        // The height is at least 1.5 times the font size, so a short or empty label still gets a
        // standard node height.
        double tw = labels.back().width, tht = std::max(labels.back().height, kFontSize * 1.5);
        // The icon stacks above the label. The width grows to the icon box if needed, and the
        // height adds the icon box and a 4-unit gap, matching the offsets used when drawing.
        if (!n.icon.empty()) {
            tw = std::max(tw, kIconBox);
            tht += kIconBox + 4;
        }
        sizes.push_back(shape_size(n.shape, tw, tht));
    }
    // sizes is indexed like map.nodes, and the boxes come back in the same order.
    std::vector<MindmapBox> boxes = layout_mindmap(map, sizes);

    constexpr double kMargin = 20;
    // The bounds start at zero, so the origin is always inside them, even when every box lies to
    // one side of it.
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (const MindmapBox& b : boxes) {
        min_x = std::min(min_x, b.cx - b.w / 2), max_x = std::max(max_x, b.cx + b.w / 2);
        min_y = std::min(min_y, b.cy - b.h / 2), max_y = std::max(max_y, b.cy + b.h / 2);
    }
    TextBlock title;
    if (!source.title.empty()) {
        TextStyle ts;
        ts.size = 20;
        title = layout_text(source.title, ts, m);
    }
    double title_h = title.empty() ? 0 : title.height + 10;
    // The shift puts the leftmost box edge at kMargin and the topmost one just under the title
    // band.
    const double dx = kMargin - min_x, dy = kMargin + title_h - min_y;
    for (MindmapBox& b : boxes)
        b.cx += dx, b.cy += dy;
    double width = std::max(max_x - min_x, title.width) + 2 * kMargin;
    double height = max_y - min_y + 2 * kMargin + title_h;

    std::string svg = svg_open(width, height, ctx.id_prefix, "mindmap");
    append_accessibility(svg, map.accessibility, ctx.id_prefix);
    if (!title.empty())
        draw_text(svg, title, width / 2, kMargin / 2 + title.height / 2, Anchor::Middle, th.title,
                  th.font_family, m);

    // Each branch of the root has its colour, in the order the root lists them.
    std::vector<ScaleColor> colours;
    colours.reserve(map.nodes.size());
    // rank numbers the root's direct children in the order they appear. Other nodes keep 0 and
    // take their colour from the node named by their box's branch.
    std::vector<std::size_t> rank(map.nodes.size(), 0);
    std::size_t branches = 0;
    for (std::size_t i = 0; i < map.nodes.size(); ++i) {
        if (i > 0 && map.nodes[i].parent == 0)
            rank[i] = branches++;
        if (i == 0)
            colours.push_back(scale_color(th, 0));
        else
            colours.push_back(scale_color(th, 1 + rank[boxes[i].branch] % (kScaleSize - 1)));
    }

    // Branches first, so that nodes cover their ends.
    for (std::size_t i = 1; i < map.nodes.size(); ++i) {
        const MindmapBox& c = boxes[i];
        const MindmapBox& p = boxes[map.nodes[i].parent];
        // side multiplies the half width, so it picks which edge of the parent the curve leaves
        // from. From the root it starts at 0.8 of the half width, inside the root's outline.
        double x0 = p.cx + c.side * p.w / 2 * (map.nodes[i].parent == 0 ? 0.8 : 1), y0 = p.cy;
        double x1 = c.cx - c.side * c.w / 2, y1 = c.cy;
        // Both control points sit on the horizontal midpoint, giving an S curve that leaves and
        // arrives level.
        double mx = (x0 + x1) / 2;
        // The stroke thins by 3 per level: depth 1 draws 9, depth 2 draws 6, depth 3 draws 3, and
        // deeper levels stop at 2.
        double stroke = std::max(2.0, 9.0 - 3.0 * static_cast<double>(map.nodes[i].depth - 1));
        svg += "<path d=\"M" + num(x0) + "," + num(y0) + "C" + num(mx) + "," + num(y0) + " " + num(mx) + "," +
               num(y1) + " " + num(x1) + "," + num(y1) + "\" fill=\"none\" stroke=\"" + colours[i].fill +
               "\" stroke-width=\"" + num(stroke) + "\" stroke-linecap=\"round\"/>";
    }
    for (std::size_t i = 0; i < map.nodes.size(); ++i) {
        if (i % 64 == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const MindmapNode& n = map.nodes[i];
        const MindmapBox& b = boxes[i];
        // The outline colour is the fill darkened by 15 on light themes or lightened on dark ones.
        // A fill that does not parse is used as it is.
        std::string edge = colours[i].fill;
        if (auto c = parse_color(edge))
            edge = to_css(th.dark ? lighten(*c, 15) : darken(*c, 15));
        // A node's ":::" classes name its group, so that a page's style sheet can reach it.
        svg += "<g class=\"mindmap-node";
        // Only class names made wholly of identifier characters or '-' are copied into the class
        // attribute. Others are dropped.
        for (const std::string& c : n.classes)
            if (!c.empty() &&
                std::all_of(c.begin(), c.end(), [](char ch) { return is_ident_char(ch) || ch == '-'; }))
                svg += " " + c;
        svg += "\">";
        draw_shape(svg, n.shape, b, colours[i].fill, edge);
        double text_cy = b.cy;
        if (!n.icon.empty()) {
            // "fa fa-book": the outline we carry for it; other icon sets get a framed placeholder.
            double top = b.cy - (labels[i].height + kIconBox + 4) / 2;
            // The icon text splits at its first space into a set prefix and a name. Without a
            // space, both are the whole string.
            std::string_view prefix = n.icon, name = n.icon;
            if (std::size_t sp = n.icon.find(' '); sp != std::string::npos) {
                prefix = std::string_view(n.icon).substr(0, sp);
                name = trim(std::string_view(n.icon).substr(sp + 1));
            }
            // A leading "fa-" is dropped, so "fa fa-book" looks up prefix "fa" with name "book".
            if (name.starts_with("fa-"))
                name.remove_prefix(3);
            if (auto icon = find_icon(prefix, name)) {
                // The icon is scaled so that its larger side fills the icon box, then centred in
                // it.
                const double k = kIconBox / std::max(icon->width, icon->height);
                svg += "<path transform=\"translate(" + num(b.cx - icon->width * k / 2) + "," +
                       num(top + kIconBox / 2 - icon->height * k / 2) + ") scale(" +
                       std::to_string(k).substr(0, 7) + ")\" fill=\"" + colours[i].text + "\" d=\"";
                svg += icon->path;
                svg += "\"/>";
            } else {
                // For an unknown icon, a dashed frame is drawn with the icon's name in 7-point
                // text inside it.
                svg += "<rect x=\"" + num(b.cx - kIconBox / 2) + "\" y=\"" + num(top) + "\" width=\"" +
                       num(kIconBox) + "\" height=\"" + num(kIconBox) +
                       "\" rx=\"4\" fill=\"none\" stroke=\"" + colours[i].text +
                       "\" stroke-opacity=\"0.6\" stroke-dasharray=\"4 3\"/>";
                TextStyle is;
                is.size = 7;
                draw_text(svg, layout_text(name, is, m), b.cx, top + kIconBox / 2, Anchor::Middle,
                          colours[i].text, th.font_family, m);
            }
            // The label is centred below the icon and its 4-unit gap.
            text_cy = top + kIconBox + 4 + labels[i].height / 2;
        }
        draw_text(svg, labels[i], b.cx, text_cy, Anchor::Middle, colours[i].text, th.font_family, m);
        svg += "</g>";
    }
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
