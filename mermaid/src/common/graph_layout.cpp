/*
 * Lays out a LayoutInput with Graphviz's dot engine and returns pixel coordinates with the origin
 * at the top left. layout_graph rejects inputs that exceed the node, edge or rank-span limits, and
 * inputs not expected to finish by the deadline. It hands dot an acyclic graph by reversing the
 * edges that back_edges finds. It then builds the clusters, same-rank subgraphs, nodes and edges,
 * runs dot under a process-wide mutex, and reads back the centres, Bézier paths and cluster boxes.
 * For left-to-right and right-to-left graphs, restack_components then reorders the connected
 * components from top to bottom. Each successful run's duration is recorded in the shared layout
 * cost.
 */
#include "graph_layout.h"
#include "layout_cost.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

extern "C" {
// The dot layout plugin library, registered by hand because the context is created without
// built-in plugins.
extern gvplugin_library_t gvplugin_dot_layout_LTX_library;
}

namespace mermaid {

namespace {

// dot takes sizes and separations in inches, and the coordinates it returns, in points, are used
// directly as pixels.
constexpr double kPointsPerInch = 72;

// Graphviz keeps global state and is not thread-safe: one context for the process, one caller at a time.
struct Graphviz {
    std::mutex mutex;
    GVC_t* gvc = nullptr;
};

// Installed with agseterrf, so every Graphviz message is discarded instead of printed.
int ignore_graphviz_message(char*) {
    return 0;
}

// Built on first use; static local initialisation runs only once even with concurrent callers. The
// instance is never deleted, so it outlives every caller. The empty symbol list leaves only the
// dot library added here.
Graphviz& graphviz() {
    static Graphviz* instance = [] {
        auto* g = new Graphviz;
        static const lt_symlist_t no_builtins[] = {{nullptr, nullptr}};
        g->gvc = gvContextPlugins(no_builtins, 0);
        gvAddLibrary(g->gvc, &gvplugin_dot_layout_LTX_library);
        agseterrf(ignore_graphviz_message);
        agseterr(AGMAX);
        return g;
    }();
    return *instance;
}

// Graphviz's C API takes char* for names and values that are const here.
char* cstr(const char* s) {
    return const_cast<char*>(s);
}

// agsafeset declares the attribute with an empty default when the object's graph does not have it
// yet.
void set(void* obj, const char* name, const std::string& value) {
    agsafeset(obj, cstr(name), cstr(value.c_str()), cstr(""));
}

// The small addition sits on top of the conversion, e.g. 144 px gives 2.0001 inches before num
// formats it.
std::string inches(double px) {
    return num(px / kPointsPerInch + 0.0001);
}

// Box, and any value not listed, maps to "box".
const char* shape_name(NodeOutline o) {
    switch (o) {
        case NodeOutline::Ellipse:
            return "ellipse";
        case NodeOutline::Diamond:
            return "diamond";
        case NodeOutline::Hexagon:
            return "hexagon";
        case NodeOutline::Triangle:
            return "triangle";
        case NodeOutline::InvTriangle:
            return "invtriangle";
        case NodeOutline::Parallelogram:
            return "parallelogram";
        case NodeOutline::Box:
            break;
    }
    return "box";
}

// Releases the graph on every return path of layout_graph. The layout is freed first, and only
// after gvLayout succeeded and set laid_out.
struct GraphGuard {
    GVC_t* gvc;
    Agraph_t* g;
    bool laid_out = false;
    ~GraphGuard() {
        if (laid_out)
            gvFreeLayout(gvc, g);
        agclose(g);
    }
};

// Marks the edges that close a cycle, found by depth-first search in input order. They are handed to
// dot reversed, so dot never has to break cycles itself (its own cycle breaking leaks memory).
std::vector<bool> back_edges(const LayoutInput& in) {
    // Iterative depth-first search with an explicit stack, so long chains cannot overflow the call
    // stack. Edges with an endpoint out of range never enter the adjacency lists and are never
    // marked. Example: with a→b and b→a, the search from a reaches b, whose edge back to a (still
    // on the path) is marked.
    const std::size_t n = in.nodes.size();
    std::vector<std::vector<std::size_t>> out(n);
    for (std::size_t i = 0; i < in.edges.size(); ++i) {
        const LayoutEdge& e = in.edges[i];
        if (e.from >= 0 && e.to >= 0 && static_cast<std::size_t>(e.from) < n &&
            static_cast<std::size_t>(e.to) < n)
            out[e.from].push_back(i);
    }
    std::vector<bool> back(in.edges.size(), false);
    std::vector<unsigned char> state(n, 0);                  // 0 unseen, 1 on the path, 2 done
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next outgoing edge
    for (std::size_t root = 0; root < n; ++root) {
        if (state[root] != 0)
            continue;
        state[root] = 1;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            // The reference is used only before emplace_back, which may reallocate the stack; the
            // next loop pass binds it again.
            auto& [node, next] = stack.back();
            if (next == out[node].size()) {
                state[node] = 2;
                stack.pop_back();
                continue;
            }
            std::size_t edge = out[node][next++];
            std::size_t to = static_cast<std::size_t>(in.edges[edge].to);
            // A node still on the path means the edge closes a cycle; self-loops land here too.
            // Edges to finished nodes are forward or cross edges and stay as they are.
            if (state[to] == 1) {
                back[edge] = true;
            } else if (state[to] == 0) {
                state[to] = 1;
                stack.emplace_back(to, 0);
            }
        }
    }
    return back;
}

// dot stacks the connected components of a left-to-right graph bottom-up; readers expect the first
// component on top, as in top-to-bottom graphs where they run left to right. Restacks the bands.
void restack_components(const LayoutInput& in, LayoutResult& out) {
    // Groups nodes with union-find, joining them by edges and by a shared outermost cluster. Each
    // group's band is the vertical extent of its nodes, cluster boxes and edge points. Example:
    // dot puts group B (first node 3) at y 0–40 and group A (first node 0) at 60–100, leaving a
    // gap of 20. A then moves by −60 to 0–40, and B moves by +60 to 60–100, if node_gap is at most
    // 20.
    const std::size_t n = in.nodes.size();
    if (n == 0)
        return;
    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i)
        parent[i] = i;
    // Path halving keeps the chains short.
    auto find = [&](std::size_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    auto unite = [&](std::size_t a, std::size_t b) {
        a = find(a), b = find(b);
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    };
    for (const LayoutEdge& e : in.edges)
        if (e.from >= 0 && e.to >= 0 && static_cast<std::size_t>(e.from) < n &&
            static_cast<std::size_t>(e.to) < n)
            unite(static_cast<std::size_t>(e.from), static_cast<std::size_t>(e.to));
    // Nodes of one outermost cluster stay together.
    std::vector<std::size_t> cluster_node(in.clusters.size(), n);
    auto outermost = [&](int c) {
        // Climbs to the top-level cluster and returns a negative value for a node outside any
        // cluster. The 64-step guard ends the climb if the parent links loop.
        for (int guard = 0; c >= 0 && in.clusters[c].parent >= 0 && guard < 64; ++guard)
            c = in.clusters[c].parent;
        return c;
    };
    for (std::size_t i = 0; i < n; ++i) {
        int c = outermost(in.nodes[i].cluster);
        if (c < 0)
            continue;
        // The first node seen in each outermost cluster is the anchor that the other members join.
        if (cluster_node[c] == n)
            cluster_node[c] = i;
        else
            unite(i, cluster_node[c]);
    }
    struct Band {
        double top = 1e300, bottom = -1e300;
        double shift = 0;
    };
    std::vector<Band> bands(n);
    for (std::size_t i = 0; i < n; ++i) {
        Band& b = bands[find(i)];
        b.top = std::min(b.top, out.centers[i].y - in.nodes[i].h / 2);
        b.bottom = std::max(b.bottom, out.centers[i].y + in.nodes[i].h / 2);
    }
    // Cluster boxes widen their group's band, so titles and margins move with the nodes.
    for (std::size_t c = 0; c < in.clusters.size(); ++c) {
        int o = outermost(static_cast<int>(c));
        if (o < 0 || cluster_node[o] == n)
            continue;
        Band& b = bands[find(cluster_node[o])];
        b.top = std::min(b.top, out.clusters[c].y);
        b.bottom = std::max(b.bottom, out.clusters[c].y + out.clusters[c].h);
    }
    // Edge points widen the band of the tail's group; the head is in the same group because the
    // edge's ends were united.
    for (std::size_t e = 0; e < in.edges.size(); ++e) {
        if (out.paths[e].empty() || in.edges[e].from < 0)
            continue;
        Band& b = bands[find(static_cast<std::size_t>(in.edges[e].from))];
        for (const Point& p : out.paths[e])
            b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
    }
    std::vector<std::size_t> roots;  // in order of their first node, which is the order wanted
    for (std::size_t i = 0; i < n; ++i)
        if (find(i) == i)
            roots.push_back(i);
    // With a single group there is nothing to restack.
    if (roots.size() < 2)
        return;
    std::vector<std::size_t> by_position = roots;
    std::sort(by_position.begin(), by_position.end(),
              [&](std::size_t a, std::size_t b) { return bands[a].top < bands[b].top; });
    // Keep the gaps dot left, in their order from the top.
    std::vector<double> gaps;
    for (std::size_t k = 1; k < by_position.size(); ++k)
        gaps.push_back(std::max(in.node_gap, bands[by_position[k]].top - bands[by_position[k - 1]].bottom));
    // Stacking starts at the topmost band's top, so the drawing keeps its top edge.
    double y = bands[by_position.front()].top;
    for (std::size_t k = 0; k < roots.size(); ++k) {
        Band& b = bands[roots[k]];
        b.shift = y - b.top;
        y += b.bottom - b.top;
        if (k < gaps.size())
            y += gaps[k];
    }
    // Bands that dot had set side by side now stack, which can make the drawing taller.
    out.height = std::max(out.height, y);
    for (std::size_t i = 0; i < n; ++i)
        out.centers[i].y += bands[find(i)].shift;
    for (std::size_t c = 0; c < in.clusters.size(); ++c) {
        int o = outermost(static_cast<int>(c));
        if (o >= 0 && cluster_node[o] != n)
            out.clusters[c].y += bands[find(cluster_node[o])].shift;
    }
    for (std::size_t e = 0; e < in.edges.size(); ++e) {
        if (in.edges[e].from < 0)
            continue;
        double shift = bands[find(static_cast<std::size_t>(in.edges[e].from))].shift;
        for (Point& p : out.paths[e])
            p.y += shift;
    }
}

}  // namespace

// Nodes, edges and clusters are referred to by index, and endpoints out of range are skipped
// throughout.
std::expected<LayoutResult, std::string> layout_graph(const LayoutInput& in, Deadline& deadline) {
    if (in.nodes.size() > kMaxLayoutNodes || in.edges.size() > kMaxLayoutEdges) {
        return std::unexpected("diagram too large to lay out: " + std::to_string(in.nodes.size()) +
                               " nodes and " + std::to_string(in.edges.size()) + " edges (at most " +
                               std::to_string(kMaxLayoutNodes) + " and " + std::to_string(kMaxLayoutEdges) +
                               ")");
    }
    // An edge between two members of the same same-rank cluster with reverse_order is toggled once
    // more, so its direction for dot is the opposite of what the cycle breaking alone chose.
    std::vector<bool> reversed = back_edges(in);
    for (std::size_t i = 0; i < in.edges.size(); ++i) {
        const LayoutEdge& e = in.edges[i];
        if (e.from < 0 || e.to < 0 || static_cast<std::size_t>(e.from) >= in.nodes.size() ||
            static_cast<std::size_t>(e.to) >= in.nodes.size())
            continue;
        const int c = in.nodes[e.from].cluster;
        if (c >= 0 && static_cast<std::size_t>(c) < in.clusters.size() && c == in.nodes[e.to].cluster &&
            in.clusters[c].same_rank && in.clusters[c].reverse_order)
            reversed[i] = !reversed[i];
    }
    // The span is measured with the reversals applied, as dot will see the graph.
    const LayoutShape shape = layout_shape(in, reversed, kMaxLayoutSpan);
    if (shape.span > kMaxLayoutSpan) {
        return std::unexpected("diagram too large to lay out: its links cross " + std::to_string(shape.span) +
                               " ranks in all (at most " + std::to_string(kMaxLayoutSpan) + ")");
    }
    // dot cannot be stopped once it runs: a layout not expected to end by the deadline does not start.
    const double units = layout_units(shape);
    LayoutCost& cost = layout_cost();
    using Clock = std::chrono::steady_clock;
    if (!cost.fits(units, Clock::now(), deadline.at()))
        return std::unexpected(std::string("deadline exceeded"));
    Graphviz& gv = graphviz();
    // Only one layout runs at a time; the time spent waiting for the lock is measured from here.
    const auto asked = Clock::now();
    std::lock_guard lock(gv.mutex);
    // The wait belongs to the diagrams ahead in the queue: a small diagram must not turn into code because
    // the process is busy.
    deadline.extend(Clock::now() - asked);
    // Checked again, because time has passed even though the wait was added to the deadline.
    if (!cost.fits(units, Clock::now(), deadline.at()))
        return std::unexpected(std::string("deadline exceeded"));

    // Turning off strictness keeps parallel edges and self-loops as separate edges.
    Agdesc_t desc = Agstrictdirected;
    desc.strict = 0;
    GraphGuard guard{gv.gvc, agopen(cstr("g"), desc, nullptr)};
    // Direction 'R' gives LR, 'L' gives RL, 'T' gives BT, and any other value gives TB.
    Agraph_t* g = guard.g;
    set(g, "rankdir",
        in.direction == 'R'   ? "LR"
        : in.direction == 'L' ? "RL"
        : in.direction == 'T' ? "BT"
                              : "TB");
    set(g, "nodesep", inches(in.node_gap));
    set(g, "ranksep", inches(in.rank_gap));
    set(g, "compound", "true");
    set(g, "splines", "spline");
    // Bounded effort: crossing minimisation and network simplex stop early on large graphs.
    set(g, "mclimit", in.nodes.size() > 150 ? "0.3" : "1");
    set(g, "nslimit", "50");
    set(g, "nslimit1", "50");
    set(g, "searchsize", "30");

    // The names cluster_<index> are what lhead and ltail refer to below; the "cluster" prefix
    // makes dot draw the subgraph as a box.
    std::vector<Agraph_t*> clusters(in.clusters.size(), nullptr);
    for (std::size_t i = 0; i < in.clusters.size(); ++i) {
        const LayoutCluster& c = in.clusters[i];
        // Parents are listed before their children; anything else is a caller error and goes to the root.
        Agraph_t* parent = c.parent >= 0 && static_cast<std::size_t>(c.parent) < i ? clusters[c.parent] : g;
        std::string name = "cluster_" + std::to_string(i);
        Agraph_t* sg = agsubg(parent, cstr(name.c_str()), 1);
        clusters[i] = sg;
        // A fixed-size table reserves exactly the measured title's room.
        std::string label =
            "<TABLE BORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"0\" FIXEDSIZE=\"TRUE\" WIDTH=\"" +
            std::to_string(static_cast<int>(c.label_w + 1)) + "\" HEIGHT=\"" +
            std::to_string(static_cast<int>(c.label_h + 1)) + "\"><TR><TD></TD></TR></TABLE>";
        // The label must be passed as an HTML-marked string; this copy is released after being
        // set.
        char* html = agstrdup_html(g, cstr(label.c_str()));
        agsafeset(sg, cstr("label"), html, cstr(""));
        agstrfree(g, html);
        set(sg, "labeljust", "c");
        // dot turns the title's room over with a bottom-to-top graph; asking for the bottom puts it on top.
        set(sg, "labelloc", in.direction == 'T' ? "b" : "t");
        set(sg, "margin", "12");
    }

    // This subgraph's name lacks the "cluster" prefix, so dot does not draw it as a box but only
    // puts its nodes on one rank.
    std::vector<Agraph_t*> same_rank(in.clusters.size(), nullptr);
    for (std::size_t i = 0; i < in.clusters.size(); ++i) {
        if (!in.clusters[i].same_rank)
            continue;
        std::string name = "same_" + std::to_string(i);
        same_rank[i] = agsubg(clusters[i], cstr(name.c_str()), 1);
        set(same_rank[i], "rank", "same");
    }

    std::vector<Agnode_t*> nodes(in.nodes.size(), nullptr);
    for (std::size_t i = 0; i < in.nodes.size(); ++i) {
        // The deadline is checked once every 64 nodes.
        if ((i & 63) == 0 && deadline.passed())
            return std::unexpected(std::string("deadline exceeded"));
        const LayoutNode& n = in.nodes[i];
        std::string name = "n" + std::to_string(i);
        Agnode_t* node = agnode(g, cstr(name.c_str()), 1);
        nodes[i] = node;
        set(node, "shape", shape_name(n.outline));
        set(node, "fixedsize", "true");
        set(node, "label", "");
        set(node, "width", inches(std::max(n.w, 1.0)));
        set(node, "height", inches(std::max(n.h, 1.0)));
        set(node, "margin", "0");
        // A node goes into the same-rank subgraph when its cluster has one; a cluster index out of
        // range leaves the node at the root.
        if (n.cluster >= 0 && static_cast<std::size_t>(n.cluster) < clusters.size())
            agsubnode(same_rank[n.cluster] ? same_rank[n.cluster] : clusters[n.cluster], node, 1);
    }
    std::vector<Agedge_t*> edges(in.edges.size(), nullptr);
    for (std::size_t i = 0; i < in.edges.size(); ++i) {
        const LayoutEdge& e = in.edges[i];
        if (e.from < 0 || e.to < 0 || static_cast<std::size_t>(e.from) >= nodes.size() ||
            static_cast<std::size_t>(e.to) >= nodes.size())
            continue;
        std::string name = "e" + std::to_string(i);
        // A reversed edge goes into dot with its ends swapped, and its cluster clipping is swapped
        // with them.
        Agnode_t* tail = nodes[reversed[i] ? e.to : e.from];
        Agnode_t* head = nodes[reversed[i] ? e.from : e.to];
        Agedge_t* edge = agedge(g, tail, head, cstr(name.c_str()), 1);
        edges[i] = edge;
        set(edge, "arrowhead", "none");
        set(edge, "minlen", std::to_string(std::max(0, e.minlen)));
        // An invisible edge still shapes the layout and gets a path; only its style changes.
        if (e.invisible)
            set(edge, "style", "invis");
        int head_cluster = reversed[i] ? e.tail_cluster : e.head_cluster;
        int tail_cluster = reversed[i] ? e.head_cluster : e.tail_cluster;
        if (head_cluster >= 0 && static_cast<std::size_t>(head_cluster) < clusters.size())
            set(edge, "lhead", "cluster_" + std::to_string(head_cluster));
        if (tail_cluster >= 0 && static_cast<std::size_t>(tail_cluster) < clusters.size())
            set(edge, "ltail", "cluster_" + std::to_string(tail_cluster));
    }
    if (deadline.passed())
        return std::unexpected(std::string("deadline exceeded"));
    const auto started = Clock::now();
    if (gvLayout(gv.gvc, g, "dot") != 0)
        return std::unexpected(std::string("graph layout failed"));
    guard.laid_out = true;
    // Only successful runs are recorded in the cost.
    cost.record(units, Clock::now() - started);

    LayoutResult out;
    // Graphviz's y axis points up. map shifts by the bounding box's lower-left x and flips y
    // against its top, so (0,0) is the top-left corner.
    boxf bb = GD_bb(g);
    double top = bb.UR.y;
    auto map = [&](pointf p) { return Point{p.x - bb.LL.x, top - p.y}; };
    out.width = bb.UR.x - bb.LL.x;
    out.height = bb.UR.y - bb.LL.y;
    out.centers.reserve(nodes.size());
    for (Agnode_t* n : nodes)
        out.centers.push_back(map(ND_coord(n)));
    // Paths stay empty for skipped edges and for edges without a spline.
    out.paths.resize(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (edges[i] == nullptr)
            continue;
        splines* spl = ED_spl(edges[i]);
        if (spl == nullptr)
            continue;
        std::vector<Point>& path = out.paths[i];
        for (int b = 0; b < spl->size; ++b) {
            const bezier& bz = spl->list[b];
            for (int k = 0; k < bz.size; ++k) {
                // Each Bézier piece after the first starts at the previous one's end point.
                // Skipping that point gives one p0 c1 c2 p1 c1 c2 p2 … sequence, as path_data
                // expects.
                if (b > 0 && k == 0 && !path.empty())
                    continue;  // pieces share their joints
                path.push_back(map(bz.list[k]));
            }
        }
        // Reversed again, so each path runs from the edge's from node to its to node.
        if (reversed[i])
            std::reverse(path.begin(), path.end());
    }
    out.clusters.reserve(clusters.size());
    for (Agraph_t* sg : clusters) {
        boxf cb = GD_bb(sg);
        // Each cluster box is stored as left, top, width and height in the flipped coordinates.
        out.clusters.push_back({cb.LL.x - bb.LL.x, top - cb.UR.y, cb.UR.x - cb.LL.x, cb.UR.y - cb.LL.y});
    }
    // Only horizontal ranks place components side by side in a way that needs restacking.
    if (in.direction == 'R' || in.direction == 'L')
        restack_components(in, out);
    return out;
}

}  // namespace mermaid
