// Git graphs: a dashed lane per branch with its name in a coloured box, thick coloured lines from each
// commit to its children, bullets by kind (a filled circle, a cross for a reversal, squares for a
// highlight, a double circle for a merge, a cherry for a cherry-pick), commit ids beside them, turned
// 45 degrees unless asked not to, and tags as labels with a hole.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/diagram.h"
#include "common/settings.h"
#include "common/text.h"
#include "gitgraph.h"
#include "gitgraph_colors.h"
#include "gitgraph_layout.h"

namespace mermaid {

namespace {

// Bullet radius, font size of commit ids and tags, font size of branch names, and the padding left
// round the drawing on every side.
constexpr double kBullet = 10, kLabelSize = 10, kBranchSize = 14, kPad = 8;

// Grows to the smallest axis-aligned box holding every point added. Starting at the largest and
// lowest doubles means the first point sets all four edges, and until then x1 - x0 is negative.
struct Bounds {
    double x0 = std::numeric_limits<double>::max(), y0 = x0;
    double x1 = std::numeric_limits<double>::lowest(), y1 = x1;
    void add(double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    // Adding the two opposite corners is enough for an unturned rectangle with non-negative w and
    // h.
    void add_rect(double x, double y, double w, double h) {
        add(x, y);
        add(x + w, y + h);
    }
    // A rectangle turned about (cx, cy) by `deg` degrees.
    void add_turned(double x, double y, double w, double h, double cx, double cy, double deg) {
        // Converts degrees to radians and maps each of the four corners through the usual rotation
        // about (cx, cy). This is the same turn SVG's rotate(deg cx cy) applies, so the bounds
        // follow the label as drawn.
        double t = deg * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
        for (auto [px, py] : {std::pair{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}})
            add(cx + (px - cx) * c - (py - cy) * s, cy + (px - cx) * s + (py - cy) * c);
    }
};

// Builds an SVG rect element; `extra` is pasted in unchanged as further attributes, so it must
// already be attribute text.
std::string rect(double x, double y, double w, double h, const std::string& fill,
                 std::string_view extra = {}) {
    return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" fill=\"" + fill + "\"" + (extra.empty() ? "" : " ") + std::string(extra) + "/>";
}

std::string circle(double x, double y, double r, const std::string& fill, std::string_view extra = {}) {
    return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) + "\" fill=\"" + fill + "\"" +
           (extra.empty() ? "" : " ") + std::string(extra) + "/>";
}

// The corner points joined by straight runs with rounded corners.
std::string rounded_path(const std::vector<GitPoint>& pts, double radius) {
    // Expects at least one point, since front() and back() are read without a check. Each interior
    // point b becomes a corner: the path stops r short of b along the incoming run, then a
    // quadratic curve with b as control ends r along the outgoing run.
    std::string d = "M" + num(pts.front().x) + "," + num(pts.front().y);
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        const GitPoint &a = pts[i - 1], &b = pts[i], &c = pts[i + 1];
        double in = std::hypot(b.x - a.x, b.y - a.y), out = std::hypot(c.x - b.x, c.y - b.y);
        // A zero-length run has no direction to cut back along, and dividing by its length would
        // fail, so that corner gets no curve and the next straight segment runs through it.
        if (in < 1e-9 || out < 1e-9)
            continue;
        // Capping r at half of each run keeps the curves of neighbouring corners from overlapping.
        // For a=(0,0), b=(10,0), c=(10,10) and radius 8, r is 5, giving L5,0 Q10,0 10,5.
        double r = std::min({radius, in / 2, out / 2});
        d += "L" + num(b.x - (b.x - a.x) / in * r) + "," + num(b.y - (b.y - a.y) / in * r);
        d += "Q" + num(b.x) + "," + num(b.y) + " " + num(b.x + (c.x - b.x) / out * r) + "," +
             num(b.y + (c.y - b.y) / out * r);
    }
    d += "L" + num(pts.back().x) + "," + num(pts.back().y);
    return d;
}

// Draws one commit's marker centred on p in its lane's colour; the colours repeat every eight
// lanes.
void draw_bullet(std::string& svg, const GitCommit& c, GitPoint p, std::size_t lane, const GitColors& col) {
    const std::string& fill = col.lane[lane % 8];
    switch (c.shape) {
        // A highlight is a 20-unit square in the lane's inverse colour with a 12-unit square in
        // the mark colour inside it.
        case CommitKind::Highlight:
            svg += rect(p.x - 10, p.y - 10, 20, 20, col.lane_inverse[lane % 8]);
            svg += rect(p.x - 6, p.y - 6, 12, 12, col.mark);
            break;
        // A cherry-pick is the plain bullet with two small white circles and a white stalk rising
        // between them.
        case CommitKind::CherryPick:
            svg += circle(p.x, p.y, kBullet, fill);
            svg += circle(p.x - 3, p.y + 2, 2.75, "#ffffff");
            svg += circle(p.x + 3, p.y + 2, 2.75, "#ffffff");
            svg += "<path d=\"M" + num(p.x + 3) + "," + num(p.y + 1) + "L" + num(p.x) + "," + num(p.y - 5) +
                   "L" + num(p.x - 3) + "," + num(p.y + 1) + "\" fill=\"none\" stroke=\"#ffffff\"/>";
            break;
        default:
            // Merges and reversals start from the plain bullet and add an inner circle or a cross
            // on top of it.
            svg += circle(p.x, p.y, kBullet, fill);
            if (c.shape == CommitKind::Merge)
                svg += circle(p.x, p.y, 6, col.mark);
            if (c.shape == CommitKind::Reverse)
                svg += "<path d=\"M" + num(p.x - 5) + "," + num(p.y - 5) + "L" + num(p.x + 5) + "," +
                       num(p.y + 5) + "M" + num(p.x - 5) + "," + num(p.y + 5) + "L" + num(p.x + 5) + "," +
                       num(p.y - 5) + "\" stroke=\"" + col.mark + "\" stroke-width=\"3\"/>";
            break;
    }
}

}  // namespace

// Reads the gitGraph settings, parses the body, measures branch names and lays the graph out. It
// writes SVG in painter's order, so later items sit on top: lanes, then connecting lines, then
// bullets, then ids and tags. It fails with the parser's error, or with a deadline error checked
// before layout and every 64 commits.
std::expected<std::string, Error> render_gitgraph(const DiagramSource& source, const RenderContext& ctx) {
    const Config& cfg = ctx.config;
    GitGraphOptions options;
    // A main branch name made only of spaces is ignored, leaving the option's default.
    if (auto name = setting(cfg, "gitGraph", "mainBranchName"); name && !trim(*name).empty())
        options.main_branch = std::string(trim(*name));
    options.main_branch_order = setting_number(cfg, "gitGraph", "mainBranchOrder").value_or(0);
    auto parsed = parse_gitgraph(source.text.substr(source.body_offset), source.header_line, options);
    if (!parsed)
        return std::unexpected(parsed.error());
    const GitGraph& g = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    const GitColors col = git_colors(th, cfg);
    const bool show_branches = setting_bool(cfg, "gitGraph", "showBranches").value_or(true);
    const bool show_labels = setting_bool(cfg, "gitGraph", "showCommitLabel").value_or(true);
    const bool rotated = setting_bool(cfg, "gitGraph", "rotateCommitLabel").value_or(true);
    // Every direction other than LR runs the commits down the page, so the lanes become vertical.
    const bool vertical = g.direction != GitDirection::LR;

    TextStyle branch_style, label_style;
    branch_style.size = kBranchSize;
    label_style.size = kLabelSize;
    // The branch-name text and label widths are built in lane order, so branch_text[lane] is the
    // name drawn on that lane further down.
    const std::vector<std::size_t> order = g.lane_order();
    std::vector<TextBlock> branch_text;
    GitLayoutOptions lo;
    lo.rotated_labels = rotated;
    lo.parallel = setting_bool(cfg, "gitGraph", "parallelCommits").value_or(false);
    for (std::size_t b : order) {
        branch_text.push_back(layout_text(g.branches[b].name, branch_style, m));
        // The width reserved for a name matches the box drawn later, its text plus 18. With
        // branches hidden, no room is reserved.
        lo.label_widths.push_back(show_branches ? branch_text.back().width + 18 : 0);
    }
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    const GitLayout layout = layout_gitgraph(g, g.direction, lo);

    std::string body;
    Bounds box;
    // Lanes and their names.
    if (show_branches) {
        for (std::size_t lane = 0; lane < layout.lanes.size(); ++lane) {
            const double at = layout.lanes[lane];
            const TextBlock& name = branch_text[lane];
            // The name box is 18 wider and 4 taller than its text, the same 18 reserved for it in
            // the layout.
            const double w = name.width + 18, h = name.height + 4;
            double x1 = layout.axis_begin, y1 = at, x2 = layout.axis_end, y2 = at;
            if (vertical)
                x1 = at, x2 = at, y1 = layout.axis_begin, y2 = layout.axis_end;
            body += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
                    num(y2) + "\" stroke=\"" + col.branch_line + "\" stroke-dasharray=\"2\"/>";
            box.add(x1, y1);
            box.add(x2, y2);
            // Left-to-right graphs put the name box left of x=0, pushed 30 further when ids are
            // turned. Top-down graphs put it above the axis start, and the remaining direction
            // puts it below the axis end.
            double bx = 0, by = 0;
            if (!vertical)
                bx = -10 - (rotated ? 30 : 0) - w, by = at - h / 2;
            else if (g.direction == GitDirection::TB)
                bx = at - w / 2, by = layout.axis_begin - 10 - h;
            else
                bx = at - w / 2, by = layout.axis_end + 10;
            // Each name box is added to the bounds so it is not clipped when the drawing is sized.
            body += rect(bx, by, w, h, col.lane[lane % 8], "rx=\"4\"");
            box.add_rect(bx, by, w, h);
            draw_text(body, name, bx + w / 2, by + h / 2, Anchor::Middle, col.branch_text[lane % 8],
                      th.font_family, m);
        }
    }
    // Lines from parents to children, below the bullets.
    for (const GitLine& line : layout.lines)
        body += "<path d=\"" + rounded_path(line.points, line.radius) + "\" fill=\"none\" stroke=\"" +
                col.lane[line.lane % 8] + "\" stroke-width=\"8\" stroke-linecap=\"round\"/>";
    // Bullets, then labels and tags above them.
    std::string labels;
    for (std::size_t i = 0; i < g.commits.size(); ++i) {
        // The deadline is read only when the low six bits of i are zero, that is, once every 64
        // commits.
        if ((i & 63) == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const GitCommit& c = g.commits[i];
        const GitPoint p = layout.commits[i];
        // A commit's lane comes from its branch through the layout, so its bullet and its lane
        // share a colour.
        const std::size_t lane = layout.lane_of_branch[c.branch];
        draw_bullet(body, c, p, lane, col);
        // The bounds cover the bullet's full 20-unit square whatever its shape; the highlight
        // square is exactly that size.
        box.add_rect(p.x - kBullet, p.y - kBullet, 2 * kBullet, 2 * kBullet);
        // Cherry-picks never show an id, and merges show one only when the id was given in the
        // source.
        const bool labelled =
            c.kind != CommitKind::CherryPick && (c.kind != CommitKind::Merge || c.custom_id);
        if (show_labels && labelled) {
            TextBlock t = layout_text(c.id, label_style, m);
            // The id box pads its text by 4 across and 2 down.
            const double w = t.width + 4, h = t.height + 2;
            double x = 0, y = 0;
            std::string turn;
            if (rotated) {
                // Running down and to the left from just below the bullet, reading up towards it.
                const double qx = p.x - 6, qy = p.y + 12;
                x = qx - w, y = qy - h / 2;
                turn = "transform=\"rotate(-45 " + num(qx) + " " + num(qy) + ")\"";
                // The bounds take the four turned corners, since the unturned rectangle would miss
                // where the label actually lies.
                box.add_turned(x, y, w, h, qx, qy, -45);
            } else if (!vertical) {
                // Unturned ids in a left-to-right graph sit centred 14 below the bullet; in a
                // downward graph they sit 14 to its left.
                x = p.x - w / 2, y = p.y + 14;
                box.add_rect(x, y, w, h);
            } else {
                x = p.x - 14 - w, y = p.y - h / 2;
                box.add_rect(x, y, w, h);
            }
            labels += "<g" + (turn.empty() ? std::string() : " " + turn) + ">";
            // The id box is half transparent, so lines behind it still show.
            labels += rect(x, y, w, h, col.commit_box, "opacity=\"0.5\"");
            draw_text(labels, t, x + w / 2, y + h / 2, Anchor::Middle, col.commit_text, th.font_family, m);
            labels += "</g>";
        }
        // Tags: stacked above the bullet, or beside it when the graph runs down.
        std::vector<TextBlock> tags;
        // All tags of one commit share the widest width and the tallest height, so the stacked
        // labels line up.
        double tw = 0, tag_h = 0;
        for (const std::string& tag : c.tags) {
            tags.push_back(layout_text(tag, label_style, m));
            tw = std::max(tw, tags.back().width);
            tag_h = std::max(tag_h, tags.back().height);
        }
        for (std::size_t k = 0; k < tags.size(); ++k) {
            // Each further tag moves 20 units, upwards in a left-to-right graph and downwards
            // otherwise.
            const double off = 20 * static_cast<double>(k), h = tag_h + 4, w = tw + 8;
            double cy = 0, left = 0;  // the label's vertical centre and the left end of its box
            if (!vertical)
                cy = p.y - 20 - off, left = p.x - w / 2 + 4;
            else
                cy = p.y + off, left = p.x + 24;
            // The tip is 8 left of the box. The five polygon points run tip, top-left, top-right,
            // bottom-right and bottom-left, which makes an arrow-shaped label.
            const double tip = left - 8;
            labels += "<polygon points=\"" + num(tip) + "," + num(cy) + " " + num(left) + "," +
                      num(cy - h / 2) + " " + num(left + w) + "," + num(cy - h / 2) + " " + num(left + w) +
                      "," + num(cy + h / 2) + " " + num(left) + "," + num(cy + h / 2) + "\" fill=\"" +
                      col.tag_box + "\" stroke=\"" + col.tag_border + "\"/>";
            // The hole sits halfway between the tip and the box.
            labels += circle(tip + 4, cy, 1.5, col.tag_hole);
            draw_text(labels, tags[k], left + w / 2, cy, Anchor::Middle, col.tag_text, th.font_family, m);
            // The bounds start at the tip, hence a width of w + 8.
            box.add_rect(tip, cy - h / 2, w + 8, h);
        }
    }
    // Ids and tags are appended after every bullet, so no later bullet covers an earlier commit's
    // label.
    body += labels;
    // With nothing drawn, the bounds keep their starting extremes; a 1×1 box at the origin keeps
    // the width and height finite.
    if (g.commits.empty() && !show_branches)
        box.add_rect(0, 0, 1, 1);

    TextBlock title;
    // The title written in the diagram wins over source.title.
    if (std::string t = !g.title.empty() ? g.title : source.title; !t.empty()) {
        TextStyle ts;
        ts.size = 18;
        title = layout_text(t, ts, m);
    }
    // 10 units separate the title from the graph.
    const double title_h = title.empty() ? 0 : title.height + 10;
    double width = box.x1 - box.x0 + 2 * kPad, height = box.y1 - box.y0 + 2 * kPad + title_h;
    // A title wider than the graph widens the drawing.
    width = std::max(width, title.width + 2 * kPad);
    std::string svg = svg_open(width, height, ctx.id_prefix, "gitgraph");
    append_accessibility(svg, g.accessibility, ctx.id_prefix);
    if (!title.empty())
        draw_text(svg, title, width / 2, kPad + title.height / 2, Anchor::Middle, col.title, th.font_family,
                  m);
    // Shifting by -box.x0 puts the leftmost drawn point at kPad, and the extra term centres the
    // graph when the title made the drawing wider. For example, bounds x0=-50 and x1=150 give a
    // graph 216 wide; a 300-wide title makes the width 316 and the shift 8 + 50 + 50 = 108.
    svg += "<g transform=\"translate(" + num(kPad - box.x0 + (width - (box.x1 - box.x0 + 2 * kPad)) / 2) +
           "," + num(kPad + title_h - box.y0) + ")\">" + body + "</g>";
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
