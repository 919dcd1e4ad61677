#include "nested_layout.h"

#include <algorithm>

#include "diagram.h"

namespace mermaid {

namespace {

constexpr int kGuard = 64;
constexpr double kPad = 12;  // between a cluster's border and its content, as dot keeps it

// One graph laid out on its own: the whole input (`cluster` -1) or one cluster's content.
struct Unit {
    int cluster = -1;
    int around = 0;  // the unit this one stands in
    char direction = 'B';
    std::vector<int> nodes, clusters, edges, inner;  // `inner`: the units standing in it as one box
    LayoutResult laid;
    double w = 0, h = 0;  // the box the unit's cluster takes in the layout around it
};

bool valid_cluster(const LayoutInput& in, int c) {
    return c >= 0 && c < static_cast<int>(in.clusters.size());
}

// Where a link's end lies: in its node's cluster, or, when it ends at a cluster's border, in the cluster
// around that one.
int tail_place(const LayoutInput& in, const LayoutEdge& e) {
    return valid_cluster(in, e.tail_cluster) ? in.clusters[e.tail_cluster].parent : in.nodes[e.from].cluster;
}
int head_place(const LayoutInput& in, const LayoutEdge& e) {
    return valid_cluster(in, e.head_cluster) ? in.clusters[e.head_cluster].parent : in.nodes[e.to].cluster;
}

// Per cluster, the direction it is laid out in on its own, or 0 when it is laid out with the graph around
// it. A cluster a link crosses cannot be laid out on its own; a link to the cluster itself can end at the
// box it becomes.
std::vector<char> own_layouts(const LayoutInput& in, const std::vector<char>& directions,
                              bool turn_unlinked) {
    const int nc = static_cast<int>(in.clusters.size());
    auto chain = [&](int c) {
        std::vector<int> out;
        for (int g = 0; valid_cluster(in, c) && g < kGuard; c = in.clusters[c].parent, ++g)
            out.push_back(c);
        return out;
    };
    std::vector<bool> crossed(nc, false);
    for (const LayoutEdge& e : in.edges) {
        std::vector<int> a = chain(tail_place(in, e)), b = chain(head_place(in, e));
        for (int c : a)
            if (std::find(b.begin(), b.end(), c) == b.end())
                crossed[c] = true;
        for (int c : b)
            if (std::find(a.begin(), a.end(), c) == a.end())
                crossed[c] = true;
    }
    // Clusters come parents first, so one pass decides each against the direction around it.
    std::vector<char> own(nc, 0), runs(nc, in.direction);
    for (int c = 0; c < nc; ++c) {
        int p = in.clusters[c].parent;
        char around = p >= 0 && p < c ? runs[p] : in.direction;
        char wanted = static_cast<std::size_t>(c) < directions.size() ? directions[c] : 0;
        if (wanted == 0 && turn_unlinked)
            wanted = around == 'B' ? 'R' : 'B';
        if (wanted != 0 && wanted != around && !crossed[c])
            own[c] = wanted;
        runs[c] = own[c] != 0 ? own[c] : around;
    }
    return own;
}

}  // namespace

std::vector<char> cluster_directions(const LayoutInput& input, const std::vector<char>& directions,
                                     bool turn_unlinked) {
    std::vector<char> own = own_layouts(input, directions, turn_unlinked);
    std::vector<char> runs(own.size(), input.direction);
    for (std::size_t c = 0; c < own.size(); ++c) {
        int p = input.clusters[c].parent;
        runs[c] = own[c] != 0                                 ? own[c]
                  : p >= 0 && static_cast<std::size_t>(p) < c ? runs[p]
                                                              : input.direction;
    }
    return runs;
}

std::expected<LayoutResult, std::string> layout_with_directions(const LayoutInput& input,
                                                                const std::vector<char>& directions,
                                                                bool turn_unlinked, Deadline& deadline) {
    const int nc = static_cast<int>(input.clusters.size());
    auto parent = [&](int c) { return input.clusters[c].parent; };
    auto valid = [&](int c) { return valid_cluster(input, c); };
    const std::vector<char> own = own_layouts(input, directions, turn_unlinked);
    std::vector<int> unit_of_cluster(nc, 0);  // the unit a cluster's content belongs to
    std::vector<int> own_unit(nc, -1);        // the unit a cluster is laid out as, if any
    std::vector<Unit> units(1);
    units[0].direction = input.direction;
    for (int c = 0; c < nc; ++c) {
        int around = parent(c) >= 0 && parent(c) < c ? unit_of_cluster[parent(c)] : 0;
        if (own[c] != 0) {
            own_unit[c] = unit_of_cluster[c] = static_cast<int>(units.size());
            Unit u;
            u.cluster = c;
            u.direction = own[c];
            u.around = around;
            units.push_back(u);
            units[around].inner.push_back(own_unit[c]);
        } else {
            unit_of_cluster[c] = around;
            units[around].clusters.push_back(c);
        }
    }
    if (units.size() == 1)
        return layout_graph(input, deadline);

    auto unit_at = [&](int c) { return valid(c) ? unit_of_cluster[c] : 0; };
    for (int k = 0; k < static_cast<int>(input.nodes.size()); ++k)
        units[unit_at(input.nodes[k].cluster)].nodes.push_back(k);
    for (int k = 0; k < static_cast<int>(input.edges.size()); ++k)
        units[unit_at(tail_place(input, input.edges[k]))].edges.push_back(k);
    // The node of unit u that stands for an input node: the node itself, or the box of the unit inside u
    // that holds it.
    std::vector<int> node_at(input.nodes.size(), -1);
    auto stand_in = [&](int node, int u) {
        int v = unit_at(input.nodes[node].cluster);
        if (v == u)
            return node_at[node];
        for (int g = 0; v > 0 && units[v].around != u && g < kGuard; ++g)
            v = units[v].around;
        const std::vector<int>& inner = units[u].inner;
        auto at = std::find(inner.begin(), inner.end(), v);
        return at == inner.end() ? -1 : static_cast<int>(units[u].nodes.size() + (at - inner.begin()));
    };

    // Inner units first: a unit comes after every unit it holds.
    for (std::size_t u = units.size(); u-- > 0;) {
        if (deadline.passed())
            return std::unexpected(deadline_error().message);
        Unit& unit = units[u];
        LayoutInput sub;
        sub.direction = unit.direction;
        sub.node_gap = input.node_gap;
        sub.rank_gap = input.rank_gap;
        std::vector<int> cluster_at(nc, -1);
        for (std::size_t k = 0; k < unit.clusters.size(); ++k)
            cluster_at[unit.clusters[k]] = static_cast<int>(k);
        auto local_cluster = [&](int c) { return c >= 0 && c < nc ? cluster_at[c] : -1; };
        for (int c : unit.clusters) {
            LayoutCluster lc = input.clusters[c];
            lc.parent = local_cluster(lc.parent);
            sub.clusters.push_back(lc);
        }
        for (int k : unit.nodes) {
            node_at[k] = static_cast<int>(sub.nodes.size());
            LayoutNode n = input.nodes[k];
            n.cluster = local_cluster(n.cluster);
            sub.nodes.push_back(n);
        }
        for (int i : unit.inner) {
            const Unit& in = units[i];
            sub.nodes.push_back({in.w, in.h, NodeOutline::Box, local_cluster(parent(in.cluster))});
        }
        for (int k : unit.edges) {
            LayoutEdge e = input.edges[k];
            // A link to a cluster laid out on its own ends at that cluster's box.
            auto end = [&](int node, int& cluster) {
                if (valid(cluster) && own_unit[cluster] >= 0) {
                    const std::vector<int>& inner = unit.inner;
                    auto at = std::find(inner.begin(), inner.end(), own_unit[cluster]);
                    cluster = -1;
                    if (at != inner.end())
                        return static_cast<int>(unit.nodes.size() + (at - inner.begin()));
                }
                cluster = local_cluster(cluster);
                return stand_in(node, static_cast<int>(u));
            };
            e.from = end(e.from, e.tail_cluster);
            e.to = end(e.to, e.head_cluster);
            if (e.from < 0 || e.to < 0)
                return std::unexpected("a link leaves a cluster laid out on its own");
            sub.edges.push_back(e);
        }
        if (!sub.nodes.empty()) {
            auto laid = layout_graph(sub, deadline);
            if (!laid)
                return std::unexpected(laid.error());
            unit.laid = std::move(*laid);
        }
        if (unit.cluster >= 0) {
            const LayoutCluster& c = input.clusters[unit.cluster];
            unit.w = std::max(unit.laid.width, c.label_w) + 2 * kPad;
            unit.h = unit.laid.height + c.label_h + 2 * kPad;
        }
    }

    // Outer units first: each places the units it holds.
    LayoutResult out;
    out.centers.resize(input.nodes.size());
    out.paths.resize(input.edges.size());
    out.clusters.resize(nc);
    out.width = units[0].laid.width;
    out.height = units[0].laid.height;
    std::vector<Point> origin(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) {
        const Unit& unit = units[u];
        const Point o = origin[u];
        const LayoutResult& L = unit.laid;
        for (std::size_t k = 0; k < unit.nodes.size(); ++k)
            out.centers[unit.nodes[k]] = {L.centers[k].x + o.x, L.centers[k].y + o.y};
        for (std::size_t k = 0; k < unit.edges.size(); ++k) {
            std::vector<Point> path = L.paths[k];
            for (Point& p : path)
                p.x += o.x, p.y += o.y;
            out.paths[unit.edges[k]] = std::move(path);
        }
        for (std::size_t k = 0; k < unit.clusters.size(); ++k) {
            Box b = L.clusters[k];
            out.clusters[unit.clusters[k]] = {b.x + o.x, b.y + o.y, b.w, b.h};
        }
        for (std::size_t k = 0; k < unit.inner.size(); ++k) {
            const Unit& in = units[unit.inner[k]];
            const Point c = L.centers[unit.nodes.size() + k];
            const Box box{c.x + o.x - in.w / 2, c.y + o.y - in.h / 2, in.w, in.h};
            out.clusters[in.cluster] = box;
            const LayoutCluster& lc = input.clusters[in.cluster];
            origin[unit.inner[k]] = {box.x + (box.w - in.laid.width) / 2, box.y + lc.label_h + kPad};
        }
    }
    return out;
}

}  // namespace mermaid
