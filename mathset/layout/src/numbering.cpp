/*
 * Assigns equation numbers and label texts by walking a parsed formula tree. collect visits nodes
 * depth-first without recursion and finishes each node only after its children, so an environment
 * nested inside another is numbered before the one enclosing it. align and gather rows get one
 * number each, while equation and multline get one for the whole environment. assign turns an
 * EqNumber into display text and advances the shared counter only for automatic numbers. Each
 * numbered row or environment appends one entry to numbers, nullopt where none is shown, and bind
 * stores the text under every label name.
 */
#include "mathset/layout/numbering.h"

#include "engine.h"
#include "mathset/utf8.h"

namespace mathset {

namespace {

// Pushes every child node of `n` (cells, intertexts, tag bodies and math inside text included).
void push_children(const MathNode& n, std::vector<const MathNode*>& out) {
    // Empty boxes are skipped, so an absent script, intertext or tag body never reaches the output
    // list.
    auto add = [&](const Box& b) {
        if (b) {
            out.push_back(b.get());
        }
    };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Rows and substacks hold their children by value, so their addresses are taken
            // directly instead of going through add.
            if constexpr (std::is_same_v<T, node::Row>) {
                for (const MathNode& c : v.items) {
                    out.push_back(&c);
                }
            } else if constexpr (std::is_same_v<T, node::Substack>) {
                for (const MathNode& c : v.lines) {
                    out.push_back(&c);
                }
            } else if constexpr (std::is_same_v<T, node::Environment>) {
                // Within a row the intertext comes first, then the cells, then the tag body;
                // collect pushes this list reversed, so it visits them in this order.
                for (const EnvRow& r : v.rows) {
                    add(r.intertext);
                    for (const MathNode& c : r.cells) {
                        out.push_back(&c);
                    }
                    add(r.number.body);
                }
            } else if constexpr (std::is_same_v<T, node::Text>) {
                // Text runs nest, so a local stack reaches math at any depth; math in a nested run
                // is listed after the math of the run containing it.
                std::vector<const TextRun*> runs{&v.run};
                while (!runs.empty()) {
                    const TextRun* run = runs.back();
                    runs.pop_back();
                    for (const TextItem& item : run->items) {
                        if (const auto* m = std::get_if<item::Math>(&item.v)) {
                            add(m->node);
                        } else if (const auto* nested = std::get_if<TextItem::Nested>(&item.v)) {
                            runs.push_back(&nested->run);
                        }
                    }
                }
            } else {
                // Every other alternative is handled by member detection, adding each child member
                // it has in the fixed order below; a type with num is taken to have den too, and
                // one with over to have under.
                if constexpr (requires { v.base; }) {
                    add(v.base);
                }
                if constexpr (requires { v.num; }) {
                    add(v.num);
                    add(v.den);
                }
                if constexpr (requires { v.body; }) {
                    add(v.body);
                }
                if constexpr (requires { v.middles; }) {
                    for (const node::MiddlePart& m : v.middles) {
                        add(m.body);
                    }
                }
                if constexpr (requires { v.index; }) {
                    add(v.index);
                }
                if constexpr (requires { v.sup; }) {
                    add(v.sup);
                }
                if constexpr (requires { v.sub; }) {
                    add(v.sub);
                }
                if constexpr (requires { v.lower; }) {
                    add(v.lower);
                }
                if constexpr (requires { v.upper; }) {
                    add(v.upper);
                }
                if constexpr (requires { v.over; }) {
                    add(v.over);
                    add(v.under);
                }
                if constexpr (requires { v.to; }) {
                    add(v.to);
                }
            }
        },
        n.v);
}

}  // namespace

std::string NumberingState::wrap(const std::string& text) {
    // For example "3" becomes "(3)".
    return "(" + text + ")";
}

std::optional<std::string> NumberingState::assign(const EqNumber& number) {
    switch (number.kind) {
        case EqNumber::Kind::Auto: {
            // The text uses the value before the increment, so a counter at 1 yields "(1)" and
            // leaves 2. At UINT64_MAX the counter stops rather than wrapping to 0, and that number
            // repeats.
            const std::string text = std::to_string(counter);
            if (counter != UINT64_MAX) {
                ++counter;
            }
            return wrap(text);
        }
        case EqNumber::Kind::NoNumber:
            return std::nullopt;
        case EqNumber::Kind::Tag: {
            // A tag without a body gives empty text, shown as "()" unless starred; a starred tag's
            // text is used exactly as read.
            const std::string text = number.body ? tag_text(*number.body) : std::string();
            return number.star ? text : wrap(text);
        }
    }
    return std::nullopt;
}

void NumberingState::bind(const std::vector<std::string>& names, const EqNumber& number,
                          const std::string& text) {
    // \ref shows the number itself; only a starred tag's text has no parentheses to drop.
    const bool wrapped = !(number.kind == EqNumber::Kind::Tag && number.star) && text.size() >= 2;
    for (const std::string& name : names) {
        // A name bound earlier is overwritten, so the last environment using a label decides its
        // text.
        labels.insert_or_assign(name, wrapped ? text.substr(1, text.size() - 2) : text);
    }
}

void NumberingState::collect(const MathNode& tree) {
    // Post-order: a node is handled when popped the second time, after all of its children.
    struct Visit {
        const MathNode* node;
        bool expanded;
    };
    // Children are pushed in reverse, so the first child is popped, and numbered, first.
    std::vector<Visit> stack{{&tree, false}};
    std::vector<const MathNode*> children;
    while (!stack.empty()) {
        // top is not touched after the push_back calls below, which may reallocate stack and
        // invalidate it.
        Visit& top = stack.back();
        if (!top.expanded) {
            top.expanded = true;
            const MathNode* node = top.node;
            children.clear();
            push_children(*node, children);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                stack.push_back({*it, false});
            }
            continue;
        }
        const MathNode* node = top.node;
        stack.pop_back();
        const auto* env = node->get<node::Environment>();
        // Only environments produce numbers; any other node just ends its visit here.
        if (env == nullptr) {
            continue;
        }
        switch (env->env) {
            case EnvKind::Align:
            case EnvKind::Gather:
                for (const EnvRow& row : env->rows) {
                    // Rows of any other kind get no number and add no entry to numbers.
                    if (row.kind != EnvRow::Kind::Cells) {
                        continue;
                    }
                    auto entry = assign(row.number);
                    // The entry is pushed even when it is nullopt, keeping one entry per cells row
                    // in row order.
                    numbers.push_back(entry);
                    if (entry) {
                        bind(row.labels, row.number, *entry);
                    }
                }
                break;
            case EnvKind::Multline:
            case EnvKind::Equation: {
                // One number for the whole environment: the last explicit one wins.
                const EqNumber* chosen = nullptr;
                std::vector<std::string> names;
                for (const EnvRow& row : env->rows) {
                    if (row.kind != EnvRow::Kind::Cells) {
                        continue;
                    }
                    // For example, rows marked Auto, Tag "A", then NoNumber leave chosen at the
                    // NoNumber row, so the environment shows no number. Labels from every row are
                    // gathered either way.
                    if (row.number.kind != EqNumber::Kind::Auto) {
                        chosen = &row.number;
                    }
                    names.insert(names.end(), row.labels.begin(), row.labels.end());
                }
                // When no row has a non-automatic number, a default-constructed EqNumber is
                // assigned in its place.
                const EqNumber automatic;
                auto entry = assign(chosen != nullptr ? *chosen : automatic);
                numbers.push_back(entry);
                if (entry) {
                    bind(names, chosen != nullptr ? *chosen : automatic, *entry);
                }
                break;
            }
            default:
                break;
        }
    }
}

std::string tag_text(const MathNode& root) {
    // A work list of nodes and of text runs being read (run, next item), so math inside text inside
    // a tag is read in order without recursion.
    struct Entry {
        const MathNode* node = nullptr;
        const TextRun* run = nullptr;
        std::size_t next = 0;
    };
    std::string out;
    std::vector<Entry> stack{{&root}};
    while (!stack.empty()) {
        // A run entry stays on the stack until all its items are read; next is advanced before any
        // push, so the entry resumes after the pushed children finish.
        if (stack.back().run != nullptr) {
            Entry& e = stack.back();
            if (e.next == e.run->items.size()) {
                stack.pop_back();
                continue;
            }
            const TextItem& item = e.run->items[e.next++];
            if (const auto* t = std::get_if<item::Text>(&item.v)) {
                out += t->text;
            } else if (const auto* m = std::get_if<item::Math>(&item.v)) {
                if (m->node) {
                    stack.push_back({m->node.get()});
                }
            } else if (const auto* nested = std::get_if<TextItem::Nested>(&item.v)) {
                stack.push_back({nullptr, &nested->run});
            } else if (const auto* sym = std::get_if<item::Symbol>(&item.v)) {
                // In text, the ldots symbol becomes an ellipsis and any other symbol becomes one
                // space.
                out += sym->name == "ldots" ? "\u2026" : " ";
            } else {
                // Any other text item becomes a single space.
                out += ' ';
            }
            continue;
        }
        const MathNode* n = stack.back().node;
        stack.pop_back();
        if (const auto* atom = n->get<node::Atom>()) {
            append_utf8(out, atom->ch);
        } else if (const auto* row = n->get<node::Row>()) {
            // Items are pushed reversed so they are popped and appended left to right.
            for (auto it = row->items.rbegin(); it != row->items.rend(); ++it) {
                stack.push_back({&*it});
            }
        } else if (const auto* tag = n->get<node::Tag>()) {
            if (tag->body) {
                stack.push_back({tag->body.get()});
            }
        } else if (const auto* text = n->get<node::Text>()) {
            stack.push_back({nullptr, &text->run});
        } else if (const auto* symbol = n->get<node::Symbol>()) {
            // A symbol with a single glyph is appended as that character; otherwise its name is
            // appended verbatim, without the backslash.
            auto ch = symbol_char(symbol->name);
            if (ch) {
                append_utf8(out, *ch);
            } else {
                out += symbol->name;
            }
        } else {
            // Any other node kind appends whatever n->gold() returns.
            out += n->gold();
        }
    }
    return out;
}

}  // namespace mathset
