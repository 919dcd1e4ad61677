// Flowchart model to SVG: measure labels, lay the graph out with dot, draw clusters, edges and nodes.
#include <algorithm>
#include <cmath>

#include "common/color.h"
#include "common/diagram.h"
#include "common/graph_layout.h"
#include "common/nested_layout.h"
#include "common/text.h"
#include "flowchart.h"
#include "flowchart_draw.h"

namespace mermaid {

namespace {

// Space left on each side of the drawing; the final width and height each add twice this value.
constexpr double kMargin = 8;
// Arrowhead length at scale 1; tip_inset pulls the line back by 0.8 of it, so the line ends inside
// the triangle.
constexpr double kArrowLength = 9;
// Wrap width for node and edge labels only; subgraph titles and the chart title are laid out
// without it.
constexpr double kLabelWrap = 260;

// Resolved look of a node or cluster. fill_given and text_given record whether any style set a
// fill or a text colour, so node_paint can choose a readable text colour only when a fill was
// chosen without one.
struct NodePaint {
    Paint paint;
    std::string text;
    bool bold = false, italic = false;
    bool fill_given = false, text_given = false;
};

// Applies properties in order, so a later entry overrides an earlier one. A "px" suffix is cut
// from stroke-width ("2px" becomes "2"). Any three-character font-weight is compared as a string,
// so "700" is bold and "500" is not. Each font-weight or font-style entry resets its flag, so a
// later "normal" clears an earlier "bold".
void apply_props(NodePaint& np, const StyleProps& style) {
    for (const auto& [k, v] : style.props) {
        if (k == "fill")
            np.paint.fill = v, np.fill_given = true;
        else if (k == "stroke")
            np.paint.stroke = v;
        else if (k == "stroke-width")
            np.paint.stroke_width = v.ends_with("px") ? v.substr(0, v.size() - 2) : v;
        else if (k == "stroke-dasharray")
            np.paint.dash = v;
        else if (k == "opacity")
            np.paint.opacity = v;
        else if (k == "color")
            np.text = v, np.text_given = true;
        else if (k == "font-weight")
            np.bold = v == "bold" || v == "bolder" || (v.size() == 3 && v >= "600");
        else if (k == "font-style")
            np.italic = v == "italic" || v == "oblique";
    }
}

// Returns the last class definition with this name, so a redefinition wins. Returns nullptr when
// there is none.
const StyleProps* find_class(const Flowchart& chart, std::string_view name) {
    const StyleProps* found = nullptr;
    for (const auto& [n, props] : chart.class_defs)
        if (n == name)
            found = &props;
    return found;
}

// Layers theme defaults, then the "default" class (nodes only, never clusters), then each listed
// class in order, then the inline style, with later layers overriding earlier ones. It is called
// once while measuring, for the bold flag, and again while drawing.
NodePaint node_paint(const Flowchart& chart, const Theme& theme, const std::vector<std::string>& classes,
                     const StyleProps& style, bool cluster) {
    NodePaint np;
    np.paint.fill = cluster ? theme.cluster_fill : theme.node_fill;
    np.paint.stroke = cluster ? theme.cluster_stroke : theme.node_stroke;
    np.paint.accent = theme.line;
    np.text = cluster ? theme.cluster_text : theme.node_text;
    if (!cluster)
        if (const StyleProps* d = find_class(chart, "default"))
            apply_props(np, *d);
    for (const std::string& c : classes)
        if (const StyleProps* p = find_class(chart, c))
            apply_props(np, *p);
    apply_props(np, style);
    // A fill chosen without a text colour keeps the theme's text only where it still reads.
    if (np.fill_given && !np.text_given)
        np.text = readable_on(np.paint.fill, np.text);
    return np;
}

// label_center stays {-1,-1} for labelled edges until the layout places the label node. edge
// points into the parsed chart, which lives for the whole render.
struct DrawnEdge {
    std::vector<Point> path;  // cubic Bézier points
    Point label_center;
    TextBlock label;
    const FlowEdge* edge = nullptr;
};

// Walks back from the end to the first point more than 0.5 away and returns the unit vector from
// it to the end. For end (10,10), previous (10,10), then (10,0), the duplicate is skipped and the
// result is (0,1). If every point coincides it falls back to (0,1). The path must not be empty.
Point direction_at_end(const std::vector<Point>& path) {
    Point end = path.back();
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        double dx = end.x - path[i].x, dy = end.y - path[i].y;
        double len = std::hypot(dx, dy);
        if (len > 0.5)
            return {dx / len, dy / len};
    }
    return {0, 1};
}

// Pulls the line back from the tip so that it ends inside the arrowhead, not through its point.
void shorten_end(std::vector<Point>& path, double by) {
    // A single point has no direction to pull back along.
    if (path.size() < 2)
        return;
    Point d = direction_at_end(path);
    std::size_t n = path.size();
    // Moves the tip back against the final direction. For d=(0,1) and by=7.2, the end's y drops by
    // 7.2.
    path[n - 1].x -= d.x * by;
    path[n - 1].y -= d.y * by;
    // Only cubic paths of at least four points have a last control point. A positive dot product
    // means it lies further along d than the new end, so it is collapsed onto the end.
    if (n >= 4) {
        Point& c = path[n - 2];
        double cx = c.x - path[n - 1].x, cy = c.y - path[n - 1].y;
        // A control point left beyond the new end would make a hook.
        if (cx * d.x + cy * d.y > 0)
            c = path[n - 1];
    }
}

void draw_tip(std::string& svg, Tip tip, Point at, Point dir, const std::string& color, double stroke_width) {
    // Tips grow with thicker strokes but stay within 1 to 1.6 times their base size. Stroke 1.5
    // gives 1; stroke 3.5 gives 2.33, which clamps to 1.6.
    double scale = std::clamp(stroke_width / 1.5, 1.0, 1.6);
    if (tip == Tip::Arrow) {
        // The triangle's point is at `at`; its base lies l behind, spread hw to each side along
        // the normal n.
        double l = kArrowLength * scale, hw = 4.5 * scale;
        Point base{at.x - dir.x * l, at.y - dir.y * l};
        Point n{-dir.y, dir.x};
        svg += "<path d=\"M" + num(at.x) + "," + num(at.y) + "L" + num(base.x + n.x * hw) + "," +
               num(base.y + n.y * hw) + "L" + num(base.x - n.x * hw) + "," + num(base.y - n.y * hw) +
               "Z\" fill=\"" + color + "\" stroke=\"" + color + "\" stroke-width=\"1\"/>";
    } else if (tip == Tip::Circle) {
        double r = 4 * scale;
        // The circle is centred one radius behind the tip, so its rim touches the original end.
        svg += "<circle cx=\"" + num(at.x - dir.x * r) + "\" cy=\"" + num(at.y - dir.y * r) + "\" r=\"" +
               num(r) + "\" fill=\"" + color + "\" stroke=\"" + color + "\" stroke-width=\"1\"/>";
    } else if (tip == Tip::Cross) {
        double r = 4.5 * scale;
        // The cross is centred 4.5*scale behind the tip.
        Point c{at.x - dir.x * r, at.y - dir.y * r};
        svg += "<path d=\"M" + num(c.x - r) + "," + num(c.y - r) + "L" + num(c.x + r) + "," + num(c.y + r) +
               "M" + num(c.x - r) + "," + num(c.y + r) + "L" + num(c.x + r) + "," + num(c.y - r) +
               "\" stroke=\"" + color + "\" stroke-width=\"2\" fill=\"none\"/>";
    }
}

// Distance the line is shortened for each tip. It uses the same scale as draw_tip, so the two must
// change together. A circle returns its diameter (8 at scale 1), so the line stops at the circle's
// far rim. A cross returns the distance to its centre.
double tip_inset(Tip tip, double stroke_width) {
    double scale = std::clamp(stroke_width / 1.5, 1.0, 1.6);
    switch (tip) {
        case Tip::Arrow:
            return kArrowLength * scale * 0.8;
        case Tip::Circle:
            return 8 * scale;
        case Tip::Cross:
            return 4.5 * scale;
        case Tip::None:
            break;
    }
    return 0;
}

// Even-odd ray casting: the result toggles for each polygon edge that a rightward horizontal ray
// from p crosses. The division is reached only when a.y and b.y differ. It is called only after
// snap_end_to_outline has checked for at least three points.
bool inside_polygon(const std::vector<Point>& poly, Point p) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point &a = poly[i], &b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// Moves the path's end along its final direction onto the node's drawn outline, so that the line
// touches shapes that differ from the layout's box.
void snap_end_to_outline(std::vector<Point>& path, const std::vector<Point>& poly) {
    // Empty outlines belong to placeholder and label nodes, so their ends are left where the
    // layout put them.
    if (path.size() < 2 || poly.size() < 3)
        return;
    Point d = direction_at_end(path);
    Point p = path.back();
    bool in = inside_polygon(poly, p);
    // 1e300 marks "no crossing found".
    double best = 1e300;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        Point a = poly[j], b = poly[i];
        Point e{b.x - a.x, b.y - a.y};
        // den is the cross product of the direction and the polygon edge; a zero value means they
        // are parallel. Because d is a unit vector, t is the signed distance in pixels along d to
        // the edge's line, and u is the fraction along the edge, accepted only within [0,1].
        double den = d.x * e.y - d.y * e.x;
        if (std::abs(den) < 1e-9)
            continue;
        double t = ((a.x - p.x) * e.y - (a.y - p.y) * e.x) / den;
        double u = ((a.x - p.x) * d.y - (a.y - p.y) * d.x) / den;
        if (u < -1e-9 || u > 1 + 1e-9)
            continue;
        // Outside: the first crossing ahead. Inside: the crossing just behind.
        if (!in && t >= 0 && t < best)
            best = t;
        // The first hit is compared against 1e300, so any crossing behind the end replaces the
        // sentinel.
        if (in && t <= 0 && -t < std::abs(best))
            best = t;
    }
    // No crossing, or one more than 200 px away, leaves the path unchanged.
    if (best == 1e300 || std::abs(best) > 200)
        return;
    Point shift{d.x * best, d.y * best};
    std::size_t n = path.size();
    path[n - 1].x += shift.x;
    path[n - 1].y += shift.y;
    // The last control point moves by the same shift, so the curve keeps its final tangent.
    if (n >= 4) {
        path[n - 2].x += shift.x;
        path[n - 2].y += shift.y;
    }
}

// The "curve" setting: dot's smooth splines, or straight or stepped lines through their joints.
enum class Curve { Smooth, Linear, Step, StepBefore, StepAfter };

// Any name not listed here, including an empty one, draws smooth.
Curve curve_of(std::string_view name) {
    if (name == "linear")
        return Curve::Linear;
    if (name == "step")
        return Curve::Step;
    if (name == "stepBefore")
        return Curve::StepBefore;
    if (name == "stepAfter")
        return Curve::StepAfter;
    return Curve::Smooth;  // basis, cardinal, monotone, natural, … all bend smoothly
}

// The path must not be empty. It is expected to hold a start point followed by groups of three, as
// dot and append_line_as_cubic produce.
std::string path_data(const std::vector<Point>& path, Curve curve) {
    std::string d = "M" + num(path[0].x) + "," + num(path[0].y);
    if (curve != Curve::Smooth) {
        // Every third point lies on the line; the ones between steer the curve and are left out.
        Point at = path[0];
        // The bound size+2, together with the clamp on the index, reaches the last point even when
        // the count is not 1+3k. For five points, i=3 takes path[3], then i=6 clamps to path[4]
        // and stops. For seven points, i=3 and then i=6 end exactly.
        for (std::size_t i = 3; i < path.size() + 2; i += 3) {
            const Point to = path[std::min(i, path.size() - 1)];
            const std::string x = num(to.x), y = num(to.y), mid = num((at.x + to.x) / 2);
            // Step goes across to the x midpoint, then vertically, then across. StepBefore goes
            // vertically first; StepAfter goes across first.
            if (curve == Curve::Linear)
                d += "L" + x + "," + y;
            else if (curve == Curve::Step)
                d += "H" + mid + "V" + y + "H" + x;
            else if (curve == Curve::StepBefore)
                d += "V" + y + "H" + x;
            else
                d += "H" + x + "V" + y;
            at = to;
            if (i >= path.size() - 1)
                break;
        }
        return d;
    }
    // Each group of three points becomes a C command. One or two leftover points are drawn as
    // straight L segments.
    std::size_t i = 1;
    for (; i + 2 < path.size(); i += 3) {
        d += "C" + num(path[i].x) + "," + num(path[i].y) + " " + num(path[i + 1].x) + "," +
             num(path[i + 1].y) + " " + num(path[i + 2].x) + "," + num(path[i + 2].y);
    }
    for (; i < path.size(); ++i)
        d += "L" + num(path[i].x) + "," + num(path[i].y);
    return d;
}

// Writes a straight segment as a cubic with its control points at the two ends, so the path keeps
// its 1+3k shape and path_data's grouping stays aligned.
void append_line_as_cubic(std::vector<Point>& path, Point to) {
    Point from = path.back();
    path.push_back(from);
    path.push_back(to);
    path.push_back(to);
}

}  // namespace

// Parses, checks size and deadline, builds the layout input (real nodes, cluster placeholders,
// label nodes), lays it out, joins and snaps edge paths, then emits clusters, edges and nodes in
// that order, so nodes paint over edges. Each failure is returned as an Error rather than a
// partial SVG.
std::expected<std::string, Error> render_flowchart(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_flowchart(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const Flowchart& chart = *parsed;
    const Theme& theme = ctx.theme;
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());

    // Each labelled edge adds a label node and turns one layout edge into two, so the limits count
    // it once more on each side. For example, 10 nodes, 12 edges and 3 labels are checked as 13
    // and 15.
    std::size_t labelled = 0;
    for (const FlowEdge& e : chart.edges)
        labelled += !e.label.empty();
    if (chart.nodes.size() + labelled > kMaxLayoutNodes || chart.edges.size() + labelled > kMaxLayoutEdges) {
        return std::unexpected(Error{
            ErrorKind::TooLarge,
            "flowchart too large to lay out in time: " + std::to_string(chart.nodes.size()) + " nodes and " +
                std::to_string(chart.edges.size()) + " links (at most " + std::to_string(kMaxLayoutNodes) +
                " nodes and " + std::to_string(kMaxLayoutEdges) + " links)",
            0});
    }

    const std::size_t ns = chart.subgraphs.size();
    // A node that only names a subgraph stands for the subgraph's box.
    std::vector<int> cluster_ref(chart.nodes.size(), -1);
    for (std::size_t i = 0; i < chart.nodes.size(); ++i) {
        if (chart.nodes[i].shaped)
            continue;
        for (std::size_t s = 0; s < ns; ++s)
            if (chart.subgraphs[s].id == chart.nodes[i].id)
                cluster_ref[i] = static_cast<int>(s);
    }

    LayoutInput in;
    in.direction = chart.direction;
    std::vector<int> layout_of(chart.nodes.size(), -1);
    std::vector<NodeGeometry> geometry;
    std::vector<TextBlock> labels;
    std::vector<int> node_of_layout;
    for (std::size_t i = 0; i < chart.nodes.size(); ++i) {
        if (cluster_ref[i] >= 0)
            continue;
        const FlowNode& n = chart.nodes[i];
        TextStyle ts;
        ts.size = theme.font_size;
        ts.markdown = n.markdown;
        ts.wrap_width = kLabelWrap;
        NodePaint np = node_paint(chart, theme, n.classes, n.style, false);
        ts.bold = np.bold;
        // Bars and dots carry no text, as in Mermaid; a bolt shows a label only when one was given.
        bool no_label = n.shape == Shape::Fork || n.shape == Shape::SmallCircle ||
                        n.shape == Shape::FilledCircle || n.shape == Shape::FramedCircle ||
                        (n.shape == Shape::Bolt && n.label == n.id);
        TextBlock block = no_label ? TextBlock{} : layout_text(n.label, ts, ctx.measurer);
        if (no_label)
            block.size = ts.size;
        NodeGeometry g = node_geometry(n.shape, block, chart.direction);
        layout_of[i] = static_cast<int>(in.nodes.size());
        node_of_layout.push_back(static_cast<int>(i));
        in.nodes.push_back({g.w, g.h, g.outline, n.subgraph});
        geometry.push_back(g);
        labels.push_back(std::move(block));
        // Checks the deadline only every 32 nodes (i = 0, 32, 64, …).
        if ((i & 31) == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
    }

    // Clusters: titles and, for a cluster that holds nothing, a placeholder so it still gets a box.
    std::vector<TextBlock> titles;
    std::vector<int> representative(ns, -1);
    for (std::size_t s = 0; s < ns; ++s) {
        const FlowSubgraph& sg = chart.subgraphs[s];
        TextStyle ts;
        ts.size = theme.font_size;
        ts.markdown = sg.markdown;
        TextBlock title = layout_text(sg.title, ts, ctx.measurer);
        // Reserves the title's width plus 8, and its height plus 4, or just 4 when the title is
        // empty. The title is drawn 4 below the box top.
        in.clusters.push_back({sg.parent, title.width + 8, title.empty() ? 4 : title.height + 4});
        titles.push_back(std::move(title));
    }
    // Nodes are visited in layout order, so the earliest layout node inside a cluster becomes its
    // representative. The guard caps the walk at 64 levels.
    for (std::size_t k = 0; k < in.nodes.size(); ++k) {
        // Every enclosing cluster gets the first node found inside it.
        for (int c = in.nodes[k].cluster, guard = 0; c >= 0 && guard < 64;
             c = chart.subgraphs[c].parent, ++guard)
            if (representative[c] < 0)
                representative[c] = static_cast<int>(k);
    }
    // Subgraphs run parents before children, so walking backwards creates a child's placeholder
    // first. That placeholder then fills every empty ancestor, and those ancestors get no
    // placeholder of their own.
    for (std::size_t s = ns; s-- > 0;) {
        if (representative[s] >= 0)
            continue;
        representative[s] = static_cast<int>(in.nodes.size());
        // The placeholder is at least 40 wide and as wide as the title, 10 tall, and sits in the
        // empty subgraph.
        in.nodes.push_back(
            {std::max(40.0, in.clusters[s].label_w), 10, NodeOutline::Box, static_cast<int>(s)});
        geometry.push_back({});
        labels.emplace_back();
        node_of_layout.push_back(-1);
        for (int c = chart.subgraphs[s].parent, guard = 0; c >= 0 && guard < 64;
             c = chart.subgraphs[c].parent, ++guard)
            if (representative[c] < 0)
                representative[c] = representative[s];
    }

    // A subgraph that no link crosses is laid out on its own: in its own direction, or, without one,
    // across the layout around it, as Mermaid draws it.
    std::vector<char> directions(ns, 0);
    for (std::size_t s = 0; s < ns; ++s)
        directions[s] = chart.subgraphs[s].direction;

    // True when the layout node lies in the cluster itself or in any subgraph nested within it.
    auto inside = [&](int layout_node, int cluster) {
        for (int c = in.nodes[layout_node].cluster, guard = 0; c >= 0 && guard < 64;
             c = chart.subgraphs[c].parent, ++guard)
            if (c == cluster)
                return true;
        return false;
    };

    // The cluster an edge end lies in: a node's subgraph, or the parent of a subgraph the edge meets.
    auto end_cluster = [&](int node) {
        return cluster_ref[node] >= 0 ? chart.subgraphs[cluster_ref[node]].parent
                                      : chart.nodes[node].subgraph;
    };
    // Tries the ancestors of a from the innermost outwards against every ancestor of b, so the
    // first match is the innermost shared subgraph. It returns -1 when either end is at top level
    // or nothing is shared.
    auto common_cluster = [&](int a, int b) {
        for (int x = a, guard = 0; x >= 0 && guard < 64; x = chart.subgraphs[x].parent, ++guard)
            for (int y = b, inner = 0; y >= 0 && inner < 64; y = chart.subgraphs[y].parent, ++inner)
                if (x == y)
                    return x;
        return -1;
    };

    std::vector<DrawnEdge> drawn(chart.edges.size());
    std::vector<std::pair<int, int>> layout_edges_of(chart.edges.size(), {-1, -1});
    // Labelled edges take two ranks each, so once any label exists, every unlabelled edge's length
    // is doubled to keep ranks in step.
    const int scale = labelled > 0 ? 2 : 1;
    for (std::size_t i = 0; i < chart.edges.size(); ++i) {
        const FlowEdge& e = chart.edges[i];
        drawn[i].edge = &e;
        LayoutEdge le;
        int tail_cluster = cluster_ref[e.from], head_cluster = cluster_ref[e.to];
        le.from = tail_cluster >= 0 ? representative[tail_cluster] : layout_of[e.from];
        le.to = head_cluster >= 0 ? representative[head_cluster] : layout_of[e.to];
        // An end is attached to the cluster border only when the other end lies outside that
        // cluster. An edge from a subgraph to a node within it goes to the representative node
        // instead.
        if (tail_cluster >= 0 && !inside(le.to, tail_cluster))
            le.tail_cluster = tail_cluster;
        if (head_cluster >= 0 && !inside(le.from, head_cluster))
            le.head_cluster = head_cluster;
        le.invisible = e.stroke == Stroke::Invisible;
        if (!e.label.empty()) {
            TextStyle ts;
            ts.size = theme.font_size;
            ts.markdown = e.markdown;
            ts.wrap_width = kLabelWrap;
            drawn[i].label = layout_text(e.label, ts, ctx.measurer);
        }
        // Edges between cluster borders need a rank more, or the boxes nearly touch.
        int cluster_extra = (le.tail_cluster >= 0 || le.head_cluster >= 0) ? scale : 0;
        if (drawn[i].label.empty()) {
            // For example, length 1 with labels present and a cluster end gives 1*2+2 = 4.
            le.minlen = e.length * scale + cluster_extra;
            layout_edges_of[i].first = static_cast<int>(in.edges.size());
            in.edges.push_back(le);
            continue;
        }
        // The label rides on the edge as a node of its own, so the layout keeps room for it.
        int label_node = static_cast<int>(in.nodes.size());
        const TextBlock& lb = drawn[i].label;
        // The label belongs to the innermost subgraph holding both ends, so it stays inside that box.
        const int home = common_cluster(end_cluster(e.from), end_cluster(e.to));
        // The label box is the text plus 8 wide and plus 4 tall.
        in.nodes.push_back({lb.width + 8, lb.height + 4, NodeOutline::Box, home});
        geometry.push_back({});
        labels.emplace_back();
        node_of_layout.push_back(-1);
        // The first leg ends at the label, so it drops the head cluster; the second starts there,
        // so it drops the tail cluster. For length 2 the legs get minlen 2 and 2, or 2 and 3 with
        // a cluster end, matching the doubled length 4 or 6 of an unlabelled edge.
        LayoutEdge first = le, second = le;
        first.to = label_node;
        first.head_cluster = -1;
        first.minlen = e.length;
        second.from = label_node;
        second.tail_cluster = -1;
        second.minlen = e.length + (cluster_extra > 0 ? 1 : 0);
        layout_edges_of[i] = {static_cast<int>(in.edges.size()), static_cast<int>(in.edges.size() + 1)};
        in.edges.push_back(first);
        in.edges.push_back(second);
        drawn[i].label_center = {-1, -1};
    }
    // A smaller rank gap when labels exist, because each link then spans two ranks.
    if (labelled > 0)
        in.rank_gap = 25;
    // Mermaid's spacings count between nodes, where ours count between ranks that label nodes double.
    const FlowchartConfig& fc = ctx.config.flowchart;
    if (fc.node_spacing)
        in.node_gap = std::clamp(*fc.node_spacing, 5.0, 1000.0);
    if (fc.rank_spacing)
        in.rank_gap = std::clamp(*fc.rank_spacing / (labelled > 0 ? 2 : 1), 5.0, 1000.0);
    const Curve curve = curve_of(fc.curve);

    // Fork bars lie across the direction their subgraph runs in.
    const std::vector<char> runs = cluster_directions(in, directions, true);
    for (std::size_t k = 0; k < node_of_layout.size(); ++k) {
        const int node = node_of_layout[k];
        if (node < 0 || chart.nodes[node].shape != Shape::Fork || in.nodes[k].cluster < 0)
            continue;
        const NodeGeometry g = node_geometry(Shape::Fork, labels[k], runs[in.nodes[k].cluster]);
        geometry[k] = g;
        in.nodes[k].w = g.w, in.nodes[k].h = g.h;
    }
    auto laid = layout_with_directions(in, directions, true, ctx.deadline);
    if (!laid) {
        // The error kind is chosen by matching the message; any message other than "deadline
        // exceeded" is reported as TooLarge.
        ErrorKind kind = laid.error() == "deadline exceeded" ? ErrorKind::Deadline : ErrorKind::TooLarge;
        return std::unexpected(Error{kind, laid.error(), 0});
    }
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    const LayoutResult& L = *laid;

    // Outlines of the drawn shapes, for snapping edge ends onto them.
    std::vector<std::vector<Point>> outlines(in.nodes.size());
    for (std::size_t k = 0; k < node_of_layout.size(); ++k)
        if (node_of_layout[k] >= 0)
            outlines[k] = node_outline(chart.nodes[node_of_layout[k]].shape, L.centers[k].x, L.centers[k].y,
                                       geometry[k]);

    // Label-carrying edges are joined through the label's centre.
    for (std::size_t i = 0; i < chart.edges.size(); ++i) {
        auto [a, b] = layout_edges_of[i];
        if (a < 0)
            continue;
        // Joins the first leg, a straight piece to the label centre, a straight piece to the
        // second leg's start, and the rest of the second leg without its repeated first point. If
        // either leg is empty, the whole path is cleared and the edge is not drawn.
        std::vector<Point> path = L.paths[a];
        if (b >= 0) {
            int label_node = in.edges[a].to;
            Point c = L.centers[label_node];
            drawn[i].label_center = c;
            const std::vector<Point>& second = L.paths[b];
            if (path.empty() || second.empty()) {
                path.clear();
            } else {
                append_line_as_cubic(path, c);
                append_line_as_cubic(path, second.front());
                path.insert(path.end(), second.begin() + 1, second.end());
            }
        }
        if (!path.empty()) {
            const LayoutEdge& last = in.edges[b >= 0 ? b : a];
            const LayoutEdge& first = in.edges[a];
            // Ends attached to a cluster border are left on the border. The tail is snapped by
            // reversing the path, snapping its end, and reversing it back.
            if (last.head_cluster < 0)
                snap_end_to_outline(path, outlines[last.to]);
            if (first.tail_cluster < 0) {
                std::reverse(path.begin(), path.end());
                snap_end_to_outline(path, outlines[first.from]);
                std::reverse(path.begin(), path.end());
            }
        }
        drawn[i].path = std::move(path);
    }

    double title_h = 0;
    TextBlock title;
    if (!source.title.empty()) {
        TextStyle ts;
        ts.size = 18;
        title = layout_text(source.title, ts, ctx.measurer);
        // The chart title uses 18 px text and keeps 10 px below it.
        title_h = title.height + 10;
    }
    // The canvas is as wide as the wider of the layout and the title. ox centres the layout under
    // a wider title.
    double width = std::max(L.width, title.width) + 2 * kMargin;
    double height = L.height + 2 * kMargin + title_h;
    std::string svg = svg_open(width, height, ctx.id_prefix, "flowchart");
    svg.reserve(4096 + chart.nodes.size() * 400 + chart.edges.size() * 300);
    if (!title.empty())
        draw_text(svg, title, width / 2, kMargin + title.height / 2, Anchor::Middle, theme.title,
                  theme.font_family, ctx.measurer);
    double ox = kMargin + (width - 2 * kMargin - L.width) / 2;
    svg += "<g transform=\"translate(" + num(ox) + "," + num(kMargin + title_h) + ")\">";

    // Clusters, outermost first (parents come before children).
    for (std::size_t s = 0; s < ns; ++s) {
        const FlowSubgraph& sg = chart.subgraphs[s];
        // Each rect is drawn before any edge or node, so those paint over the cluster boxes.
        const Box& b = L.clusters[s];
        NodePaint np = node_paint(chart, theme, sg.classes, sg.style, true);
        svg += "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) + "\" height=\"" +
               num(b.h) + "\" fill=\"" + np.paint.fill + "\" stroke=\"" + np.paint.stroke +
               "\" stroke-width=\"" + np.paint.stroke_width + "\"";
        if (!np.paint.dash.empty())
            svg += " stroke-dasharray=\"" + np.paint.dash + "\"";
        svg += "/>";
        const TextBlock& t = titles[s];
        draw_text(svg, t, b.x + b.w / 2, b.y + 4 + t.height / 2, Anchor::Middle, np.text, theme.font_family,
                  ctx.measurer);
    }

    for (DrawnEdge& d : drawn) {
        const FlowEdge& e = *d.edge;
        // Invisible edges shaped the layout but are not drawn. Paths under two points come from
        // empty legs.
        if (e.stroke == Stroke::Invisible || d.path.size() < 2)
            continue;
        std::string color = theme.line;
        std::string width_s = e.stroke == Stroke::Thick ? "3.5" : "1.5";
        std::string dash = e.stroke == Stroke::Dotted ? "3" : "";
        std::string label_color = theme.edge_label_text;
        // The theme's defaults, then the default link style, then the edge's own style; later
        // entries win.
        for (const StyleProps* st : {&chart.default_link_style, &e.style}) {
            for (const auto& [k, v] : st->props) {
                if (k == "stroke")
                    color = v;
                else if (k == "stroke-width")
                    width_s = v.ends_with("px") ? v.substr(0, v.size() - 2) : v;
                else if (k == "stroke-dasharray")
                    dash = v;
                else if (k == "color")
                    label_color = v;
            }
        }
        // A value atof cannot read gives 0, which, like anything at 50 or above, falls back to
        // 1.5. "2px" has already become "2" and reads as 2.
        double sw = std::atof(width_s.c_str());
        if (!(sw > 0 && sw < 50))
            sw = 1.5, width_s = "1.5";
        std::vector<Point> path = d.path;
        // Tip positions and directions are taken before shortening, so tips sit at the snapped
        // ends while the line stops short inside them.
        Point end_dir = direction_at_end(path);
        Point end_at = path.back();
        std::vector<Point> reversed(path.rbegin(), path.rend());
        Point start_dir = direction_at_end(reversed);
        Point start_at = path.front();
        if (e.end != Tip::None)
            shorten_end(path, tip_inset(e.end, sw));
        if (e.start != Tip::None) {
            // The start is shortened by reversing, shortening the end, and reversing back.
            std::reverse(path.begin(), path.end());
            shorten_end(path, tip_inset(e.start, sw));
            std::reverse(path.begin(), path.end());
        }
        svg += "<path d=\"" + path_data(path, curve) + "\" fill=\"none\" stroke=\"" + color +
               "\" stroke-width=\"" + width_s + "\"";
        if (!dash.empty())
            svg += " stroke-dasharray=\"" + dash + "\"";
        svg += "/>";
        draw_tip(svg, e.end, end_at, end_dir, color, sw);
        draw_tip(svg, e.start, start_at, start_dir, color, sw);
        if (!d.label.empty()) {
            const TextBlock& t = d.label;
            Point c = d.label_center;
            // The background is 2 px wider than the text on each side and as tall as the text,
            // centred on the label node.
            svg += "<rect x=\"" + num(c.x - t.width / 2 - 2) + "\" y=\"" + num(c.y - t.height / 2) +
                   "\" width=\"" + num(t.width + 4) + "\" height=\"" + num(t.height) + "\" fill=\"" +
                   theme.edge_label_bg + "\"/>";
            draw_text(svg, t, c.x, c.y, Anchor::Middle, label_color, theme.font_family, ctx.measurer);
        }
    }
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());

    // Nodes are drawn last, on top of edges. Only chart nodes are drawn; placeholders and label
    // nodes are skipped.
    for (std::size_t k = 0; k < node_of_layout.size(); ++k) {
        int i = node_of_layout[k];
        if (i < 0)
            continue;
        const FlowNode& n = chart.nodes[i];
        const NodeGeometry& g = geometry[k];
        Point c = L.centers[k];
        NodePaint np = node_paint(chart, theme, n.classes, n.style, false);
        draw_node_shape(svg, n.shape, c.x, c.y, g, np.paint, n.icon, theme.font_family, ctx.measurer);
        const TextBlock& t = labels[k];
        // Italic is passed to the text as an extra attribute. Bold went into the measuring style
        // when the label was laid out.
        std::string extra = np.italic ? "font-style=\"italic\"" : "";
        draw_text(svg, t, c.x, c.y + g.label_dy, Anchor::Middle, np.text, theme.font_family, ctx.measurer,
                  extra);
    }
    svg += "</g>";
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
