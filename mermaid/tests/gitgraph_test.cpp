// Git graphs: the replayed history (parents, branches, kinds, tags), its errors and limits, lanes and
// parent lines, settings, colours, and Mermaid's documentation examples drawn with every label.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "gitgraph/gitgraph.h"
#include "gitgraph/gitgraph_layout.h"
#include "mermaid/render.h"

namespace mermaid {
namespace {

namespace fs = std::filesystem;

// Renders through the public entry point with an optional config. It returns the result unchanged,
// so tests can check both drawings and refusals.
std::expected<std::string, Error> draw(const std::string& text, const Config* config = nullptr) {
    Request r;
    r.text = text;
    r.config = config;
    r.id_prefix = "g-1";
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    return render(r);
}

// Turns commit indices, such as a parent list, into their ids for readable comparisons.
std::vector<std::string> ids(const GitGraph& g, const std::vector<std::size_t>& commits) {
    std::vector<std::string> out;
    for (std::size_t c : commits)
        out.push_back(g.commits[c].id);
    return out;
}

// The header " TB:" sets the direction. A is on main and develop branches from it, so B's parent
// is A. C goes on main. "merge main" on develop makes M, with parents develop's head B, then C;
// its type sets the shape but not the kind. The quoted branch starts at M. Commit 4 gets a
// generated id beginning with its index. Picking B onto main makes commit 5, with parent C and a
// tag naming B. The second pick's explicit tag replaces that default. Merging develop gives
// parents commit 6 and M.
TEST(GitGraphParse, HistoryIsReplayedOnTheCurrentBranch) {
    auto g = parse_gitgraph(R"git( TB:
    accTitle: Flow
    commit id: "A" tag: "v1" tag: "first"
    branch develop order: 2
    commit id: "B" type: HIGHLIGHT
    switch main
    commit id:"C" type:REVERSE
    checkout develop
    merge main id: "M" tag: "rc" type: REVERSE
    branch "cherry-pick"
    commit
    checkout main
    cherry-pick id: "B"
    cherry-pick id: "M" parent: "B" tag: "picked"
    merge develop
    )git",
                            1);
    ASSERT_TRUE(g.has_value()) << describe(g.error());
    EXPECT_EQ(g->direction, GitDirection::TB);
    EXPECT_EQ(g->accessibility.title, "Flow");
    ASSERT_EQ(g->branches.size(), 3u);
    EXPECT_EQ(g->branches[2].name, "cherry-pick");
    ASSERT_EQ(g->commits.size(), 8u);
    const GitCommit& a = g->commits[0];
    EXPECT_EQ(a.tags, (std::vector<std::string>{"v1", "first"}));
    EXPECT_TRUE(a.parents.empty());
    EXPECT_EQ(g->commits[1].shape, CommitKind::Highlight);
    EXPECT_EQ(ids(*g, g->commits[1].parents), (std::vector<std::string>{"A"}));  // develop starts at A
    EXPECT_EQ(g->commits[2].shape, CommitKind::Reverse);
    const GitCommit& m = g->commits[3];
    EXPECT_EQ(m.kind, CommitKind::Merge);
    EXPECT_EQ(m.shape, CommitKind::Reverse);
    EXPECT_EQ(m.branch, 1u);
    EXPECT_EQ(ids(*g, m.parents), (std::vector<std::string>{"B", "C"}));  // own branch first
    EXPECT_EQ(ids(*g, g->commits[4].parents), (std::vector<std::string>{"M"}));
    EXPECT_FALSE(g->commits[4].custom_id);
    EXPECT_EQ(g->commits[4].id.rfind("4-", 0), 0u);
    EXPECT_EQ(g->commits[5].kind, CommitKind::CherryPick);
    EXPECT_EQ(g->commits[5].tags, (std::vector<std::string>{"cherry-pick:B"}));
    EXPECT_EQ(ids(*g, g->commits[5].parents), (std::vector<std::string>{"C"}));
    EXPECT_EQ(g->commits[6].tags, (std::vector<std::string>{"picked"}));
    EXPECT_EQ(ids(*g, g->commits[7].parents), (std::vector<std::string>{g->commits[6].id, "M"}));
    // Branches without an order follow the main one in the order they were made; explicit orders after.
    EXPECT_EQ(g->lane_order(), (std::vector<std::size_t>{0, 2, 1}));
    // Generated ids are the same every time.
    auto again = parse_gitgraph("\ncommit\ncommit\n", 1);
    auto twice = parse_gitgraph("\ncommit\ncommit\n", 1);
    EXPECT_EQ(again->commits[1].id, twice->commits[1].id);
    EXPECT_NE(again->commits[0].id, again->commits[1].id);
    // An id given twice names two commits, as in Mermaid's own examples.
    auto same = parse_gitgraph("\ncommit id: \"x\"\ncommit id: \"x\"\n", 1);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->commits.size(), 2u);
}

// The options rename the main branch and give it order 2. Branch a has order 1 and b has order 3,
// so lanes go a, trunk, b, which is indices 1, 0, 2. "main" no longer exists, so checking it out
// fails.
TEST(GitGraphParse, MainBranchNameAndOrder) {
    GitGraphOptions o;
    o.main_branch = "trunk";
    o.main_branch_order = 2;
    auto g = parse_gitgraph("\ncommit\nbranch a order: 1\nbranch b order: 3\ncheckout trunk\ncommit\n", 1, o);
    ASSERT_TRUE(g.has_value()) << describe(g.error());
    EXPECT_EQ(g->branches[0].name, "trunk");
    EXPECT_EQ(g->lane_order(), (std::vector<std::size_t>{1, 0, 2}));
    EXPECT_FALSE(parse_gitgraph("\ncheckout main\n", 1, o).has_value());
}

// Each body starts with a newline, except the last case, whose header line itself is wrong. The
// last case's header must name the direction. In the fourth case, b is made at main's head and
// gets no commits, so both heads are the same commit. In the fifth case, main has no commits when
// b is merged. Picking a merge needs a parent, and the parent given must be one of its own.
TEST(GitGraphParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\n  commit\n  checkout nowhere\n", 3, "does not exist"},
        {"\n  commit\n  branch main\n", 3, "already exists"},
        {"\n  commit\n  merge main\n", 3, "into itself"},
        {"\n  commit\n  branch b\n  checkout main\n  merge b\n", 5, "same commit"},
        {"\n  branch b\n  commit\n  checkout main\n  merge b\n", 5, "no commits"},
        {"\n  commit type: BIG\n", 2, "NORMAL, REVERSE or HIGHLIGHT"},
        {"\n  commit id: \"open\n", 2, "not closed"},
        {"\n  commit colour: red\n", 2, "not colour"},
        {"\n  commit\n  cherry-pick\n", 3, "needs the id"},
        {"\n  commit id: \"a\"\n  branch b\n  cherry-pick id: \"zz\"\n", 4, "no commit has that id"},
        {"\n  commit id: \"a\"\n  cherry-pick id: \"a\"\n", 3, "on the current branch"},
        {"\n  commit id: \"a\"\n  branch b\n  commit\n  checkout main\n  merge b id: \"m\"\n  checkout b\n"
         "  cherry-pick id: \"m\"\n",
         8, "needs parent"},
        {"\n  commit id: \"a\"\n  branch b\n  commit id: \"b\"\n  checkout main\n  merge b id: \"m\"\n"
         "  branch c\n  commit\n  cherry-pick id: \"m\" parent: \"zz\"\n",
         9, "not a parent"},
        {"\n  commit\n  branch b order: soon\n", 3, "order is a number"},
        {"\n  push origin\n", 2, "expected commit"},
        {" sideways\n", 1, "LR:, TB: or BT:"},
    };
    for (const Case& c : cases) {
        auto r = parse_gitgraph(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

// One commit more than kMaxGitCommits is refused as TooLarge. kMaxGitBranches new branches, on top
// of main, is also refused.
TEST(GitGraphParse, CountsAreCapped) {
    std::string many = "\n";
    for (std::size_t i = 0; i <= kMaxGitCommits; ++i)
        many += "commit\n";
    auto commits = parse_gitgraph(many, 1);
    ASSERT_FALSE(commits.has_value());
    EXPECT_EQ(commits.error().kind, ErrorKind::TooLarge);
    EXPECT_NE(commits.error().message.find("more than 2000 commits"), std::string::npos);
    std::string branches = "\n";
    for (std::size_t i = 0; i < kMaxGitBranches; ++i)
        branches += "branch b" + std::to_string(i) + "\n";
    auto b = parse_gitgraph(branches, 1);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().kind, ErrorKind::TooLarge);
    // The refusal reaches the caller of render as it is.
    auto svg = draw("gitGraph" + many);
    ASSERT_FALSE(svg.has_value());
    EXPECT_EQ(svg.error().kind, ErrorKind::TooLarge);
}

// Commits 0 and 2 are on main, commit 1 is on feature, and 3 is the merge. That gives four lines:
// 0→1, 0→2, 2→3 and 1→3. The lambdas pick the coordinate across lanes and the one along the commit
// axis. LR lays lanes along y, while TB and BT lay them along x.
TEST(GitGraphLayout, LinesJoinTheirLanes) {
    auto g = parse_gitgraph(R"git(
    commit id: "1"
    branch feature
    commit id: "2"
    checkout main
    commit id: "3"
    merge feature id: "4"
    )git",
                            1);
    ASSERT_TRUE(g.has_value());
    for (GitDirection dir : {GitDirection::LR, GitDirection::TB, GitDirection::BT}) {
        GitLayout l = layout_gitgraph(*g, dir, GitLayoutOptions{});
        const bool vertical = dir != GitDirection::LR;
        auto lane_of = [&](GitPoint p) { return vertical ? p.x : p.y; };
        auto along = [&](GitPoint p) { return vertical ? p.y : p.x; };
        ASSERT_EQ(l.lines.size(), 4u);
        for (const GitLine& line : l.lines) {
            // Each line starts at its parent's bullet and ends at its child's.
            EXPECT_DOUBLE_EQ(line.points.front().x, l.commits[line.parent].x);
            EXPECT_DOUBLE_EQ(line.points.front().y, l.commits[line.parent].y);
            EXPECT_DOUBLE_EQ(line.points.back().x, l.commits[line.child].x);
            EXPECT_DOUBLE_EQ(line.points.back().y, l.commits[line.child].y);
        }
        // The merge joins the feature lane to the main lane, coloured as the branch it brings in.
        const GitLine& in = l.lines[3];
        EXPECT_EQ(in.parent, 1u);
        EXPECT_EQ(in.child, 3u);
        EXPECT_EQ(in.lane, 1u);
        EXPECT_DOUBLE_EQ(lane_of(in.points.front()), l.lanes[1]);
        EXPECT_DOUBLE_EQ(lane_of(in.points.back()), l.lanes[0]);
        // It runs along the feature lane to the merge's place, then turns into the main lane.
        ASSERT_EQ(in.points.size(), 3u);
        // The bend sits at the merge's position along the axis, so the line runs parallel to its
        // lane until then.
        EXPECT_DOUBLE_EQ(along(in.points[1]), along(in.points.back()));
        // Commits step along the axis in the order they were made; BT runs upwards.
        double step = along(l.commits[1]) - along(l.commits[0]);
        EXPECT_DOUBLE_EQ(std::abs(step), kGitCommitStep);
        EXPECT_EQ(step < 0, dir == GitDirection::BT);
    }
}

// Commits 0 and 2 are on main; 1 and 3 are on a, and 4 is the merge. Straight along lane a, the
// line from 2 to 4 would pass through commit 3's bullet. Instead it bends onto a track strictly
// between the two lanes, runs level, then drops onto commit 4.
TEST(GitGraphLayout, LinesPastCommitsTakeATrackAndParallelCommitsShareASteps) {
    // main's head is merged into a after a moved on: the line leaves main on a track between the lanes.
    auto g = parse_gitgraph(R"git(
    commit
    branch a
    commit
    checkout main
    commit
    checkout a
    commit
    merge main
    )git",
                            1);
    ASSERT_TRUE(g.has_value());
    GitLayout l = layout_gitgraph(*g, GitDirection::LR, GitLayoutOptions{});
    const GitLine& in = l.lines.back();
    ASSERT_EQ(in.parent, 2u);
    ASSERT_EQ(in.child, 4u);
    ASSERT_EQ(in.points.size(), 4u);
    EXPECT_GT(in.points[1].y, l.lanes[0]);
    EXPECT_LT(in.points[1].y, l.lanes[1]);
    EXPECT_DOUBLE_EQ(in.points[1].y, in.points[2].y);
    EXPECT_DOUBLE_EQ(in.points[2].x, l.commits[4].x);
    // The line into a's second commit stays on a: straight.
    EXPECT_EQ(l.lines[2].points.size(), 2u);

    // In parallel mode, commits at the same distance from the root share a position along the
    // axis. Commits 1 and 2 line up, 4 is one step past 3, and the axis ends sooner.
    GitLayoutOptions par;
    par.parallel = true;
    GitLayout p = layout_gitgraph(*g, GitDirection::LR, par);
    EXPECT_DOUBLE_EQ(p.commits[1].x, p.commits[2].x);  // both one past the root
    EXPECT_DOUBLE_EQ(p.commits[4].x, p.commits[3].x + kGitCommitStep);
    EXPECT_LT(p.axis_end, l.axis_end);
}

// The default drawing shows branch names, commit ids and labels rotated by -45. Once branches and
// commit labels are hidden, none of those words appear, and no stroke-dasharray appears either.
TEST(GitGraphRender, SettingsShowAndHideWhatTheySay) {
    const std::string text = "gitGraph\n  commit id: \"alpha\"\n  branch feature\n  commit id: \"beta\"\n";
    auto plain = draw(text);
    ASSERT_TRUE(plain.has_value()) << describe(plain.error());
    for (const char* word : {">main<", ">feature<", ">alpha<", ">beta<", "rotate(-45"})
        EXPECT_NE(plain->find(word), std::string::npos) << word;

    auto hidden =
        draw("---\nconfig:\n  gitGraph:\n    showBranches: false\n    showCommitLabel: false\n---\n" + text);
    ASSERT_TRUE(hidden.has_value()) << describe(hidden.error());
    for (const char* word : {">main<", ">feature<", ">alpha<", "stroke-dasharray"})
        EXPECT_EQ(hidden->find(word), std::string::npos) << word;

    // The substr keeps only the "gitGraph" line, so this diagram has its own commits. The init
    // directive both levels the labels and renames the main branch.
    auto level =
        draw("%%{init: {'gitGraph': {'rotateCommitLabel': false, 'mainBranchName': 'trunk'}}}%%\n" +
             text.substr(0, text.find("  commit")) + "  commit id: \"alpha\"\n  branch x\n  commit\n");
    ASSERT_TRUE(level.has_value()) << describe(level.error());
    EXPECT_EQ(level->find("rotate("), std::string::npos);
    EXPECT_NE(level->find(">trunk<"), std::string::npos);

    // A merge shows its id only when it was given one; a cherry-pick shows its tag instead.
    auto merged = draw(
        "gitGraph\n  commit id: \"a\"\n  branch b\n  commit id: \"b\"\n  checkout main\n"
        "  merge b\n  merge b id: \"named\"\n");
    ASSERT_TRUE(merged.has_value()) << describe(merged.error());
    EXPECT_NE(merged->find(">named<"), std::string::npos);
    EXPECT_EQ(merged->find(">2-"), std::string::npos);  // the first merge's made-up id
    auto picked = draw(
        "gitGraph\n  commit id: \"a\"\n  branch b\n  commit id: \"b\"\n  checkout main\n"
        "  cherry-pick id: \"b\"\n");
    ASSERT_TRUE(picked.has_value()) << describe(picked.error());
    EXPECT_NE(picked->find(">cherry-pick:b<"), std::string::npos);
    EXPECT_EQ(picked->find(">2-"), std::string::npos);
}

// Main plus seven branches gives eight lanes. Each lane's bullets, the circles of radius 10, must
// use a different fill, so eight distinct colours. The dark theme must give a different set.
TEST(GitGraphRender, LanesHaveTheirOwnColoursInLightAndDark) {
    std::string text = "gitGraph\n  commit\n";
    for (int i = 1; i < 8; ++i)
        text += "  branch b" + std::to_string(i) + "\n  commit\n";
    std::regex bullet("<circle [^>]*r=\"10\" fill=\"(#[0-9a-f]{6})\"");
    std::set<std::string> light_colours;
    for (bool dark : {false, true}) {
        Config c;
        c.theme = dark ? "dark" : "default";
        auto svg = draw(text, &c);
        ASSERT_TRUE(svg.has_value()) << describe(svg.error());
        std::set<std::string> colours;
        for (auto it = std::sregex_iterator(svg->begin(), svg->end(), bullet); it != std::sregex_iterator();
             ++it)
            colours.insert((*it)[1]);
        EXPECT_EQ(colours.size(), 8u) << (dark ? "dark" : "light");
        if (!dark)
            light_colours = colours;
        else
            EXPECT_NE(colours, light_colours);
    }
    // The theme variable for lane 0 replaces its bullet colour, and the label colour is applied as
    // a fill.
    auto custom =
        draw("%%{init: {'themeVariables': {'git0': '#ff0000', 'commitLabelColor': '#00ff00'}}}%%\n" + text);
    ASSERT_TRUE(custom.has_value());
    EXPECT_NE(custom->find("r=\"10\" fill=\"#ff0000\""), std::string::npos);
    EXPECT_NE(custom->find("fill=\"#00ff00\""), std::string::npos);
}

// Reads the whole file as bytes. A missing file yields an empty string.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every documentation example draws in light and dark with every branch name, commit id and tag.
TEST(GitGraphCorpus, DocumentationExamplesShowEveryLabel) {
    // The source root comes from the environment, defaulting to the current directory. At least 30
    // files whose names begin with "gitgraph-" must be found.
    const char* root = std::getenv("TAVI_SOURCE_DIR");
    fs::path dir = fs::path(root ? root : ".") / "mermaid" / "examples";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("gitgraph-"))
            files.push_back(e.path());
    ASSERT_GE(files.size(), 30u);
    // Group 1 captures a quoted id or tag value. Group 2 captures a bare branch name after branch
    // or checkout; quoted branch names are not matched.
    std::regex named("(?:id|tag)\\s*:\\s*\"([^\"]*)\"|(?:branch|checkout)\\s+(\\w[\\w.-]*)");
    for (const fs::path& f : files) {
        std::string text = read(f);
        // Settings are found by plain text search. They decide which names may be missing from the
        // drawing.
        const bool no_branches = text.find("showBranches: false") != std::string::npos;
        const bool no_labels = text.find("showCommitLabel: false") != std::string::npos;
        Config dark;
        dark.theme = "dark";
        // A null config draws with the default theme; the other pass uses dark.
        for (const Config* c : {static_cast<const Config*>(nullptr), static_cast<const Config*>(&dark)}) {
            auto svg = draw(text, c);
            ASSERT_TRUE(svg.has_value()) << f.filename() << ": " << describe(svg.error());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), named);
                 it != std::sregex_iterator(); ++it) {
                bool is_branch = (*it)[2].matched;
                std::string word = is_branch ? (*it)[2].str() : (*it)[1].str();
                // A group-1 match starting with "id" is an id, and any other is a tag. Tags are
                // checked even when commit labels are hidden.
                bool is_id = !is_branch && it->str().starts_with("id");
                // Names hidden by the file's settings are skipped, and so are empty quoted values.
                if ((is_branch && no_branches) || (is_id && no_labels) || word.empty())
                    continue;
                if (is_id && text.find("cherry-pick " + it->str()) != std::string::npos)
                    continue;  // the picked commit's id, shown in the pick's tag
                EXPECT_NE(svg->find(">" + word + "<"), std::string::npos) << f.filename() << ": " << word;
            }
        }
    }
}

}  // namespace
}  // namespace mermaid
