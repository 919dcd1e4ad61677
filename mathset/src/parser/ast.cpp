/*
 * Supports the syntax tree: name tables for the enums, TextRun building that merges adjacent text
 * and spaces, and three whole-tree walks over MathNode for destruction, deep copy and the gold
 * text form. Each walk uses an explicit work list instead of recursion, so nesting depth does not
 * grow the call stack. Destruction moves children into a vector before each node dies; copying
 * allocates empty target nodes and queues (source, target) pairs that are filled later; gold
 * expands each node one level into text pieces and child placeholders on a stack.
 */
#include "mathset/parser/ast.h"

#include <array>

#include "mathset/utf8.h"

namespace mathset {

namespace {

// Merges several lambdas into one visitor whose call operator overloads on the alternative type,
// for use with std::visit throughout.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace

// Each table is indexed by the enum's value, so its order must follow the enum's declaration
// order; the same holds for every name_of below and for letter_of.
std::string_view name_of(AtomKind k) {
    static constexpr std::array<std::string_view, 8> names = {"Ord",  "Op",    "Bin",   "Rel",
                                                              "Open", "Close", "Punct", "Inner"};
    return names[static_cast<std::size_t>(k)];
}

std::string_view name_of(FracStyle s) {
    static constexpr std::array<std::string_view, 5> names = {"frac", "dfrac", "tfrac", "cfrac", "atop"};
    return names[static_cast<std::size_t>(s)];
}

std::string_view name_of(IntegralKind k) {
    static constexpr std::array<std::string_view, 6> names = {"int",  "iint",  "iiint",
                                                              "oint", "oiint", "iiiint"};
    return names[static_cast<std::size_t>(k)];
}

std::string_view name_of(PhantomKind k) {
    static constexpr std::array<std::string_view, 4> names = {"phantom", "vphantom", "hphantom", "smash"};
    return names[static_cast<std::size_t>(k)];
}

std::string_view name_of(StyleLevel s) {
    static constexpr std::array<std::string_view, 4> names = {"display", "text", "script", "scriptscript"};
    return names[static_cast<std::size_t>(s)];
}

std::string_view name_of(SpaceKind k) {
    static constexpr std::array<std::string_view, 8> names = {"thin", "medium", "thick",   "negthin",
                                                              "quad", "qquad",  "control", "hspace"};
    return names[static_cast<std::size_t>(k)];
}

std::string_view name_of(AccentKind k) {
    static constexpr std::array<std::string_view, 30> names = {"hat",
                                                               "check",
                                                               "breve",
                                                               "acute",
                                                               "grave",
                                                               "tilde",
                                                               "bar",
                                                               "vec",
                                                               "dot",
                                                               "ddot",
                                                               "dddot",
                                                               "ddddot",
                                                               "widehat",
                                                               "widetilde",
                                                               "overline",
                                                               "underline",
                                                               "overbrace",
                                                               "underbrace",
                                                               "overleftarrow",
                                                               "overrightarrow",
                                                               "overleftrightarrow",
                                                               "underleftarrow",
                                                               "underrightarrow",
                                                               "underleftrightarrow",
                                                               "cancel",
                                                               "bcancel",
                                                               "xcancel",
                                                               "boxed",
                                                               "mathring",
                                                               "not"};
    return names[static_cast<std::size_t>(k)];
}

std::string_view name_of(EnvKind k) {
    static constexpr std::array<std::string_view, 15> names = {
        "matrix",  "pmatrix", "bmatrix", "vmatrix",  "Vmatrix",  "Bmatrix", "cases",      "array",
        "aligned", "align",   "gather",  "multline", "equation", "split",   "smallmatrix"};
    return names[static_cast<std::size_t>(k)];
}

std::string_view name_of(DelimSize s) {
    static constexpr std::array<std::string_view, 4> names = {"big", "Big", "bigg", "Bigg"};
    return names[static_cast<std::size_t>(s)];
}

std::string_view name_of(TextStyle s) {
    static constexpr std::array<std::string_view, 12> names = {
        "rm", "bf", "it", "sf", "tt", "bb", "cal", "frak", "scr", "boldsymbol", "pmb", "text"};
    return names[static_cast<std::size_t>(s)];
}

char letter_of(ColSpec c) {
    // Column specs print as single letters joined without separators, so left, center, bar, right
    // becomes "lc|r".
    static constexpr std::array<char, 4> letters = {'l', 'c', 'r', '|'};
    return letters[static_cast<std::size_t>(c)];
}

// Tries the four bases in order and accepts only a bare base or one followed by l, r or m. "biggl"
// fails under "big" (remainder "gl"), does not match "Big" by case, then matches "bigg" with "l"
// and returns size 2; "bigx" returns nullopt.
std::optional<DelimSize> delim_size_from_command(std::string_view name) {
    static constexpr std::array<std::string_view, 4> bases = {"big", "Big", "bigg", "Bigg"};
    for (std::size_t i = 0; i < bases.size(); ++i) {
        std::string_view b = bases[i];
        if (name.size() >= b.size() && name.substr(0, b.size()) == b) {
            std::string_view rest = name.substr(b.size());
            if (rest.empty() || rest == "l" || rest == "r" || rest == "m") {
                return static_cast<DelimSize>(i);
            }
        }
    }
    return std::nullopt;
}

// Gives the delimiter's gold spelling: "." for none, the character itself, or the command name,
// with a leading backslash restored only for {, | and }.
std::string Delimiter::gold() const {
    switch (kind) {
        case Kind::None:
            return ".";
        case Kind::Char:
            return utf8(ch);
        case Kind::Command:
            if (name == "{" || name == "|" || name == "}") {
                return "\\" + name;
            }
            return name;
    }
    return {};
}

// ---- TextRun ----

void TextRun::push(TextItem it) {
    // Keeps the run normalized: empty text is dropped, text joins a preceding text item, and a
    // space right after a space is dropped, so at most one Space sits between texts; every other
    // item is appended as is.
    if (auto* t = std::get_if<item::Text>(&it.v)) {
        if (t->text.empty()) {
            return;
        }
        if (!items.empty()) {
            if (auto* last = std::get_if<item::Text>(&items.back().v)) {
                last->text += t->text;
                return;
            }
        }
    } else if (std::holds_alternative<item::Space>(it.v)) {
        if (!items.empty() && std::holds_alternative<item::Space>(items.back().v)) {
            return;
        }
    }
    items.push_back(std::move(it));
}

// Extends a trailing text item in place or starts a new one, so characters pushed one by one end
// up in a single item.
void TextRun::push_char(char32_t ch) {
    if (!items.empty()) {
        if (auto* last = std::get_if<item::Text>(&items.back().v)) {
            append_utf8(last->text, ch);
            return;
        }
    }
    items.push_back(TextItem{item::Text{utf8(ch)}});
}

// Goes through push, so merging also happens at the seam: appending [Text "b"] to [Text "a"]
// yields one item "ab".
void TextRun::append(TextRun other) {
    for (auto& it : other.items) {
        push(std::move(it));
    }
}

// Each ASCII space becomes a Space item and repeated spaces collapse to one: "a  b" gives Text
// "a", Space, Text "b"; other whitespace stays inside the text.
TextRun TextRun::plain(std::string_view text) {
    TextRun run;
    for (char32_t c : decode_utf8(text)) {
        if (c == U' ') {
            run.push(TextItem{item::Space{}});
        } else {
            run.push_char(c);
        }
    }
    return run;
}

std::string TextRun::to_plain_string() const {
    std::string out;
    // Nested runs are walked with an explicit stack of (run, next index).
    std::vector<std::pair<const TextRun*, std::size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [run, i] = stack.back();
        if (i == run->items.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before visiting because a Nested item pushes onto the stack, which
        // can reallocate it; run and i are not touched after that. Every kind of space becomes one
        // blank, "ldots" becomes an ellipsis and other symbols a blank, and math items add
        // nothing.
        const TextItem& it = run->items[i++];
        std::visit(Overloaded{
                       [&](const item::Text& t) { out += t.text; },
                       [&](const item::Space&) { out += ' '; },
                       [&](const item::CtrlSpace&) { out += ' '; },
                       [&](const item::Nbsp&) { out += ' '; },
                       [&](const item::Symbol& s) { out += s.name == "ldots" ? "\u2026" : " "; },
                       [&](const TextItem::Nested& n) { stack.emplace_back(&n.run, 0); },
                       [&](const item::Math&) {},
                   },
                   it.v);
    }
    return out;
}

// ---- destruction ----

namespace {

// Moving the child out and resetting the box leaves the parent with nothing to recurse into when
// it is destroyed.
void detach_box(Box& b, std::vector<MathNode>& work) {
    if (b) {
        work.push_back(std::move(*b));
        b.reset();
    }
}

void detach_list(std::vector<MathNode>& list, std::vector<MathNode>& work) {
    for (auto& n : list) {
        work.push_back(std::move(n));
    }
    list.clear();
}

// Walks nested runs with its own stack and pulls out the node of every math item at any depth;
// text items own no nodes.
void detach_run(TextRun& run, std::vector<MathNode>& work) {
    std::vector<TextRun*> runs{&run};
    while (!runs.empty()) {
        TextRun* r = runs.back();
        runs.pop_back();
        for (auto& it : r->items) {
            if (auto* m = std::get_if<item::Math>(&it.v)) {
                detach_box(m->node, work);
            } else if (auto* n = std::get_if<TextItem::Nested>(&it.v)) {
                runs.push_back(&n->run);
            }
        }
    }
}

// Every alternative that holds child nodes must be listed here; the generic case covers leaves,
// and a kind missing from this list would have its children freed by the ordinary recursive
// destructors instead.
void detach_children(MathNode& node, std::vector<MathNode>& work) {
    auto d = [&](Box& b) { detach_box(b, work); };
    std::visit(Overloaded{
                   [&](node::Frac& n) { d(n.num), d(n.den); },
                   [&](node::Sqrt& n) { d(n.body), d(n.index); },
                   [&](node::Sup& n) { d(n.base), d(n.sup); },
                   [&](node::Sub& n) { d(n.base), d(n.sub); },
                   [&](node::SubSup& n) { d(n.base), d(n.sub), d(n.sup); },
                   [&](node::Delimited& n) {
                       d(n.body);
                       for (auto& m : n.middles) {
                           d(m.body);
                       }
                   },
                   [&](node::Row& n) { detach_list(n.items, work); },
                   [&](node::Environment& n) {
                       for (auto& row : n.rows) {
                           d(row.intertext);
                           d(row.number.body);
                           detach_list(row.cells, work);
                       }
                   },
                   [&](node::Substack& n) { detach_list(n.lines, work); },
                   [&](node::Tag& n) { d(n.body); },
                   [&](node::Intertext& n) { d(n.body); },
                   [&](node::Sum& n) { d(n.lower), d(n.upper); },
                   [&](node::Integral& n) { d(n.lower), d(n.upper); },
                   [&](node::Prod& n) { d(n.lower), d(n.upper); },
                   [&](node::Lim& n) { d(n.lower); },
                   [&](node::OverUnder& n) { d(n.base), d(n.over), d(n.under); },
                   [&](node::Accent& n) { d(n.body); },
                   [&](node::CancelTo& n) { d(n.to), d(n.body); },
                   [&](node::Text& n) { detach_run(n.run, work); },
                   [&](node::Color& n) { d(n.body); },
                   [&](node::TextColor& n) { d(n.body); },
                   [&](node::ColorBox& n) { d(n.body); },
                   [&](node::FColorBox& n) { d(n.body); },
                   [&](node::Phantom& n) { d(n.body); },
                   [&](node::Class& n) { d(n.body); },
                   [&](node::Style& n) { d(n.body); },
                   [&](auto&) {},
               },
               node.v);
}

}  // namespace

// Each popped node has its children detached before it is destroyed at the end of the iteration,
// so every nested destructor call meets a childless node; destructor depth stays at one whatever
// the tree height, at the cost of a work vector holding the pending nodes.
MathNode::~MathNode() {
    std::vector<MathNode> work;
    detach_children(*this, work);
    while (!work.empty()) {
        MathNode n = std::move(work.back());
        work.pop_back();
        detach_children(n, work);
    }
}

// ---- copy ----

namespace {

// A pending copy: dst already exists and is empty; copy_one fills it from src and queues src's
// children.
struct CopyTask {
    const MathNode* src;
    MathNode* dst;
};

// The target node is allocated now and queued by address; the heap node keeps that address when
// the owning box is later moved into its parent.
void plan_box(const Box& s, Box& d, std::vector<CopyTask>& tasks) {
    if (s) {
        d = std::make_unique<MathNode>();
        tasks.push_back({s.get(), d.get()});
    }
}

// The destination is sized once before pointers into it are queued; it must not grow again until
// the tasks drain, since the queued pointers address its elements.
void plan_list(const std::vector<MathNode>& s, std::vector<MathNode>& d, std::vector<CopyTask>& tasks) {
    d.clear();
    d.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        tasks.push_back({&s[i], &d[i]});
    }
}

// Plain items are copied by value, each math item gets an empty target queued in tasks, and each
// nested run gets its style now and its items when it is popped from the stack.
TextRun plan_run(const TextRun& src, std::vector<CopyTask>& tasks) {
    TextRun out;
    // Copies item by item; nested runs are revisited through an explicit stack of (source, target).
    std::vector<std::pair<const TextRun*, TextRun*>> stack{{&src, &out}};
    while (!stack.empty()) {
        auto [s, d] = stack.back();
        stack.pop_back();
        d->items.reserve(s->items.size());
        for (const auto& it : s->items) {
            // Items are built in place: copying whole variants trips a false uninitialised warning in GCC 12.
            TextItem& slot = d->items.emplace_back();
            // A Nested slot starts empty apart from its style; its items are copied when the pair
            // pushed below is popped.
            std::visit(
                Overloaded{
                    [&](const TextItem::Nested& n) { slot.v.emplace<TextItem::Nested>().style = n.style; },
                    [&](const item::Math& m) { plan_box(m.node, slot.v.emplace<item::Math>().node, tasks); },
                    [&](const auto& other) { slot.v.emplace<std::decay_t<decltype(other)>>(other); },
                },
                it.v);
        }
        // The target vector no longer grows, so pointers into it stay valid.
        for (std::size_t i = 0; i < s->items.size(); ++i) {
            if (auto* n = std::get_if<TextItem::Nested>(&s->items[i].v)) {
                stack.emplace_back(&n->run, &std::get<TextItem::Nested>(d->items[i].v).run);
            }
        }
    }
    return out;
}

// Copies one level: the new node gets the source's plain fields and freshly allocated empty
// children, each queued as a task. Box-holding kinds are built in a local and moved into dst.v,
// which keeps the children's heap addresses; list-holding kinds are assigned to dst.v first so the
// queued element pointers point into their final storage.
void copy_one(const MathNode& src, MathNode& dst, std::vector<CopyTask>& tasks) {
    auto b = [&](const Box& s, Box& d) { plan_box(s, d, tasks); };
    std::visit(Overloaded{
                   [&](const node::Frac& n) {
                       node::Frac c{nullptr, nullptr, n.style};
                       b(n.num, c.num), b(n.den, c.den);
                       dst.v = std::move(c);
                   },
                   [&](const node::Sqrt& n) {
                       node::Sqrt c;
                       b(n.body, c.body), b(n.index, c.index);
                       dst.v = std::move(c);
                   },
                   [&](const node::Sup& n) {
                       node::Sup c;
                       b(n.base, c.base), b(n.sup, c.sup);
                       dst.v = std::move(c);
                   },
                   [&](const node::Sub& n) {
                       node::Sub c;
                       b(n.base, c.base), b(n.sub, c.sub);
                       dst.v = std::move(c);
                   },
                   [&](const node::SubSup& n) {
                       node::SubSup c;
                       b(n.base, c.base), b(n.sub, c.sub), b(n.sup, c.sup);
                       dst.v = std::move(c);
                   },
                   [&](const node::Delimited& n) {
                       // Middles are resized before planning so each middle's body box already
                       // sits where it will stay when its target is allocated.
                       node::Delimited c{n.left, n.right, nullptr, {}};
                       b(n.body, c.body);
                       c.middles.resize(n.middles.size());
                       for (std::size_t i = 0; i < n.middles.size(); ++i) {
                           c.middles[i].delim = n.middles[i].delim;
                           b(n.middles[i].body, c.middles[i].body);
                       }
                       dst.v = std::move(c);
                   },
                   [&](const node::Row& n) {
                       dst.v = node::Row{};
                       plan_list(n.items, std::get<node::Row>(dst.v).items, tasks);
                   },
                   [&](const node::Environment& n) {
                       // Rows are resized inside dst.v rather than in a local because plan_list
                       // queues pointers into each row's cells.
                       dst.v = node::Environment{n.cols, {}, n.env};
                       auto& rows = std::get<node::Environment>(dst.v).rows;
                       rows.resize(n.rows.size());
                       for (std::size_t i = 0; i < n.rows.size(); ++i) {
                           const auto& s = n.rows[i];
                           auto& d = rows[i];
                           d.kind = s.kind;
                           d.labels = s.labels;
                           d.number.kind = s.number.kind;
                           d.number.star = s.number.star;
                           b(s.number.body, d.number.body);
                           b(s.intertext, d.intertext);
                           plan_list(s.cells, d.cells, tasks);
                       }
                   },
                   [&](const node::Substack& n) {
                       dst.v = node::Substack{};
                       plan_list(n.lines, std::get<node::Substack>(dst.v).lines, tasks);
                   },
                   [&](const node::Tag& n) {
                       node::Tag c{nullptr, n.star};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::Intertext& n) {
                       node::Intertext c;
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::Sum& n) {
                       node::Sum c;
                       b(n.lower, c.lower), b(n.upper, c.upper);
                       dst.v = std::move(c);
                   },
                   [&](const node::Integral& n) {
                       node::Integral c{nullptr, nullptr, n.kind};
                       b(n.lower, c.lower), b(n.upper, c.upper);
                       dst.v = std::move(c);
                   },
                   [&](const node::Prod& n) {
                       node::Prod c;
                       b(n.lower, c.lower), b(n.upper, c.upper);
                       dst.v = std::move(c);
                   },
                   [&](const node::Lim& n) {
                       node::Lim c;
                       b(n.lower, c.lower);
                       dst.v = std::move(c);
                   },
                   [&](const node::OverUnder& n) {
                       node::OverUnder c;
                       c.arrow = n.arrow;
                       b(n.base, c.base), b(n.over, c.over), b(n.under, c.under);
                       dst.v = std::move(c);
                   },
                   [&](const node::Accent& n) {
                       node::Accent c{nullptr, n.kind};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::CancelTo& n) {
                       node::CancelTo c;
                       b(n.to, c.to), b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::Text& n) {
                       // plan_run returns by value; the queued targets are heap nodes owned by
                       // math items, so moving the run into dst.v leaves them in place.
                       dst.v = node::Text{plan_run(n.run, tasks), n.style};
                   },
                   [&](const node::Color& n) {
                       node::Color c{nullptr, n.color};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::TextColor& n) {
                       node::TextColor c{nullptr, n.color};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::ColorBox& n) {
                       node::ColorBox c{nullptr, n.color};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::FColorBox& n) {
                       node::FColorBox c{nullptr, n.frame, n.back};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::Phantom& n) {
                       node::Phantom c{nullptr, n.kind};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::Class& n) {
                       node::Class c{nullptr, n.kind, n.mode};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   [&](const node::Style& n) {
                       node::Style c{nullptr, n.level};
                       b(n.body, c.body);
                       dst.v = std::move(c);
                   },
                   // Leaves: plain values.
                   [&](const auto& leaf) { dst.v = leaf; },
               },
               src.v);
}

}  // namespace

// Tasks run last in, first out, each filling one node and queuing its children, so the loop ends
// once every source node has a copy; the root target out exists before its task runs.
MathNode clone_node(const MathNode& node) {
    MathNode out;
    std::vector<CopyTask> tasks{{&node, &out}};
    while (!tasks.empty()) {
        CopyTask t = tasks.back();
        tasks.pop_back();
        copy_one(*t.src, *t.dst, tasks);
    }
    return out;
}

// The run's items are planned first, which queues a task for every math node they hold, and the
// same loop then copies those subtrees.
TextRun clone_run(const TextRun& run) {
    std::vector<CopyTask> tasks;
    TextRun out = plan_run(run, tasks);
    while (!tasks.empty()) {
        CopyTask t = tasks.back();
        tasks.pop_back();
        copy_one(*t.src, *t.dst, tasks);
    }
    return out;
}

// ---- gold form ----

std::string gold_quote_char(char32_t ch) {
    // A double quote is written inside single quotes as '"'; any other character goes between
    // double quotes without escaping.
    if (ch == U'"') {
        return "'\"'";
    }
    return "\"" + utf8(ch) + "\"";
}

// Escapes backslash and double quote byte by byte, leaving every other byte, UTF-8 sequences and
// controls included, as it is.
std::string gold_quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Prefers a short exact form: 0, 1, 2, then the listed fractions, then any integer from -64 to 64,
// else the decimal text. Matching is by value, so 1/9 prints as "2/18" and 0.5 as "1/2", while 7/3
// falls through to to_dec_string.
std::string gold_dim(const Dim& d) {
    for (std::int64_t n : {0, 1, 2}) {
        if (cmp(d, Dim::from_i64(n)) == Ordering::Equal) {
            return std::to_string(n);
        }
    }
    static constexpr std::array<std::pair<int, int>, 7> fractions = {
        {{1, 2}, {1, 18}, {2, 18}, {3, 18}, {7, 10}, {3, 10}, {1, 10}}};
    for (auto [n, den] : fractions) {
        if (cmp(d, Dim::ratio(n, den)) == Ordering::Equal) {
            return std::to_string(n) + "/" + std::to_string(den);
        }
    }
    for (std::int64_t n = -64; n <= 64; ++n) {
        if (cmp(d, Dim::from_i64(n)) == Ordering::Equal) {
            return std::to_string(n);
        }
    }
    return to_dec_string(d);
}

namespace {

// Each piece has one role: literal text when both pointers are null, otherwise a node or a run
// still to be expanded.
struct Piece {
    std::string text;
    const MathNode* node = nullptr;  // absent child is written "_" through `text`
    const TextRun* run = nullptr;
};

// Chainable builder; opt writes "_" for an absent child so every slot keeps its place in the
// output.
struct Pieces {
    std::vector<Piece> list;
    Pieces& t(std::string s) {
        list.push_back({std::move(s), nullptr, nullptr});
        return *this;
    }
    Pieces& n(const MathNode& node) {
        list.push_back({{}, &node, nullptr});
        return *this;
    }
    Pieces& opt(const Box& b) {
        if (b) {
            return n(*b);
        }
        return t("_");
    }
    Pieces& r(const TextRun& run) {
        list.push_back({{}, nullptr, &run});
        return *this;
    }
};

// True only when the run holds nothing but Text and Space items, so it can be written as a single
// quoted string from to_plain_string.
bool plain_only(const TextRun& run) {
    for (const auto& it : run.items) {
        if (!std::holds_alternative<item::Text>(it.v) && !std::holds_alternative<item::Space>(it.v)) {
            return false;
        }
    }
    return true;
}

// Emits one level of a run; nested runs and math nodes become placeholders that gold expands
// later, so a run holding only the text hi gives (run "hi").
void run_pieces(const TextRun& run, Pieces& p) {
    p.t("(run");
    for (const auto& it : run.items) {
        std::visit(Overloaded{
                       [&](const item::Text& x) { p.t(" " + gold_quote_text(x.text)); },
                       [&](const item::Space&) { p.t(" space"); },
                       [&](const item::CtrlSpace&) { p.t(" ctrlspace"); },
                       [&](const item::Nbsp&) { p.t(" nbsp"); },
                       [&](const item::Symbol& s) { p.t(" (symbol " + s.name + ")"); },
                       [&](const TextItem::Nested& n) {
                           p.t(" (nested " + std::string(name_of(n.style)) + " ").r(n.run).t(")");
                       },
                       [&](const item::Math& m) {
                           p.t(" (math ");
                           if (m.node) {
                               p.n(*m.node);
                           } else {
                               p.t("_");
                           }
                           p.t(")");
                       },
                   },
                   it.v);
    }
    p.t(")");
}

// Emits one level of the node as literal text pieces with child placeholders in output order; no
// child is visited here.
void node_pieces(const MathNode& node, Pieces& p) {
    // Limits adds " \limits", NoLimits adds " \nolimits", and any other mode adds nothing.
    auto mode = [](LimitsMode m) -> std::string {
        return m == LimitsMode::Limits ? " \\limits" : m == LimitsMode::NoLimits ? " \\nolimits" : "";
    };
    // Writes "(head mode lower upper)", so a sum with neither limit given and no mode becomes (sum
    // _ _).
    auto limits2 = [&](std::string_view head, const Box& lo, const Box& hi, LimitsMode m) {
        p.t("(" + std::string(head) + mode(m) + " ").opt(lo).t(" ").opt(hi).t(")");
    };
    auto colored = [&](std::string_view head, const Color& c, const Box& body) {
        p.t("(" + std::string(head) + " " + c.hex() + " ").opt(body).t(")");
    };
    std::visit(
        Overloaded{
            [&](const node::Atom& n) {
                p.t("(atom " + std::string(name_of(n.kind)) + " " + gold_quote_char(n.ch) + ")");
            },
            [&](const node::Frac& n) {
                p.t("(" + std::string(name_of(n.style)) + " ").opt(n.num).t(" ").opt(n.den).t(")");
            },
            [&](const node::Sqrt& n) {
                p.t("(sqrt ");
                // The optional index is written only when present, and it comes before the body.
                if (n.index) {
                    p.n(*n.index).t(" ");
                }
                p.opt(n.body).t(")");
            },
            [&](const node::Sup& n) { p.t("(sup ").opt(n.base).t(" ").opt(n.sup).t(")"); },
            [&](const node::Sub& n) { p.t("(sub ").opt(n.base).t(" ").opt(n.sub).t(")"); },
            [&](const node::SubSup& n) {
                p.t("(subsup ").opt(n.base).t(" ").opt(n.sub).t(" ").opt(n.sup).t(")");
            },
            [&](const node::Delimited& n) {
                // Middle delimiters and their bodies sit between the body and the right delimiter,
                // in stored order.
                p.t("(delim " + n.left.gold() + " ").opt(n.body);
                for (const auto& m : n.middles) {
                    p.t(" (middle " + m.delim.gold() + " ").opt(m.body).t(")");
                }
                p.t(" " + n.right.gold() + ")");
            },
            [&](const node::Big& n) {
                p.t("(big " + std::string(name_of(n.size)) + " " + std::string(name_of(n.kind)) + " " +
                    n.delim.gold() + ")");
            },
            [&](const node::Row& n) {
                p.t("(row");
                for (const auto& c : n.items) {
                    p.t(" ").n(c);
                }
                p.t(")");
            },
            [&](const node::Environment& n) {
                // Every environment kind uses the head "matrix" followed by its own name, then the
                // column letters when a column spec exists, then one item per row.
                p.t("(matrix " + std::string(name_of(n.env)));
                if (!n.cols.empty()) {
                    std::string letters = " ";
                    for (ColSpec c : n.cols) {
                        letters += letter_of(c);
                    }
                    p.t(letters);
                }
                for (const auto& row : n.rows) {
                    p.t(" ");
                    switch (row.kind) {
                        case EnvRow::Kind::HLine:
                            p.t("(hline)");
                            break;
                        case EnvRow::Kind::Intertext:
                            p.t("(intertext ").opt(row.intertext).t(")");
                            break;
                        case EnvRow::Kind::Cells:
                            p.t("(");
                            for (std::size_t i = 0; i < row.cells.size(); ++i) {
                                if (i > 0) {
                                    p.t(" ");
                                }
                                p.n(row.cells[i]);
                            }
                            // Only NoNumber and Tag rows add a marker; other number kinds write
                            // nothing, and labels follow in stored order.
                            if (row.number.kind == EqNumber::Kind::NoNumber) {
                                p.t(" (nonumber)");
                            } else if (row.number.kind == EqNumber::Kind::Tag) {
                                p.t(row.number.star ? " (tagstar " : " (tag ").opt(row.number.body).t(")");
                            }
                            for (const auto& l : row.labels) {
                                p.t(" (label " + l + ")");
                            }
                            p.t(")");
                            break;
                    }
                }
                p.t(")");
            },
            [&](const node::Substack& n) {
                p.t("(substack");
                for (const auto& c : n.lines) {
                    p.t(" ").n(c);
                }
                p.t(")");
            },
            [&](const node::Ref& n) { p.t((n.parens ? "(eqref " : "(ref ") + n.text + ")"); },
            [&](const node::Tag& n) { p.t(n.star ? "(tagstar " : "(tag ").opt(n.body).t(")"); },
            [&](const node::Label& n) { p.t("(label " + n.text + ")"); },
            [&](const node::NoNumber&) { p.t("(nonumber)"); },
            [&](const node::HLine&) { p.t("(hline)"); },
            [&](const node::Intertext& n) { p.t("(intertext ").opt(n.body).t(")"); },
            [&](const node::Sum& n) { limits2("sum", n.lower, n.upper, n.mode); },
            [&](const node::Integral& n) { limits2(name_of(n.kind), n.lower, n.upper, n.mode); },
            [&](const node::Prod& n) { limits2("prod", n.lower, n.upper, n.mode); },
            [&](const node::Lim& n) { p.t("(lim" + mode(n.mode) + " ").opt(n.lower).t(")"); },
            [&](const node::OverUnder& n) {
                if (n.arrow) {
                    // Extensible arrows write their three numeric fields before the base, over and
                    // under children, which plain over/under nodes share.
                    p.t("(xarrow " + std::to_string(n.arrow->before) + " " + std::to_string(n.arrow->after) +
                        " " + std::to_string(n.arrow->reach) + " ");
                } else {
                    p.t("(overunder ");
                }
                p.opt(n.base).t(" ").opt(n.over).t(" ").opt(n.under).t(")");
            },
            [&](const node::Accent& n) {
                p.t("(accent " + std::string(name_of(n.kind)) + " ").opt(n.body).t(")");
            },
            [&](const node::CancelTo& n) { p.t("(cancelto ").opt(n.to).t(" ").opt(n.body).t(")"); },
            [&](const node::Text& n) {
                std::string head = "(text " + std::string(name_of(n.style)) + " ";
                // Text made only of text and spaces is flattened to one quoted string; anything
                // else is written as a full run.
                if (plain_only(n.run)) {
                    p.t(head + gold_quote_text(n.run.to_plain_string()) + ")");
                } else {
                    p.t(head).r(n.run).t(")");
                }
            },
            [&](const node::Space& n) {
                // Only hspace carries a width; every other space kind is written by name.
                if (n.kind == SpaceKind::HSpace) {
                    p.t("(space hspace " + gold_dim(n.width) + ")");
                } else {
                    p.t("(space " + std::string(name_of(n.kind)) + ")");
                }
            },
            [&](const node::Op& n) {
                p.t("(op " + n.name + (n.limits ? " limits" : "") + mode(n.mode) + ")");
            },
            [&](const node::Symbol& n) { p.t("(symbol " + n.name + ")"); },
            [&](const node::Color& n) { colored("color", n.color, n.body); },
            [&](const node::TextColor& n) { colored("textcolor", n.color, n.body); },
            [&](const node::ColorBox& n) { colored("colorbox", n.color, n.body); },
            [&](const node::FColorBox& n) {
                p.t("(fcolorbox " + n.frame.hex() + " " + n.back.hex() + " ").opt(n.body).t(")");
            },
            [&](const node::Strut& n) {
                p.t("(strut " + gold_dim(n.height) + " " + gold_dim(n.depth) + ")");
            },
            [&](const node::Phantom& n) { p.t("(" + std::string(name_of(n.kind)) + " ").opt(n.body).t(")"); },
            [&](const node::Class& n) {
                p.t("(class " + std::string(name_of(n.kind)) + " ").opt(n.body);
                // The limits mode of a class is written after the body, just before the closing
                // parenthesis.
                p.t(n.mode == LimitsMode::Limits     ? " \\limits)"
                    : n.mode == LimitsMode::NoLimits ? " \\nolimits)"
                                                     : ")");
            },
            [&](const node::Style& n) {
                p.t("(style " + std::string(name_of(n.level)) + " ").opt(n.body).t(")");
            },
        },
        node.v);
}

}  // namespace

// Expands pieces from a stack: literal text is appended, and a node or run is replaced by its
// pieces. For a fraction of a over b the pieces are "(frac ", a, " ", b, ")", so a is fully
// written before the space and b, giving the order of a recursive walk with no nested calls.
std::string MathNode::gold() const {
    std::string out;
    std::vector<Piece> stack;
    stack.push_back({{}, this, nullptr});
    while (!stack.empty()) {
        Piece piece = std::move(stack.back());
        stack.pop_back();
        if (!piece.node && !piece.run) {
            out += piece.text;
            continue;
        }
        Pieces p;
        if (piece.node) {
            node_pieces(*piece.node, p);
        } else {
            run_pieces(*piece.run, p);
        }
        // Pushing in reverse makes the first piece the next one popped, which keeps the output in
        // left-to-right order.
        for (auto it = p.list.rbegin(); it != p.list.rend(); ++it) {
            stack.push_back(std::move(*it));
        }
    }
    return out;
}

}  // namespace mathset
