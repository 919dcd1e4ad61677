#include "gitgraph_layout.h"

#include <algorithm>
#include <cmath>

namespace mermaid {

namespace {

// Positions along the main axis (a) and across it (b), whatever the direction.
struct AB {
    double a = 0, b = 0;
};

class Router {
  public:
    Router(const GitGraph& g, const GitLayout& layout, std::vector<AB> at)
        : g_(g), layout_(layout), at_(std::move(at)), taken_(layout.lanes) {}

    GitLine route(std::size_t parent, std::size_t child) {
        const GitCommit& c = g_.commits[child];
        const AB p1 = at_[parent], p2 = at_[child];
        const std::size_t lane_a = layout_.lane_of_branch[g_.commits[parent].branch];
        const std::size_t lane_b = layout_.lane_of_branch[c.branch];
        const bool from_merged = c.kind == CommitKind::Merge && c.parents.front() != parent;
        GitLine line{parent, child, from_merged ? lane_a : lane_b, {}, 20};
        std::vector<AB> pts{p1};
        if (p1.b == p2.b) {
            // Along one lane: straight.
        } else if (crosses_commits(parent, child, p1.b < p2.b)) {
            // A commit sits on the way: run along a free track between the two lanes instead.
            double mid = free_track(std::min(p1.b, p2.b), std::max(p1.b, p2.b));
            pts.push_back({p1.a, mid});
            pts.push_back({p2.a, mid});
            line.radius = 10;
            if (p1.b > p2.b)
                line.lane = lane_a;
        } else if (from_merged) {
            pts.push_back({p2.a, p1.b});  // along the merged branch, then into the merge
        } else {
            pts.push_back({p1.a, p2.b});  // across to the new lane, then along it
        }
        pts.push_back(p2);
        for (const AB& p : pts)
            line.points.push_back(vertical_ ? GitPoint{p.b, p.a} : GitPoint{p.a, p.b});
        return line;
    }

    bool vertical_ = false;

  private:
    // Whether the lane the line turns on holds a commit made between the two.
    bool crosses_commits(std::size_t parent, std::size_t child, bool child_further) const {
        std::size_t branch = g_.commits[child_further ? child : parent].branch;
        for (std::size_t i = parent + 1; i < child; ++i)
            if (g_.commits[i].branch == branch)
                return true;
        return false;
    }

    // Halfway between the lanes unless another line already runs near there; then nearer the first.
    double free_track(double lo, double hi) {
        double candidate = lo + (hi - lo) / 2;
        for (int tries = 0; tries <= 5; ++tries) {
            candidate = lo + (hi - lo) / 2;
            bool clear = std::all_of(taken_.begin(), taken_.end(),
                                     [&](double t) { return std::abs(t - candidate) >= 10; });
            if (clear)
                break;
            hi -= (hi - lo) / 5;
        }
        taken_.push_back(candidate);
        return candidate;
    }

    const GitGraph& g_;
    const GitLayout& layout_;
    std::vector<AB> at_;
    std::vector<double> taken_;
};

}  // namespace

GitLayout layout_gitgraph(const GitGraph& g, GitDirection direction, const GitLayoutOptions& options) {
    GitLayout out;
    const bool vertical = direction != GitDirection::LR;
    std::vector<std::size_t> order = g.lane_order();
    out.lane_of_branch.resize(g.branches.size());
    double pos = 0;
    for (std::size_t lane = 0; lane < order.size(); ++lane) {
        out.lane_of_branch[order[lane]] = lane;
        out.lanes.push_back(pos);
        double label = lane < options.label_widths.size() ? options.label_widths[lane] : 0;
        pos += 50 + (options.rotated_labels ? 40 : 0) + (vertical ? label / 2 : 0);
    }

    // Steps along the main axis.
    std::vector<std::size_t> step(g.commits.size());
    std::size_t last = 0;
    for (std::size_t i = 0; i < g.commits.size(); ++i) {
        if (options.parallel) {
            step[i] = 0;
            for (std::size_t p : g.commits[i].parents)
                step[i] = std::max(step[i], step[p] + 1);
        } else {
            step[i] = i;
        }
        last = std::max(last, step[i]);
    }
    // TB and BT leave room at the start for the branch labels.
    const double start = vertical ? 40 : 10;
    std::vector<AB> at;
    for (std::size_t i = 0; i < g.commits.size(); ++i) {
        std::size_t s = direction == GitDirection::BT ? last - step[i] : step[i];
        AB p{start + kGitCommitStep * static_cast<double>(s),
             out.lanes[out.lane_of_branch[g.commits[i].branch]]};
        at.push_back(p);
        out.commits.push_back(vertical ? GitPoint{p.b, p.a} : GitPoint{p.a, p.b});
    }
    out.axis_begin = vertical ? 30 : 0;
    out.axis_end = start + kGitCommitStep * static_cast<double>(g.commits.empty() ? 0 : last + 1);

    Router router(g, out, std::move(at));
    router.vertical_ = vertical;
    for (std::size_t i = 0; i < g.commits.size(); ++i)
        for (std::size_t p : g.commits[i].parents)
            out.lines.push_back(router.route(p, i));
    return out;
}

}  // namespace mermaid
