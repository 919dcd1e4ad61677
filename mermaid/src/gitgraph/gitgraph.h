// The git graph model: branches in their drawing order and commits in the order they were made, each
// with its parents, built by replaying the commit, branch, checkout, merge and cherry-pick statements.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/accessible.h"
#include "mermaid/render.h"

namespace mermaid {

enum class CommitKind { Normal, Reverse, Highlight, Merge, CherryPick };
enum class GitDirection { LR, TB, BT };

struct GitCommit {
    std::string id;
    bool custom_id = false;
    CommitKind kind = CommitKind::Normal;
    CommitKind shape =
        CommitKind::Normal;  // what the bullet looks like: a merge may be drawn as another kind
    std::vector<std::string> tags;
    std::size_t branch = 0;            // index into GitGraph::branches
    std::vector<std::size_t> parents;  // indexes into GitGraph::commits; a merge's first is its own branch
};

struct GitBranch {
    std::string name;
    double order = 0;  // branches are drawn by this, lowest first
};

struct GitGraph {
    std::string title;
    Accessibility accessibility;
    GitDirection direction = GitDirection::LR;
    std::vector<GitBranch> branches;  // in the order they were made; the main branch first
    std::vector<GitCommit> commits;
    // Branch indexes from the first lane to the last.
    std::vector<std::size_t> lane_order() const;
};

struct GitGraphOptions {
    std::string main_branch = "main";
    double main_branch_order = 0;
};

inline constexpr std::size_t kMaxGitCommits = 2000;
inline constexpr std::size_t kMaxGitBranches = 100;
inline constexpr std::size_t kMaxGitTags = 20;

std::expected<GitGraph, Error> parse_gitgraph(std::string_view body, std::size_t first_line,
                                              const GitGraphOptions& options = {});

}  // namespace mermaid
