// Text runs: \text and the font commands over words, \pmb, and the upright words of operators.
#include "engine.h"
#include "mathset/style_map.h"
#include "mathset/utf8.h"

namespace mathset {

std::expected<Item, Error> Engine::text_run(std::string_view text, MathStyle style) {
    std::vector<MathBox> parts;
    for (char32_t c : decode_utf8(text)) {
        if (c == U' ') {
            parts.push_back(kern_box(params_.mu(style) * Dim::from_i64(4)));
            continue;
        }
        auto glyph = styled_glyph(styled_char(c, TextStyle::Rm), TextStyle::Rm, style);
        if (!glyph) {
            return std::unexpected(glyph.error());
        }
        parts.push_back(std::move(*glyph));
    }
    return Item{MathBox::hpack(std::move(parts)), AtomKind::Ord};
}

// Two ways through. Pmb flattens the run to plain text and lays it out twice. Every other style
// walks the run's tree in document order. In that walk each non-null math item takes the next
// laid-out child, so the children must have been laid out in the same order.
std::expected<Item, Error> Engine::finish_text(const node::Text& text, MathStyle s) {
    if (text.style == TextStyle::Pmb) {
        // Poor man's bold: the run twice, the copy a 25th of an em to the right. Math pieces of the
        // run are not drawn, but were laid out as children and are dropped here.
        while (cursor_ < children_.size()) {
            (void)take_item();
        }
        // Flattened to a plain string and set by text_run, so any nested font changes inside the
        // run come out roman.
        auto run = text_run(text.run.to_plain_string(), s);
        if (!run) {
            return std::unexpected(run.error());
        }
        // For example, an em of 10pt gives e = 0.4pt.
        const Dim e = params_.em(s) / Dim::from_i64(25);
        MathBox copy = clone_box(run->box);
        // The copy sits e further right, so the overlay is e wider than the run. Height and depth
        // stay the run's because the copy is not moved vertically. The dimensions are given
        // directly rather than taken from overlay().
        const Dim w = run->box.width + e, h = run->box.height, d = run->box.depth;
        std::vector<MathBox> moved;
        moved.push_back(kern_box(e));
        moved.push_back(std::move(copy));
        std::vector<MathBox> parts;
        parts.push_back(std::move(run->box));
        parts.push_back(MathBox::hpack(std::move(moved)));
        return Item{MathBox(content::Overlay{std::move(parts)}, w, h, d), AtomKind::Ord};
    }
    const Dim mu = params_.mu(s);
    std::vector<MathBox> parts;
    // One level of nesting: the run being read, the index of its next item, and the style its
    // items are set in. The pointers point into text, which must outlive the loop.
    struct Frame {
        const TextRun* run;
        std::size_t next;
        TextStyle style;
    };
    // An explicit stack instead of recursion. A nested run is pushed and, when it pops, its parent
    // frame resumes at next, so items come out in document order.
    std::vector<Frame> stack{{&text.run, 0, text.style}};
    while (!stack.empty()) {
        // f refers into the vector. After the push_back below it may dangle, which is why nothing
        // reads f after that point in an iteration.
        Frame& f = stack.back();
        if (f.next == f.run->items.size()) {
            stack.pop_back();
            continue;
        }
        // next advances before the item is handled, so a parent frame resumes past a nested run
        // once that run is popped.
        const TextItem& item = f.run->items[f.next++];
        // The style is copied out before any push_back can move the frame.
        const TextStyle style = f.style;
        if (const auto* t = std::get_if<item::Text>(&item.v)) {
            for (char32_t c : decode_utf8(t->text)) {
                auto glyph = styled_glyph(styled_char(c, style), style, s);
                if (!glyph) {
                    return std::unexpected(glyph.error());
                }
                parts.push_back(std::move(*glyph));
            }
        } else if (const auto* sym = std::get_if<item::Symbol>(&item.v)) {
            if (sym->name == "ldots") {
                // The ellipsis character is mapped through the item's style but drawn with Rm.
                auto glyph = styled_glyph(styled_char(U'\u2026', style), TextStyle::Rm, s);
                if (!glyph) {
                    return std::unexpected(glyph.error());
                }
                parts.push_back(std::move(*glyph));
            } else {
                // quad is 18 mu, qquad 36 mu, and any other symbol name gets 4 mu. With mu =
                // 0.5pt, a quad is a 9pt kern.
                const int n = sym->name == "quad" ? 18 : sym->name == "qquad" ? 36 : 4;
                parts.push_back(kern_box(mu * Dim::from_i64(n)));
            }
        } else if (const auto* nested = std::get_if<TextItem::Nested>(&item.v)) {
            stack.push_back({&nested->run, 0, nested->style});
        } else if (std::holds_alternative<item::Math>(item.v)) {
            // A math item without a node consumes no child. Only non-null math items advance the
            // child cursor.
            if (!std::get<item::Math>(item.v).node) {
                continue;
            }
            auto box = take_box();
            if (!box) {
                return std::unexpected(box.error());
            }
            parts.push_back(std::move(*box));
        } else {
            // Space, control space and no-break space.
            parts.push_back(kern_box(mu * Dim::from_i64(4)));
        }
    }
    return Item{MathBox::hpack(std::move(parts)), AtomKind::Ord};
}

// Past the end of the list it returns nullopt but still advances the cursor, so every call moves
// exactly one place and later numbers stay aligned with their rows.
std::optional<std::string> Engine::take_number() {
    if (number_cursor_ >= numbering_.numbers.size()) {
        ++number_cursor_;
        return std::nullopt;
    }
    return numbering_.numbers[number_cursor_++];
}

// With no number the box comes back unchanged and any tag is ignored. A tag replaces the number's
// text. Otherwise the number is set in Text style whatever style the row has.
std::expected<MathBox, Error> Engine::attach_number(MathBox box, const std::optional<std::string>& number,
                                                    MathStyle style, const Dim& raise,
                                                    std::optional<MathBox> tag) {
    if (!number) {
        return box;
    }
    std::optional<MathBox> label = std::move(tag);
    if (!label) {
        auto text = text_run(*number, MathStyle::Text);
        if (!text) {
            return std::unexpected(text.error());
        }
        label = std::move(text->box);
    }
    const Dim gap = number_gap(box.width, label->width, style);
    std::vector<MathBox> parts;
    parts.push_back(std::move(box));
    parts.push_back(kern_box(gap));
    parts.push_back(std::move(*label));
    // Only the label is raised. shifted_hpack counts that shift in height and depth, which plain
    // hpack would ignore.
    if (!raise.is_zero()) {
        parts.back().shift = raise;
        return shifted_hpack(std::move(parts));
    }
    return MathBox::hpack(std::move(parts));
}

Dim Engine::number_gap(const Dim& row_width, const Dim& label_width, MathStyle style) const {
    const Dim quad = params_.em(style);
    if (line_width_.is_zero()) {
        return quad;
    }
    // The row centred on the line, the number at its right end.
    return dim_max(quad, (line_width_ - row_width) / Dim::from_i64(2) - label_width);
}

MathBox Engine::centre_numbered(MathBox env, const Dim& width) const {
    if (line_width_.is_zero()) {
        return env;
    }
    const Dim left = dim_max(Dim{}, (line_width_ - width) / Dim::from_i64(2));
    std::vector<MathBox> parts;
    parts.push_back(kern_box(left));
    parts.push_back(std::move(env));
    return shifted_hpack(std::move(parts));
}

// A starred tag is the body alone. Otherwise the body goes between roman parentheses at the given
// style, and a missing glyph for either parenthesis fails the whole label.
std::expected<MathBox, Error> Engine::tag_label(MathBox body, bool star, MathStyle style) {
    if (star) {
        return body;
    }
    auto open = styled_glyph(U'(', TextStyle::Rm, style);
    if (!open) {
        return std::unexpected(open.error());
    }
    auto close = styled_glyph(U')', TextStyle::Rm, style);
    if (!close) {
        return std::unexpected(close.error());
    }
    std::vector<MathBox> parts;
    parts.push_back(std::move(*open));
    parts.push_back(std::move(body));
    parts.push_back(std::move(*close));
    return MathBox::hpack(std::move(parts));
}

std::expected<Item, Error> Engine::finish_ref(const node::Ref& ref, MathStyle style) {
    auto it = numbering_.labels.find(ref.text);
    if (it == numbering_.labels.end()) {
        // An unknown label is an error naming it, not an empty run.
        return std::unexpected(Error::unsupported("undefined label " + ref.text));
    }
    return text_run(ref.parens ? NumberingState::wrap(it->second) : it->second, style);
}

// Takes the single laid-out child as the tag body and keeps that child's atom class on the
// labelled result.
std::expected<Item, Error> Engine::finish_tag(const node::Tag& tag, MathStyle style) {
    auto body = take_item();
    if (!body) {
        return std::unexpected(body.error());
    }
    const auto cls = body->cls;
    auto label = tag_label(std::move(body->box), tag.star, style);
    if (!label) {
        return std::unexpected(label.error());
    }
    return Item{std::move(*label), cls};
}

}  // namespace mathset
