// Large operators and integrals, with limits above and below in display style or as scripts.

#include <string_view>
#include <utility>

#include "engine.h"
#include "mathset/layout/style.h"

namespace mathset {

// Boxes are taken upper first, then lower, so callers must have produced them in that order. The
// first failure returns at once, leaving any later box untaken.
std::expected<std::pair<std::optional<MathBox>, std::optional<MathBox>>, Error> Engine::take_limits(
    bool has_upper, bool has_lower) {
    std::optional<MathBox> upper, lower;
    if (has_upper) {
        auto b = take_box();
        if (!b) {
            return std::unexpected(b.error());
        }
        upper = std::move(*b);
    }
    if (has_lower) {
        auto b = take_box();
        if (!b) {
            return std::unexpected(b.error());
        }
        lower = std::move(*b);
    }
    return std::pair{std::move(upper), std::move(lower)};
}

Item Engine::attach_limits_at(MathBox base, std::optional<MathBox> upper, std::optional<MathBox> lower,
                              MathStyle style, const Dim& centre) {
    // The limits centred on `centre`, measured from the base's left end, the whole as wide as what
    // sticks out on either side.
    const MathParams& p = params_;
    const Dim k = p.scale(style);
    const Dim two = Dim::from_i64(2);
    Dim height = base.height, depth = base.depth;
    Dim left = Dim{}, right = base.width;
    Dim upper_shift, lower_shift;
    if (upper) {
        // The upper limit's baseline rises at least upper_limit_baseline_rise_min above the base's
        // top, and its bottom stays at least upper_limit_gap_min clear. For example, with k 1,
        // rise 0.2, gap 0.1 and upper depth 0.05, the gap is max(0.2, 0.15) = 0.2.
        const Dim gap =
            dim_max(p.upper_limit_baseline_rise_min * k, p.upper_limit_gap_min * k + upper->depth);
        upper_shift = base.height + gap;
        height = upper_shift + upper->height;
        // left and right start at the base's ends and widen to each limit's extent around centre;
        // left can go negative. For example, base width 10, centre 5 and upper width 16 give left
        // -3, right 13 and a total width of 16.
        left = dim_min(left, centre - upper->width / two);
        right = dim_max(right, centre + upper->width / two);
    }
    if (lower) {
        const Dim gap =
            dim_max(p.lower_limit_baseline_drop_min * k, p.lower_limit_gap_min * k + lower->height);
        lower_shift = -(base.depth + gap);
        depth = base.depth + gap + lower->depth;
        left = dim_min(left, centre - lower->width / two);
        right = dim_max(right, centre + lower->width / two);
    }
    std::vector<MathBox> parts;
    if (upper) {
        // Moving everything right by -left places the limit's centre on centre. With the numbers
        // above, the upper x is 5 - 8 + 3 = 0 and the base moves to 3.
        const Dim x = centre - upper->width / two - left;
        parts.push_back(shift_x(std::move(*upper), x));
        parts.back().shift = upper_shift;
    }
    // The base's vertical shift is read before the move and set again on the moved box, so a
    // raised or lowered base keeps its height inside the overlay.
    const Dim base_shift = base.shift;
    parts.push_back(shift_x(std::move(base), -left));
    parts.back().shift = base_shift;
    if (lower) {
        const Dim x = centre - lower->width / two - left;
        parts.push_back(shift_x(std::move(*lower), x));
        parts.back().shift = lower_shift;
    }
    // Height and depth come from the outermost limits, or from the base where a limit is absent.
    return Item{MathBox(content::Overlay{std::move(parts)}, right - left, height, depth), AtomKind::Op};
}

Item Engine::attach_limits(MathBox base, std::optional<MathBox> upper, std::optional<MathBox> lower,
                           MathStyle style) {
    const Dim centre = base.width / Dim::from_i64(2);
    return attach_limits_at(std::move(base), std::move(upper), std::move(lower), style, centre);
}

bool limits_stacked(LimitsMode mode, bool display_limits, MathStyle style) {
    // Explicit Limits mode always stacks; Auto stacks only when the caller allows display limits
    // and the style is display; any other mode never stacks.
    return mode == LimitsMode::Limits || (mode == LimitsMode::Auto && display_limits && is_display(style));
}

std::expected<Item, Error> Engine::large_op(char32_t ch, bool has_lower, bool has_upper, MathStyle style,
                                            bool stacked) {
    auto scripts = take_limits(has_upper, has_lower);
    if (!scripts) {
        return std::unexpected(scripts.error());
    }
    auto& [upper, lower] = *scripts;
    const MathParams& p = params_;
    const bool display = is_display(style);
    // Outside display style the minimum height is zero, so the glyph is sized only by the style.
    auto glyph = sized_glyph(ch, display ? p.display_operator_min_height : Dim{}, style);
    if (!glyph) {
        return std::unexpected(glyph.error());
    }
    // Unstacked, or with no limits at all, the limits become scripts; attach_scripts_to_box takes
    // the lower box before the upper one.
    if (!stacked || (!upper && !lower)) {
        return attach_scripts_to_box(Item{std::move(*glyph), AtomKind::Op}, AtomKind::Op, std::move(lower),
                                     std::move(upper), style);
    }
    return stack_limits(std::move(*glyph), std::move(upper), std::move(lower), style);
}

// Centred on the axis, limits stacked above and below.
Item Engine::stack_limits(MathBox glyph, std::optional<MathBox> upper, std::optional<MathBox> lower,
                          MathStyle style) {
    const MathParams& p = params_;
    const Dim k = p.scale(style);
    const Dim two = Dim::from_i64(2);
    // c moves the glyph so that its vertical middle sits on the axis. For example, axis 0.25,
    // height 0.8 and depth 0.2 give c = 0.25 - 0.3 = -0.05, top 0.75 and bottom 0.25.
    const Dim c = p.axis_height * k - (glyph.height - glyph.depth) / two;
    const Dim top = glyph.height + c;
    const Dim bottom = glyph.depth - c;
    // Every part is centred in w, the widest of the glyph and its limits.
    Dim w = glyph.width;
    Dim height = top, depth = bottom;
    Dim upper_shift, lower_shift;
    if (upper) {
        const Dim gap =
            dim_max(p.upper_limit_baseline_rise_min * k, p.upper_limit_gap_min * k + upper->depth);
        upper_shift = top + gap;
        height = upper_shift + upper->height;
        w = dim_max(w, upper->width);
    }
    if (lower) {
        const Dim gap =
            dim_max(p.lower_limit_baseline_drop_min * k, p.lower_limit_gap_min * k + lower->height);
        lower_shift = -(bottom + gap);
        depth = bottom + gap + lower->depth;
        w = dim_max(w, lower->width);
    }
    std::vector<MathBox> parts;
    if (upper) {
        parts.push_back(center_in(std::move(*upper), w));
        parts.back().shift = upper_shift;
    }
    // The glyph's italic correction is dropped so the stacked part carries none.
    glyph.italic = Dim{};
    parts.push_back(center_in(std::move(glyph), w));
    parts.back().shift = c;
    if (lower) {
        parts.push_back(center_in(std::move(*lower), w));
        parts.back().shift = lower_shift;
    }
    return Item{MathBox(content::Overlay{std::move(parts)}, w, height, depth), AtomKind::Op};
}

std::expected<Item, Error> Engine::finish_integral(const node::Integral& integral, MathStyle style) {
    auto scripts = take_limits(integral.upper != nullptr, integral.lower != nullptr);
    if (!scripts) {
        return std::unexpected(scripts.error());
    }
    auto& [upper, lower] = *scripts;
    const MathParams& p = params_;
    const Dim k = p.scale(style);
    const bool display = is_display(style);
    static constexpr char32_t kSigns[] = {U'\u222B', U'\u222C', U'\u222D', U'\u222E', U'\u222F', U'\u2A0C'};
    // The table has six signs, indexed by the integral kind, so the enum order must match it.
    const char32_t ch = kSigns[static_cast<std::size_t>(integral.kind)];
    auto glyph = sized_glyph(ch, display ? p.display_operator_min_height * k : Dim{}, style);
    if (!glyph) {
        return std::unexpected(glyph.error());
    }
    if (!upper && !lower) {
        return attach_scripts_to_box(Item{std::move(*glyph), AtomKind::Op}, AtomKind::Op, std::move(lower),
                                     std::move(upper), style);
    }
    // display_limits is passed as false, so integrals stack only under explicit Limits and keep
    // side limits in Auto mode, even in display style.
    if (limits_stacked(integral.mode, false, style)) {
        return stack_limits(std::move(*glyph), std::move(upper), std::move(lower), style);
    }
    // Centred on the axis; the limits sit beside the sign like scripts, the lower one pulled left by
    // the italic correction, in every style.
    const Dim two = Dim::from_i64(2);
    const Dim c = p.axis_height * k - (glyph->height - glyph->depth) / two;
    const Dim top = glyph->height + c;
    const Dim bottom = glyph->depth - c;
    // The column is pulled left by ic while the upper limit is padded right by ic. As a result,
    // the upper limit starts at the sign's right edge and the lower limit starts ic further left.
    const Dim ic = glyph->italic;
    // Either the normal rise or the sign's top minus superscript_baseline_drop_max, whichever is
    // larger; cramped styles use the cramped rise.
    Dim sup_shift = dim_max((is_cramped(style) ? p.superscript_shift_up_cramped : p.superscript_shift_up) * k,
                            top - p.superscript_baseline_drop_max * k);
    Dim sub_shift = dim_max(p.subscript_shift_down * k, bottom + p.subscript_baseline_drop_min * k);
    if (upper) {
        sup_shift = dim_max(sup_shift, p.superscript_bottom_min * k + upper->depth);
    }
    if (lower) {
        // The lower limit's top must stay at or below subscript_top_max.
        sub_shift = dim_max(sub_shift, lower->height - p.subscript_top_max * k);
    }
    if (upper && lower) {
        // Both shifts are passed by reference and may be raised or lowered to satisfy the rules
        // for a superscript and subscript pair.
        enforce_paired_script_constraints(*upper, *lower, k, true, p, sup_shift, sub_shift);
    }
    std::vector<MathBox> column;
    if (upper) {
        std::vector<MathBox> moved;
        moved.push_back(kern_box(ic));
        moved.push_back(std::move(*upper));
        column.push_back(MathBox::hpack(std::move(moved)));
        column.back().shift = sup_shift;
    }
    if (lower) {
        column.push_back(std::move(*lower));
        column.back().shift = -sub_shift;
    }
    std::vector<MathBox> parts;
    glyph->shift = c;
    glyph->italic = Dim{};
    parts.push_back(std::move(*glyph));
    if (!ic.is_zero()) {
        parts.push_back(kern_box(-ic));
    }
    // overlay sets the upper and lower limits at the same horizontal start, one above the other.
    parts.push_back(overlay(std::move(column)));
    // Space after the limits is added only when it is nonzero.
    const Dim after = p.space_after_script * k;
    if (!after.is_zero()) {
        parts.push_back(kern_box(after));
    }
    return Item{shifted_hpack(std::move(parts)), AtomKind::Op};
}

}  // namespace mathset

namespace mathset {

std::expected<Item, Error> Engine::finish_lim(const node::Lim& lim, MathStyle style) {
    std::optional<MathBox> lower;
    // lim takes only a lower limit, so at most one box is taken.
    if (lim.lower) {
        auto b = take_box();
        if (!b) {
            return std::unexpected(b.error());
        }
        lower = std::move(*b);
    }
    auto word = text_run("lim", style);
    if (!word) {
        return std::unexpected(word.error());
    }
    if (!lower) {
        return Item{std::move(word->box), AtomKind::Op};
    }
    // Below the word in display style (or after \limits), beside it otherwise.
    if (limits_stacked(lim.mode, true, style)) {
        return attach_limits(std::move(word->box), std::nullopt, std::move(lower), style);
    }
    return attach_scripts_to_box(std::move(*word), AtomKind::Op, std::move(lower), std::nullopt, style);
}

std::expected<Item, Error> Engine::finish_op(const node::Op& op, MathStyle style) {
    // A one-character symbol that is not a letter (\bigcup, \bigoplus, ...) is a big operator sign.
    if (auto ch = symbol_char(op.name);
        ch && !((*ch >= U'a' && *ch <= U'z') || (*ch >= U'A' && *ch <= U'Z'))) {
        return large_op(*ch, false, false, style, false);
    }
    // Two-word names have a thin space between the words.
    static constexpr std::pair<std::string_view, std::string_view> kTwoWords[] = {
        {"liminf", "inf"}, {"limsup", "sup"}, {"injlim", "lim"}, {"projlim", "lim"}};
    // The first word is the name minus the second word's length: "liminf" gives "lim" and "inf",
    // while "injlim" gives "inj" and "lim".
    for (auto [name, second] : kTwoWords) {
        if (op.name != name) {
            continue;
        }
        auto first = text_run(name.substr(0, name.size() - second.size()), style);
        if (!first) {
            return std::unexpected(first.error());
        }
        auto last = text_run(second, style);
        if (!last) {
            return std::unexpected(last.error());
        }
        std::vector<MathBox> parts;
        parts.push_back(std::move(first->box));
        // A 3 mu kern in the current style separates the two words.
        parts.push_back(kern_box(params_.mu(style) * Dim::from_i64(3)));
        parts.push_back(std::move(last->box));
        return Item{MathBox::hpack(std::move(parts)), AtomKind::Op};
    }
    auto word = text_run(op.name, style);
    if (!word) {
        return std::unexpected(word.error());
    }
    return Item{std::move(word->box), AtomKind::Op};
}

std::expected<Item, Error> Engine::finish_over_under(const node::OverUnder& ou, MathStyle style) {
    auto base = take_box();
    if (!base) {
        return std::unexpected(base.error());
    }
    // The annotations come twice: the first copies are measured, the second ones placed.
    std::optional<MathBox> measured_over, measured_under, over, under;
    // Boxes are taken in the order base, measured over, measured under, over, under, skipping
    // absent annotations; this must match the order the boxes were produced.
    for (auto* slot : {&measured_over, &measured_under, &over, &under}) {
        const bool present =
            (slot == &measured_over || slot == &over) ? ou.over != nullptr : ou.under != nullptr;
        if (!present) {
            continue;
        }
        auto b = take_box();
        if (!b) {
            return std::unexpected(b.error());
        }
        *slot = std::move(*b);
    }
    Dim w = base->width;
    if (ou.arrow) {
        // An extensible arrow reaches past its widest label; each label keeps its kerns.
        const Dim mu = params_.mu(sup_style(style));
        const auto mus = [&](std::uint8_t n) { return mu * Dim::from_i64(n); };
        for (auto* label : {&measured_over, &measured_under, &over, &under}) {
            if (!*label) {
                continue;
            }
            if (label == &measured_over || label == &measured_under) {
                // For example, a label 20 wide with a reach of 4 gives a width of at least 20 + 4
                // mu. The placed copies are instead padded with their before and after kerns.
                w = dim_max(w, (*label)->width + mus(ou.arrow->reach));
                continue;
            }
            std::vector<MathBox> parts;
            parts.push_back(kern_box(mus(ou.arrow->before)));
            parts.push_back(std::move(**label));
            parts.push_back(kern_box(mus(ou.arrow->after)));
            *label = MathBox::hpack(std::move(parts));
        }
    } else {
        if (measured_over) {
            w = dim_max(w, measured_over->width);
        }
        if (measured_under) {
            w = dim_max(w, measured_under->width);
        }
    }
    // The base is stretched to the widest annotation, or past it for arrows, and both annotations
    // are then centred on it.
    auto stretched = stretch_h(std::move(*base), w, style);
    if (!stretched) {
        return std::unexpected(stretched.error());
    }
    return attach_limits(std::move(*stretched), std::move(over), std::move(under), style);
}

}  // namespace mathset
