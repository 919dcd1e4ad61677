// Rows: neighbouring atoms get the TeX inter-atom spaces, italic letters their italic correction.
#include "engine.h"
#include "mathset/layout/classes.h"
#include "mathset/layout/style.h"

namespace mathset {

namespace {

bool in(std::optional<AtomKind> k, std::initializer_list<AtomKind> set) {
    if (!k) {
        return false;
    }
    for (AtomKind s : set) {
        if (*k == s) {
            return true;
        }
    }
    return false;
}

// A binary operator without a suitable left or right neighbour is an ordinary atom.
std::vector<std::optional<AtomKind>> effective_classes(const std::vector<Item>& items) {
    std::vector<std::optional<AtomKind>> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::optional<AtomKind> k = items[i].cls;
        if (k == AtomKind::Bin) {
            const auto prev = i == 0 ? std::optional<AtomKind>{} : items[i - 1].cls;
            if (i == 0 || !prev ||
                in(prev, {AtomKind::Op, AtomKind::Bin, AtomKind::Rel, AtomKind::Open, AtomKind::Punct})) {
                k = AtomKind::Ord;
            } else if (i + 1 == items.size() || !items[i + 1].cls ||
                       in(items[i + 1].cls, {AtomKind::Rel, AtomKind::Close, AtomKind::Punct})) {
                k = AtomKind::Ord;
            }
        }
        out.push_back(k);
    }
    return out;
}

// Letters set in italic take their italic correction when they stand alone in a row position.
bool takes_italic_kern(const MathNode& node) {
    if (const auto* atom = node.get<node::Atom>()) {
        return atom->kind == AtomKind::Ord && is_italicisable(atom->ch);
    }
    if (const auto* symbol = node.get<node::Symbol>()) {
        if (class_of(node) != AtomKind::Ord) {
            return false;
        }
        auto ch = symbol_char(symbol->name);
        return ch && is_italicisable(*ch);
    }
    return false;
}

}  // namespace

std::expected<Item, Error> Engine::finish_row(const node::Row& row, MathStyle s) {
    std::vector<Item> items;
    std::vector<const MathNode*> nodes;
    std::vector<MathBox> tags;
    items.reserve(row.items.size());
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        auto item = take_item();
        if (!item) {
            return std::unexpected(item.error());
        }
        // A tag is no part of the formula: it follows it, set apart.
        if (row.items[i].is<node::Tag>()) {
            tags.push_back(std::move(item->box));
            continue;
        }
        items.push_back(std::move(*item));
        nodes.push_back(&row.items[i]);
    }
    auto packed = finish_row_items(std::move(items), nodes, s);
    if (tags.empty()) {
        return packed;
    }
    // The tag stands at least a quad right of the formula; in display style as much room is left on the
    // left, so that a centred formula stays centred and its tag keeps to the right end of the line.
    MathBox tag = MathBox::hpack(std::move(tags));
    const Dim quad = params_.em(MathStyle::Text);
    std::vector<MathBox> parts;
    if (is_display(s)) {
        // On a line of known width the tag goes to its right end, the formula stays centred on it.
        const Dim formula = packed.box.width;
        const Dim line = dim_max(line_width_, formula + (tag.width + quad) * Dim::from_i64(2));
        const Dim left = (line - formula) / Dim::from_i64(2);
        parts.push_back(kern_box(left));
        parts.push_back(std::move(packed.box));
        parts.push_back(kern_box(line - left - formula - tag.width));
    } else {
        parts.push_back(std::move(packed.box));
        parts.push_back(kern_box(quad));
    }
    parts.push_back(std::move(tag));
    return Item{MathBox::hpack(std::move(parts)), AtomKind::Ord};
}

Item Engine::finish_row_items(std::vector<Item> items, const std::vector<const MathNode*>& nodes,
                              MathStyle s) {
    if (items.empty()) {
        return Item{MathBox::hpack({}), AtomKind::Ord};
    }
    const auto classes = effective_classes(items);
    const std::optional<AtomKind> row_class = items.size() == 1 ? items.front().cls : AtomKind::Ord;
    const Dim mu = params_.mu(s);
    std::vector<MathBox> parts;
    parts.reserve(items.size() * 2);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Dim italic = items[i].box.italic;
        parts.push_back(std::move(items[i].box));
        if (!italic.is_zero() && takes_italic_kern(*nodes[i])) {
            parts.push_back(kern_box(italic));
        }
        if (i + 1 < items.size() && classes[i] && classes[i + 1]) {
            const int space = spacing_mu(*classes[i], *classes[i + 1], s);
            if (space != 0) {
                parts.push_back(kern_box(mu * Dim::from_i64(space)));
            }
        }
    }
    return Item{MathBox::hpack(std::move(parts)), row_class};
}

}  // namespace mathset
