// Delimiters that grow with their body, \big and friends, and horizontal stretching.
#include <functional>
#include <string>

#include "engine.h"
#include "mathset/layout/style.h"

namespace mathset {

namespace {

std::optional<char32_t> delimiter_char(const Delimiter& d) {
    if (d.kind == Delimiter::Kind::Char) {
        return d.ch;
    }
    struct Entry {
        std::string_view name;
        char32_t ch;
    };
    static constexpr Entry kCommands[] = {
        {"{", U'{'},
        {"}", U'}'},
        {"|", U'\u2016'},
        {"vert", U'|'},
        {"lvert", U'|'},
        {"rvert", U'|'},
        {"Vert", U'\u2016'},
        {"lVert", U'\u2016'},
        {"rVert", U'\u2016'},
        {"lceil", U'\u2308'},
        {"rceil", U'\u2309'},
        {"lfloor", U'\u230A'},
        {"rfloor", U'\u230B'},
        {"langle", U'\u27E8'},
        {"rangle", U'\u27E9'},
        {"uparrow", U'\u2191'},
        {"Uparrow", U'\u21D1'},
        {"downarrow", U'\u2193'},
        {"Downarrow", U'\u21D3'},
        {"updownarrow", U'\u2195'},
        {"Updownarrow", U'\u21D5'},
        {"backslash", U'\\'},
    };
    for (const Entry& e : kCommands) {
        if (e.name == d.name) {
            return e.ch;
        }
    }
    return std::nullopt;
}

// The delimiter's vertical middle on the math axis.
MathBox center_delimiter(MathBox box, const Dim& axis) {
    if (box.is<content::Empty>()) {
        return box;
    }
    box.shift = axis - (box.height - box.depth) / Dim::from_i64(2);
    return box;
}

}  // namespace

Dim Engine::delimiter_target(const Dim& height, const Dim& depth, const Dim& axis) const {
    const Dim m = dim_max(dim_max(height - axis, Dim{}), depth + axis);
    const Dim two_m = m * Dim::from_i64(2);
    return dim_max(two_m * Dim::ratio(901, 1000), two_m - delimiter_shortfall_);
}

std::expected<MathBox, Error> Engine::delim_box(const Delimiter& delim, const Dim& target, MathStyle style) {
    if (delim.kind == Delimiter::Kind::None) {
        return MathBox::empty();
    }
    auto ch = delimiter_char(delim);
    if (!ch) {
        return std::unexpected(Error::unsupported("delimiter " + delim.name));
    }
    return tall_glyph(*ch, target, style);
}

std::expected<Item, Error> Engine::finish_delimited(const node::Delimited& delimited, MathStyle style) {
    // The body and the part after each \middle; every delimiter grows to what all of them need.
    std::vector<MathBox> bodies;
    Dim height, depth;
    auto take_part = [&](const Box& part) -> std::optional<Error> {
        if (!part) {
            bodies.push_back(MathBox::empty());
            return std::nullopt;
        }
        auto b = take_box();
        if (!b) {
            return b.error();
        }
        height = bodies.empty() ? b->height : dim_max(height, b->height);
        depth = bodies.empty() ? b->depth : dim_max(depth, b->depth);
        bodies.push_back(std::move(*b));
        return std::nullopt;
    };
    if (auto err = take_part(delimited.body)) {
        return std::unexpected(*err);
    }
    for (const node::MiddlePart& m : delimited.middles) {
        if (auto err = take_part(m.body)) {
            return std::unexpected(*err);
        }
    }
    const Dim axis = params_.axis_height * params_.scale(style);
    const Dim target = delimiter_target(height, depth, axis);
    std::vector<MathBox> parts;
    auto add_delimiter = [&](const Delimiter& d) -> std::optional<Error> {
        auto box = delim_box(d, target, style);
        if (!box) {
            return box.error();
        }
        parts.push_back(center_delimiter(std::move(*box), axis));
        return std::nullopt;
    };
    if (auto err = add_delimiter(delimited.left)) {
        return std::unexpected(*err);
    }
    parts.push_back(std::move(bodies.front()));
    for (std::size_t i = 0; i < delimited.middles.size(); ++i) {
        if (auto err = add_delimiter(delimited.middles[i].delim)) {
            return std::unexpected(*err);
        }
        parts.push_back(std::move(bodies[i + 1]));
    }
    if (auto err = add_delimiter(delimited.right)) {
        return std::unexpected(*err);
    }
    return Item{shifted_hpack(std::move(parts)), AtomKind::Inner};
}

Dim Engine::big_target(DelimSize size, MathStyle style) const {
    const Dim height = params_.em(style) * Dim::ratio(85 + 30 * static_cast<std::int64_t>(size), 100);
    return delimiter_target(height, Dim{}, params_.axis_height * params_.scale(style));
}

std::expected<Item, Error> Engine::finish_big(const node::Big& big, MathStyle style) {
    // As plain TeX does: the delimiter \left would put around an empty box 0.85, 1.15, 1.45 and 1.75 em
    // tall standing on the baseline, for \big, \Big, \bigg and \Bigg.
    auto box = delim_box(big.delim, big_target(big.size, style), style);
    if (!box) {
        return std::unexpected(box.error());
    }
    return Item{std::move(*box), big.kind};
}

namespace {

// An assembly fitted to a length: the parts in order, extenders repeated for the smallest count whose
// length with the least overlaps reaches the target (63 repeats at most), and the overlap of each joint
// then grown evenly, as far as its connectors allow, to take up the surplus.
struct FittedAssembly {
    std::vector<const Part*> sequence;
    std::vector<Dim> overlaps;  // joint i lies between parts i and i + 1
    Dim length;
};

FittedAssembly fit_assembly(const std::vector<Part>& parts, const Dim& target, std::int64_t least,
                            const std::function<Dim(std::int64_t)>& in_em) {
    FittedAssembly a;
    std::vector<std::int64_t> low, high;  // overlap bounds of each joint, in font units
    for (int n = 0; n < 64; ++n) {
        a.sequence.clear();
        low.clear();
        high.clear();
        std::int64_t units = 0;
        for (const Part& p : parts) {
            for (int i = 0; i < (p.extender ? n : 1); ++i) {
                if (!a.sequence.empty()) {
                    high.push_back(std::min(a.sequence.back()->end_connector, p.start_connector));
                    low.push_back(std::min(least, high.back()));
                    units -= low.back();
                }
                a.sequence.push_back(&p);
                units += p.full_advance;
            }
        }
        a.length = in_em(units);
        if (!is_less(a.length, target)) {
            break;
        }
    }
    Dim surplus = a.length - target;
    for (std::int64_t o : low) {
        a.overlaps.push_back(in_em(o));
    }
    // Spread the surplus over the joints that can still take more, until it is used up or none can.
    for (std::size_t round = 0; round < low.size() && is_less(Dim{}, surplus); ++round) {
        std::size_t open = 0;
        for (std::size_t j = 0; j < low.size(); ++j) {
            open += is_less(a.overlaps[j], in_em(high[j])) ? 1 : 0;
        }
        if (open == 0) {
            break;
        }
        const Dim share = surplus / Dim::from_i64(static_cast<std::int64_t>(open));
        for (std::size_t j = 0; j < low.size(); ++j) {
            const Dim room = in_em(high[j]) - a.overlaps[j];
            if (is_less(Dim{}, room)) {
                const Dim more = dim_min(share, room);
                a.overlaps[j] += more;
                surplus -= more;
                a.length -= more;
            }
        }
    }
    return a;
}

}  // namespace

std::expected<MathBox, Error> Engine::tall_glyph(char32_t ch, const Dim& target, MathStyle style) {
    auto best = sized_glyph(ch, target, style);
    if (!best) {
        return best;
    }
    const Dim best_total = best->height + best->depth;
    if (!is_less(best_total, target)) {
        return best;
    }
    const auto base = font_.glyph_for_char(ch);
    const std::vector<Part> parts = base ? font_.vertical_assembly_parts(*base) : std::vector<Part>{};
    if (parts.empty()) {
        return best;
    }
    // Neighbouring parts overlap by at least the font's minimum and at most their shorter connector.
    const Dim k = params_.scale(style);
    const auto in_em = [&](std::int64_t units) { return font_.to_em(units) * k; };
    const std::int64_t least = font_.math_table() ? font_.math_table()->min_connector_overlap() : 0;
    const FittedAssembly a = fit_assembly(parts, target, least, in_em);
    if (!is_less(best_total, a.length)) {
        return best;
    }
    const auto& sequence = a.sequence;
    const auto& overlap = a.overlaps;
    // Parts stacked from the bottom up, each glyph's bottom where its part starts; the whole centred
    // on the baseline (callers move it to the axis).
    const Dim total = a.length;
    const Dim half = total / Dim::from_i64(2);
    std::vector<MathBox> pieces;
    Dim width;
    Dim start;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (i > 0) {
            start += in_em(sequence[i - 1]->full_advance) - overlap[i - 1];
        }
        auto piece = glyph_id(ch, sequence[i]->glyph, style);
        if (!piece) {
            return std::unexpected(piece.error());
        }
        piece->shift = start - half + piece->depth;
        width = dim_max(width, piece->width);
        pieces.push_back(std::move(*piece));
    }
    return MathBox(content::Overlay{std::move(pieces)}, width, half, half);
}

std::expected<MathBox, Error> Engine::stretch_h(MathBox box, const Dim& width, MathStyle style, bool exact) {
    const auto* g = box.get<content::Glyph>();
    if (g == nullptr || g->outline) {
        return box;
    }
    const char32_t ch = g->ch;
    const std::uint16_t glyph = g->glyph;
    // The assembly fitted to the width exactly where its joints allow.
    const std::vector<Part> parts = font_.horizontal_assembly_parts(glyph);
    const Dim k = params_.scale(style);
    const auto in_em = [&](std::int64_t units) { return font_.to_em(units) * k; };
    const std::int64_t least = font_.math_table() ? font_.math_table()->min_connector_overlap() : 0;
    std::optional<FittedAssembly> a;
    if (!parts.empty()) {
        a = fit_assembly(parts, width, least, in_em);
    }
    const auto assembled = [&]() -> std::expected<MathBox, Error> {
        std::vector<MathBox> pieces;
        for (std::size_t i = 0; i < a->sequence.size(); ++i) {
            if (i > 0) {
                pieces.push_back(kern_box(-a->overlaps[i - 1]));
            }
            auto piece = glyph_id(ch, a->sequence[i]->glyph, style);
            if (!piece) {
                return std::unexpected(piece.error());
            }
            // Each part advances by its full advance, whatever the glyph's own width.
            piece->width = in_em(a->sequence[i]->full_advance);
            pieces.push_back(std::move(*piece));
        }
        return MathBox::hpack(std::move(pieces));
    };
    if (exact && a && a->length == width) {
        return assembled();
    }
    std::optional<MathBox> best;
    bool best_reaches = false;
    for (std::uint16_t variant : font_.variants(glyph, true)) {
        auto candidate = glyph_id(ch, variant, style);
        if (!candidate) {
            return std::unexpected(candidate.error());
        }
        const bool reaches = cmp(candidate->width, width) != Ordering::Less && !candidate->width.is_nan();
        const bool take = !best || (reaches ? (!best_reaches || is_less(candidate->width, best->width))
                                            : (!best_reaches && is_less(best->width, candidate->width)));
        if (take) {
            best_reaches = reaches;
            best = std::move(*candidate);
        }
    }
    if (best_reaches || !a || !is_less(best->width, a->length)) {
        return std::move(*best);
    }
    return assembled();
}

}  // namespace mathset
