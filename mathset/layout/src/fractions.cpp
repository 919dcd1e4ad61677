// Fractions and radicals.
#include "engine.h"
#include "mathset/layout/style.h"

namespace mathset {

// Builds a fraction from the two boxes that take_box yields, the numerator first and then the
// denominator, so swapping the calls would swap the parts. It stacks numerator, optional bar and
// denominator in one overlay, pads it with null-delimiter kerns and returns it as an Inner atom.
std::expected<Item, Error> Engine::finish_frac(const node::Frac& frac, MathStyle s) {
    auto num = take_box();
    if (!num) {
        return std::unexpected(num.error());
    }
    auto den = take_box();
    if (!den) {
        return std::unexpected(den.error());
    }
    // \dfrac and \cfrac use the display constants, \tfrac the text ones, \frac those of its style.
    MathStyle f = s;
    if (frac.style == FracStyle::DFrac || frac.style == FracStyle::CFrac) {
        f = MathStyle::Display;
    } else if (frac.style == FracStyle::TFrac) {
        f = MathStyle::Text;
    }
    const bool display = is_display(f);
    const MathParams& p = params_;
    // All font constants below are multiplied by this style scale k, so they are used at the size
    // of the chosen style f.
    const Dim k = p.scale(f);
    const Dim two = Dim::from_i64(2);
    const Dim a = p.axis_height * k;
    const Dim t = p.fraction_rule_thickness * k;
    const Dim shift_up =
        (display ? p.fraction_numerator_display_style_shift_up : p.fraction_numerator_shift_up) * k;
    const Dim num_gap = (display ? p.fraction_num_display_style_gap_min : p.fraction_numerator_gap_min) * k;
    const Dim shift_down =
        (display ? p.fraction_denominator_display_style_shift_down : p.fraction_denominator_shift_down) * k;
    const Dim den_gap =
        (display ? p.fraction_denom_display_style_gap_min : p.fraction_denominator_gap_min) * k;

    Dim up;
    Dim down;
    if (frac.style == FracStyle::Atop) {
        // No bar: the shifts grow apart equally until the clearance between the parts is 7 (display)
        // or 3 rule thicknesses.
        const Dim clearance = t * Dim::from_i64(display ? 7 : 3);
        up = shift_up;
        down = shift_down;
        // Free space between the numerator's bottom and the denominator's top. With up 10,
        // numerator depth 2, denominator height 5 and down 4, the gap is 8 - 1 = 7; a clearance of
        // 9 adds 1 to each shift, which gives exactly 9.
        const Dim gap = (up - num->depth) - (den->height - down);
        if (is_less(gap, clearance)) {
            const Dim half = (clearance - gap) / two;
            up = up + half;
            down = down + half;
        }
    } else {
        // The numerator's bottom must sit at least num_gap above the bar's top edge at a + t/2, or
        // the font's shift if that is larger.
        up = dim_max(shift_up, a + t / two + num_gap + num->depth);
        // The denominator's top must sit at least den_gap below the bar's bottom edge at a - t/2.
        // The inner max keeps this requirement from going below zero.
        down = dim_max(shift_down, dim_max(Dim{}, den->height + den_gap + t / two - a));
    }
    // Both parts are placed in the width of the wider one, so the bar spans that full width.
    const Dim w = dim_max(num->width, den->width);
    const Dim height = up + num->height;
    const Dim depth = down + den->depth;

    std::vector<MathBox> parts;
    parts.push_back(center_in(std::move(*num), w));
    parts.back().shift = up;
    if (frac.style != FracStyle::Atop) {
        parts.push_back(rule_box(w, t, Dim{}));
        // With thickness t and this shift, the bar's middle lies exactly on the math axis a.
        parts.back().shift = a - t / two;
    }
    parts.push_back(center_in(std::move(*den), w));
    // A negative shift lowers the denominator, so its top lies at its height minus down.
    parts.back().shift = -down;
    MathBox stack(content::Overlay{std::move(parts)}, w, height, depth);
    // The null delimiters on both sides: 1.2pt of a 10pt font.
    const Dim null_delimiter = Dim::ratio(12, 100);
    std::vector<MathBox> row;
    row.push_back(kern_box(null_delimiter));
    row.push_back(std::move(stack));
    row.push_back(kern_box(null_delimiter));
    return Item{MathBox::hpack(std::move(row)), AtomKind::Inner};
}

// Returns the smallest candidate whose height plus depth reaches target, or else the tallest
// candidate. The first candidate always fills best, so best is set at the return. Any glyph_id
// error aborts the search.
std::expected<MathBox, Error> Engine::sized_glyph(char32_t ch, const Dim& target, MathStyle style) {
    auto base = font_.glyph_for_char(ch);
    if (!base) {
        return std::unexpected(FontError::missing_glyph(ch));
    }
    std::optional<MathBox> best;
    Dim best_total;
    bool best_reaches = false;
    // Candidates: the glyph as drawn in this style, then every vertical size variant.
    auto consider = [&](MathBox candidate) {
        const Dim total = candidate.height + candidate.depth;
        // A NaN total never counts as reaching. Comparisons are strict, so on a tie the earlier
        // candidate stays.
        const bool reaches = cmp(total, target) != Ordering::Less && !total.is_nan();
        bool take = false;
        if (!best) {
            take = true;
        } else if (reaches) {
            take = !best_reaches || is_less(total, best_total);
        } else {
            take = !best_reaches && is_less(best_total, total);
        }
        if (take) {
            best_total = total;
            best_reaches = reaches;
            best = std::move(candidate);
        }
    };
    auto first = glyph_id(ch, *base, style);
    if (!first) {
        return std::unexpected(first.error());
    }
    // For target 10 and totals 6, 9, 12, 15: 6 is taken first, 9 replaces it as taller, 12
    // replaces it as reaching, and 15 is not smaller, so 12 wins.
    consider(std::move(*first));
    for (std::uint16_t variant : font_.variants(*base, false)) {
        auto candidate = glyph_id(ch, variant, style);
        if (!candidate) {
            return std::unexpected(candidate.error());
        }
        consider(std::move(*candidate));
    }
    return std::move(*best);
}

// Takes the radicand and then, only if sqrt.index is set, the index box, in that order from
// take_box. It asks for a sign that is at least the radicand plus gap plus rule tall.
std::expected<Item, Error> Engine::finish_sqrt(const node::Sqrt& sqrt, MathStyle style) {
    auto radicand = take_box();
    if (!radicand) {
        return std::unexpected(radicand.error());
    }
    std::optional<MathBox> index;
    if (sqrt.index) {
        auto i = take_box();
        if (!i) {
            return std::unexpected(i.error());
        }
        index = std::move(*i);
    }
    const MathParams& p = params_;
    const Dim k = p.scale(style);
    const Dim two = Dim::from_i64(2);
    const Dim t = p.radical_rule_thickness * k;
    const Dim e = p.radical_extra_ascender * k;
    const Dim g = (is_display(style) ? p.radical_display_style_vertical_gap : p.radical_vertical_gap) * k;
    MathBox& r = *radicand;
    const Dim r_total = r.height + r.depth;

    auto sign = tall_glyph(U'\u221A', r_total + g + t, style);
    if (!sign) {
        return std::unexpected(sign.error());
    }
    const Dim sign_total = sign->height + sign->depth;
    // A sign taller than needed gives half of its excess to the gap above the radicand.
    const Dim clearance = dim_max(g, (sign_total - t - r_total + g) / two);
    const Dim top = r.height + clearance + t;
    // Shifts the sign so that its top lines up with the top of the bar.
    sign->shift = top - sign->height;
    const Dim below = dim_max(Dim{}, sign_total - top);
    // The extra ascender is empty space above the bar, counted only in the reported height.
    const Dim height = top + e;
    const Dim depth = dim_max(r.depth, below);

    const Dim r_width = r.width;
    const Dim r_depth = r.depth;
    std::vector<MathBox> barred;
    barred.push_back(rule_box(r_width, t, Dim{}));
    barred.back().shift = r.height + clearance;
    barred.push_back(std::move(r));
    MathBox with_bar(content::Overlay{std::move(barred)}, r_width, top, r_depth);

    std::vector<MathBox> parts;
    Dim out_height = height, out_depth = depth;
    if (index) {
        // Places the index bottom at the given percentage of the sign's total, measured from the
        // sign's bottom at -below. The index depth is added so that its descent also stays above
        // that point.
        const Dim raise =
            sign_total * Dim::ratio(p.radical_degree_bottom_raise_percent, 100) - below + index->depth;
        index->shift = raise;
        out_height = dim_max(height, raise + index->height);
        out_depth = dim_max(depth, index->depth - raise);
        parts.push_back(kern_box(p.radical_kern_before_degree * k));
        parts.push_back(std::move(*index));
        parts.push_back(kern_box(p.radical_kern_after_degree * k));
    }
    parts.push_back(std::move(*sign));
    parts.push_back(std::move(with_bar));
    MathBox out = MathBox::hpack(std::move(parts));
    // hpack's measured size is replaced so the result keeps the extra ascender and the index's
    // reach.
    out.height = out_height;
    out.depth = out_depth;
    return Item{std::move(out), AtomKind::Inner};
}

}  // namespace mathset
