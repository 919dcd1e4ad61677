// State diagram model to SVG: states, starts, ends, choices and bars laid out with dot; composite states
// and their concurrency regions as clusters.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/diagram.h"
#include "common/graph_draw.h"
#include "common/graph_edges.h"
#include "common/graph_layout.h"
#include "common/text.h"
#include "state_diagram.h"

namespace mermaid {

namespace {

// Page margin passed to open_graph_page.
constexpr double kMargin = 8;
// Padding inside state boxes and notes; also the indent of description lines and the gap around
// the divider.
constexpr double kPadX = 14;
constexpr double kPadY = 8;
// Wrap widths for transition labels and note text.
constexpr double kLabelWrap = 200;
constexpr double kNoteWrap = 220;
// Upper bound on steps when walking up a cluster's parent chain, so each walk ends even if parents
// formed a loop.
constexpr int kGuard = 128;

// Measured content of a normal state; other kinds only use w and h, set to fixed sizes.
struct StateBox {
    TextBlock title;                      // the label, or the name when there are descriptions
    std::vector<TextBlock> descriptions;  // drawn under a divider
    double w = 0, h = 0;
};

// Carries the path straight on from its end to the box's border downstream (or, with `at_end` false,
// back from its start to the border upstream), the way the diagram runs; the top border lies `bar`
// below the box's top, under its title.
void carry_to_border(std::vector<Point>& path, Box box, double bar, char direction, bool at_end) {
    // Example: a path ending at (100,50), a box with y 0 and h 120, bar 20, laid out top-down. The
    // box becomes y 20, h 100, so to is (100,120), and (100,73.3), (100,96.7), (100,120) are
    // appended.
    box.y += bar;
    box.h -= bar;
    Point from = at_end ? path.back() : path.front();
    Point to = from;
    const bool forward = at_end;
    switch (direction) {
        case 'T':
            to.y = forward ? box.y : box.y + box.h;
            break;
        case 'R':
            to.x = forward ? box.x + box.w : box.x;
            break;
        case 'L':
            to.x = forward ? box.x : box.x + box.w;
            break;
        default:
            to.y = forward ? box.y + box.h : box.y;
            break;
    }
    const Point a = at_end ? from : to, b = at_end ? to : from;
    const std::vector<Point> straight = {{a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3},
                                         {a.x + (b.x - a.x) * 2 / 3, a.y + (b.y - a.y) * 2 / 3},
                                         b};
    // Either way three points are added. At the end these are the two thirds points and the border
    // point; at the start, the border point a and the two thirds points go before the old first
    // point.
    if (at_end) {
        path.insert(path.end(), straight.begin(), straight.end());
    } else {
        path.insert(path.begin(), straight.begin(), straight.end() - 1);
        path.insert(path.begin(), a);
    }
}

}  // namespace

// Parses the body, lays out a dot graph in which each composite state and each region is a
// cluster, and draws clusters, note links, transitions, state shapes, then notes. Node and edge
// counts are capped, and the deadline is checked between stages.
std::expected<std::string, Error> render_state(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_state_diagram(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const StateDiagram& d = *parsed;
    const Theme& theme = ctx.theme;
    const Measurer& m = ctx.measurer;
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    if (d.states.size() + d.notes.size() + d.transitions.size() > kMaxLayoutNodes)
        return std::unexpected(
            Error{ErrorKind::TooLarge,
                  "state diagram too large to lay out in time: " + std::to_string(d.states.size()) +
                      " states and " + std::to_string(d.transitions.size()) + " transitions",
                  0});
    // In left-right layouts, fork and join bars stand upright (10 by 70) instead of lying flat.
    const bool across = d.direction == 'R' || d.direction == 'L';

    // Clusters go to the layout parents first: ordered by depth.
    const std::size_t nc = d.clusters.size();
    // depth counts ancestors: a region in a composite inside another composite has depth 2.
    std::vector<int> depth(nc, 0);
    for (std::size_t c = 0; c < nc; ++c)
        for (int p = d.clusters[c].parent, g = 0; p >= 0 && g < kGuard; p = d.clusters[p].parent, ++g)
            ++depth[c];
    std::vector<int> order(nc);
    for (std::size_t c = 0; c < nc; ++c)
        order[c] = static_cast<int>(c);
    // dot sets sibling clusters right to left in the order they are made: regions go in reversed, so
    // that they read left to right as written.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        // Sorting by depth first puts every cluster after its parent. At equal depth composites
        // come before regions (false sorts first), composites go by index and regions by
        // descending index, so regions 5, 6, 7 enter as 7, 6, 5.
        auto key = [&](int c) {
            bool region = d.clusters[c].state < 0;
            return std::tuple(depth[c], region, region ? -c : c);
        };
        return key(a) < key(b);
    });
    // Inverse of order, mapping a model cluster index to its layout cluster index; lc keeps -1 for
    // the top level.
    std::vector<int> layout_cluster(nc, -1);
    for (std::size_t k = 0; k < nc; ++k)
        layout_cluster[order[k]] = static_cast<int>(k);
    auto lc = [&](int cluster) { return cluster < 0 ? -1 : layout_cluster[cluster]; };

    LayoutInput in;
    in.direction = d.direction;
    in.node_gap = 40;
    TextStyle ts;
    ts.size = theme.font_size;
    std::vector<TextBlock> titles(nc);
    // in.clusters is filled in order, so layout cluster k is model cluster order[k]. A composite's
    // bar is its title height plus 8 and a region's is 2; the width is the title plus 16.
    for (int c : order) {
        const StateCluster& cl = d.clusters[c];
        if (cl.state >= 0)
            titles[c] = layout_text(d.states[cl.state].label, ts, m);
        double label_h = cl.state >= 0 ? titles[c].height + 8 : 2;
        in.clusters.push_back({lc(cl.parent), titles[c].width + 16, label_h});
    }

    // Composite states get no node (node_of stays -1); they are drawn as their cluster.
    std::vector<int> node_of(d.states.size(), -1);
    std::vector<StateBox> boxes(d.states.size());
    for (std::size_t i = 0; i < d.states.size(); ++i) {
        const StateNode& s = d.states[i];
        if (s.cluster >= 0)
            continue;
        StateBox& b = boxes[i];
        NodeOutline outline = NodeOutline::Box;
        switch (s.kind) {
            case StateKind::Start:
            case StateKind::End:
                b.w = b.h = 14;
                outline = NodeOutline::Ellipse;
                break;
            case StateKind::Choice:
                b.w = b.h = 28;
                outline = NodeOutline::Diamond;
                break;
            case StateKind::Fork:
            case StateKind::Join:
                b.w = across ? 10 : 70;
                b.h = across ? 70 : 10;
                break;
            // Example: a title 30 by 16 with no list gives a 58 by 40 box, the height raised to
            // the 40 minimum. With several descriptions the title is bold, the list is stacked
            // below, and kPadY more is left for the divider.
            case StateKind::Normal: {
                TextStyle title_style = ts;
                title_style.bold = s.descriptions.size() > 1;
                b.title = layout_text(s.label, title_style, m);
                double w = b.title.width, h = b.title.height;
                if (s.descriptions.size() > 1) {
                    for (const std::string& text : s.descriptions) {
                        b.descriptions.push_back(layout_text(text, ts, m));
                        w = std::max(w, b.descriptions.back().width);
                        h += b.descriptions.back().height;
                    }
                    h += kPadY;
                }
                b.w = std::max(w + 2 * kPadX, 50.0);
                b.h = std::max(h + 2 * kPadY, 40.0);
                break;
            }
        }
        node_of[i] = static_cast<int>(in.nodes.size());
        in.nodes.push_back({b.w, b.h, outline, lc(s.scope)});
        // The deadline is checked on every 16th state.
        if ((i & 15) == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
    }

    // Each cluster is entered through a node inside it; an empty one gets a small placeholder.
    std::vector<int> representative(nc, -1);
    // A cluster's representative is the first plain node, in state order, found in it or in any
    // cluster below it.
    for (std::size_t i = 0; i < d.states.size(); ++i) {
        if (node_of[i] < 0)
            continue;
        for (int c = d.states[i].scope, g = 0; c >= 0 && g < kGuard; c = d.clusters[c].parent, ++g)
            if (representative[c] < 0)
                representative[c] = node_of[i];
    }
    // Deepest clusters come first here, so an empty composite whose regions got placeholders takes
    // one of theirs. The placeholder is at least as wide as the cluster's title.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        int c = *it;
        if (representative[c] >= 0)
            continue;
        representative[c] = static_cast<int>(in.nodes.size());
        in.nodes.push_back({std::max(40.0, in.clusters[lc(c)].label_w), 10, NodeOutline::Box, lc(c)});
        for (int p = d.clusters[c].parent, g = 0; p >= 0 && g < kGuard; p = d.clusters[p].parent, ++g)
            if (representative[p] < 0)
                representative[p] = representative[c];
    }
    // Links leave a cluster from the node farthest from where it is entered, so that dot ranks the
    // cluster's whole content before the link's other end.
    std::vector<int> exit_node(representative);
    {
        // Finds each cluster's exit node by a breadth-first walk from the representative along
        // transitions between plain nodes that stay inside the cluster. Example: representative A
        // with A --> B --> C inside gives C; with no inside links the exit stays the
        // representative.
        std::vector<std::vector<int>> next(in.nodes.size());
        for (const StateTransition& t : d.transitions)
            if (node_of[t.from] >= 0 && node_of[t.to] >= 0)
                next[node_of[t.from]].push_back(node_of[t.to]);
        std::vector<int> cluster_of_node(in.nodes.size(), -1);
        for (std::size_t k = 0; k < in.nodes.size(); ++k)
            cluster_of_node[k] = in.nodes[k].cluster;
        for (std::size_t c = 0; c < nc; ++c) {
            int lcc = lc(static_cast<int>(c));
            auto inside = [&](int node) {
                for (int x = cluster_of_node[node], g = 0; x >= 0 && g < kGuard;
                     x = in.clusters[x].parent, ++g)
                    if (x == lcc)
                        return true;
                return false;
            };
            std::vector<int> dist(in.nodes.size(), -1);
            std::vector<int> queue{representative[c]};
            dist[representative[c]] = 0;
            for (std::size_t q = 0; q < queue.size(); ++q) {
                int v = queue[q];
                // The strict comparison keeps the first of several equally far nodes.
                if (dist[v] > dist[exit_node[c]])
                    exit_node[c] = v;
                for (int w : next[v])
                    if (dist[w] < 0 && inside(w)) {
                        dist[w] = dist[v] + 1;
                        queue.push_back(w);
                    }
            }
        }
    }
    // True if the state, or for a composite its own cluster, lies in cluster or below it.
    auto within = [&](int state, int cluster) {
        int c = d.states[state].cluster >= 0 ? d.states[state].cluster : d.states[state].scope;
        for (int g = 0; c >= 0 && g < kGuard; c = d.clusters[c].parent, ++g)
            if (c == cluster)
                return true;
        return false;
    };
    // Gives the innermost cluster holding both scopes, or -1 when they share only the top level.
    auto common_scope = [&](int a, int b) {
        for (int x = a, gx = 0; x >= 0 && gx < kGuard; x = d.clusters[x].parent, ++gx)
            for (int y = b, gy = 0; y >= 0 && gy < kGuard; y = d.clusters[y].parent, ++gy)
                if (x == y)
                    return x;
        return -1;
    };

    // A transition between a composite state and a state inside it runs to (or from) the composite's
    // border: it ends at a small anchor below the composite's other nodes (or starts at one above them),
    // and is carried on from there to the border.
    struct BorderAnchor {
        // node is the anchor's layout node and cluster its layout cluster; last marks an anchor
        // that follows the composite's content rather than preceding it.
        int node, cluster;
        bool last;
    };
    std::vector<BorderAnchor> anchors;
    // Each anchor is a 1 by 1 node in the composite's cluster, one per transition that meets the
    // border.
    auto add_anchor = [&](int cluster, bool last) {
        anchors.push_back({static_cast<int>(in.nodes.size()), lc(cluster), last});
        in.nodes.push_back({1, 1, NodeOutline::Box, lc(cluster)});
        return anchors.back().node;
    };

    // Holds a transition's layout edge together with its label, measured before layout so it can
    // take room in it.
    struct DrawnTransition {
        SplitEdge edge;
        int to_border = -1, from_border = -1;  // the composite whose border the transition meets
        TextBlock label;
    };
    std::vector<DrawnTransition> drawn(d.transitions.size());
    TextStyle label_style = ts;
    label_style.wrap_width = kLabelWrap;
    bool labelled = false;
    for (std::size_t i = 0; i < d.transitions.size(); ++i) {
        const StateTransition& t = d.transitions[i];
        DrawnTransition& dt = drawn[i];
        LayoutEdge e;
        int from_cluster = d.states[t.from].cluster, to_cluster = d.states[t.to].cluster;
        int from_scope = d.states[t.from].scope, to_scope = d.states[t.to].scope;
        // Self-loops are left alone. A transition from an inner state to its enclosing composite
        // ends at a new anchor inside that composite, and the composite becomes the target scope
        // so a label is placed inside it. The next test does the same for a composite leaving to a
        // state inside it.
        if (t.from != t.to && to_cluster >= 0 && within(t.from, to_cluster)) {
            dt.to_border = to_cluster;
            to_scope = to_cluster;
            to_cluster = -1;
        }
        if (t.from != t.to && from_cluster >= 0 && within(t.to, from_cluster)) {
            dt.from_border = from_cluster;
            from_scope = from_cluster;
            from_cluster = -1;
        }
        // Otherwise a link leaving a composite starts at its exit node, and one entering a
        // composite ends at its representative.
        e.from = dt.from_border >= 0 ? add_anchor(dt.from_border, false)
                 : from_cluster >= 0 ? exit_node[from_cluster]
                                     : node_of[t.from];
        e.to = dt.to_border >= 0 ? add_anchor(dt.to_border, true)
               : to_cluster >= 0 ? representative[to_cluster]
                                 : node_of[t.to];
        // tail_cluster and head_cluster are set only for composites still treated as ends, never
        // for border anchors; a composite's self-loop gets neither.
        if (from_cluster >= 0 && !within(t.to, from_cluster))
            e.tail_cluster = lc(from_cluster);
        if (to_cluster >= 0 && !within(t.from, to_cluster))
            e.head_cluster = lc(to_cluster);
        if (!t.label.empty())
            dt.label = layout_text(t.label, label_style, m);
        // Links between cluster borders need a rank more, or the boxes nearly touch.
        int extra = e.tail_cluster >= 0 || e.head_cluster >= 0 ? 1 : 0;
        e.minlen = 1 + extra;
        if (dt.label.empty()) {
            dt.edge = add_edge(in, e);
            continue;
        }
        // A labelled transition is split through a node the size of its label plus 8 by 4, in the
        // innermost cluster holding both ends, so the label gets its own room. Its position is
        // read back from edge.middle when drawing.
        labelled = true;
        int home = common_scope(from_scope, to_scope);
        dt.edge = add_edge_through(in, e, dt.label.width + 8, dt.label.height + 4, lc(home));
    }
    in.rank_gap = labelled ? 25 : 45;

    // Each anchor follows (or precedes) the composite's nodes that no link inside it leaves (or enters).
    if (!anchors.empty()) {
        auto inside = [&](int node, int cluster) {
            for (int x = in.nodes[node].cluster, g = 0; x >= 0 && g < kGuard; x = in.clusters[x].parent, ++g)
                if (x == cluster)
                    return true;
            return false;
        };
        // Only the links counted here are used below, so invisible edges added for one anchor do
        // not count as links for the next.
        const std::size_t links = in.edges.size();
        // An anchor takes a rank at the composite's edge: links that enter (or leave) the composite
        // there need one more to clear its border.
        std::vector<bool> top(in.clusters.size(), false), bottom(in.clusters.size(), false);
        // top and bottom mark layout clusters that hold a first or a last anchor.
        for (const BorderAnchor& a : anchors)
            (a.last ? bottom : top)[a.cluster] = true;
        for (std::size_t k = 0; k < links; ++k) {
            LayoutEdge& e = in.edges[k];
            if ((e.head_cluster >= 0 && top[e.head_cluster]) ||
                (e.tail_cluster >= 0 && bottom[e.tail_cluster]))
                ++e.minlen;
        }
        // For a last anchor, every node in the composite that no inside link leaves gets an
        // invisible edge to the anchor. For a first anchor, every node that no inside link enters
        // gets one from it. Nodes of nested clusters count as inside.
        for (const BorderAnchor& a : anchors) {
            std::vector<bool> linked(in.nodes.size(), false);
            for (std::size_t k = 0; k < links; ++k) {
                const LayoutEdge& e = in.edges[k];
                if (inside(e.from, a.cluster) && inside(e.to, a.cluster))
                    linked[a.last ? e.from : e.to] = true;
            }
            for (std::size_t k = 0; k < in.nodes.size(); ++k) {
                int node = static_cast<int>(k);
                if (linked[k] || node == a.node || !inside(node, a.cluster))
                    continue;
                LayoutEdge order;
                order.from = a.last ? node : a.node;
                order.to = a.last ? a.node : node;
                order.invisible = true;
                in.edges.push_back(order);
            }
        }
    }
    // The cap covers transition, anchor and ordering edges; note links are added after it.
    if (in.edges.size() > kMaxLayoutEdges)
        return std::unexpected(Error{ErrorKind::TooLarge,
                                     "state diagram too large to lay out in time: " +
                                         std::to_string(d.transitions.size()) + " transitions",
                                     0});

    std::vector<TextBlock> notes;
    std::vector<int> note_node, note_edge;
    TextStyle note_style = ts;
    note_style.wrap_width = kNoteWrap;
    // Each note is a node in its target's scope. It is linked to the target's node, or to the
    // composite's representative when the target is a composite.
    for (const StateNote& n : d.notes) {
        notes.push_back(layout_text(n.text, note_style, m));
        note_node.push_back(static_cast<int>(in.nodes.size()));
        const StateNode& target = d.states[n.target];
        int target_node = target.cluster >= 0 ? representative[target.cluster] : node_of[n.target];
        in.nodes.push_back({notes.back().width + 2 * kPadX, notes.back().height + 2 * kPadY, NodeOutline::Box,
                            lc(target.scope)});
        // A flat link keeps the note on its state's rank; its direction puts it on the wanted side.
        LayoutEdge e;
        e.from = n.left ? note_node.back() : target_node;
        e.to = n.left ? target_node : note_node.back();
        e.minlen = 0;
        note_edge.push_back(static_cast<int>(in.edges.size()));
        in.edges.push_back(e);
    }

    // layout_graph also gets the deadline; the deadline is checked again once layout returns.
    auto laid = layout_graph(in, ctx.deadline);
    if (!laid)
        return std::unexpected(layout_error(laid.error()));
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    const LayoutResult& L = *laid;

    std::string svg = open_graph_page(L, source.title, kMargin, ctx.id_prefix, "stateDiagram", theme, m);
    // The reservation is an estimate: 4096 bytes plus 400 per state and 300 per transition.
    svg.reserve(4096 + d.states.size() * 400 + d.transitions.size() * 300);

    BoxPaint base;
    base.fill = theme.node_fill;
    base.stroke = theme.node_stroke;
    base.text = theme.node_text;

    // Composite states, outermost first: a title bar over an inner area; regions split by dashes.
    for (int c : order) {
        const StateCluster& cl = d.clusters[c];
        const Box& b = L.clusters[lc(c)];
        if (cl.state < 0)
            continue;
        const StateNode& s = d.states[cl.state];
        BoxPaint paint = resolve_paint(base, d.class_defs, s.classes, s.style);
        double bar = in.clusters[lc(c)].label_h;
        // Draws the full box in the state's paint, then a background-filled inner area from the
        // bar down, leaving the bar in the fill colour. The line under the bar and the title
        // centred in it follow.
        svg += "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) + "\" height=\"" +
               num(b.h) + "\" rx=\"5\" " + paint_attributes(paint) + "/>";
        svg += "<rect x=\"" + num(b.x + 1) + "\" y=\"" + num(b.y + bar) + "\" width=\"" + num(b.w - 2) +
               "\" height=\"" + num(std::max(0.0, b.h - bar - 1)) + "\" fill=\"" + theme.background + "\"/>";
        svg += "<path d=\"M" + num(b.x) + "," + num(b.y + bar) + "H" + num(b.x + b.w) + "\" stroke=\"" +
               paint.stroke + "\" stroke-width=\"" + paint.stroke_width + "\"/>";
        draw_text(svg, titles[c], b.x + b.w / 2, b.y + bar / 2, Anchor::Middle, paint.text, theme.font_family,
                  m);
        // Collects the direct regions of this composite. With two or more, their spread decides
        // whether dividers stand vertical or lie flat.
        std::vector<const Box*> regions;
        for (std::size_t r = 0; r < nc; ++r)
            if (d.clusters[r].state < 0 && d.clusters[r].parent == c)
                regions.push_back(&L.clusters[lc(static_cast<int>(r))]);
        if (regions.size() < 2)
            continue;
        double spread_x = 0, spread_y = 0;
        for (const Box* r : regions) {
            spread_x = std::max(spread_x, std::abs(r->x - regions[0]->x));
            spread_y = std::max(spread_y, std::abs(r->y - regions[0]->y));
        }
        // The regions count as side by side when they spread at least as far across as down; they
        // are then sorted along that axis.
        bool side_by_side = spread_x >= spread_y;
        std::sort(regions.begin(), regions.end(),
                  [&](const Box* a, const Box* z) { return side_by_side ? a->x < z->x : a->y < z->y; });
        for (std::size_t r = 1; r < regions.size(); ++r) {
            const Box &prev = *regions[r - 1], &next = *regions[r];
            std::string d_attr;
            if (side_by_side) {
                // The divider sits halfway across the gap: prev at x 10 with width 100 and next at
                // x 130 give x 120, drawn from under the bar to the box bottom.
                double x = (prev.x + prev.w + next.x) / 2;
                d_attr = "M" + num(x) + "," + num(b.y + bar) + "V" + num(b.y + b.h);
            } else {
                double y = (prev.y + prev.h + next.y) / 2;
                d_attr = "M" + num(b.x) + "," + num(y) + "H" + num(b.x + b.w);
            }
            svg += "<path d=\"" + d_attr + "\" stroke=\"" + paint.stroke +
                   "\" stroke-width=\"1\" stroke-dasharray=\"6 4\"/>";
        }
    }

    // Note links are drawn first, dashed, so shapes drawn later cover their ends.
    for (std::size_t i = 0; i < d.notes.size(); ++i) {
        draw_edge(svg, L.paths[note_edge[i]], {.color = theme.line, .dash = "3 3"});
    }

    // Paths shorter than two points are not drawn. Border transitions are first extended from
    // their anchor to the composite's border.
    for (std::size_t i = 0; i < d.transitions.size(); ++i) {
        const DrawnTransition& dt = drawn[i];
        std::vector<Point> path = edge_path(L, dt.edge);
        if (path.size() < 2)
            continue;
        if (dt.to_border >= 0)
            carry_to_border(path, L.clusters[lc(dt.to_border)], in.clusters[lc(dt.to_border)].label_h,
                            d.direction, true);
        if (dt.from_border >= 0)
            carry_to_border(path, L.clusters[lc(dt.from_border)], in.clusters[lc(dt.from_border)].label_h,
                            d.direction, false);
        draw_edge(
            svg, std::move(path),
            {.color = theme.line, .width = "1.3", .background = theme.background, .head = EndMark::Arrow});
        // The label sits at the centre of the transition's label node.
        if (!dt.label.empty())
            draw_label(svg, dt.label, L.centers[dt.edge.middle], theme.edge_label_bg, theme.edge_label_text,
                       theme.font_family, m);
    }
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());

    // Only plain states have nodes, since composites were drawn as clusters. Shapes come after
    // transitions so they cover line ends.
    for (std::size_t i = 0; i < d.states.size(); ++i) {
        if (node_of[i] < 0)
            continue;
        const StateNode& s = d.states[i];
        const StateBox& b = boxes[i];
        Point c = L.centers[node_of[i]];
        BoxPaint paint = resolve_paint(base, d.class_defs, s.classes, s.style);
        // Sizes match the layout nodes: start and end circles have radius 7 for the 14 node, and
        // the choice diamond has half-diagonal 14 for the 28 node.
        switch (s.kind) {
            case StateKind::Start:
                svg += "<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"7\" fill=\"" +
                       theme.line + "\" stroke=\"" + theme.line + "\"/>";
                break;
            case StateKind::End:
                svg += "<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"7\" fill=\"" +
                       theme.background + "\" stroke=\"" + theme.line + "\" stroke-width=\"1.3\"/>";
                svg += "<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"4\" fill=\"" +
                       theme.line + "\"/>";
                break;
            case StateKind::Choice:
                svg += "<path d=\"M" + num(c.x) + "," + num(c.y - 14) + "L" + num(c.x + 14) + "," + num(c.y) +
                       "L" + num(c.x) + "," + num(c.y + 14) + "L" + num(c.x - 14) + "," + num(c.y) + "Z\" " +
                       paint_attributes(paint) + "/>";
                break;
            case StateKind::Fork:
            case StateKind::Join:
                svg += "<rect x=\"" + num(c.x - b.w / 2) + "\" y=\"" + num(c.y - b.h / 2) + "\" width=\"" +
                       num(b.w) + "\" height=\"" + num(b.h) + "\" rx=\"2\" fill=\"" + theme.line + "\"/>";
                break;
            case StateKind::Normal: {
                svg += "<rect x=\"" + num(c.x - b.w / 2) + "\" y=\"" + num(c.y - b.h / 2) + "\" width=\"" +
                       num(b.w) + "\" height=\"" + num(b.h) + "\" rx=\"5\" " + paint_attributes(paint) + "/>";
                // Classes or styles may set italic and bold for the text.
                std::string extra = paint.italic ? "font-style=\"italic\"" : "";
                if (paint.bold)
                    extra += std::string(extra.empty() ? "" : " ") + "font-weight=\"bold\"";
                // A state with at most one description has no list, and its text is centred.
                if (b.descriptions.empty()) {
                    draw_text(svg, b.title, c.x, c.y, Anchor::Middle, paint.text, theme.font_family, m,
                              extra);
                    break;
                }
                // Example: centre y 100, height 80 and a title 16 high put the title's centre at
                // 76, the divider at y 88 and the first description at 92. Descriptions are left
                // aligned kPadX from the edge.
                double top = c.y - b.h / 2 + kPadY;
                draw_text(svg, b.title, c.x, top + b.title.height / 2, Anchor::Middle, paint.text,
                          theme.font_family, m, extra);
                double y = top + b.title.height + kPadY / 2;
                svg += "<path d=\"M" + num(c.x - b.w / 2) + "," + num(y) + "H" + num(c.x + b.w / 2) +
                       "\" stroke=\"" + paint.stroke + "\" stroke-width=\"" + paint.stroke_width + "\"/>";
                y += kPadY / 2;
                for (const TextBlock& t : b.descriptions) {
                    draw_text(svg, t, c.x - b.w / 2 + kPadX, y + t.height / 2, Anchor::Start, paint.text,
                              theme.font_family, m, extra);
                    y += t.height;
                }
                break;
            }
        }
    }
    // Notes are drawn last, above everything else.
    for (std::size_t i = 0; i < d.notes.size(); ++i)
        draw_note(svg, notes[i], L.centers[note_node[i]], kPadX, kPadY, theme, m);
    close_graph_page(svg);
    return svg;
}

}  // namespace mermaid
