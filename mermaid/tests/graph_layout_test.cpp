/*
 * Runs layout_graph end to end on small hand-built inputs and checks what comes back: node
 * centers, edge paths, cluster boxes and overall size. Every input is made of identical 60 by 40
 * boxes from boxes, and most tests lay them out through lay_out with a generous deadline. The
 * result is an expected-like value, so each test asserts has_value before reading through it and
 * prints error() when that fails. The tests cover endpoints touching their nodes in all four
 * directions, the stacking of disconnected components, cluster containment and title room, and the
 * refusal of oversized graphs and passed deadlines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "common/graph_layout.h"

namespace mermaid {
namespace {

// Lays out with time to spare.
auto lay_out(const LayoutInput& in) {
    // A steady_clock deadline, so a change to the wall clock cannot make it pass early.
    Deadline later(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    return layout_graph(in, later);
}

// Each node has cluster -1, meaning none, and there are no edges. The direction letter decides
// where later ranks go, as the check on along reads it: B below, T above, R to the right, L to the
// left.
LayoutInput boxes(int n, char direction = 'B') {
    LayoutInput in;
    in.direction = direction;
    for (int i = 0; i < n; ++i)
        in.nodes.push_back({60, 40, NodeOutline::Box, -1});
    return in;
}

// The point lies on the node's box, give or take a pixel: edges touch their nodes.
void expect_on_box(const LayoutInput& in, const LayoutResult& out, int node, Point p, const char* what) {
    const Point c = out.centers[node];
    // For a 60 by 40 box, hw is 30 and hh is 20. A point passes if it is within 31.5 of the center
    // across and 21.5 down, and at least one of those distances reaches 28.5 or 18.5.
    double hw = in.nodes[node].w / 2, hh = in.nodes[node].h / 2;
    double dx = std::abs(p.x - c.x), dy = std::abs(p.y - c.y);
    EXPECT_LE(dx, hw + 1.5) << what << " node " << node;
    EXPECT_LE(dy, hh + 1.5) << what << " node " << node;
    // Requiring one axis near the border rejects points in the box's interior, which would pass
    // the two bounds above.
    EXPECT_TRUE(dx >= hw - 1.5 || dy >= hh - 1.5) << what << " ends inside node " << node;
}

TEST(MermaidGraphLayout, EdgesRunFromTailToHeadAndTouchBoth) {
    // A chain, a back edge closing a cycle, a self loop and a parallel edge.
    for (char dir : {'B', 'T', 'R', 'L'}) {
        LayoutInput in = boxes(4, dir);
        in.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {2, 2}, {0, 1}};
        auto out = lay_out(in);
        ASSERT_TRUE(out.has_value()) << out.error();
        for (std::size_t e = 0; e < in.edges.size(); ++e) {
            const auto& path = out->paths[e];
            ASSERT_GE(path.size(), 4u) << dir << " edge " << e;
            // Endpoints are matched to the edge's own from and to. A back edge drawn head to tail
            // would therefore fail here even though it touches both nodes.
            expect_on_box(in, *out, in.edges[e].from, path.front(), "start");
            expect_on_box(in, *out, in.edges[e].to, path.back(), "end");
        }
        // Ranks follow the direction.
        const Point a = out->centers[0], b = out->centers[1];
        // along is node 1's distance from node 0 in the rank direction. For B it is b.y − a.y, so
        // y grows downward, and a positive value means node 1 is a later rank.
        double along = dir == 'B' ? b.y - a.y : dir == 'T' ? a.y - b.y : dir == 'R' ? b.x - a.x : a.x - b.x;
        EXPECT_GT(along, 0) << dir;
        // Every center must lie inside the reported width by height area, with the origin at 0.
        for (const Point& c : out->centers) {
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.x, out->width);
            EXPECT_LE(c.y, out->height);
        }
    }
}

TEST(MermaidGraphLayout, LeftToRightComponentsStackInSourceOrder) {
    LayoutInput in = boxes(6, 'R');
    // Three unconnected pairs laid out left to right. Each pair must share a row within a pixel,
    // and the rows must run top to bottom in node order.
    in.edges = {{0, 1}, {2, 3}, {4, 5}};
    auto out = lay_out(in);
    ASSERT_TRUE(out.has_value());
    EXPECT_LT(out->centers[0].y, out->centers[2].y);
    EXPECT_LT(out->centers[2].y, out->centers[4].y);
    EXPECT_NEAR(out->centers[0].y, out->centers[1].y, 1);
    // Node 4's bottom edge, its center plus half of 40, must fit inside the height, with half a
    // pixel allowed for rounding.
    EXPECT_LE(out->centers[4].y + 20, out->height + 0.5);
    // Path 2 belongs to edge 4→5. Its ends touching the restacked nodes shows that paths moved
    // together with their components.
    expect_on_box(in, *out, 4, out->paths[2].front(), "restacked start");
    expect_on_box(in, *out, 5, out->paths[2].back(), "restacked end");
}

TEST(MermaidGraphLayout, ClustersHoldTheirNodesAndTitles) {
    LayoutInput in = boxes(5);
    // Cluster 1 has 0 as its first field and is expected inside cluster 0. Cluster 0's third
    // field, 30, is the title room checked below.
    in.clusters = {{-1, 120, 30, false}, {0, 80, 24, false}, {-1, 60, 24, true}};
    in.nodes[0].cluster = 0;
    in.nodes[1].cluster = 1;
    in.nodes[2].cluster = 2;
    in.nodes[3].cluster = 2;
    in.edges = {{4, 0}, {0, 1}, {2, 3}, {1, 2, 1, false, 2, 1}};
    auto out = lay_out(in);
    ASSERT_TRUE(out.has_value()) << out.error();
    // Tests the node's whole 60 by 40 box, with half widths 30 and 20, against the cluster box,
    // allowing half a pixel on each side.
    auto contains = [&](int cluster, int node) {
        const Box& b = out->clusters[cluster];
        const Point c = out->centers[node];
        return c.x - 30 >= b.x - 0.5 && c.x + 30 <= b.x + b.w + 0.5 && c.y - 20 >= b.y - 0.5 &&
               c.y + 20 <= b.y + b.h + 0.5;
    };
    EXPECT_TRUE(contains(0, 0));
    EXPECT_TRUE(contains(0, 1));  // nested
    EXPECT_TRUE(contains(1, 1));
    // Node 4 has cluster -1 and only links into cluster 0, so it must stay outside.
    EXPECT_FALSE(contains(0, 4));
    // The title's room stays free above the first node.
    EXPECT_GE(out->centers[0].y - 20 - out->clusters[0].y, 30 - 0.5);
    // A one-rank cluster lays its nodes side by side.
    EXPECT_NEAR(out->centers[2].y, out->centers[3].y, 0.5);
}

TEST(MermaidGraphLayout, OversizedGraphsAreRefusedBeforeLayout) {
    // One node past kMaxLayoutNodes is refused with a message containing "too large", and no
    // deadline is involved.
    LayoutInput in = boxes(static_cast<int>(kMaxLayoutNodes) + 1);
    auto out = lay_out(in);
    ASSERT_FALSE(out.has_value());
    EXPECT_NE(out.error().find("too large"), std::string::npos);
    LayoutInput small = boxes(2);
    // A deadline one second in the past refuses even a two-node graph, with the exact text
    // "deadline exceeded". This keeps time refusals apart from size refusals.
    Deadline past(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    auto late = layout_graph(small, past);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "deadline exceeded");
}

}  // namespace
}  // namespace mermaid
