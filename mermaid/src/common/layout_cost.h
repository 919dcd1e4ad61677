// What a dot layout will cost, told before it starts, so that a diagram that cannot finish by its
// deadline is refused instead of overrunning it: Graphviz cannot be stopped once it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

#include "graph_layout.h"

namespace mermaid {

// The graph dot works on: nodes ranked by longest path once cycles are broken (`reversed` marks the
// links handed to dot backwards), where a link that crosses k ranks becomes a chain of k - 1 virtual
// nodes.
struct LayoutShape {
    std::size_t nodes = 0;
    std::size_t edges = 0;
    std::size_t span = 0;           // ranks crossed by all links together
    std::size_t ranks = 0;          // 0 when the span is over `max_span` and the rest was not worked out
    std::size_t width_squares = 0;  // over the ranks, the square of the rank's width, virtual nodes included
};
LayoutShape layout_shape(const LayoutInput& in, const std::vector<bool>& reversed, std::size_t max_span);

// Units of dot's work: a unit for every node, virtual node and link, plus a term for wide ranks, whose
// crossing minimisation and placement grow with the square of their width.
double layout_units(const LayoutShape& shape);

// The time a unit of dot's work takes, measured: it starts from a figure taken on an idle machine and
// follows the layouts that run, so that on a loaded machine the estimates grow with the load.
class LayoutCost {
  public:
    using Clock = std::chrono::steady_clock;

    LayoutCost() = default;
    explicit LayoutCost(double nanoseconds_per_unit) : per_unit_(nanoseconds_per_unit) {}

    Clock::duration estimate(double units) const;
    // Learns from a layout of `units` that took `took`.
    void record(double units, Clock::duration took);
    // Starts the measure over from a figure.
    void reset(double nanoseconds_per_unit) {
        per_unit_.store(nanoseconds_per_unit, std::memory_order_relaxed);
    }
    // Whether a layout of `units` starting at `now` is expected to end by `deadline`.
    bool fits(double units, Clock::time_point now, Clock::time_point deadline) const {
        return now + estimate(units) <= deadline;
    }

    // Measured with this machine's dot on small and middling flowcharts, idle.
    static constexpr double kIdleNanosecondsPerUnit = 60'000;

  private:
    std::atomic<double> per_unit_{kIdleNanosecondsPerUnit};
};

// The process's measure, shared by every diagram.
LayoutCost& layout_cost();

}  // namespace mermaid
