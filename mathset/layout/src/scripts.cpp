// Superscripts and subscripts beside a base, OpenType MATH style.
#include <algorithm>

#include "engine.h"
#include "mathset/layout/style.h"

namespace mathset {

bool is_less(const Dim& a, const Dim& b) {
    return cmp(a, b) == Ordering::Less;
}

MathBox rule_box(const Dim& width, const Dim& height, const Dim& depth) {
    return MathBox(content::Rule{}, width, height, depth);
}

MathBox overlay(std::vector<MathBox> children) {
    Dim width, height, depth;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const MathBox& c = children[i];
        const Dim top = c.height + c.shift;
        const Dim bottom = c.depth - c.shift;
        width = i == 0 ? c.width : dim_max(width, c.width);
        height = i == 0 ? top : dim_max(height, top);
        depth = i == 0 ? bottom : dim_max(depth, bottom);
    }
    return MathBox(content::Overlay{std::move(children)}, width, height, depth);
}

void enforce_paired_script_constraints(const MathBox& sup, const MathBox& sub, const Dim& k, bool glyph_base,
                                       const MathParams& p, Dim& sup_shift, Dim& sub_shift) {
    // A NaN anywhere makes the comparison unordered, which skips the rule.
    const Dim gap = (sup_shift - sup.depth) - (sub.height - sub_shift);
    const Dim gap_min = p.sub_superscript_gap_min * k;
    if (cmp(gap, gap_min) == Ordering::Less) {
        sub_shift += gap_min - gap;
    }
    if (glyph_base) {
        const Dim delta = p.superscript_bottom_max_with_subscript * k - (sup_shift - sup.depth);
        if (cmp(delta, Dim{}) == Ordering::Greater) {
            sup_shift += delta;
            sub_shift -= delta;
        }
    }
}

bool is_prime_sup(const MathNode* sup) {
    const auto is_prime = [](const MathNode& n) {
        if (const auto* atom = n.get<node::Atom>()) {
            return atom->ch == U'\u2032' || atom->ch == U'\u2033' || atom->ch == U'\u2034' ||
                   atom->ch == U'\u2057';
        }
        const auto* symbol = n.get<node::Symbol>();
        return symbol && symbol->name == "prime";
    };
    if (!sup) {
        return false;
    }
    if (const auto* row = sup->get<node::Row>()) {
        return !row->items.empty() && std::ranges::all_of(row->items, is_prime);
    }
    return is_prime(*sup);
}

Item Engine::attach_scripts_to_box(Item base, std::optional<AtomKind> cls, std::optional<MathBox> sub,
                                   std::optional<MathBox> sup, MathStyle style, bool sup_in_place) {
    if (!sub && !sup) {
        base.cls = cls;
        return base;
    }
    const Dim k = params_.scale(style);
    MathBox& b = base.box;
    Dim sup_shift =
        (is_cramped(style) ? params_.superscript_shift_up_cramped : params_.superscript_shift_up) * k;
    Dim sub_shift = params_.subscript_shift_down * k;
    // A base other than a single glyph carries its scripts with it: the superscript sits no lower than
    // a fixed drop below the base's top, the subscript no higher than a fixed drop below its bottom.
    if (!b.is<content::Glyph>()) {
        sup_shift = dim_max(sup_shift, b.height - params_.superscript_baseline_drop_max * k);
        sub_shift = dim_max(sub_shift, b.depth + params_.subscript_baseline_drop_min * k);
    }
    if (sup) {
        sup_shift = dim_max(sup_shift, params_.superscript_bottom_min * k + sup->depth);
    }
    if (sub) {
        sub_shift = dim_max(sub_shift, sub->height - params_.subscript_top_max * k);
    }
    if (sup_in_place) {
        // The font's primes are drawn at their own height already.
        sup_shift = Dim{};
    } else if (sup && sub) {
        enforce_paired_script_constraints(*sup, *sub, k, b.is<content::Glyph>(), params_, sup_shift,
                                          sub_shift);
    }

    Dim height = b.height, depth = b.depth;
    std::vector<MathBox> column;
    if (sup) {
        height = dim_max(height, sup_shift + sup->height);
        depth = dim_max(depth, sup->depth - sup_shift);
        sup->shift = sup_shift;
        column.push_back(std::move(*sup));
    }
    if (sub) {
        height = dim_max(height, sub->height - sub_shift);
        depth = dim_max(depth, sub_shift + sub->depth);
        sub->shift = -sub_shift;
        column.push_back(std::move(*sub));
    }
    const Dim italic = b.italic;
    const bool italic_kern = sup.has_value() && !italic.is_zero();
    std::vector<MathBox> parts;
    parts.push_back(std::move(b));
    if (italic_kern) {
        parts.push_back(kern_box(italic));
    }
    parts.push_back(overlay(std::move(column)));
    const Dim after = params_.space_after_script * k;
    if (!after.is_zero()) {
        parts.push_back(kern_box(after));
    }
    MathBox out = MathBox::hpack(std::move(parts));
    out.height = height;
    out.depth = depth;
    return Item{std::move(out), cls};
}

namespace {

// The base of a script node (Sup, Sub or SubSup), none for any other node.
const MathNode* script_base(const MathNode& n) {
    if (const auto* v = n.get<node::Sup>()) {
        return v->base.get();
    }
    if (const auto* v = n.get<node::Sub>()) {
        return v->base.get();
    }
    if (const auto* v = n.get<node::SubSup>()) {
        return v->base.get();
    }
    return nullptr;
}

// Whether the base of a script node is an operator that stacks its limits in this style.
bool takes_limits(const MathNode& n, MathStyle style) {
    const MathNode* base = script_base(n);
    if (base == nullptr) {
        return false;
    }
    // \mathop{...} and \sideset make operators that, like TeX's, take limits in display style.
    if (const auto* cls = base->get<node::Class>(); cls && cls->kind == AtomKind::Op) {
        return limits_stacked(cls->mode, true, style);
    }
    const auto* op = base->get<node::Op>();
    return op && limits_stacked(op->mode, op->limits, style);
}

// The script node's base when it is what \sideset builds: an operator class holding the left scripts
// and then the operator, in a row of its own, with or without right scripts.
bool is_sideset(const MathNode& n) {
    const MathNode* base = script_base(n);
    const auto* cls = base ? base->get<node::Class>() : nullptr;
    const auto* row = cls && cls->kind == AtomKind::Op && cls->body ? cls->body->get<node::Row>() : nullptr;
    if (row == nullptr || row->items.size() != 2) {
        return false;
    }
    const MathNode* right = &row->items[1];
    if (const MathNode* scripted = script_base(*right)) {
        right = scripted;
    }
    const auto* op = right ? right->get<node::Class>() : nullptr;
    return op && op->kind == AtomKind::Ord && op->body && op->body->is<node::Row>() &&
           op->body->get<node::Row>()->items.size() == 1;
}

// Where the operator of a \sideset stands in its laid-out box (its middle, from the left end), so that
// the limits centre on it as amsmath centres them, not on the scripts around it.
std::optional<Dim> sideset_centre(const MathNode& n, const MathBox& base) {
    const auto* row = base.get<content::HBox>();
    if (!is_sideset(n) || row == nullptr || row->children.empty()) {
        return std::nullopt;
    }
    const MathBox& right = row->children.back();
    const auto* scripted = right.get<content::HBox>();
    const Dim op_width = scripted && !scripted->children.empty() && !right.is<content::Glyph>()
                             ? scripted->children.front().width
                             : right.width;
    return base.width - right.width + op_width / Dim::from_i64(2);
}

}  // namespace

std::expected<Item, Error> Engine::finish_scripts(const MathNode& n, MathStyle style) {
    auto base = take_item();
    if (!base) {
        return std::unexpected(base.error());
    }
    std::optional<MathBox> sup, sub;
    if (n.is<node::Sup>() || n.is<node::SubSup>()) {
        auto b = take_box();
        if (!b) {
            return std::unexpected(b.error());
        }
        sup = std::move(*b);
    }
    if (n.is<node::Sub>() || n.is<node::SubSup>()) {
        auto b = take_box();
        if (!b) {
            return std::unexpected(b.error());
        }
        sub = std::move(*b);
    }
    // An operator that takes limits (\bigcup, \mathop{...}, or any operator after \limits) stacks its scripts
    // above and below in display style, like \sum: a sign centred on the axis, a name on its baseline.
    if (takes_limits(n, style)) {
        if (base->box.is<content::Glyph>()) {
            return stack_limits(std::move(base->box), std::move(sup), std::move(sub), style);
        }
        if (auto centre = sideset_centre(n, base->box)) {
            return attach_limits_at(std::move(base->box), std::move(sup), std::move(sub), style, *centre);
        }
        return attach_limits(std::move(base->box), std::move(sup), std::move(sub), style);
    }
    const auto cls = base->cls;
    const MathNode* sup_node = nullptr;
    if (const auto* v = n.get<node::Sup>()) {
        sup_node = v->sup.get();
    } else if (const auto* v = n.get<node::SubSup>()) {
        sup_node = v->sup.get();
    }
    return attach_scripts_to_box(std::move(*base), cls, std::move(sub), std::move(sup), style,
                                 is_prime_sup(sup_node));
}

}  // namespace mathset
