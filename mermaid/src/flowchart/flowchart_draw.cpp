/*
 * Sizes each flowchart node shape from its measured label, supplies point outlines for shapes
 * whose edge is not a plain box, and writes each shape's SVG. node_geometry runs first: its w, h
 * (whole node including any label below), shape_h (drawn part) and label_dy feed both node_outline
 * and draw_node_shape. Those two rebuild the same corners from the centre, w and shape_h, so the
 * three must agree per shape. Small helpers append SVG elements with shared paint attributes. The
 * bang shape is built from one fixed arc table, both as an SVG path and as sampled points.
 */
#include "flowchart_draw.h"

#include <algorithm>
#include <cmath>

#include "common/icons.h"
#include "common/util.h"

namespace mermaid {

namespace {

// These shapes are a fixed-size glyph with the label drawn underneath, rather than an outline
// sized around the label.
bool label_below(Shape s) {
    return s == Shape::Hourglass || s == Shape::Bolt || s == Shape::Icon || s == Shape::Image ||
           s == Shape::SmallCircle || s == Shape::FilledCircle || s == Shape::FramedCircle ||
           s == Shape::Fork;
}

std::string pt(double x, double y) {
    return num(x) + "," + num(y);
}

// Dash and opacity are written only when set. filled = false gives open strokes such as lines and
// braces.
void paint_attrs(std::string& svg, const Paint& p, bool filled = true) {
    svg += " fill=\"";
    svg += filled ? p.fill : "none";
    svg += "\" stroke=\"" + p.stroke + "\" stroke-width=\"" + p.stroke_width + "\"";
    if (!p.dash.empty())
        svg += " stroke-dasharray=\"" + p.dash + "\"";
    if (!p.opacity.empty())
        svg += " opacity=\"" + p.opacity + "\"";
}

void path(std::string& svg, const std::string& d, const Paint& p, bool filled = true) {
    svg += "<path d=\"" + d + "\"";
    paint_attrs(svg, p, filled);
    svg += "/>";
}

void polygon(std::string& svg, std::initializer_list<Point> pts, const Paint& p) {
    svg += "<polygon points=\"";
    bool first = true;
    for (Point q : pts) {
        if (!first)
            svg += ' ';
        svg += pt(q.x, q.y);
        first = false;
    }
    svg += "\"";
    paint_attrs(svg, p);
    svg += "/>";
}

void rect(std::string& svg, double x, double y, double w, double h, double r, const Paint& p) {
    svg +=
        "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\"";
    // Rounded corners are emitted only for a positive radius, so 0 gives a square rectangle.
    if (r > 0)
        svg += " rx=\"" + num(r) + "\" ry=\"" + num(r) + "\"";
    paint_attrs(svg, p);
    svg += "/>";
}

void circle(std::string& svg, double cx, double cy, double r, const Paint& p) {
    svg += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\"";
    paint_attrs(svg, p);
    svg += "/>";
}

// Drawn as an unfilled path so the stroke paint applies and no fill is added.
void line(std::string& svg, double x1, double y1, double x2, double y2, const Paint& p) {
    path(svg, "M" + pt(x1, y1) + "L" + pt(x2, y2), p, false);
}

// Bottom edge of a document: an S-shaped wave from right to left.
std::string document_path(double x0, double y0, double w, double h, double a) {
    // a is the wave height. The sides stop at yb = bottom − a, and control points at yb ± 2a bend
    // the edge below yb on the right and above it on the left. For h = 60 and a = 5, yb is 55
    // below the top.
    double x1 = x0 + w, yb = y0 + h - a;
    return "M" + pt(x0, y0) + "L" + pt(x1, y0) + "L" + pt(x1, yb) + "C" + pt(x0 + w * 0.75, yb + 2 * a) +
           " " + pt(x0 + w * 0.25, yb - 2 * a) + " " + pt(x0, yb) + "Z";
}

// The top ellipse is drawn as two half arcs, out to the right edge and back, so its whole rim
// shows. The body then runs down the left side, adds only the front half of the bottom ellipse,
// and goes back up the right side.
std::string cylinder_path(double x0, double y0, double w, double h, double ry) {
    double rx = w / 2;
    std::string a = "A" + num(rx) + "," + num(ry) + " 0 0 0 ";
    return "M" + pt(x0, y0 + ry) + a + pt(x0 + w, y0 + ry) + a + pt(x0, y0 + ry) + "L" + pt(x0, y0 + h - ry) +
           a + pt(x0 + w, y0 + h - ry) + "L" + pt(x0 + w, y0 + ry);
}

// A cloud: round bumps along the box edges, each a half circle bulging outwards.
std::string cloud_path(double x0, double y0, double w, double h) {
    // Roughly one bump per 40 units, plus one, clamped. A 130×50 box gets 4 bumps across and 2
    // down.
    const int across = std::clamp(static_cast<int>(w / 40) + 1, 2, 12);
    const int down = std::clamp(static_cast<int>(h / 40) + 1, 1, 6);
    const double bx = w / across, by = h / down;
    const double in = std::min(bx, by) / 4;  // the bumps start a little inside the box
    const double l = x0 + in, r = x0 + w - in, t = y0 + in, b = y0 + h - in;
    // Bump spacing is measured on the inset rectangle, so the bumps on each side exactly span it.
    const double sx = (r - l) / across, sy = (b - t) / down;
    std::string d = "M" + pt(l, t);
    auto bump = [&](double x, double y, double rx, double ry) {
        // Every bump uses sweep flag 1 while the path goes clockwise, which makes each half
        // ellipse bulge outwards.
        d += "A" + num(rx) + "," + num(ry) + " 0 0 1 " + pt(x, y);
    };
    // The order is top left to right, right side down, bottom right to left, then left side up,
    // ending where the path began.
    for (int i = 1; i <= across; ++i)
        bump(l + sx * i, t, sx / 2, in * 2);
    for (int i = 1; i <= down; ++i)
        bump(r, t + sy * i, in * 2, sy / 2);
    for (int i = 1; i <= across; ++i)
        bump(r - sx * i, b, sx / 2, in * 2);
    for (int i = 1; i <= down; ++i)
        bump(l, b - sy * i, in * 2, sy / 2);
    return d + "Z";
}

// A bang: a burst of spikes around a core box that holds the label. The spikes lie on the core's corners
// and a little outside its edges (0.1 of the core beyond the left and top, 0.15 beyond the right and
// bottom); between two spikes runs a circle arc curving inwards, which makes the spikes sharp.
struct BangArc {
    Point to;       // the spike the arc runs to, in units of the core box
    double radius;  // in units of the core box's width
};

// A single static table serves both bang_path and bang_points, so the drawn spikes and the sampled
// outline follow the same arcs. The path starts at (0, 0), and the last entry returns there.
const std::vector<BangArc>& bang_arcs() {
    static const std::vector<BangArc> arcs = {
        {{0.25, -0.1}, 0.15}, {{0.5, -0.1}, 0.15},  {{0.75, -0.1}, 0.15}, {{1, 0}, 0.15},
        {{1.15, 0.33}, 0.15}, {{1.15, 0.67}, 0.12}, {{1, 1}, 0.15},       {{0.75, 1.15}, 0.15},
        {{0.5, 1.15}, 0.15},  {{0.25, 1.15}, 0.15}, {{0, 1}, 0.15},       {{-0.1, 0.67}, 0.15},
        {{-0.1, 0.33}, 0.12}, {{0, 0}, 0.15},
    };
    return arcs;
}

// The outline of a bang whose core box is w × h with its top-left corner at the origin, as points along
// the arcs (an arc too short for its radius is a half circle, as SVG draws it).
std::vector<Point> bang_points(double w, double h) {
    // Each arc is sampled at five interior points plus its end point.
    constexpr int kSteps = 6;
    std::vector<Point> pts;
    Point from{0, 0};
    for (const BangArc& a : bang_arcs()) {
        Point to{a.to.x * w, a.to.y * h};
        double dx = to.x - from.x, dy = to.y - from.y, chord = std::hypot(dx, dy);
        // A radius shorter than half the chord is raised to half the chord. In that case base is 0
        // and the arc is a half circle.
        double r = std::max(a.radius * w, chord / 2);
        // base is the distance from the arc's circle centre to the chord.
        double base = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
        // A zero-length chord adds only its end point, avoiding a division by the chord.
        for (int i = 1; chord > 0 && i < kSteps; ++i) {
            double t = static_cast<double>(i) / kSteps, u = (t - 0.5) * chord;
            // in is the arc's height above the chord at offset u from its middle: 0 at both ends
            // and r − base at the middle. For chord 10 and r = 5, the middle point sits 5 off the
            // chord.
            double in = std::sqrt(std::max(0.0, r * r - u * u)) - base;
            // The point is moved off the chord along the normal (−dy, dx)/chord by in.
            pts.push_back({from.x + dx * t - dy / chord * in, from.y + dy * t + dx / chord * in});
        }
        pts.push_back(to);
        from = to;
    }
    return pts;
}

Box bounds_of(const std::vector<Point>& pts) {
    // front() needs at least one point; bang_points adds at least one per table entry.
    double x0 = pts.front().x, y0 = pts.front().y, x1 = x0, y1 = y0;
    for (Point p : pts)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Where the core's top-left corner goes so that the whole outline is centred at (cx, cy).
Point bang_origin(const NodeGeometry& g, double cx, double cy) {
    // Spikes reach past the core's left and top, so b.x and b.y are negative. Subtracting them
    // moves the core so the whole burst is centred. If b.x = −10 and b.w = 120, the core's left
    // edge goes to cx − 50.
    Box b = bounds_of(bang_points(g.inner_w, g.inner_h));
    return {cx - b.w / 2 - b.x, cy - b.h / 2 - b.y};
}

// Real SVG arcs with equal radii of a.radius × inner_w, from the same origin that bang_outline
// uses, so the path and the sampled points coincide.
std::string bang_path(const NodeGeometry& g, double cx, double cy) {
    Point o = bang_origin(g, cx, cy);
    std::string d = "M" + pt(o.x, o.y);
    for (const BangArc& a : bang_arcs()) {
        std::string r = num(a.radius * g.inner_w);
        d += "A" + r + "," + r + " 0 0 0 " + pt(o.x + a.to.x * g.inner_w, o.y + a.to.y * g.inner_h);
    }
    return d + "Z";
}

// The same sampled points as in node_geometry's bounds, shifted to the node's position.
std::vector<Point> bang_outline(const NodeGeometry& g, double cx, double cy) {
    Point o = bang_origin(g, cx, cy);
    std::vector<Point> pts = bang_points(g.inner_w, g.inner_h);
    for (Point& p : pts)
        p.x += o.x, p.y += o.y;
    return pts;
}

}  // namespace

// Starts from the label plus 15 of padding on each side; an empty label adds no height. Each shape
// then adjusts the size. Shapes with a label below are sized separately at the end and return
// early.
NodeGeometry node_geometry(Shape shape, const TextBlock& label, char direction) {
    double tw = label.width, th = label.empty() ? 0 : label.height;
    double pad = 15;
    NodeGeometry g;
    g.w = tw + 2 * pad;
    g.h = th + 2 * pad;
    switch (shape) {
        case Shape::Circle:
            // The diameter comes from the larger side of the label. A 40×20 label gives 40 + 30 −
            // 6 = 64.
            g.w = g.h = std::max(tw, th) + 2 * pad - 6, g.outline = NodeOutline::Ellipse;
            break;
        case Shape::DoubleCircle:
            g.w = g.h = std::max(tw, th) + 2 * pad + 4, g.outline = NodeOutline::Ellipse;
            break;
        case Shape::CrossedCircle:
            g.w = g.h = std::max(std::max(tw, th) + 2 * pad, 40.0), g.outline = NodeOutline::Ellipse;
            break;
        case Shape::Diamond:
            // A square whose diagonal bounds the label: a 50×20 label gives 65 + 35 = 100.
            g.w = g.h = (tw + pad) + (th + pad), g.outline = NodeOutline::Diamond;
            break;
        case Shape::Hexagon:
            // Adds h/2 so the two pointed ends, each h/4 deep in node_outline and drawing, fit
            // beside the label.
            g.w = tw + 2 * pad + g.h / 2, g.outline = NodeOutline::Hexagon;
            break;
        case Shape::Stadium:
            g.w = tw + pad + g.h;
            break;
        case Shape::Subroutine:
        case Shape::LinedRect:
            g.w += 16;
            break;
        case Shape::Cylinder:
        case Shape::LinedCylinder: {
            // The cap radius grows more slowly than the width. For w = 100 it is 50 / 4.5 ≈ 11.1.
            // Height gains both caps. The same formula is repeated in the label offset and in
            // drawing, so all three must change together.
            double ry = g.w / 2 / (2.5 + g.w / 50);
            g.h += 2 * ry + (shape == Shape::LinedCylinder ? 6 : 0);
            break;
        }
        case Shape::HCylinder:
            g.w += g.h / 2;
            break;
        case Shape::Asymmetric:
            g.w += g.h / 4;
            break;
        case Shape::LeanRight:
        case Shape::LeanLeft:
        case Shape::Trapezoid:
        case Shape::InvTrapezoid:
            // Adds h because the drawn outlines inset the slanted corners by h/2.
            g.w += g.h;
            break;
        case Shape::CurvedTrapezoid:
            g.w += g.h * 0.6;
            break;
        case Shape::Text:
            // A text node has only 4 of padding per side, and nothing is drawn around it.
            g.w = tw + 8, g.h = th + 8;
            break;
        case Shape::NotchedRect:
        case Shape::NotchedPentagon:
            g.w += 12;
            break;
        case Shape::Document:
        case Shape::LinedDocument:
        case Shape::TaggedDocument:
            g.h += 10;
            if (shape == Shape::LinedDocument)
                g.w += 10;
            break;
        case Shape::StackedDocument:
            g.h += 18, g.w += 8;
            break;
        case Shape::StackedRect:
            g.w += 8, g.h += 8;
            break;
        case Shape::PaperTape:
            g.h += 16;
            break;
        case Shape::Delay:
            g.w += g.h / 4;
            break;
        case Shape::BowTieRect:
            g.w += g.h / 2;
            break;
        case Shape::DividedRect:
            g.h += 12;
            break;
        case Shape::WindowPane:
            g.w += 10, g.h += 10;
            break;
        case Shape::SlopedRect:
            g.h += 10;
            break;
        case Shape::Triangle:
        case Shape::FlippedTriangle:
            // Width is the label plus twice its height plus 60, and height is 0.6 of the width
            // plus half the label height. label_dy moves the label a sixth of the height towards
            // the wide side.
            g.w = tw + th * 2 + 4 * pad;
            g.h = g.w * 0.6 + th / 2;
            g.outline = shape == Shape::Triangle ? NodeOutline::Triangle : NodeOutline::InvTriangle;
            g.label_dy = shape == Shape::Triangle ? g.h / 6 : -g.h / 6;
            break;
        case Shape::BraceLeft:
        case Shape::BraceRight:
        case Shape::Braces:
            // The width replaces the usual padding with 30, plus 14 when both braces are drawn;
            // the height keeps the padding.
            g.w = tw + 30 + (shape == Shape::Braces ? 14 : 0);
            break;
        case Shape::TaggedRect:
            g.w += 8;
            break;
        case Shape::Cloud:
            g.w += 24, g.h += 16, g.outline = NodeOutline::Ellipse;
            break;
        case Shape::Bang: {
            g.inner_w = tw + 75, g.inner_h = th + 52;  // the label with wide margins
            // The spikes' bounding box is the node size. The layout outline is an ellipse, while
            // node_outline returns the spiky points.
            Box b = bounds_of(bang_points(g.inner_w, g.inner_h));
            g.w = b.w, g.h = b.h, g.outline = NodeOutline::Ellipse;
            break;
        }
        case Shape::DataStore:
            g.w += 8;
            break;
        default:
            break;
    }
    // Width is the larger of the glyph and the label. Height is the glyph plus the label and a 4
    // gap. label_dy moves the label from the node centre to below the glyph. For sh = 14 and th =
    // 20: h = 38 and label_dy = 28 − 19 = 9.
    if (label_below(shape)) {
        double sw = 0, sh = 0;
        switch (shape) {
            case Shape::Fork:
                // The fork bar lies across the flow: 10×70 for horizontal directions, otherwise
                // 70×10. Drawing recovers this from a height of 10.
                sw = direction == 'R' || direction == 'L' ? 10 : 70,
                sh = direction == 'R' || direction == 'L' ? 70 : 10;
                break;
            case Shape::SmallCircle:
            case Shape::FilledCircle:
                sw = sh = 14;
                break;
            case Shape::FramedCircle:
                sw = sh = 18;
                break;
            case Shape::Hourglass:
                sw = sh = 36;
                break;
            case Shape::Bolt:
                sw = 36, sh = 50;
                break;
            case Shape::Icon:
                sw = sh = 48;
                break;
            default:
                sw = 100, sh = 64;
                break;  // image placeholder
        }
        g.shape_h = sh;
        g.w = std::max(sw, tw);
        g.h = sh + (th > 0 ? th + 4 : 0);
        g.label_dy = (sh + 4 + th / 2) - g.h / 2;
        // An unlabelled circle uses an ellipse outline; with a label underneath, the node becomes
        // a box.
        if (shape == Shape::SmallCircle || shape == Shape::FilledCircle || shape == Shape::FramedCircle)
            g.outline = th > 0 ? NodeOutline::Box : NodeOutline::Ellipse;
        return g;
    }
    // Without a label below, the drawn shape fills the whole node height.
    g.shape_h = g.h;
    if (shape == Shape::Cylinder || shape == Shape::LinedCylinder) {
        // The label drops by half the cap radius, plus 3 for the extra line, to clear the top cap.
        double ry = g.w / 2 / (2.5 + g.w / 50);
        g.label_dy = ry / 2 + (shape == Shape::LinedCylinder ? 3 : 0);
    } else if (shape == Shape::Document || shape == Shape::LinedDocument || shape == Shape::TaggedDocument) {
        g.label_dy = -4;
    } else if (shape == Shape::StackedDocument) {
        g.label_dy = 0;
    } else if (shape == Shape::DividedRect) {
        g.label_dy = 6;
    } else if (shape == Shape::WindowPane) {
        g.label_dy = 5;
    } else if (shape == Shape::SlopedRect) {
        g.label_dy = 5;
    }
    return g;
}

// Outline points for edge clipping, in the same coordinates draw_node_shape uses. Other shapes
// return an empty list. y0 comes from the full height g.h, so a glyph with a label below sits at
// the top of its node.
std::vector<Point> node_outline(Shape shape, double cx, double cy, const NodeGeometry& g) {
    double w = g.w, h = g.shape_h;
    double x0 = cx - w / 2, y0 = cy - g.h / 2;
    double x1 = x0 + w, y1 = y0 + h, my = y0 + h / 2;
    // Half circle of radius r around (ccx, my), from angle a0 by pi, as points.
    auto arc = [&](std::vector<Point>& pts, double ccx, double rx, double ry, double a0) {
        // Nine points spanning π, from a0 to a0 + π inclusive.
        for (int i = 0; i <= 8; ++i) {
            double a = a0 + 3.14159265358979 * i / 8;
            pts.push_back({ccx + rx * std::cos(a), my + ry * std::sin(a)});
        }
    };
    constexpr double kQuarter = 3.14159265358979 / 2;
    std::vector<Point> pts;
    switch (shape) {
        case Shape::Diamond:
            return {{cx, y0}, {x1, my}, {cx, y1}, {x0, my}};
        case Shape::Hexagon:
            return {{x0 + h / 4, y0}, {x1 - h / 4, y0}, {x1, my},
                    {x1 - h / 4, y1}, {x0 + h / 4, y1}, {x0, my}};
        case Shape::Triangle:
            return {{cx, y0}, {x1, y1}, {x0, y1}};
        case Shape::FlippedTriangle:
            return {{x0, y0}, {x1, y0}, {cx, y1}};
        case Shape::LeanRight:
            return {{x0 + h / 2, y0}, {x1, y0}, {x1 - h / 2, y1}, {x0, y1}};
        case Shape::LeanLeft:
            return {{x0, y0}, {x1 - h / 2, y0}, {x1, y1}, {x0 + h / 2, y1}};
        case Shape::Trapezoid:
            return {{x0 + h / 2, y0}, {x1 - h / 2, y0}, {x1, y1}, {x0, y1}};
        case Shape::InvTrapezoid:
            return {{x0, y0}, {x1, y0}, {x1 - h / 2, y1}, {x0 + h / 2, y1}};
        case Shape::Asymmetric:
            return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0 + h / 4, my}};
        case Shape::SlopedRect:
            return {{x0, y0 + 10}, {x1, y0}, {x1, y1}, {x0, y1}};
        case Shape::Stadium:
            // With y pointing down, the right cap runs from top to bottom through the right and
            // the left cap from bottom to top, giving one closed loop.
            arc(pts, x1 - h / 2, h / 2, h / 2, -kQuarter);
            arc(pts, x0 + h / 2, h / 2, h / 2, kQuarter);
            return pts;
        case Shape::Delay:
            pts.push_back({x0, y0});
            arc(pts, x1 - h / 2, h / 2, h / 2, -kQuarter);
            pts.push_back({x0, y1});
            return pts;
        case Shape::CurvedTrapezoid:
            pts.push_back({x0, my});
            pts.push_back({x0 + h * 0.3, y0});
            arc(pts, x1 - h / 2 * 0.6, h / 2 * 0.6, h / 2, -kQuarter);
            pts.push_back({x0 + h * 0.3, y1});
            return pts;
        case Shape::HCylinder: {
            // The same radius formula as the HCylinder drawing.
            double rx = h / 2 / (2.5 + h / 50);
            arc(pts, x1 - rx, rx, h / 2, -kQuarter);
            arc(pts, x0 + rx, rx, h / 2, kQuarter);
            return pts;
        }
        case Shape::Bang:
            return bang_outline(g, cx, my);
        case Shape::Bolt: {
            // The bolt is 36 wide around cx; these six points must match the drawn polygon.
            double bx = cx - 18;
            return {{bx + 22, y0}, {bx + 4, y0 + 28},  {bx + 17, y0 + 28},
                    {bx + 12, y1}, {bx + 32, y0 + 20}, {bx + 19, y0 + 20}};
        }
        default:
            break;
    }
    return {};
}

// solid uses the accent colour for both fill and stroke and is used for glyphs drawn as filled
// marks. Corners are derived exactly as in node_outline.
void draw_node_shape(std::string& svg, Shape shape, double cx, double cy, const NodeGeometry& g,
                     const Paint& p, std::string_view icon_text, std::string_view font_family,
                     const Measurer& measurer) {
    double w = g.w, h = g.shape_h;
    double x0 = cx - w / 2, y0 = cy - g.h / 2;
    double x1 = x0 + w, y1 = y0 + h, my = y0 + h / 2;
    Paint solid = p;
    solid.fill = p.accent;
    solid.stroke = p.accent;
    switch (shape) {
        case Shape::Rect:
            rect(svg, x0, y0, w, h, 0, p);
            break;
        case Shape::Rounded:
            rect(svg, x0, y0, w, h, 5, p);
            break;
        case Shape::Stadium:
            rect(svg, x0, y0, w, h, h / 2, p);
            break;
        case Shape::Subroutine:
            rect(svg, x0, y0, w, h, 0, p);
            line(svg, x0 + 8, y0, x0 + 8, y1, p);
            line(svg, x1 - 8, y0, x1 - 8, y1, p);
            break;
        case Shape::LinedRect:
            rect(svg, x0, y0, w, h, 0, p);
            line(svg, x0 + 8, y0, x0 + 8, y1, p);
            break;
        case Shape::Cylinder:
        case Shape::LinedCylinder: {
            double ry = w / 2 / (2.5 + w / 50);
            path(svg, cylinder_path(x0, y0, w, h, ry), p);
            if (shape == Shape::LinedCylinder)
                path(svg,
                     "M" + pt(x0, y0 + ry + 6) + "A" + num(w / 2) + "," + num(ry) + " 0 0 0 " +
                         pt(x1, y0 + ry + 6),
                     p, false);
            break;
        }
        case Shape::HCylinder: {
            double rx = h / 2 / (2.5 + h / 50);
            std::string a = "A" + num(rx) + "," + num(h / 2) + " 0 0 1 ";
            path(svg,
                 "M" + pt(x0 + rx, y0) + "L" + pt(x1 - rx, y0) + a + pt(x1 - rx, y1) + "L" + pt(x0 + rx, y1) +
                     a + pt(x0 + rx, y0) + "Z",
                 p);
            path(svg, "M" + pt(x1 - rx, y0) + "A" + num(rx) + "," + num(h / 2) + " 0 0 0 " + pt(x1 - rx, y1),
                 p, false);
            break;
        }
        case Shape::Circle:
            circle(svg, cx, my, w / 2, p);
            break;
        case Shape::DoubleCircle:
            circle(svg, cx, my, w / 2, p);
            // A second ring 5 inside the first.
            circle(svg, cx, my, w / 2 - 5, p);
            break;
        case Shape::CrossedCircle: {
            circle(svg, cx, my, w / 2, p);
            // d = r/√2 puts the cross's ends on the circle at 45°.
            double d = w / 2 * std::sqrt(0.5);
            line(svg, cx - d, my - d, cx + d, my + d, p);
            line(svg, cx - d, my + d, cx + d, my - d, p);
            break;
        }
        case Shape::Asymmetric:
            polygon(svg, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0 + h / 4, my}}, p);
            break;
        case Shape::Diamond:
            polygon(svg, {{cx, y0}, {x1, my}, {cx, y1}, {x0, my}}, p);
            break;
        case Shape::Hexagon: {
            double m = h / 4;
            polygon(svg, {{x0 + m, y0}, {x1 - m, y0}, {x1, my}, {x1 - m, y1}, {x0 + m, y1}, {x0, my}}, p);
            break;
        }
        case Shape::LeanRight:
            polygon(svg, {{x0 + h / 2, y0}, {x1, y0}, {x1 - h / 2, y1}, {x0, y1}}, p);
            break;
        case Shape::LeanLeft:
            polygon(svg, {{x0, y0}, {x1 - h / 2, y0}, {x1, y1}, {x0 + h / 2, y1}}, p);
            break;
        case Shape::Trapezoid:
            polygon(svg, {{x0 + h / 2, y0}, {x1 - h / 2, y0}, {x1, y1}, {x0, y1}}, p);
            break;
        case Shape::InvTrapezoid:
            polygon(svg, {{x0, y0}, {x1, y0}, {x1 - h / 2, y1}, {x0 + h / 2, y1}}, p);
            break;
        case Shape::CurvedTrapezoid: {
            double r = h / 2 * 0.6;
            path(svg,
                 "M" + pt(x0, my) + "L" + pt(x0 + h * 0.3, y0) + "L" + pt(x1 - r, y0) + "A" + num(r) + "," +
                     num(h / 2) + " 0 0 1 " + pt(x1 - r, y1) + "L" + pt(x0 + h * 0.3, y1) + "Z",
                 p);
            break;
        }
        case Shape::Text:
            break;
        case Shape::NotchedRect:
            polygon(svg, {{x0 + 12, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0 + 12}}, p);
            break;
        case Shape::NotchedPentagon:
            polygon(svg, {{x0 + 12, y0}, {x1 - 12, y0}, {x1, y0 + 12}, {x1, y1}, {x0, y1}, {x0, y0 + 12}}, p);
            break;
        case Shape::SlopedRect:
            polygon(svg, {{x0, y0 + 10}, {x1, y0}, {x1, y1}, {x0, y1}}, p);
            break;
        case Shape::Document:
            path(svg, document_path(x0, y0, w, h, 5), p);
            break;
        case Shape::LinedDocument:
            path(svg, document_path(x0, y0, w, h, 5), p);
            line(svg, x0 + 10, y0, x0 + 10, y1 - 5, p);
            break;
        case Shape::TaggedDocument:
            path(svg, document_path(x0, y0, w, h, 5), p);
            polygon(svg, {{x1 - 14, y1 - 5}, {x1, y1 - 5}, {x1, y1 - 19}}, p);
            break;
        case Shape::StackedDocument:
            // Three copies, each 4 across and 6 down from the previous one. The back copy is drawn
            // first so the front covers it.
            path(svg, document_path(x0 + 8, y0, w - 8, h - 12, 4), p);
            path(svg, document_path(x0 + 4, y0 + 6, w - 8, h - 12, 4), p);
            path(svg, document_path(x0, y0 + 12, w - 8, h - 12, 4), p);
            break;
        case Shape::StackedRect:
            rect(svg, x0 + 8, y0, w - 8, h - 8, 0, p);
            rect(svg, x0 + 4, y0 + 4, w - 8, h - 8, 0, p);
            rect(svg, x0, y0 + 8, w - 8, h - 8, 0, p);
            break;
        case Shape::PaperTape: {
            double a = 6;
            path(svg,
                 "M" + pt(x0, y0 + a) + "C" + pt(x0 + w * 0.25, y0 - a) + " " +
                     pt(x0 + w * 0.75, y0 + 3 * a) + " " + pt(x1, y0 + a) + "L" + pt(x1, y1 - a) + "C" +
                     pt(x0 + w * 0.75, y1 + a) + " " + pt(x0 + w * 0.25, y1 - 3 * a) + " " + pt(x0, y1 - a) +
                     "Z",
                 p);
            break;
        }
        case Shape::Delay: {
            double r = h / 2;
            path(svg,
                 "M" + pt(x0, y0) + "L" + pt(x1 - r, y0) + "A" + num(r) + "," + num(r) + " 0 0 1 " +
                     pt(x1 - r, y1) + "L" + pt(x0, y1) + "Z",
                 p);
            break;
        }
        case Shape::BowTieRect: {
            double r = h / 4;
            // Each end is an elliptical arc 4 deep horizontally, with sweeps chosen so both ends
            // curve the same way.
            std::string a = "A" + num(r) + "," + num(h / 2);
            path(svg,
                 "M" + pt(x0 + r, y0) + "L" + pt(x1, y0) + a + " 0 0 0 " + pt(x1, y1) + "L" + pt(x0 + r, y1) +
                     a + " 0 0 1 " + pt(x0 + r, y0) + "Z",
                 p);
            break;
        }
        case Shape::DividedRect:
            rect(svg, x0, y0, w, h, 0, p);
            line(svg, x0, y0 + 12, x1, y0 + 12, p);
            break;
        case Shape::WindowPane:
            rect(svg, x0, y0, w, h, 0, p);
            line(svg, x0 + 10, y0, x0 + 10, y1, p);
            line(svg, x0, y0 + 10, x1, y0 + 10, p);
            break;
        case Shape::TaggedRect:
            rect(svg, x0, y0, w, h, 0, p);
            polygon(svg, {{x1 - 12, y1}, {x1, y1}, {x1, y1 - 12}}, p);
            break;
        case Shape::Triangle:
            polygon(svg, {{cx, y0}, {x1, y1}, {x0, y1}}, p);
            break;
        case Shape::FlippedTriangle:
            polygon(svg, {{x0, y0}, {x1, y0}, {cx, y1}}, p);
            break;
        case Shape::BraceLeft:
        case Shape::BraceRight:
        case Shape::Braces: {
            // dir = 1 gives a left brace whose ends curl right; −1 mirrors it. The middle point
            // pokes out by 6 away from the label.
            auto brace = [&](double x, double dir) {
                double q = 6 * dir;
                path(svg,
                     "M" + pt(x + q, y0) + "Q" + pt(x, y0) + " " + pt(x, y0 + 6) + "L" + pt(x, my - 6) + "Q" +
                         pt(x, my) + " " + pt(x - q, my) + "Q" + pt(x, my) + " " + pt(x, my + 6) + "L" +
                         pt(x, y1 - 6) + "Q" + pt(x, y1) + " " + pt(x + q, y1),
                     p, false);
            };
            if (shape != Shape::BraceRight)
                brace(x0 + 7, 1);
            if (shape != Shape::BraceLeft)
                brace(x1 - 7, -1);
            break;
        }
        case Shape::Cloud:
            path(svg, cloud_path(x0, y0, w, h), p);
            break;
        case Shape::Bang:
            path(svg, bang_path(g, cx, my), p);
            break;
        case Shape::DataStore: {
            // Two parallel lines, the sides open.
            Paint fill_only = p;
            // The fill covers the whole box without a stroke; only the top and bottom edges are
            // then stroked.
            fill_only.stroke = "none";
            rect(svg, x0, y0, w, h, 0, fill_only);
            line(svg, x0, y0, x1, y0, p);
            line(svg, x0, y1, x1, y1, p);
            break;
        }
        case Shape::SmallCircle:
            circle(svg, cx, y0 + h / 2, h / 2, p);
            break;
        case Shape::FilledCircle:
            circle(svg, cx, y0 + h / 2, h / 2, solid);
            break;
        case Shape::FramedCircle:
            circle(svg, cx, y0 + h / 2, h / 2, p);
            circle(svg, cx, y0 + h / 2, h / 2 - 4, solid);
            break;
        case Shape::Fork: {
            // A shape height of 10 means node_geometry chose the horizontal 70-wide bar.
            double fw = h == 10 ? 70 : 10;
            rect(svg, cx - fw / 2, y0, fw, h, 0, solid);
            break;
        }
        case Shape::Hourglass: {
            double hx = cx - h / 2;
            path(svg, "M" + pt(hx, y0) + "L" + pt(hx + h, y0) + "L" + pt(hx, y1) + "L" + pt(hx + h, y1) + "Z",
                 p);
            break;
        }
        case Shape::Bolt: {
            double bx = cx - 18;
            polygon(svg,
                    {{bx + 22, y0},
                     {bx + 4, y0 + 28},
                     {bx + 17, y0 + 28},
                     {bx + 12, y1},
                     {bx + 32, y0 + 20},
                     {bx + 19, y0 + 20}},
                    solid);
            break;
        }
        case Shape::Icon:
        case Shape::Image: {
            double sw = shape == Shape::Icon ? 48 : 100;
            // "fa:user": a Font Awesome outline we carry, fitted into the icon's square.
            const std::size_t colon = icon_text.find(':');
            const auto icon = shape == Shape::Icon && colon != std::string_view::npos
                                  ? find_icon(icon_text.substr(0, colon), icon_text.substr(colon + 1))
                                  : std::nullopt;
            if (icon) {
                // A uniform scale fits the icon's box into the glyph minus 6 on each side. For a
                // 48 glyph and a 512×448 icon, k = min(36/512, 36/448) ≈ 0.0703.
                const double k = std::min((sw - 12) / icon->width, (h - 12) / icon->height);
                const double ix = cx - icon->width * k / 2, iy = y0 + h / 2 - icon->height * k / 2;
                // std::to_string gives six decimals, cut to 7 characters, e.g. "0.07031". The icon
                // is filled with the stroke colour.
                svg += "<path transform=\"translate(" + num(ix) + "," + num(iy) + ") scale(" +
                       std::to_string(k).substr(0, 7) + ")\" fill=\"" + p.stroke + "\" d=\"";
                svg += icon->path;
                svg += "\"/>";
                break;
            }
            // Nothing is fetched: a framed placeholder that names the icon or picture.
            Paint frame = p;
            frame.dash = "4 3";
            rect(svg, cx - sw / 2, y0, sw, h, shape == Shape::Icon ? 6 : 0, frame);
            // An empty name shows a generic word for the placeholder kind.
            std::string text(icon_text.empty() ? (shape == Shape::Icon ? "icon" : "image") : icon_text);
            // Long addresses keep only their last path part.
            if (std::size_t slash = text.find_last_of('/');
                slash != std::string::npos && slash + 1 < text.size())
                text = text.substr(slash + 1);
            TextStyle ts;
            ts.size = 10;
            TextBlock block = layout_text(text, ts, measurer);
            if (block.width > sw - 6 && !block.lines.empty()) {
                // Shrink to fit rather than spill out of the frame.
                ts.size = std::max(4.0, 10 * (sw - 6) / block.width);
                block = layout_text(text, ts, measurer);
            }
            draw_text(svg, block, cx, y0 + h / 2, Anchor::Middle, p.stroke, font_family, measurer);
            break;
        }
    }
}

}  // namespace mermaid
