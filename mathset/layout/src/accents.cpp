// Accents of every kind, \cancelto, and colour, colour boxes and frames.
#include <span>
#include <string>

#include "engine.h"
#include "mathset/layout/classes.h"
#include "mathset/layout/style.h"

namespace mathset {

namespace {

using K = AccentKind;

// LaTeX's \fboxsep and \fboxrule, 3pt and 0.4pt of TeX's 10 pt font, in em: the padding of
// \colorbox, \fcolorbox and \boxed and the width of their frame.
const Dim kFboxSep = Dim::ratio(3, 10);
// With kFboxSep it gives \boxed and \fcolorbox 0.34 em of padding on every side, so the 0.04 em
// frame is drawn inside that padding and 0.3 em of clear space remains around the content.
const Dim kFboxRule = Dim::ratio(4, 100);

// The characters tried for an accent, in order.
std::span<const char32_t> accent_candidates(AccentKind k) {
    // The wide forms try the combining marks first: in STIX Two Math only they carry size variants.
    // The vector arrow is the combining one too: the full arrow is nearly an em wide and would push
    // its body aside.
    static constexpr char32_t wide_hat[] = {U'\u0302', U'\u02C6'}, wide_tilde[] = {U'\u0303', U'\u02DC'};
    // The narrow forms try the spacing modifier first and the combining mark second; \dddot and
    // \ddddot have a single combining candidate, so a font without it makes those accents
    // unsupported.
    static constexpr char32_t hat[] = {U'\u02C6', U'\u0302'}, check[] = {U'\u02C7', U'\u030C'},
                              breve[] = {U'\u02D8', U'\u0306'}, acute[] = {U'\u00B4', U'\u0301'},
                              grave[] = {U'\u0060', U'\u0300'}, tilde[] = {U'\u02DC', U'\u0303'},
                              bar[] = {U'\u00AF', U'\u0304'}, vec[] = {U'\u20D7', U'\u2192'},
                              dot[] = {U'\u02D9', U'\u0307'}, ddot[] = {U'\u00A8', U'\u0308'},
                              dddot[] = {U'\u20DB'}, ddddot[] = {U'\u20DC'}, left[] = {U'\u2190', U'\u27F5'},
                              right[] = {U'\u2192', U'\u27F6'}, both[] = {U'\u2194', U'\u27F7'},
                              ring[] = {U'\u02DA', U'\u030A'};
    // Kinds with no entry, such as Overline, Cancel, Boxed or Not, get an empty span. accent_glyph
    // then finds nothing and finish_accent reports the accent unsupported, so those kinds must be
    // handled before the lookup.
    switch (k) {
        case K::Hat:
            return hat;
        case K::WideHat:
            return wide_hat;
        case K::Check:
            return check;
        case K::Breve:
            return breve;
        case K::Acute:
            return acute;
        case K::Grave:
            return grave;
        case K::Tilde:
            return tilde;
        case K::WideTilde:
            return wide_tilde;
        case K::Bar:
            return bar;
        case K::Vec:
            return vec;
        case K::Dot:
            return dot;
        case K::DDot:
            return ddot;
        case K::DDDot:
            return dddot;
        case K::DDDDot:
            return ddddot;
        case K::OverLeftArrow:
        case K::UnderLeftArrow:
            return left;
        case K::OverRightArrow:
        case K::UnderRightArrow:
            return right;
        case K::OverLeftRightArrow:
        case K::UnderLeftRightArrow:
            return both;
        case K::Mathring:
            return ring;
        default:
            return {};
    }
}

// These kinds are placed by matching top-accent attachment points, raised relative to the
// unflattened accent base height, and given the nucleus width as their final advance.
bool is_hat_tilde(AccentKind k) {
    return k == K::Hat || k == K::Tilde || k == K::WideHat || k == K::WideTilde;
}
// Wide kinds first look for one larger font variant and are assembled with stretch_h only when no
// variant exists.
bool is_wide(AccentKind k) {
    return k == K::WideHat || k == K::WideTilde;
}
// Under arrows are the only kinds set below the body; every other glyph accent goes above it.
bool is_under(AccentKind k) {
    return k == K::UnderLeftArrow || k == K::UnderRightArrow || k == K::UnderLeftRightArrow;
}
// Stretchable accents are grown to the body's width and centred over it, unless they are hat or
// tilde kinds, which keep attachment-point placement.
bool is_stretchable(AccentKind k) {
    return is_wide(k) || is_under(k) || k == K::OverLeftArrow || k == K::OverRightArrow ||
           k == K::OverLeftRightArrow;
}

}  // namespace

MathBox pad_box(MathBox box, const Dim& p) {
    const Dim w = box.width + p + p, h = box.height + p, d = box.depth + p;
    std::vector<MathBox> parts;
    parts.push_back(kern_box(p));
    parts.push_back(std::move(box));
    parts.push_back(kern_box(p));
    MathBox out = MathBox::hpack(std::move(parts));
    out.width = w;
    out.height = h;
    out.depth = d;
    return out;
}

// The frame keeps the child's width, height and depth, so the stroke follows the padded extent
// that callers give it. The wrapper's italic and shift keep their defaults.
MathBox frame_wrap(MathBox box, const Dim& thickness, std::optional<Color> color) {
    const Dim w = box.width, h = box.height, d = box.depth;
    return MathBox(content::Frame{thickness, std::make_unique<MathBox>(std::move(box)), color}, w, h, d);
}

// The extents are read while the box is still whole. The child is attached only afterwards,
// because moving the box first would leave nothing to measure. Italic and shift are carried over
// so script attachment and raising still see the inner values.
MathBox back_color_wrap(MathBox box, const Color& color) {
    MathBox out(content::BackColor{nullptr, color}, box.width, box.height, box.depth);
    out.italic = box.italic;
    out.shift = box.shift;
    out.get<content::BackColor>()->child = std::make_unique<MathBox>(std::move(box));
    return out;
}

// Each stroke runs across the full body width, from the bottom at -depth to the top at height:
// Cancel rises left to right, BCancel falls, and XCancel draws both. Each stroke box copies the
// body's extents so the Overlay does not grow.
std::vector<MathBox> cancel_lines(const MathBox& b, AccentKind kind, const Dim& t) {
    std::vector<MathBox> out;
    auto line = [&](Dim y1, Dim y2) {
        out.emplace_back(content::Line{Dim{}, y1, b.width, y2, t}, b.width, b.height, b.depth);
    };
    if (kind == K::Cancel || kind == K::XCancel) {
        line(-b.depth, b.height);
    }
    if (kind == K::BCancel || kind == K::XCancel) {
        line(b.height, -b.depth);
    }
    return out;
}

// Tries the candidates in order. A Font error, meaning the glyph is missing, moves on to the next
// candidate. Any other error ends the search and is returned. An empty optional means no candidate
// exists in the font.
std::expected<std::optional<MathBox>, Error> Engine::accent_glyph(std::span<const char32_t> candidates,
                                                                  MathStyle style) {
    for (char32_t ch : candidates) {
        auto box = styled_glyph(ch, TextStyle::Rm, style);
        if (box) {
            return std::optional<MathBox>(std::move(*box));
        }
        if (box.error().kind != Error::Kind::Font) {
            return std::unexpected(box.error());
        }
    }
    return std::optional<MathBox>{};
}

// The font's attachment point is scaled to the style. It is empty when there is no glyph id or the
// font has no entry, and callers then fall back to a centre line.
std::optional<Dim> Engine::top_accent(std::optional<std::uint16_t> glyph, MathStyle style) const {
    if (!glyph) {
        return std::nullopt;
    }
    auto v = font_.top_accent_attachment(*glyph);
    if (!v) {
        return std::nullopt;
    }
    return *v * params_.scale(style);
}

// The body has already been laid out and is taken from the engine's work items. Rule-like kinds
// (bars, cancels, braces, \boxed, \not) are built directly. Every other kind looks up a glyph, may
// widen it, and places it either under the body or above it at an offset x and a raise r.
std::expected<Item, Error> Engine::finish_accent(const MathNode& n, const node::Accent& accent, MathStyle s) {
    auto body_item = take_item();
    if (!body_item) {
        return std::unexpected(body_item.error());
    }
    MathBox b = std::move(body_item->box);
    const auto cls = body_item->cls;
    const MathParams& p = params_;
    const Dim k = p.scale(s);
    const Dim two = Dim::from_i64(2);
    const K kind = accent.kind;

    switch (kind) {
        case K::Overline:
        case K::Underline: {
            const bool over = kind == K::Overline;
            // Over: the rule sits g above the body and the box gains g + t + e of height. Example:
            // h = 0.7, g = 0.12, t = 0.04, e = 0.04 gives height 0.9. Under: the rule's top lies g
            // below the depth.
            const Dim g = (over ? p.overbar_vertical_gap : p.underbar_vertical_gap) * k;
            const Dim t = (over ? p.overbar_rule_thickness : p.underbar_rule_thickness) * k;
            const Dim e = (over ? p.overbar_extra_ascender : p.underbar_extra_descender) * k;
            const Dim w = b.width, h = b.height, dp = b.depth;
            std::vector<MathBox> parts;
            parts.push_back(std::move(b));
            parts.push_back(rule_box(w, t, Dim{}));
            parts.back().shift = over ? h + g : -(dp + g + t);
            return Item{MathBox(content::Overlay{std::move(parts)}, w, over ? h + g + t + e : h,
                                over ? dp : dp + g + t + e),
                        cls};
        }
        case K::Cancel:
        case K::BCancel:
        case K::XCancel: {
            // The strokes use the fraction rule thickness, and the Overlay keeps the body's
            // extents, so cancelling never changes the surrounding spacing.
            auto lines = cancel_lines(b, kind, p.fraction_rule_thickness * k);
            const Dim w = b.width, h = b.height, dp = b.depth;
            std::vector<MathBox> parts;
            parts.push_back(std::move(b));
            for (MathBox& l : lines) {
                parts.push_back(std::move(l));
            }
            return Item{MathBox(content::Overlay{std::move(parts)}, w, h, dp), cls};
        }
        case K::Overbrace:
        case K::Underbrace:
            return brace_item(std::move(b), kind == K::Overbrace, s);
        case K::Boxed:
            // \fbox: \fboxsep (3pt) inside a rule of \fboxrule (0.4pt).
            return Item{frame_wrap(pad_box(std::move(b), kFboxSep + kFboxRule), kFboxRule, std::nullopt),
                        cls};
        case K::Not: {
            // A spacing slash: the combining solidus has no advance and would sit left of the centre.
            static constexpr char32_t kSlashes[] = {U'\u29F8', U'/'};
            auto slash = accent_glyph(kSlashes, s);
            if (!slash) {
                return std::unexpected(slash.error());
            }
            if (!*slash) {
                return std::unexpected(Error::unsupported("accent not"));
            }
            MathBox c = std::move(**slash);
            const Dim w = dim_max(b.width, c.width);
            // Centres the slash's vertical midpoint on the body's midpoint. Example: body h = 0.7,
            // d = 0 and slash h = 0.8, d = 0.2 give raise 0.35 - 0.3 = 0.05, height max(0.7, 0.85)
            // = 0.85 and depth 0.15.
            const Dim raise = (b.height - b.depth) / two - (c.height - c.depth) / two;
            const Dim h = dim_max(b.height, raise + c.height);
            const Dim dp = dim_max(b.depth, c.depth - raise);
            std::vector<MathBox> parts;
            parts.push_back(center_in(std::move(b), w));
            parts.push_back(center_in(std::move(c), w));
            parts.back().shift = raise;
            // Unlike the other kinds, the class comes from the node itself rather than from the
            // body item.
            return Item{MathBox(content::Overlay{std::move(parts)}, w, h, dp), class_of(n)};
        }
        default:
            break;
    }

    auto found = accent_glyph(accent_candidates(kind), s);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (!*found) {
        return std::unexpected(Error::unsupported("accent " + std::string(name_of(kind))));
    }
    MathBox c = std::move(**found);

    if (is_wide(kind)) {
        // Prefer a single wider variant of the hat or tilde; assemble only when the font has none.
        std::optional<MathBox> wide;
        bool reaches_best = false;
        // Fallback glyphs, which carry an outline, have no font variants, so they always go to
        // stretch_h.
        if (const auto* g = c.get<content::Glyph>(); g != nullptr && !g->outline) {
            for (std::uint16_t v : font_.variants(g->glyph, true)) {
                if (v == g->glyph) {
                    continue;
                }
                auto candidate = glyph_id(g->ch, v, s);
                if (!candidate) {
                    return std::unexpected(candidate.error());
                }
                // Keeps the narrowest variant that reaches the body's width, or the widest one if
                // none reaches. Example: body 1.0 and variants 0.6, 1.2, 1.5: 0.6 is taken first,
                // 1.2 replaces it because it reaches, and 1.5 is not narrower, so 1.2 wins.
                const bool reaches = cmp(candidate->width, b.width) != Ordering::Less;
                const bool take =
                    !wide || (reaches ? (!reaches_best || is_less(candidate->width, wide->width))
                                      : (!reaches_best && is_less(wide->width, candidate->width)));
                if (take) {
                    reaches_best = reaches;
                    wide = std::move(*candidate);
                }
            }
        }
        if (wide) {
            c = std::move(*wide);
        } else {
            // Reached only when the glyph has no variant other than itself, or is a fallback
            // glyph.
            auto stretched = stretch_h(std::move(c), b.width, s);
            if (!stretched) {
                return std::unexpected(stretched.error());
            }
            c = std::move(*stretched);
        }
    } else if (is_stretchable(kind)) {
        auto stretched = stretch_h(std::move(c), b.width, s);
        if (!stretched) {
            return std::unexpected(stretched.error());
        }
        c = std::move(*stretched);
    }

    // The accent's top lies g below the body's depth. The new depth adds the accent's full height
    // plus depth and the extra descender e, while the height stays the body's.
    if (is_under(kind)) {
        const Dim g = p.underbar_vertical_gap * k;
        const Dim e = p.underbar_extra_descender * k;
        const Dim w = dim_max(b.width, c.width);
        const Dim h = b.height;
        const Dim dp = b.depth + g + c.height + c.depth + e;
        const Dim c_shift = -(b.depth + g + c.height);
        std::vector<MathBox> parts;
        parts.push_back(center_in(std::move(b), w));
        parts.push_back(center_in(std::move(c), w));
        parts.back().shift = c_shift;
        return Item{MathBox(content::Overlay{std::move(parts)}, w, h, dp), cls};
    }

    // Horizontal offset of the accent from the body's left edge.
    Dim x;
    if (is_hat_tilde(kind)) {
        // The body's own attachment point is used only when the body is exactly one glyph; a
        // longer body falls back to half its width.
        const Dim body_attach = top_accent(single_glyph_id(b), s).value_or(b.width / two);
        const Dim accent_attach = top_accent(first_glyph_id(c), s).value_or(c.width / two);
        x = body_attach - accent_attach;
    } else if (is_stretchable(kind)) {
        // A negative x, from an accent wider than the body, is handled below by moving the body
        // instead.
        x = (b.width - c.width) / two;
    } else if (kind == K::Vec) {
        // Right-aligned with the italic edge; a combining arrow has no advance and its ink ends at its
        // origin.
        x = b.width + b.italic - c.width;
    } else {
        // Without an attachment point the centre includes the italic correction, so slanted
        // letters get the accent further right. Acute moves right and grave left by a quarter of
        // the accent's width.
        const Dim body_attach = top_accent(first_glyph_id(b), s).value_or((b.width + b.italic) / two);
        const Dim accent_attach = top_accent(first_glyph_id(c), s).value_or(c.width / two);
        x = body_attach - accent_attach;
        if (kind == K::Acute) {
            x += c.width / Dim::from_i64(4);
        } else if (kind == K::Grave) {
            x -= c.width / Dim::from_i64(4);
        }
    }

    // Raise of the accent's baseline.
    const Dim base = (is_cramped(s) ? p.flattened_accent_base_height : p.accent_base_height) * k;
    // Hat and tilde rise only by how far the body exceeds the unflattened base height. Over
    // arrows, and a vector arrow with an advance, sit at least at the body's top. The other kinds
    // use the base height, which is flattened in cramped styles.
    Dim r;
    if (is_hat_tilde(kind)) {
        r = dim_max(Dim{}, b.height - p.accent_base_height * k);
    } else if ((kind == K::Vec && !c.width.is_zero()) || kind == K::OverLeftArrow ||
               kind == K::OverRightArrow || kind == K::OverLeftRightArrow) {
        r = dim_max(b.height, base);
    } else {
        r = dim_max(Dim{}, b.height - base);
    }

    const Dim body_width = b.width;
    const Dim nucleus = b.is<content::Glyph>() ? b.width + b.italic : b.width;
    const Dim h = dim_max(b.height, r + c.height);
    const Dim dp = dim_max(b.depth, c.depth - r);
    Dim right;
    std::vector<MathBox> parts;
    // No child may start left of the origin: for x < 0 the body moves right by -x instead of the
    // accent moving left, and the width covers whichever ends further right.
    if (cmp(x, Dim{}) != Ordering::Less) {
        right = dim_max(body_width, x + c.width);
        parts.push_back(std::move(b));
        parts.push_back(shift_x(std::move(c), x));
    } else {
        right = dim_max(body_width - x, c.width);
        parts.push_back(shift_x(std::move(b), -x));
        parts.push_back(std::move(c));
    }
    parts.back().shift = r;
    MathBox out(content::Overlay{std::move(parts)}, right, h, dp);
    // A hat or tilde that overhangs keeps the nucleus advance (width plus italic for a single
    // glyph), so it does not push neighbours apart.
    if (is_hat_tilde(kind)) {
        out.width = nucleus;
    }
    return Item{std::move(out), cls};
}

// Returns an Op item whose extents include a 3 pt gap on both sides of the brace's ink. Its ink
// comes from glyph metrics because the box itself does not match the drawn shape.
std::expected<Item, Error> Engine::brace_item(MathBox b, bool over, MathStyle s) {
    // As TeX builds \overbrace: the content, 3pt, the brace as wide as the content, 3pt more, the
    // whole an operator that takes its label as a limit. The brace is the font's, grown to the width.
    auto glyph = styled_glyph(over ? U'\u23DE' : U'\u23DF', TextStyle::Rm, s);
    if (!glyph) {
        return std::unexpected(glyph.error());
    }
    auto brace = stretch_h(std::move(*glyph), b.width, s, true);
    if (!brace) {
        return std::unexpected(brace.error());
    }
    MathBox c = std::move(*brace);
    // The brace's ink, which its box does not give: an over brace's box reaches down to the baseline.
    Dim top = c.height, bottom = -c.depth;
    bool inked = false;
    // Collects the tightest ink band over math-font glyphs. If no glyph has metrics, the box's own
    // height and depth are used.
    const auto ink = [&](const MathBox& g) {
        const auto* glyph = g.get<content::Glyph>();
        if (glyph == nullptr || glyph->outline) {
            return;
        }
        auto m = font_.metrics_for(glyph->ch, glyph->glyph);
        if (!m) {
            return;
        }
        const Dim t = m->ink_top * glyph->scale + g.shift, u = m->ink_bottom * glyph->scale + g.shift;
        top = inked ? dim_max(top, t) : t;
        bottom = inked ? dim_min(bottom, u) : u;
        inked = true;
    };
    // An assembled brace is an HBox of pieces, each possibly raised, so its ink is the union over
    // the pieces.
    if (const auto* pieces = c.get<content::HBox>()) {
        for (const MathBox& piece : pieces->children) {
            ink(piece);
        }
    } else {
        ink(c);
    }
    const Dim gap = pt(3);
    const Dim w = dim_max(b.width, c.width);
    const Dim thickness = top - bottom;
    Dim h = b.height, dp = b.depth, c_shift;
    if (over) {
        // The ink's bottom is set gap above the body's top, and the height adds the ink thickness
        // plus a second gap above the brace.
        c_shift = b.height + gap - bottom;
        h = b.height + gap + thickness + gap;
    } else {
        c_shift = -(b.depth + gap + top);
        dp = b.depth + gap + thickness + gap;
    }
    std::vector<MathBox> parts;
    parts.push_back(center_in(std::move(b), w));
    parts.push_back(center_in(std::move(c), w));
    parts.back().shift = c_shift;
    return Item{MathBox(content::Overlay{std::move(parts)}, w, h, dp), AtomKind::Op};
}

// Takes the body item first and the value box second, so the work list must hold them in that
// order. The result keeps the body's class.
std::expected<Item, Error> Engine::finish_cancel_to(MathStyle s) {
    auto body_item = take_item();
    if (!body_item) {
        return std::unexpected(body_item.error());
    }
    auto body = std::optional<MathBox>(std::move(body_item->box));
    auto value = take_box();
    if (!value) {
        return std::unexpected(value.error());
    }
    const Dim k = params_.scale(s);
    MathBox& b = *body;
    MathBox& v = *value;
    const Dim t = params_.fraction_rule_thickness * k;
    // The arrow rises from the body's bottom left corner through its top right one and goes on a
    // fifth of an em past it, ending in a solid head a quarter em long, 25 degrees either side of the
    // shaft; the value stands just beyond the tip. Lengths along the shaft take its length as the
    // larger side plus 0.4 of the smaller, within 4% of the true length.
    const Dim run = b.width, rise = b.height + b.depth;
    // Example: run 3, rise 4 gives larger 4 and smaller 3, so length is 4 + 1.2 = 5.2 against the
    // true 5.
    const Dim larger = dim_max(run, rise), smaller = run + rise - larger;
    const Dim length = larger + smaller * Dim::ratio(2, 5);
    const Dim em = params_.em(s);
    Dim tip_x = run, tip_y = b.height;
    std::vector<MathBox> arrow;
    const auto line = [&](Dim x1, Dim y1, Dim x2, Dim y2) {
        arrow.emplace_back(content::Line{x1, y1, x2, y2, t}, b.width, b.height, b.depth);
    };
    // An empty body gives a zero-length shaft with no head, and the tip stays at the body's top
    // right corner.
    if (length.is_zero()) {
        line(Dim{}, -b.depth, run, b.height);
    } else {
        // past is the fraction of the shaft vector that covers 0.2 em, so the tip continues along
        // the same slope. back is the fraction covering the 0.25 em head.
        const Dim past = em * Dim::ratio(1, 5) / length;
        tip_x = run + run * past;
        tip_y = b.height + rise * past;
        const Dim back = em * Dim::ratio(1, 4) / length;
        const Dim bx = run * back, by = rise * back;  // the head's length back along the shaft
        const Dim cosine = Dim::ratio(906, 1000), sine = Dim::ratio(423, 1000);
        // The shaft stops inside the head, whose strokes fan out from the tip to fill it.
        line(Dim{}, -b.depth, tip_x - bx / Dim::from_i64(2), tip_y - by / Dim::from_i64(2));
        // The two barb ends are the back vector rotated by plus and minus 25 degrees around the
        // tip.
        const Dim x_a = tip_x - bx * cosine - by * sine, y_a = tip_y - by * cosine + bx * sine;
        const Dim x_b = tip_x - bx * cosine + by * sine, y_b = tip_y - by * cosine - bx * sine;
        // Nine strokes from the tip to evenly spaced points between the barbs fill the head, since
        // a Line box is only a stroke.
        constexpr std::int64_t kStrokes = 8;
        for (std::int64_t i = 0; i <= kStrokes; ++i) {
            const Dim f = Dim::ratio(i, kStrokes);
            line(tip_x, tip_y, x_a + (x_b - x_a) * f, y_a + (y_b - y_a) * f);
        }
    }
    // The value starts space_after_script right of the tip, raised so that its depth ends at the
    // tip's height.
    const Dim dx = tip_x + params_.space_after_script * k;
    const Dim raise = tip_y + v.depth;
    // The depth stays the body's, because the shaft starts at -depth and everything else lies
    // above it.
    const Dim width = dim_max(tip_x, dx + v.width);
    const Dim height = dim_max(dim_max(b.height, tip_y), raise + v.height);
    const Dim depth = b.depth;
    std::vector<MathBox> parts;
    parts.push_back(std::move(b));
    for (MathBox& stroke : arrow) {
        parts.push_back(std::move(stroke));
    }
    parts.push_back(shift_x(std::move(v), dx));
    parts.back().shift = raise;
    return Item{MathBox(content::Overlay{std::move(parts)}, width, height, depth), body_item->cls};
}

// Color and TextColor wrap the body alike, keeping its class and italic. ColorBox pads by kFboxSep
// before adding the background. FColorBox pads by sep plus rule, frames in its frame colour, and
// puts the background colour beneath. Both boxes become Inner atoms.
std::expected<Item, Error> Engine::finish_color(const MathNode& n, MathStyle /*style*/) {
    auto body = take_item();
    if (!body) {
        return std::unexpected(body.error());
    }
    MathBox b = std::move(body->box);
    auto colored = [&](const Color& c) {
        MathBox out(content::Color{nullptr, c}, b.width, b.height, b.depth);
        out.italic = b.italic;
        out.get<content::Color>()->child = std::make_unique<MathBox>(std::move(b));
        return out;
    };
    if (const auto* c = n.get<node::Color>()) {
        return Item{colored(c->color), body->cls};
    }
    if (const auto* c = n.get<node::TextColor>()) {
        return Item{colored(c->color), body->cls};
    }
    if (const auto* c = n.get<node::ColorBox>()) {
        return Item{back_color_wrap(pad_box(std::move(b), kFboxSep), c->color), AtomKind::Inner};
    }
    // Any node that is not one of the first three kinds is read as FColorBox, so n must be one of
    // these four.
    const auto& f = *n.get<node::FColorBox>();
    return Item{
        back_color_wrap(frame_wrap(pad_box(std::move(b), kFboxSep + kFboxRule), kFboxRule, f.frame), f.back),
        AtomKind::Inner};
}

}  // namespace mathset
