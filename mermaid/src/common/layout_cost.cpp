/*
 * Predicts dot's work before a layout and learns the time per unit of work afterwards.
 * layout_shape ranks nodes by longest path over the links as handed to dot, sums the ranks they
 * cross, and, when that span is within bounds, measures each rank's width including virtual nodes;
 * layout_units turns the shape into a number. LayoutCost turns units into time with a per-unit
 * figure that record updates and estimate reads, using relaxed atomics so that every thread can
 * share layout_cost().
 */
#include "layout_cost.h"

#include <algorithm>
#include <cstdlib>

namespace mermaid {

LayoutShape layout_shape(const LayoutInput& in, const std::vector<bool>& reversed, std::size_t max_span) {
    const std::size_t n = in.nodes.size();
    std::vector<std::vector<std::pair<std::size_t, int>>> out(n);
    std::vector<std::size_t> incoming(n, 0);
    LayoutShape shape{.nodes = n};
    for (std::size_t i = 0; i < in.edges.size(); ++i) {
        const LayoutEdge& e = in.edges[i];
        // Links with an end outside the node list are neither counted nor ranked; self-loops are
        // counted but place no rank constraint.
        if (e.from < 0 || e.to < 0 || static_cast<std::size_t>(e.from) >= n ||
            static_cast<std::size_t>(e.to) >= n)
            continue;
        ++shape.edges;
        if (e.from == e.to)
            continue;
        // `reversed` needs an entry per link; a marked link is ranked from its head to its tail,
        // as dot receives it.
        std::size_t a = static_cast<std::size_t>(reversed[i] ? e.to : e.from);
        std::size_t b = static_cast<std::size_t>(reversed[i] ? e.from : e.to);
        // A negative minlen is treated as 0.
        out[a].emplace_back(b, std::max(0, e.minlen));
        ++incoming[b];
    }
    std::vector<long long> rank(n, 0);
    std::vector<std::size_t> ready;
    for (std::size_t v = 0; v < n; ++v)
        if (incoming[v] == 0)
            ready.push_back(v);
    // Nodes are taken in topological order, each raising its successors to at least its own rank
    // plus the link's minlen. With a→b (1), b→c (2), a→c (1): ranks 0, 1, 3, and span 1 + 2 + 3 =
    // 6.
    while (!ready.empty()) {
        std::size_t v = ready.back();
        ready.pop_back();
        for (auto [t, len] : out[v]) {
            rank[t] = std::max(rank[t], rank[v] + len);
            if (--incoming[t] == 0)
                ready.push_back(t);
        }
    }
    for (std::size_t v = 0; v < n; ++v)
        for (auto [t, len] : out[v])
            shape.span += static_cast<std::size_t>(std::llabs(rank[t] - rank[v]));
    // Ranks and widths are left at 0 when the span is already over the limit or there are no
    // nodes.
    if (shape.span > max_span || n == 0)
        return shape;
    // The longest path is no longer than all links together, so the ranks are at most span + 1.
    const long long top = *std::max_element(rank.begin(), rank.end());
    shape.ranks = static_cast<std::size_t>(top) + 1;
    // Each node adds 1 to its own rank only; a link crossing from rank 0 to rank 3 adds 1 over
    // ranks 1 and 2. The running sum below turns these differences into widths.
    std::vector<long long> width(shape.ranks + 1, 0);  // as differences: a virtual node per crossed rank
    for (std::size_t v = 0; v < n; ++v) {
        width[static_cast<std::size_t>(rank[v])] += 1;
        width[static_cast<std::size_t>(rank[v]) + 1] -= 1;
        for (auto [t, len] : out[v]) {
            const auto [low, high] = std::minmax(rank[v], rank[t]);
            if (high - low > 1) {
                width[static_cast<std::size_t>(low) + 1] += 1;
                width[static_cast<std::size_t>(high)] -= 1;
            }
        }
    }
    long long running = 0;
    // In the example the widths are 1, 2, 2, 1, so width_squares = 1 + 4 + 4 + 1 = 10.
    for (std::size_t r = 0; r < shape.ranks; ++r) {
        running += width[r];
        shape.width_squares += static_cast<std::size_t>(running * running);
    }
    return shape;
}

double layout_units(const LayoutShape& shape) {
    // A link crossing k ranks adds k - 1 virtual nodes, so together they add span minus links;
    // links of length 0 can push this below zero, hence the clamp. Example: 6 - 3 = 3, giving 3 +
    // 3 + 3 + 10/16 = 9.625 units.
    const double virtual_nodes = shape.span > shape.edges ? static_cast<double>(shape.span - shape.edges) : 0;
    return static_cast<double>(shape.nodes + shape.edges) + virtual_nodes +
           static_cast<double>(shape.width_squares) / 16;
}

LayoutCost::Clock::duration LayoutCost::estimate(double units) const {
    // Units times nanoseconds per unit, truncated to the clock's tick.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::nano>(units * per_unit_.load(std::memory_order_relaxed)));
}

void LayoutCost::record(double units, Clock::duration took) {
    // Tiny layouts say more about the clock's grain than about the machine.
    if (units < 20)
        return;
    const double measured = std::chrono::duration<double, std::nano>(took).count() / units;
    // A moving average over the last few layouts, never below the idle figure.
    const double previous = per_unit_.load(std::memory_order_relaxed);
    // Example: with 60000 ns held and 100000 ns measured, the new figure is 70000; any result
    // below 60000 is raised to it.
    per_unit_.store(std::max(kIdleNanosecondsPerUnit, previous * 0.75 + measured * 0.25),
                    std::memory_order_relaxed);
}

LayoutCost& layout_cost() {
    // A function-local static, built once on first call and starting from the idle figure.
    static LayoutCost cost;
    return cost;
}

}  // namespace mermaid
