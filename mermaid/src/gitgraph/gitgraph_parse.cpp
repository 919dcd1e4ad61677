// Git graph text: "commit id: "a" type: HIGHLIGHT tag: "v1"", "branch develop order: 2",
// "checkout develop" (or "switch"), "merge develop id: "m" tag: "t" type: REVERSE" and
// "cherry-pick id: "a" parent: "b"", replayed in order on a current branch that starts as the main one.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "common/diagram.h"
#include "gitgraph.h"

namespace mermaid {

namespace {

// The largest size_t, used by heads_, find_branch and find_commit for "none"; no real index
// reaches it because commits stop at kMaxGitCommits and branches at kMaxGitBranches.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// One "key: value" pair, kept in source order with repeats, so a later id overwrites an earlier
// one while every tag adds another.
struct Attribute {
    std::string key, value;
};

// A quoted text or a bare word, taken from the front of `s`; nothing when a quote is not closed.
std::optional<std::string> take_value(std::string_view& s) {
    s = trim(s);
    if (!s.empty() && s.front() == '"') {
        // The search starts after the opening quote and knows no escapes, so a quoted value cannot
        // hold a quote: "v1" tag gives v1 and leaves " tag" in s.
        std::size_t close = s.find('"', 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string out(s.substr(1, close - 1));
        s = s.substr(close + 1);
        return out;
    }
    // A bare value runs to the next space; when s is empty this yields an empty string rather than
    // nothing, and attributes rejects it as a missing value unless the key is tag.
    std::size_t end = 0;
    while (end < s.size() && !is_space(s[end]))
        ++end;
    std::string out(s.substr(0, end));
    s = s.substr(end);
    return out;
}

// "key: value" pairs up to the end of the line.
std::expected<std::vector<Attribute>, std::string> attributes(std::string_view s) {
    std::vector<Attribute> out;
    // Each pass trims again, so any spacing between pairs is accepted and an empty or all-space
    // rest gives no attributes.
    for (s = trim(s); !s.empty(); s = trim(s)) {
        std::size_t end = 0;
        while (end < s.size() && is_ident_char(s[end]))
            ++end;
        std::string key(s.substr(0, end));
        s = trim(s.substr(end));
        // A key is a run of identifier characters followed by a colon; ": x", "id x" or a trailing
        // "id" with no colon all fail here.
        if (key.empty() || s.empty() || s.front() != ':')
            return std::unexpected("expected an attribute such as id: \"name\"");
        s.remove_prefix(1);
        auto value = take_value(s);
        if (!value)
            return std::unexpected("the quoted value of " + key + " is not closed");
        // Only tag may be empty: both tag: "" and a bare trailing "tag:" add an empty tag, while
        // id: "" is an error.
        if (value->empty() && key != "tag")
            return std::unexpected(key + " needs a value");
        out.push_back({std::move(key), std::move(*value)});
    }
    return out;
}

// Names are matched exactly and in upper case; merge and cherry-pick kinds come only from their
// own statements.
std::optional<CommitKind> kind_named(std::string_view name) {
    if (name == "NORMAL")
        return CommitKind::Normal;
    if (name == "REVERSE")
        return CommitKind::Reverse;
    if (name == "HIGHLIGHT")
        return CommitKind::Highlight;
    return std::nullopt;
}

// A stable stand-in for a commit hash, so that the same text always draws the same picture.
std::string generated_id(std::size_t seq) {
    // Two xor-shift-multiply rounds and a final xor-shift mix the sequence number, so the digits
    // depend on seq alone and repeat from run to run.
    std::uint64_t x = seq + 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    static constexpr char kHex[] = "0123456789abcdef";
    // The seq prefix keeps generated ids distinct from each other: commit 12 gets "12-" and then
    // seven hex digits taken from the mixed value's low 28 bits, lowest digit first.
    std::string out = std::to_string(seq) + "-";
    for (int i = 0; i < 7; ++i)
        out += kHex[(x >> (4 * i)) & 0xf];
    return out;
}

// Every method checks its statement fully before touching g_ or heads_, so a rejected statement
// leaves the graph and the branch heads as they were.
class Replay {
  public:
    // The main branch is index 0 with no head yet, and current_ starts at 0, so statements before
    // any checkout land on it.
    Replay(GitGraph& g, const GitGraphOptions& options) : g_(g) {
        g_.branches.push_back({options.main_branch, options.main_branch_order});
        heads_.push_back(kNone);
    }

    std::expected<void, std::string> commit(const std::vector<Attribute>& attrs) {
        GitCommit c;
        if (auto r = describe_commit(c, attrs, "commit takes id, type, tag and msg"); !r)
            return r;
        // A plain commit's kind follows its type, so type: HIGHLIGHT makes both kind and shape
        // Highlight.
        c.kind = c.shape;
        // The first commit on a branch with no head, such as main's first, gets no parents.
        if (heads_[current_] != kNone)
            c.parents.push_back(heads_[current_]);
        return add(std::move(c));
    }

    std::expected<void, std::string> branch(std::string name, const std::vector<Attribute>& attrs) {
        // Names are unique across all branches, the main one included.
        if (find_branch(name) != kNone)
            return std::unexpected("branch \"" + name + "\" already exists");
        if (g_.branches.size() >= kMaxGitBranches)
            return std::unexpected("the graph has more than " + std::to_string(kMaxGitBranches) +
                                   " branches");
        // Branches without an order keep the order they were made in, after an explicit 0 and before 1.
        GitBranch b{std::move(name), static_cast<double>(g_.branches.size()) / (kMaxGitBranches + 1)};
        // Each order attribute overwrites the last; without one the default index / 101 stays
        // below 1, e.g. the third branch made gets 2 / 101.
        for (const Attribute& a : attrs) {
            if (a.key != "order")
                return std::unexpected("branch takes only order, not " + a.key);
            double v = 0;
            // The whole text must parse: "2x" fails the end check, and "inf" or "nan", which
            // from_chars reads, fail isfinite; negative orders are allowed.
            auto res = std::from_chars(a.value.data(), a.value.data() + a.value.size(), v);
            if (res.ec != std::errc() || res.ptr != a.value.data() + a.value.size() || !std::isfinite(v))
                return std::unexpected("order is a number, not \"" + a.value + "\"");
            b.order = v;
        }
        g_.branches.push_back(std::move(b));
        // The new branch starts at the current branch's head, so its first commit's parent is that
        // commit, and creating a branch also checks it out.
        heads_.push_back(heads_[current_]);
        current_ = g_.branches.size() - 1;
        return {};
    }

    std::expected<void, std::string> checkout(const std::string& name) {
        std::size_t b = find_branch(name);
        if (b == kNone)
            return std::unexpected("branch \"" + name + "\" does not exist; create it with branch first");
        // Only the current branch changes; no commit is made.
        current_ = b;
        return {};
    }

    std::expected<void, std::string> merge(const std::string& name, const std::vector<Attribute>& attrs) {
        std::size_t other = find_branch(name);
        if (other == kNone)
            return std::unexpected("cannot merge branch \"" + name + "\": it does not exist");
        if (other == current_)
            return std::unexpected("cannot merge branch \"" + name + "\" into itself");
        if (heads_[current_] == kNone)
            return std::unexpected("cannot merge into branch \"" + g_.branches[current_].name +
                                   "\": it has no commits yet");
        if (heads_[other] == kNone)
            return std::unexpected("cannot merge branch \"" + name + "\": it has no commits yet");
        // Equal heads would give the merge the same commit twice as parent.
        if (heads_[other] == heads_[current_])
            return std::unexpected("cannot merge branch \"" + name +
                                   "\": both branches are at the same commit");
        GitCommit c;
        // Kind is set before describe_commit so msg is rejected for merges; a type attribute
        // changes only the shape, and the kind stays Merge.
        c.kind = c.shape = CommitKind::Merge;
        if (auto r = describe_commit(c, attrs, "merge takes id, type and tag"); !r)
            return r;
        // The current branch's head comes first, as the layout expects of a merge's first parent.
        c.parents = {heads_[current_], heads_[other]};
        return add(std::move(c));
    }

    std::expected<void, std::string> cherry_pick(const std::vector<Attribute>& attrs) {
        std::string source, parent, tag;
        bool has_tag = false;
        // Repeated id, parent or tag attributes keep the last value.
        for (const Attribute& a : attrs) {
            if (a.key == "id")
                source = a.value;
            else if (a.key == "parent")
                parent = a.value;
            else if (a.key == "tag")
                tag = a.value, has_tag = true;
            else
                return std::unexpected("cherry-pick takes id, parent and tag, not " + a.key);
        }
        if (source.empty())
            return std::unexpected("cherry-pick needs the id of the commit to pick: cherry-pick id: \"a\"");
        // find_commit searches newest first, so an id given twice picks its later commit.
        std::size_t s = find_commit(source);
        if (s == kNone)
            return std::unexpected("cannot cherry-pick \"" + source + "\": no commit has that id");
        const GitCommit& picked = g_.commits[s];
        if (picked.branch == current_)
            return std::unexpected("cannot cherry-pick \"" + source + "\": it is on the current branch");
        if (heads_[current_] == kNone)
            return std::unexpected("cannot cherry-pick onto branch \"" + g_.branches[current_].name +
                                   "\": it has no commits yet");
        if (picked.kind == CommitKind::Merge) {
            if (parent.empty())
                return std::unexpected("cherry-picking the merge \"" + source + "\" needs parent: \"id\"");
            // Parents are matched by id, so the named parent must be one of the merge's two
            // parents.
            bool found = std::any_of(picked.parents.begin(), picked.parents.end(),
                                     [&](std::size_t p) { return g_.commits[p].id == parent; });
            if (!found)
                return std::unexpected("\"" + parent + "\" is not a parent of the merge \"" + source + "\"");
        } else if (!parent.empty()) {
            return std::unexpected("parent is only for cherry-picking a merge, and \"" + source +
                                   "\" is not one");
        }
        GitCommit c;
        c.kind = c.shape = CommitKind::CherryPick;
        // Without a tag attribute the label records the source, e.g. cherry-pick:a or
        // cherry-pick:m|parent:b; any given tag, even an empty one, replaces it.
        c.tags.push_back(has_tag ? tag
                                 : "cherry-pick:" + source + (parent.empty() ? "" : "|parent:" + parent));
        // The only parent is the current head; the picked commit itself is not linked as a parent.
        c.parents.push_back(heads_[current_]);
        return add(std::move(c));
    }

  private:
    // The id, tags and shape of a commit or a merge; a merge takes no message.
    static std::expected<void, std::string> describe_commit(GitCommit& c, const std::vector<Attribute>& attrs,
                                                            std::string_view takes) {
        for (const Attribute& a : attrs) {
            if (a.key == "id") {
                c.id = a.value, c.custom_id = true;
            } else if (a.key == "tag") {
                c.tags.push_back(a.value);
            } else if (a.key == "type") {
                auto k = kind_named(a.value);
                if (!k)
                    return std::unexpected("type is NORMAL, REVERSE or HIGHLIGHT, not \"" + a.value + "\"");
                c.shape = *k;
            } else if (a.key != "msg" || c.kind == CommitKind::Merge) {
                return std::unexpected(std::string(takes) + ", not " + a.key);
            }
        }
        return {};
    }

    std::expected<void, std::string> add(GitCommit c) {
        // Both limits are checked before the id is made or any state changes.
        if (g_.commits.size() >= kMaxGitCommits)
            return std::unexpected("the graph has more than " + std::to_string(kMaxGitCommits) + " commits");
        if (c.tags.size() > kMaxGitTags)
            return std::unexpected("a commit has more than " + std::to_string(kMaxGitTags) + " tags");
        // Ids given twice are drawn twice (Mermaid's own examples do it); a cherry-pick finds the later.
        if (c.id.empty())
            c.id = generated_id(g_.commits.size());
        // The commit joins the current branch and becomes its head; its index is the commit count
        // before the push.
        c.branch = current_;
        heads_[current_] = g_.commits.size();
        g_.commits.push_back(std::move(c));
        return {};
    }

    std::size_t find_branch(std::string_view name) const {
        for (std::size_t i = 0; i < g_.branches.size(); ++i)
            if (g_.branches[i].name == name)
                return i;
        return kNone;
    }

    std::size_t find_commit(std::string_view id) const {
        // Newest first, so the latest of duplicate ids wins.
        for (std::size_t i = g_.commits.size(); i-- > 0;)
            if (g_.commits[i].id == id)
                return i;
        return kNone;
    }

    GitGraph& g_;
    // Parallel to g_.branches: branch records push a new entry and add updates the current one.
    std::vector<std::size_t> heads_;  // per branch: its last commit, or kNone
    std::size_t current_ = 0;
};

std::expected<void, std::string> statement(Replay& replay, std::string_view line) {
    std::size_t end = 0;
    // The first word may hold '-', so cherry-pick reads as one word; "commitx" stays one word and
    // is rejected below.
    while (end < line.size() && (is_ident_char(line[end]) || line[end] == '-'))
        ++end;
    std::string_view word = line.substr(0, end);
    std::string_view rest = line.substr(end);
    if (word == "commit" || word == "cherry-pick") {
        auto attrs = attributes(rest);
        if (!attrs)
            return std::unexpected(attrs.error());
        return word == "commit" ? replay.commit(*attrs) : replay.cherry_pick(*attrs);
    }
    // These four take a branch name, quoted or bare, before any attributes.
    if (word == "branch" || word == "checkout" || word == "switch" || word == "merge") {
        auto name = take_value(rest);
        if (!name)
            return std::unexpected(std::string("the quoted branch name is not closed"));
        if (name->empty())
            return std::unexpected(std::string(word) + " needs a branch name");
        auto attrs = attributes(rest);
        if (!attrs)
            return std::unexpected(attrs.error());
        if (word == "branch")
            return replay.branch(std::move(*name), *attrs);
        if (word == "merge")
            return replay.merge(*name, *attrs);
        // checkout and switch take nothing after the name.
        if (!attrs->empty())
            return std::unexpected(std::string(word) + " takes only a branch name");
        return replay.checkout(*name);
    }
    return std::unexpected(std::string("expected commit, branch, checkout, switch, merge or cherry-pick"));
}

}  // namespace

std::vector<std::size_t> GitGraph::lane_order() const {
    std::vector<std::size_t> out(branches.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = i;
    // The stable sort keeps creation order among equal orders: main at 0, develop at order 2 and
    // then feature at the default 2 / 101 give main, feature, develop.
    std::stable_sort(out.begin(), out.end(),
                     [&](std::size_t a, std::size_t b) { return branches[a].order < branches[b].order; });
    return out;
}

std::expected<GitGraph, Error> parse_gitgraph(std::string_view body, std::size_t first_line,
                                              const GitGraphOptions& options) {
    GitGraph g;
    Replay replay(g, options);
    std::vector<SourceLine> lines = split_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A body line numbered 1 reports first_line, so errors point into the whole document.
        std::size_t line_no = first_line + lines[i].number - 1;
        std::string_view line = trim(lines[i].text);
        // Comments are cut from the first "%%" on every line but the first, including inside a
        // quoted value; on the first line it stays and fails the direction check.
        if (std::size_t comment = line.find("%%"); comment != std::string_view::npos && i > 0)
            line = trim(line.substr(0, comment));
        // One trailing semicolon is dropped.
        if (!line.empty() && line.back() == ';')
            line = trim(line.substr(0, line.size() - 1));
        if (i == 0) {
            // "gitGraph", "gitGraph:" or "gitGraph TB:".
            if (!line.empty() && line.back() == ':')
                line = trim(line.substr(0, line.size() - 1));
            // The first line holds only what follows the keyword; empty or LR keeps the default
            // direction.
            if (line == "LR" || line.empty())
                continue;
            if (line == "TB" || line == "BT") {
                g.direction = line == "TB" ? GitDirection::TB : GitDirection::BT;
                continue;
            }
            return std::unexpected(syntax_error(line_no, "expected LR:, TB: or BT: after gitGraph"));
        }
        if (line.empty())
            continue;
        // Accessibility lines are handled there and not read as statements.
        if (read_accessibility(lines, i, g.accessibility))
            continue;
        // substr(5) drops the word title and keeps the trimmed rest as the title.
        if (starts_with_word(line, "title")) {
            g.title = std::string(trim(line.substr(5)));
            continue;
        }
        // Only messages starting "the graph has more than" (the commit and branch limits) become
        // TooLarge; the tag limit and all other errors are Syntax, and parsing stops at the first
        // one.
        if (auto r = statement(replay, line); !r)
            return std::unexpected(Error{
                r.error().starts_with("the graph has more than") ? ErrorKind::TooLarge : ErrorKind::Syntax,
                r.error(), line_no});
    }
    return g;
}

}  // namespace mermaid
