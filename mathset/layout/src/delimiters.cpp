// Delimiters that grow with their body, \big and friends, and horizontal stretching.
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
    return sized_glyph(*ch, target, style);
}

std::expected<Item, Error> Engine::finish_delimited(const node::Delimited& delimited, MathStyle style) {
    auto body = take_box();
    if (!body) {
        return std::unexpected(body.error());
    }
    const Dim axis = params_.axis_height * params_.scale(style);
    const Dim target = delimiter_target(body->height, body->depth, axis);
    auto left = delim_box(delimited.left, target, style);
    if (!left) {
        return std::unexpected(left.error());
    }
    auto right = delim_box(delimited.right, target, style);
    if (!right) {
        return std::unexpected(right.error());
    }
    std::vector<MathBox> parts;
    parts.push_back(center_delimiter(std::move(*left), axis));
    parts.push_back(std::move(*body));
    parts.push_back(center_delimiter(std::move(*right), axis));
    return Item{shifted_hpack(std::move(parts)), AtomKind::Inner};
}

std::expected<Item, Error> Engine::finish_big(const node::Big& big, MathStyle style) {
    // 1.2, 1.8, 2.4 and 3.0 em for \big, \Big, \bigg and \Bigg.
    const Dim target = params_.em(style) * Dim::ratio(12 + 6 * static_cast<std::int64_t>(big.size), 10);
    auto box = delim_box(big.delim, target, style);
    if (!box) {
        return std::unexpected(box.error());
    }
    return Item{std::move(*box), big.kind};
}

std::expected<MathBox, Error> Engine::stretch_h(MathBox box, const Dim& width, MathStyle style) {
    const auto* g = box.get<content::Glyph>();
    if (g == nullptr || g->outline) {
        return box;
    }
    const char32_t ch = g->ch;
    const std::uint16_t glyph = g->glyph;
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
    if (best_reaches) {
        return std::move(*best);
    }
    const std::vector<Part> parts = font_.horizontal_assembly_parts(glyph);
    if (parts.empty()) {
        return std::move(*best);
    }
    // Repeat the extenders n times, for the smallest n whose assembly reaches the width.
    const Dim k = params_.scale(style);
    std::vector<const Part*> sequence;
    Dim assembled;
    for (int n = 0; n < 64; ++n) {
        sequence.clear();
        for (const Part& p : parts) {
            for (int i = 0; i < (p.extender ? n : 1); ++i) {
                sequence.push_back(&p);
            }
        }
        std::int64_t units = 0;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            units += sequence[i]->full_advance;
            if (i > 0) {
                units -= std::min(sequence[i - 1]->end_connector, sequence[i]->start_connector);
            }
        }
        assembled = font_.to_em(units) * k;
        if (cmp(assembled, width) != Ordering::Less) {
            break;
        }
    }
    if (!is_less(best->width, assembled)) {
        return std::move(*best);
    }
    std::vector<MathBox> pieces;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (i > 0) {
            const auto overlap = std::min(sequence[i - 1]->end_connector, sequence[i]->start_connector);
            pieces.push_back(kern_box(-(font_.to_em(overlap) * k)));
        }
        auto piece = glyph_id(ch, sequence[i]->glyph, style);
        if (!piece) {
            return std::unexpected(piece.error());
        }
        pieces.push_back(std::move(*piece));
    }
    return MathBox::hpack(std::move(pieces));
}

}  // namespace mathset
