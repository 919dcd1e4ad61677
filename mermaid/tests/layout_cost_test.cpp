// The layout's cost is told before dot starts: from the graph's shape and a measured time per unit that
// follows the machine's speed, so a slow machine refuses early instead of overrunning the deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/graph_layout.h"
#include "common/layout_cost.h"

namespace mermaid {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

LayoutInput boxes(int n) {
    LayoutInput in;
    for (int i = 0; i < n; ++i)
        in.nodes.push_back({60, 40, NodeOutline::Box, -1});
    return in;
}

TEST(MermaidLayoutCost, ShapeCountsRanksAndVirtualNodes) {
    struct Case {
        const char* name;
        LayoutInput in;
        std::vector<bool> reversed;
        LayoutShape shape;
    };
    LayoutInput chain = boxes(5);
    chain.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    LayoutInput star = boxes(7);
    for (int i = 1; i < 7; ++i)
        star.edges.push_back({0, i});
    // A link over three ranks adds a virtual node to each of the two ranks between.
    LayoutInput shortcut = boxes(4);
    shortcut.edges = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
    // A cycle whose closing link is handed to dot reversed; a self loop and a broken link count as links.
    LayoutInput cycle = boxes(3);
    cycle.edges = {{0, 1}, {1, 2}, {2, 0}, {1, 1}, {0, 9}};
    const Case cases[] = {
        {"chain",
         chain,
         std::vector<bool>(4),
         {.nodes = 5, .edges = 4, .span = 4, .ranks = 5, .width_squares = 5}},
        {"star",
         star,
         std::vector<bool>(6),
         {.nodes = 7, .edges = 6, .span = 6, .ranks = 2, .width_squares = 37}},
        {"shortcut",
         shortcut,
         std::vector<bool>(4),
         {.nodes = 4, .edges = 4, .span = 6, .ranks = 4, .width_squares = 1 + 4 + 4 + 1}},
        {"cycle",
         cycle,
         {false, false, true, false, false},
         {.nodes = 3, .edges = 4, .span = 4, .ranks = 3, .width_squares = 1 + 4 + 1}},
    };
    for (const Case& c : cases) {
        const LayoutShape shape = layout_shape(c.in, c.reversed, kMaxLayoutSpan);
        EXPECT_EQ(shape.nodes, c.shape.nodes) << c.name;
        EXPECT_EQ(shape.edges, c.shape.edges) << c.name;
        EXPECT_EQ(shape.span, c.shape.span) << c.name;
        EXPECT_EQ(shape.ranks, c.shape.ranks) << c.name;
        EXPECT_EQ(shape.width_squares, c.shape.width_squares) << c.name;
    }
    // Past the span limit the ranks are not worked out.
    EXPECT_EQ(layout_shape(chain, std::vector<bool>(4), 3).ranks, 0u);
}

TEST(MermaidLayoutCost, ASlowMachineRaisesTheEstimate) {
    LayoutCost idle;
    LayoutCost slow;
    const double units = 1000;
    // Layouts measured by a clock that shows them ten times as slow as an idle machine's.
    const auto idle_time = idle.estimate(units);
    for (int i = 0; i < 12; ++i)
        slow.record(units, idle_time * 10);
    EXPECT_GT(slow.estimate(units), idle_time * 8);
    const Clock::time_point now{};
    const Clock::time_point deadline = now + idle_time * 2;
    EXPECT_TRUE(idle.fits(units, now, deadline));
    EXPECT_FALSE(slow.fits(units, now, deadline));
    // It never guesses below the idle figure, and tiny layouts teach it nothing.
    LayoutCost quick;
    quick.record(units, 1ns);
    quick.record(5, 1s);
    EXPECT_EQ(quick.estimate(units), idle_time);
}

// A graph of a few hundred work units: tens of milliseconds of dot on an idle machine.
LayoutInput middling() {
    LayoutInput in = boxes(60);
    for (int i = 1; i < 60; ++i)
        in.edges.push_back({(i - 1) / 3, i});
    return in;
}

TEST(MermaidLayoutCost, LayoutIsRefusedBeforeItStartsWhenItCannotEndInTime) {
    // The process's measure after layouts timed by a clock that runs slow, fifty times over.
    layout_cost().reset(LayoutCost::kIdleNanosecondsPerUnit * 50);
    Deadline deadline(Clock::now() + 150ms);
    const auto laid = layout_graph(middling(), deadline);
    ASSERT_FALSE(laid.has_value());
    EXPECT_EQ(laid.error(), "deadline exceeded");
    EXPECT_FALSE(deadline.passed()) << "refused up front, not after running over";
    layout_cost().reset(LayoutCost::kIdleNanosecondsPerUnit);
    Deadline later(Clock::now() + 30s);
    EXPECT_TRUE(layout_graph(middling(), later).has_value());
}

TEST(MermaidLayoutCost, ADeadlineMovesLaterByTheTimeExcusedAndNeverWraps) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = Clock::time_point::max();
    struct Case {
        Clock::time_point at;
        Clock::duration by;
        Clock::time_point expected;
    } const cases[] = {
        {start, 40ms, start + 40ms},
        {start, 0ms, start},
        {start, -40ms, start},  // a wait never brings a deadline nearer
        {end - 10ms, 40ms, end},
        {end, 1ms, end},
        {start, Clock::duration::max(), end},
    };
    for (const Case& c : cases) {
        Deadline deadline(c.at);
        deadline.extend(c.by);
        EXPECT_EQ(deadline.at(), c.expected) << c.by.count();
    }
    Deadline passed(Clock::now() - 1ms);
    passed.extend(1h);
    EXPECT_FALSE(passed.passed());
}

TEST(MermaidLayoutCost, WaitingForGraphvizDoesNotCountAgainstASmallDiagram) {
    // Eight threads, each alternating a middling diagram and a tiny one with 150 ms each: a tiny one
    // can wait for seven middling ones, longer than its whole deadline.
    LayoutInput tiny = boxes(3);
    tiny.edges = {{0, 1}, {1, 2}};
    std::atomic<int> tiny_failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                Deadline middling_deadline(Clock::now() + 150ms);
                (void)layout_graph(middling(), middling_deadline);
                Deadline deadline(Clock::now() + 150ms);  // a diagram's own, as in its render context
                const auto laid = layout_graph(tiny, deadline);
                // The diagram checks its deadline again after the layout, as the renderers do.
                if (!laid || deadline.passed())
                    ++tiny_failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(tiny_failures.load(), 0);
    layout_cost().reset(LayoutCost::kIdleNanosecondsPerUnit);
}

}  // namespace
}  // namespace mermaid
