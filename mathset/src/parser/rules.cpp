/*
 * Turns argument text into delimiters, array column specs and dimensions, and rewrites finished
 * node trees: it restyles letters for font commands, merges adjacent text of one style, and pulls
 * tags, labels and \nonumber out of environment rows. The tree walks keep their own stacks of
 * tasks, rows or pointers, so deep nesting grows heap vectors, not the call stack. peel_row_meta
 * fills an EqNumber and a label list, and finish_env_row stores values of those same types on an
 * EnvRow, next to the cells.
 */
#include "mathset/parser/rules.h"

#include <variant>

#include "mathset/symbols.h"
#include "mathset/utf8.h"

namespace mathset {

// A linear scan of a fixed table. Names are given without the backslash: "langle" matches,
// "\\langle" does not.
bool is_delimiter_name(std::string_view name) {
    static constexpr std::string_view names[] = {
        "{",         "|",          "}",          "vert",        "Vert",        "lceil",     "rceil",
        "lvert",     "rvert",      "lVert",      "rVert",       "langle",      "rangle",    "lfloor",
        "rfloor",    "lgroup",     "rgroup",     "uparrow",     "Uparrow",     "downarrow", "Downarrow",
        "backslash", "lmoustache", "rmoustache", "updownarrow", "Updownarrow",
    };
    for (auto n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

// Characters that can stand as delimiters by themselves. Braces are not here; delim_from_text
// turns them into command delimiters.
bool is_delim_char(char32_t c) {
    switch (c) {
        case U'(':
        case U')':
        case U'/':
        case U'<':
        case U'>':
        case U'[':
        case U']':
        case U'|':
            return true;
        default:
            return false;
    }
}

// Empty text, "." and "\." mean no delimiter. A single character becomes a character delimiter, a
// brace becomes a command delimiter, and anything else is an error. Longer text has one leading
// backslash dropped and must name a table entry, so "\\langle" becomes the command "langle".
std::expected<Delimiter, ParseError> delim_from_text(std::string_view text) {
    std::string_view t = trim_unicode(text);
    if (t.empty() || t == "." || t == "\\.") {
        return Delimiter::none();
    }
    auto chars = decode_utf8(t);
    if (chars.size() == 1) {
        char32_t c = chars[0];
        if (is_delim_char(c)) {
            return Delimiter::of_char(c);
        }
        if (c == U'{' || c == U'}') {
            return Delimiter::command(utf8(c));
        }
        return std::unexpected(ParseError::malformed("expected delimiter, found char:" + utf8(c)));
    }
    // The backslash is optional here, so plain "rangle" is accepted as well.
    std::string_view rest = t.front() == '\\' ? t.substr(1) : t;
    if (is_delimiter_name(rest)) {
        return Delimiter::command(std::string(rest));
    }
    return std::unexpected(ParseError::malformed("unknown delimiter \\" + std::string(rest)));
}

// Reads a preamble such as "l|c" into one ColSpec per column or rule. `*` expansions replace the
// input and restart the scan, and every character read counts toward the step cap, re-read ones
// included.
std::expected<std::vector<ColSpec>, ParseError> parse_colspec(std::string_view text) {
    // *{n}{cols} repeats; the expansion is capped so that nested repeats cannot grow without bound.
    constexpr std::size_t kMaxColumns = 256;
    std::vector<ColSpec> cols;
    std::vector<char32_t> in = decode_utf8(text);
    std::size_t steps = 0;
    // The braced group starting at in[i] (after spaces): its contents, with i moved past it.
    auto group = [&](std::size_t& i) -> std::optional<std::vector<char32_t>> {
        while (i < in.size() && in[i] == U' ') {
            ++i;
        }
        if (i >= in.size() || in[i] != U'{') {
            return std::nullopt;
        }
        // depth starts at 0 and the opening brace raises it to 1, so the body excludes the outer
        // braces. For "{a{b}}c" the body is "a{b}" and i ends on 'c'. An unclosed group yields
        // nullopt.
        std::size_t depth = 0;
        std::size_t start = i + 1;
        for (; i < in.size(); ++i) {
            if (in[i] == U'{') {
                ++depth;
            } else if (in[i] == U'}' && --depth == 0) {
                std::vector<char32_t> body(in.begin() + static_cast<std::ptrdiff_t>(start),
                                           in.begin() + static_cast<std::ptrdiff_t>(i));
                ++i;
                return body;
            }
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < in.size();) {
        // Checked before each character is read, so the caps also bound work done on expanded
        // input.
        if (++steps > 4096 || cols.size() > kMaxColumns) {
            return std::unexpected(ParseError::malformed("array preamble too long"));
        }
        const char32_t c = in[i++];
        switch (c) {
            case U'l':
                cols.push_back(ColSpec::Left);
                break;
            case U'c':
                cols.push_back(ColSpec::Center);
                break;
            case U'r':
                cols.push_back(ColSpec::Right);
                break;
            case U'|':
                cols.push_back(ColSpec::Rule);
                break;
            case U' ':
            case U'\t':
                break;
            case U'p':
            case U'm':
            // The width group is read but its contents are not checked or used.
            case U'b': {
                // A paragraph column of a given width: its cells are set flush left.
                if (!group(i)) {
                    return std::unexpected(
                        ParseError::malformed("array preamble `" + utf8(c) + "` needs a width"));
                }
                cols.push_back(ColSpec::Left);
                break;
            }
            case U'@':
            case U'!':
            case U'>':
            case U'<':
                // Material between or inside columns; its content is not drawn.
                if (!group(i)) {
                    return std::unexpected(
                        ParseError::malformed("array preamble `" + utf8(c) + "` needs a group"));
                }
                break;
            // The count may be empty, which repeats nothing, or have at most four digits; a fifth
            // digit fails the length check. For "*{3}{c}|" the new input is "ccc|" and the scan
            // restarts at index 0. A `*` inside the body is expanded again when the scan reaches
            // it.
            case U'*': {
                auto count = group(i);
                auto body = count ? group(i) : std::nullopt;
                if (!body) {
                    return std::unexpected(
                        ParseError::malformed("array preamble `*` needs {count}{columns}"));
                }
                std::string digits;
                for (char32_t d : *count) {
                    if (d < U'0' || d > U'9' || digits.size() > 3) {
                        return std::unexpected(ParseError::malformed("array preamble `*` count"));
                    }
                    digits += static_cast<char>(d);
                }
                const std::size_t n = digits.empty() ? 0 : std::stoul(digits);
                // n is at most 9999, so the product stays small. For example {9999}{c} gives 9999,
                // which is over the 1024 limit and is refused.
                if (n * body->size() > kMaxColumns * 4) {
                    return std::unexpected(ParseError::malformed("array preamble too long"));
                }
                std::vector<char32_t> rest;
                for (std::size_t k = 0; k < n; ++k) {
                    rest.insert(rest.end(), body->begin(), body->end());
                }
                rest.insert(rest.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.end());
                if (rest.size() > kMaxColumns * 16) {
                    return std::unexpected(ParseError::malformed("array preamble too long"));
                }
                in = std::move(rest);
                i = 0;
                break;
            }
            default:
                return std::unexpected(ParseError::malformed("array preamble `" + utf8(c) + "`"));
        }
    }
    // Also reached when the preamble holds only spaces or `@`/`!`/`>`/`<` groups.
    if (cols.empty()) {
        return std::unexpected(ParseError::malformed("empty array preamble"));
    }
    return cols;
}

// Accepts an optional sign, then digits and dots with at least one digit and at most one dot, then
// a unit. For "-1.5 em" the number is "-1.5" and the unit is "em". ".5pt" passes, and "." fails.
std::expected<Dim, ParseError> parse_tex_dim(std::string_view text) {
    std::string_view t = trim_unicode(text);
    if (t.empty()) {
        return std::unexpected(ParseError::malformed("empty dimension"));
    }
    std::size_t i = 0;
    if (t[0] == '+' || t[0] == '-') {
        ++i;
    }
    std::size_t digits = 0;
    std::size_t dots = 0;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) {
        (t[i] == '.' ? dots : digits) += 1;
        ++i;
    }
    if (digits == 0 || dots > 1) {
        return std::unexpected(ParseError::malformed("invalid dimension `" + std::string(t) + "`"));
    }
    Dim number = Dim::parse(t.substr(0, i));
    std::string_view unit = trim_unicode(t.substr(i));
    // An empty optional means in_em does not know the unit. A NaN result is reported separately as
    // out of range.
    auto em = in_em(number, unit);
    if (!em) {
        return std::unexpected(ParseError::unsupported("dimension unit " + std::string(unit)));
    }
    if (em->is_nan()) {
        return std::unexpected(ParseError::malformed("dimension out of range `" + std::string(t) + "`"));
    }
    return *em;
}

// ---- font-style transform ----

namespace {

// ASCII digits and letters, the Greek capitals except the unassigned U+03A2, the Greek lowercase
// letters, a few variant Greek forms, and ∂ and ∇. These are the characters a font command turns
// into styled text.
bool in_letter_set(char32_t c) {
    if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
        return true;
    }
    if ((c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) || (c >= 0x03B1 && c <= 0x03C9)) {
        return true;
    }
    switch (c) {
        case 0x03D1:
        case 0x03D5:
        case 0x03D6:
        case 0x03DC:
        case 0x03DD:
        case 0x03F0:
        case 0x03F1:
        case 0x03F4:
        case 0x03F5:
        case 0x2202:
        case 0x2207:
            return true;
        default:
            return false;
    }
}

// A one-character Text node in the given style.
MathNode styled_letter(char32_t c, TextStyle style) {
    TextRun run;
    run.push_char(c);
    return node::Text{std::move(run), style};
}

// The children a compound node is rebuilt from, in order; empty for nodes the transform leaves alone.
std::vector<MathNode*> style_slots(MathNode& n) {
    std::vector<MathNode*> s;
    // Null boxes are skipped, so a Sqrt without an index yields one slot. apply_text_style calls
    // this twice on the same node and relies on getting the same slots in the same order. Moving
    // out of a child moves the node it points to, not the Box, so the second call still sees it.
    auto b = [&](Box& box) {
        if (box) {
            s.push_back(box.get());
        }
    };
    if (auto* f = n.get<node::Frac>()) {
        b(f->num), b(f->den);
    } else if (auto* q = n.get<node::Sqrt>()) {
        b(q->body), b(q->index);
    } else if (auto* p = n.get<node::Sup>()) {
        b(p->base), b(p->sup);
    } else if (auto* u = n.get<node::Sub>()) {
        b(u->base), b(u->sub);
    } else if (auto* x = n.get<node::SubSup>()) {
        b(x->base), b(x->sub), b(x->sup);
    } else if (auto* d = n.get<node::Delimited>()) {
        b(d->body);
        for (auto& m : d->middles) {
            b(m.body);
        }
    } else if (auto* r = n.get<node::Row>()) {
        for (auto& it : r->items) {
            s.push_back(&it);
        }
    } else if (auto* st = n.get<node::Substack>()) {
        for (auto& it : st->lines) {
            s.push_back(&it);
        }
    } else if (auto* a = n.get<node::Accent>()) {
        b(a->body);
    }
    return s;
}

// Must list exactly the types that style_slots takes apart. A compound with no children still
// takes a rebuild task with zero children.
bool is_compound(const MathNode& n) {
    return n.is<node::Frac>() || n.is<node::Sqrt>() || n.is<node::Sup>() || n.is<node::Sub>() ||
           n.is<node::SubSup>() || n.is<node::Delimited>() || n.is<node::Row>() || n.is<node::Substack>() ||
           n.is<node::Accent>();
}

// Either a node still to visit, or, when rebuild is set, a parent whose `children` restyled kids
// are the last entries of results.
struct StyleTask {
    MathNode node;
    bool rebuild = false;
    std::size_t children = 0;
};

}  // namespace

// A post-order walk. Atoms and symbols whose single glyph is in the letter set become styled Text,
// Text nodes take the new style, and compounds are taken apart and rebuilt. Any other node is kept
// as is, and its insides are not visited. For Frac(a, 2) the stack becomes [rebuild Frac, 2, a]: a
// and 2 are restyled first, and the rebuild puts them back into num and den.
MathNode apply_text_style(MathNode root, TextStyle style) {
    std::vector<StyleTask> tasks;
    std::vector<MathNode> results;
    tasks.push_back({std::move(root), false, 0});
    while (!tasks.empty()) {
        StyleTask t = std::move(tasks.back());
        tasks.pop_back();
        if (t.rebuild) {
            auto slots = style_slots(t.node);
            // Each finished subtree leaves exactly one result, so this node's kids are the last
            // `children` entries, in slot order.
            std::size_t first = results.size() - t.children;
            for (std::size_t i = 0; i < t.children; ++i) {
                *slots[i] = std::move(results[first + i]);
            }
            results.resize(first);
            results.push_back(std::move(t.node));
            continue;
        }
        MathNode& n = t.node;
        if (auto* a = n.get<node::Atom>()) {
            results.push_back(in_letter_set(a->ch) ? styled_letter(a->ch, style) : std::move(n));
        } else if (auto* s = n.get<node::Symbol>()) {
            std::optional<char32_t> glyph;
            if (auto e = lookup(s->name)) {
                glyph = single_glyph(*e);
            }
            results.push_back(glyph && in_letter_set(*glyph) ? styled_letter(*glyph, style) : std::move(n));
        } else if (auto* x = n.get<node::Text>()) {
            x->style = style;
            results.push_back(std::move(n));
        } else if (is_compound(n)) {
            auto slots = style_slots(n);
            std::vector<MathNode> kids;
            kids.reserve(slots.size());
            for (auto* slot : slots) {
                kids.push_back(std::move(*slot));
            }
            tasks.push_back({std::move(n), true, kids.size()});
            // Kids are pushed in reverse so that they pop, and their results land, in slot order.
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
                tasks.push_back({std::move(*it), false, 0});
            }
        } else {
            results.push_back(std::move(n));
        }
    }
    // When the stack is empty, the root's rebuilt node is the only entry left.
    return std::move(results.back());
}

// Only a top-level Row is merged; nested rows are left alone. [Text "ab", Text "c", Atom +] in one
// style becomes [Text "abc", Atom +]. A row that ends with a single item is replaced by that item.
MathNode collapse_text(MathNode node) {
    auto* row = node.get<node::Row>();
    if (!row) {
        return node;
    }
    std::vector<MathNode> items;
    for (auto& it : row->items) {
        if (!items.empty()) {
            auto* prev = items.back().get<node::Text>();
            auto* cur = it.get<node::Text>();
            if (prev && cur && prev->style == cur->style) {
                // The current run is moved into the previous one and then dropped by the continue.
                prev->run.append(std::move(cur->run));
                continue;
            }
        }
        items.push_back(std::move(it));
    }
    if (items.size() == 1) {
        return std::move(items.front());
    }
    row->items = std::move(items);
    return node;
}

// ---- environment rows ----

bool is_empty_node(const MathNode& root) {
    // True when the tree holds only Rows, Labels, NoNumbers and Spaces; an empty Row counts as
    // empty.
    std::vector<const MathNode*> stack{&root};
    while (!stack.empty()) {
        const MathNode* n = stack.back();
        stack.pop_back();
        if (n->is<node::Label>() || n->is<node::NoNumber>() || n->is<node::Space>()) {
            continue;
        }
        const auto* row = n->get<node::Row>();
        if (!row) {
            return false;
        }
        for (const auto& it : row->items) {
            stack.push_back(&it);
        }
    }
    return true;
}

namespace {

// Takes a metadata node's meaning into the row; true when the node was metadata.
bool take_meta(MathNode& n, EqNumber& number, std::vector<std::string>& labels) {
    // A later Tag or NoNumber overwrites an earlier one, while labels accumulate in the order they
    // are met.
    if (auto* tag = n.get<node::Tag>()) {
        number.kind = EqNumber::Kind::Tag;
        number.star = tag->star;
        number.body = std::move(tag->body);
    } else if (n.is<node::NoNumber>()) {
        number.kind = EqNumber::Kind::NoNumber;
        number.star = false;
        number.body.reset();
    } else if (auto* label = n.get<node::Label>()) {
        labels.push_back(std::move(label->text));
    } else {
        return false;
    }
    // The emptied node becomes an empty Row, which the tidy pass in peel_row_meta then drops.
    n = node::Row{};
    return true;
}

}  // namespace

// If the whole node is metadata, an empty Row comes back. Otherwise it walks nested Rows in
// document order and only those, not the inside of Fracs and similar nodes, so the last Tag in a
// row wins. It then tidies rows innermost first. Row[x, Row[\label], y] becomes Row[x, y]: the
// inner row empties and is dropped by its parent.
MathNode peel_row_meta(MathNode node, EqNumber& number, std::vector<std::string>& labels) {
    if (take_meta(node, number, labels)) {
        return node;
    }
    // Visit rows in document order, then tidy them innermost first.
    std::vector<MathNode*> rows;
    std::vector<std::pair<MathNode*, std::size_t>> stack;
    if (node.is<node::Row>()) {
        rows.push_back(&node);
        stack.emplace_back(&node, 0);
    }
    while (!stack.empty()) {
        // The references are bound again on each pass, because the emplace_back below can move the
        // stack's entries.
        auto& [row, i] = stack.back();
        auto& items = row->get<node::Row>()->items;
        if (i == items.size()) {
            stack.pop_back();
            continue;
        }
        MathNode& it = items[i++];
        if (take_meta(it, number, labels)) {
            continue;
        }
        if (it.is<node::Row>()) {
            // The first pass never resizes an items vector, so these pointers stay valid. The
            // second pass handles children before the parent's vector is replaced.
            rows.push_back(&it);
            stack.emplace_back(&it, 0);
        }
    }
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        MathNode& n = **r;
        auto& items = n.get<node::Row>()->items;
        std::vector<MathNode> kept;
        for (auto& it : items) {
            // Emptied metadata goes; spaces stay, they are part of the cell.
            if (it.is<node::Space>() || !is_empty_node(it)) {
                kept.push_back(std::move(it));
            }
        }
        // A single survivor takes the row's place, while a row with no survivors stays an empty
        // Row.
        if (kept.size() == 1) {
            MathNode only = std::move(kept.front());
            n = std::move(only);
        } else {
            items = std::move(kept);
        }
    }
    return node;
}

// A row whose only cell is an HLine or Intertext becomes that kind, and any labels and number are
// dropped. Every other row keeps its cells, labels and number.
EnvRow finish_env_row(std::vector<MathNode> cells, std::vector<std::string> labels, EqNumber number) {
    EnvRow row;
    if (cells.size() == 1 && cells[0].is<node::HLine>()) {
        row.kind = EnvRow::Kind::HLine;
        return row;
    }
    if (cells.size() == 1 && cells[0].is<node::Intertext>()) {
        row.kind = EnvRow::Kind::Intertext;
        row.intertext = std::move(cells[0].get<node::Intertext>()->body);
        return row;
    }
    row.kind = EnvRow::Kind::Cells;
    row.cells = std::move(cells);
    row.labels = std::move(labels);
    row.number = std::move(number);
    return row;
}

}  // namespace mathset
