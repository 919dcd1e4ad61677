// Delimiters, stretched glyphs, accents, cancels and colour boxes, checked against the font constants
// and the glyphs' own variants.
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "mathset/font/math_params.h"
#include "mathset/layout/layout.h"
#include "mathset/layout/style.h"

namespace mathset {
namespace {

using namespace fixture;

MathNode row(std::u32string_view letters) {
    node::Row r;
    for (char32_t ch : letters) {
        r.items.push_back(atom(ch));
    }
    return r;
}

// Totals of the glyph and its vertical variants, in em.
std::vector<Dim> vertical_totals(char32_t ch) {
    std::vector<Dim> out;
    for (auto v : stix().variants(*stix().glyph_for_char(ch), false)) {
        auto m = *stix().metrics_for(ch, v);
        out.push_back(m.height + m.depth);
    }
    return out;
}

// The total the rules must pick: the smallest reaching the target, else the largest.
Dim expected_total(char32_t ch, const Dim& target) {
    std::optional<Dim> best_reaching;
    Dim largest;
    for (const Dim& t : vertical_totals(ch)) {
        if (ge(t, target) && (!best_reaching || cmp(t, *best_reaching) == Ordering::Less)) {
            best_reaching = t;
        }
        largest = max2(largest, t);
    }
    return best_reaching.value_or(largest);
}

MathNode tall_fraction() {
    return node::Frac{bx(MathNode(node::Frac{bx(atom(U'a')), bx(atom(U'b')), FracStyle::Frac})),
                      bx(MathNode(node::Frac{bx(atom(U'c')), bx(atom(U'd')), FracStyle::Frac})),
                      FracStyle::DFrac};
}

TEST(Delimiters, LeftRightGrowWithTheBody) {
    const MathBox b =
        lay(node::Delimited{Delimiter::of_char(U'('), Delimiter::command("rangle"), bx(tall_fraction())},
            MathStyle::Display);
    const auto& parts = b.get<content::HBox>()->children;
    ASSERT_EQ(parts.size(), 3u);
    const MathBox& body = parts[1];
    const Dim a = P().axis_height;
    const Dim m = max2(max2(body.height - a, Dim{}), body.depth + a);
    const Dim target = max2(m * d(2) * d(901, 1000), m * d(2) - d(5, 12));
    for (int side : {0, 2}) {
        const MathBox& delim = parts[side];
        const char32_t ch = side == 0 ? U'(' : U'\u27E8';
        EXPECT_EQ(delim.height + delim.depth, expected_total(ch, target)) << side;
        // Centred on the axis.
        EXPECT_EQ((delim.height + delim.shift) + (delim.shift - delim.depth), a * d(2)) << side;
    }
    EXPECT_EQ(b.width, parts[0].width + body.width + parts[2].width);
}

// \left( x \middle| tall \right): every delimiter, the middle one too, grows to what the tallest
// part needs, and the parts keep their order.
TEST(Delimiters, MiddleGrowsWithTheWholeBody) {
    node::Delimited delimited{Delimiter::of_char(U'('), Delimiter::of_char(U')'), bx(atom(U'x')), {}};
    delimited.middles.push_back({Delimiter::of_char(U'|'),
                                 bx(MathNode(node::Frac{bx(atom(U'a')), bx(atom(U'b')), FracStyle::Frac}))});
    const MathBox b = lay(std::move(delimited), MathStyle::Display);
    const auto& parts = b.get<content::HBox>()->children;
    ASSERT_EQ(parts.size(), 5u);  // (, x, |, the fraction, )
    const MathBox& tall = parts[3];
    const Dim a = P().axis_height;
    const Dim m = max2(max2(tall.height - a, Dim{}), tall.depth + a);
    const Dim target = max2(m * d(2) * d(901, 1000), m * d(2) - d(5, 12));
    for (int i : {0, 4}) {
        EXPECT_EQ(parts[i].height + parts[i].depth, expected_total(i == 0 ? U'(' : U')', target)) << i;
    }
    // The bar is the one \left| would put around the tallest part alone.
    const MathBox bars =
        lay(node::Delimited{Delimiter::of_char(U'|'), Delimiter::none(),
                            bx(MathNode(node::Frac{bx(atom(U'a')), bx(atom(U'b')), FracStyle::Frac}))},
            MathStyle::Display);
    const MathBox& bar = bars.get<content::HBox>()->children[0];
    EXPECT_EQ(parts[2].height + parts[2].depth, bar.height + bar.depth);
    EXPECT_TRUE(cmp(parts[2].height + parts[2].depth, lay(atom(U'|'), MathStyle::Display).height) ==
                Ordering::Greater);
    for (int i : {0, 2, 4}) {
        EXPECT_EQ((parts[i].height + parts[i].shift) + (parts[i].shift - parts[i].depth), a * d(2)) << i;
    }
    EXPECT_EQ(parts[1].height, lay(atom(U'x'), MathStyle::Display).height);  // x, then the fraction
    EXPECT_EQ(b.width, parts[0].width + parts[1].width + parts[2].width + tall.width + parts[4].width);
}

TEST(Delimiters, NullDelimiterAndBar) {
    const MathBox b = lay(node::Delimited{Delimiter::none(), Delimiter::of_char(U'|'), bx(atom(U'x'))});
    const auto& parts = b.get<content::HBox>()->children;
    EXPECT_TRUE(parts[0].is<content::Empty>());
    EXPECT_TRUE(parts[0].width.is_zero());
    EXPECT_EQ((parts[2].height + parts[2].shift) + (parts[2].shift - parts[2].depth), P().axis_height * d(2));
    auto bad = try_lay(node::Delimited{Delimiter::command("nosuch"), Delimiter::none(), bx(atom(U'x'))});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "unsupported: delimiter nosuch");
}

TEST(Delimiters, BodiesTallerThanEveryVariantGetAnAssembly) {
    // Bodies 3 and 6 em tall: beyond the largest parenthesis variant (3.82 em at most), and the bars
    // have no larger variants at all.
    const std::uint16_t least = stix().math_table()->min_connector_overlap();
    for (std::int64_t half : {3, 6}) {
        for (char32_t ch : {U'(', U'|', U'{', U'['}) {
            SCOPED_TRACE(std::to_string(half) + " " + std::to_string(static_cast<std::uint32_t>(ch)));
            const MathBox b = lay(node::Delimited{
                Delimiter::of_char(ch), Delimiter::none(),
                bx(MathNode(node::Strut{d(half) + P().axis_height, d(half) - P().axis_height}))});
            const MathBox& delim = b.get<content::HBox>()->children[0];
            const Dim target = max2(d(2 * half) * d(901, 1000), d(2 * half) - d(5, 12));
            EXPECT_TRUE(ge(delim.height + delim.depth, target));
            EXPECT_EQ((delim.height + delim.shift) + (delim.shift - delim.depth), P().axis_height * d(2));
            // The parts stand bottom first, each overlapping the one below by at least the font's least
            // overlap and at most the shorter of the two connectors.
            const auto* stack = delim.get<content::Overlay>();
            ASSERT_NE(stack, nullptr);
            std::vector<Part> parts = stix().vertical_assembly_parts(*stix().glyph_for_char(ch));
            auto part_of = [&](const MathBox& piece) {
                for (const Part& p : parts) {
                    if (p.glyph == piece.get<content::Glyph>()->glyph) {
                        return p;
                    }
                }
                ADD_FAILURE() << "not a part";
                return Part{};
            };
            for (std::size_t i = 1; i < stack->children.size(); ++i) {
                const MathBox& below = stack->children[i - 1];
                const MathBox& above = stack->children[i];
                const Part lower = part_of(below), upper = part_of(above);
                const Dim overlap = (below.shift - below.depth) + stix().to_em(lower.full_advance) -
                                    (above.shift - above.depth);
                EXPECT_TRUE(ge(overlap, stix().to_em(std::min<std::int64_t>(
                                            least, std::min(lower.end_connector, upper.start_connector)))));
                EXPECT_TRUE(ge(stix().to_em(std::min(lower.end_connector, upper.start_connector)), overlap));
            }
        }
    }
}

TEST(Delimiters, BigSizes) {
    const DelimSize sizes[] = {DelimSize::Big1, DelimSize::Big2, DelimSize::Big3, DelimSize::Big4};
    for (int i = 0; i < 4; ++i) {
        const MathBox b = lay(node::Big{Delimiter::of_char(U'('), sizes[i], AtomKind::Open});
        // Plain TeX: an empty box 0.85, 1.15, 1.45, 1.75 em tall on the baseline, as \left would cover it.
        const Dim box = (d(85 + 30 * i, 100) - P().axis_height) * d(2);
        const Dim need = max2(box * d(901, 1000), box - d(5, 12));
        EXPECT_EQ(b.height + b.depth, expected_total(U'(', need)) << i;
        EXPECT_TRUE(b.shift.is_zero());
    }
    // In script style the target scales with the style's em.
    const MathBox s =
        lay(node::Big{Delimiter::of_char(U'('), DelimSize::Big2, AtomKind::Open}, MathStyle::Script);
    EXPECT_TRUE(ge(s.height + s.depth, (d(115, 100) - P().axis_height) * d(2) * d(901, 1000) * d(7, 10)) ||
                s.height + s.depth == vertical_totals(U'(').back() * d(7, 10));
}

TEST(Accents, StretchedArrowCoversTheBody) {
    const MathNode body = row(U"ABCDEF");
    const MathBox b = lay(node::Accent{bx(row(U"ABCDEF")), AccentKind::OverRightArrow});
    const MathBox plain = lay(body, MathStyle::TextCramped);
    const auto& parts = b.get<content::Overlay>()->children;
    ASSERT_EQ(parts.size(), 2u);
    const MathBox& arrow = parts[1];
    EXPECT_TRUE(ge(arrow.width, plain.width));
    // Centred: the overlay is as wide as the wider of body and arrow.
    EXPECT_EQ(b.width, max2(plain.width, arrow.width));
    EXPECT_EQ(arrow.shift, max2(plain.height, P().accent_base_height));
}

// Where a part of an accent overlay starts: its leading kern when it was moved right.
Dim left_of(const MathBox& b) {
    if (const auto* h = b.get<content::HBox>(); h != nullptr && !h->children.empty()) {
        if (const auto* k = h->children.front().get<content::Kern>()) {
            return k->amount;
        }
    }
    return Dim{};
}

TEST(Accents, VecAlignsWithTheItalicEdge) {
    for (char32_t letter : {U'A', U'f', U'M'}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(letter));
        const MathBox body = lay(atom(letter), MathStyle::TextCramped);
        const MathBox b = lay(node::Accent{bx(atom(letter)), AccentKind::Vec});
        const auto& parts = b.get<content::Overlay>()->children;
        // The combining arrow, which has no advance: its ink ends at its origin, which meets the body's
        // width plus italic correction. It is raised like the other marks, only as far as the body
        // rises above the accent base height.
        const MathBox arrow = lay(atom(U'\u20D7'));
        EXPECT_EQ(first_glyph_id(parts[1]), first_glyph_id(arrow));
        EXPECT_EQ(arrow.width, d(0));
        EXPECT_EQ(left_of(parts[1]), left_of(parts[0]) + body.width + body.italic);
        EXPECT_EQ(parts[1].shift, max2(d(0), body.height - P().accent_base_height));
    }
}

TEST(Accents, WideHatPicksTheSmallestSufficientVariant) {
    const auto hat_glyph = *stix().glyph_for_char(U'\u0302');
    std::vector<Dim> widths;
    for (auto v : stix().variants(hat_glyph, true)) {
        if (v != hat_glyph) {
            widths.push_back(stix().metrics_for(U'\u0302', v)->advance);
        }
    }
    ASSERT_GE(widths.size(), 3u);
    for (std::u32string_view letters :
         {std::u32string_view(U"x"), std::u32string_view(U"xyz"), std::u32string_view(U"ABCDEFGHIJKLMNOP")}) {
        const MathBox body = lay(row(letters), MathStyle::TextCramped);
        const MathBox b = lay(node::Accent{bx(row(letters)), AccentKind::WideHat});
        const MathBox& hat = b.get<content::Overlay>()->children[1];
        auto id = single_glyph_id(hat);
        ASSERT_TRUE(id.has_value());
        const Dim w = stix().metrics_for(U'\u0302', *id)->advance;
        std::optional<Dim> expected;
        for (const Dim& c : widths) {
            if (ge(c, body.width) && (!expected || cmp(c, *expected) == Ordering::Less)) {
                expected = c;
            }
        }
        EXPECT_EQ(w, expected.value_or(widths.back()));
    }
}

TEST(Accents, HatOnALetterKeepsTheNucleusWidth) {
    const MathBox body = lay(atom(U'x'), MathStyle::TextCramped);
    const MathBox b = lay(node::Accent{bx(atom(U'x')), AccentKind::Hat});
    EXPECT_EQ(b.width, body.width + body.italic);
    const MathBox& hat = b.get<content::Overlay>()->children[1];
    EXPECT_EQ(hat.shift, max2(Dim{}, body.height - P().accent_base_height));
}

TEST(Accents, RulesStrokesAndBoxes) {
    const MathBox x = lay(atom(U'x'));
    const MathBox over = lay(node::Accent{bx(atom(U'x')), AccentKind::Overline});
    const MathBox& bar = over.get<content::Overlay>()->children[1];
    EXPECT_EQ(bar.shift, x.height + P().overbar_vertical_gap);
    EXPECT_EQ(bar.height, P().overbar_rule_thickness);
    EXPECT_EQ(over.height,
              x.height + P().overbar_vertical_gap + P().overbar_rule_thickness + P().overbar_extra_ascender);

    const MathBox under = lay(node::Accent{bx(atom(U'x')), AccentKind::Underline});
    const MathBox& ubar = under.get<content::Overlay>()->children[1];
    EXPECT_EQ(ubar.shift + ubar.height, -(x.depth + P().underbar_vertical_gap));
    EXPECT_EQ(under.depth, x.depth + P().underbar_vertical_gap + P().underbar_rule_thickness +
                               P().underbar_extra_descender);

    const MathBox crossed = lay(node::Accent{bx(atom(U'x')), AccentKind::XCancel});
    const auto& parts = crossed.get<content::Overlay>()->children;
    ASSERT_EQ(parts.size(), 3u);
    const auto* rising = parts[1].get<content::Line>();
    const auto* falling = parts[2].get<content::Line>();
    ASSERT_TRUE(rising && falling);
    EXPECT_EQ(rising->y1, -x.depth);
    EXPECT_EQ(rising->x2, x.width);
    EXPECT_EQ(rising->y2, x.height);
    EXPECT_EQ(falling->y1, x.height);
    EXPECT_EQ(falling->y2, -x.depth);
    EXPECT_EQ(rising->thickness, P().fraction_rule_thickness);

    // \fboxsep 3pt and \fboxrule 0.4pt of TeX's 10 pt font around the content.
    const Dim pad = d(3, 10) + d(4, 100);
    const MathBox boxed = lay(node::Accent{bx(atom(U'x')), AccentKind::Boxed});
    ASSERT_TRUE(boxed.is<content::Frame>());
    EXPECT_EQ(boxed.width, x.width + pad + pad);
    EXPECT_EQ(boxed.height, x.height + pad);
    EXPECT_EQ(boxed.get<content::Frame>()->rgb, std::nullopt);
    EXPECT_EQ(boxed.get<content::Frame>()->thickness, d(4, 100));

    const MathBox cbox = lay(node::ColorBox{bx(atom(U'x')), Color{4, 5, 6}});
    EXPECT_EQ(cbox.width, x.width + d(6, 10));
    EXPECT_EQ(cbox.height, x.height + d(3, 10));

    const MathBox fbox = lay(node::FColorBox{bx(atom(U'x')), Color{1, 2, 3}, Color{4, 5, 6}});
    const auto* back = fbox.get<content::BackColor>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->rgb, (Color{4, 5, 6}));
    const auto* frame = back->child->get<content::Frame>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rgb, (Color{1, 2, 3}));
    EXPECT_EQ(fbox.width, x.width + pad + pad);
    EXPECT_EQ(fbox.depth, x.depth + pad);
}

// The ink of the brace glyphs in a laid-out formula: left, right, bottom and top.
struct Ink {
    Dim left, right, bottom, top;
    bool found = false;
};
Ink brace_ink(const MathBox& b) {
    Ink ink;
    for (const PlacedGlyph& g : placed_glyphs(b)) {
        if (g.ch != U'\u23DE' && g.ch != U'\u23DF') {
            continue;
        }
        const GlyphMetrics m = *stix().metrics_for(g.ch, g.glyph);
        const Dim top = g.y + m.ink_top * g.scale, bottom = g.y + m.ink_bottom * g.scale;
        ink = ink.found ? Ink{dim_min(ink.left, g.x), max2(ink.right, g.x + g.width),
                              dim_min(ink.bottom, bottom), max2(ink.top, top), true}
                        : Ink{g.x, g.x + g.width, bottom, top, true};
    }
    return ink;
}

// The baseline of the first glyph of character ch.
std::optional<Dim> baseline_of(const MathBox& b, char32_t ch) {
    for (const PlacedGlyph& g : placed_glyphs(b)) {
        if (g.ch == ch) {
            return g.y;
        }
    }
    return std::nullopt;
}

TEST(Accents, BracesFollowTeXsOverbrace) {
    // TeX: \mathop{\vbox{\kern3pt brace \kern3pt content}}\limits, the brace as wide as the content,
    // the label a limit above (below) it; 3pt of TeX's 10 pt font is 0.3 em.
    const Dim gap = d(3, 10);
    struct Case {
        std::string_view formula;
        std::string_view content;
        bool over;
        char32_t label;  // the label's character, 0 for none
        MathStyle style;
    };
    const Case cases[] = {
        {R"(\overbrace{a+b+c})", "a+b+c", true, 0, MathStyle::Text},
        {R"(\underbrace{a+b+c})", "a+b+c", false, 0, MathStyle::Text},
        {R"(\overbrace{a+b+c}^{n})", "a+b+c", true, U'\U0001D45B', MathStyle::Display},
        {R"(\underbrace{a+b+c}_{n})", "a+b+c", false, U'\U0001D45B', MathStyle::Display},
        {R"(\overbrace{1+2+\cdots+n}^{k \text{ terms}})", R"(1+2+\cdots+n)", true, U'\U0001D458',
         MathStyle::Display},
        // A label much wider than the content widens the box, not the brace.
        {R"(\underbrace{a+b+c}_{\text{a label wider than the content}})", "a+b+c", false, U'a',
         MathStyle::Display},
        {R"(\overbrace{\frac{x}{y}+z}^{n})", R"(\frac{x}{y}+z)", true, U'\U0001D45B', MathStyle::Text},
    };
    const MathParams& p = P();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const MathBox content = lay(tex(c.content), c.style);
        const MathBox b = lay(tex(c.formula), c.style);
        const Ink ink = brace_ink(b);
        ASSERT_TRUE(ink.found);
        const Dim thickness = ink.top - ink.bottom;
        // As wide as the content, centred on it.
        EXPECT_EQ(ink.right - ink.left, content.width);
        // 3pt between the content and the brace; 3pt beyond the brace close the nucleus.
        const Dim nucleus =
            c.over ? content.height + gap + thickness + gap : content.depth + gap + thickness + gap;
        if (c.over) {
            EXPECT_EQ(ink.bottom, content.height + gap);
        } else {
            EXPECT_EQ(ink.top, -(content.depth + gap));
        }
        if (c.label == 0) {
            EXPECT_EQ(b.width, content.width);
            EXPECT_EQ(c.over ? b.height : b.depth, nucleus);
            EXPECT_EQ(c.over ? b.depth : b.height, c.over ? content.depth : content.height);
            continue;
        }
        // The label is a limit of the operator: its baseline clears the nucleus by the font's limit gaps.
        const MathStyle label_style = sup_style(c.style);
        const auto at = baseline_of(b, c.label);
        ASSERT_TRUE(at.has_value());
        if (c.over) {
            const MathBox label = lay(tex(c.formula.substr(c.formula.find("^{") + 1)), label_style);
            const Dim rise = max2(p.upper_limit_baseline_rise_min, p.upper_limit_gap_min + label.depth);
            EXPECT_EQ(*at, nucleus + rise);
            EXPECT_EQ(b.height, nucleus + rise + label.height);
        } else {
            const MathBox label = lay(tex(c.formula.substr(c.formula.find("_{") + 1)), label_style);
            const Dim drop = max2(p.lower_limit_baseline_drop_min, p.lower_limit_gap_min + label.height);
            EXPECT_EQ(*at, -(nucleus + drop));
            EXPECT_EQ(b.depth, nucleus + drop + label.depth);
            EXPECT_EQ(b.width, max2(content.width, label.width));
        }
    }
    // Content narrower than the brace's smallest form: the box is as wide as the brace.
    const MathBox x = lay(tex("x"));
    const MathBox narrow = lay(tex(R"(\overbrace{x})"));
    const Ink ink = brace_ink(narrow);
    EXPECT_TRUE(ge(ink.right - ink.left, x.width));
    EXPECT_EQ(narrow.width, ink.right - ink.left);
}

TEST(Accents, NotIsCentredOnItsRelation) {
    // \not= spaces like the relation it negates.
    node::Row r;
    r.items.push_back(atom(U'1'));
    r.items.push_back(node::Accent{bx(atom(U'=', AtomKind::Rel)), AccentKind::Not});
    r.items.push_back(atom(U'2'));
    const MathBox neq = lay(std::move(r));
    const auto& kids = neq.get<content::HBox>()->children;
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(kids[1].get<content::Kern>()->amount, d(5, 18));
    // The slash is a spacing glyph centred on the relation, not a combining mark left of it.
    const auto& layers = kids[2].get<content::Overlay>()->children;
    ASSERT_EQ(layers.size(), 2u);
    const MathBox& slash =
        layers[1].is<content::HBox>() ? layers[1].get<content::HBox>()->children.at(1) : layers[1];
    ASSERT_TRUE(slash.is<content::Glyph>());
    EXPECT_EQ(slash.get<content::Glyph>()->ch, U'\u29F8');
    EXPECT_TRUE(cmp(slash.width, Dim{}) == Ordering::Greater);
}

TEST(Accents, CancelToPlacesTheValue) {
    const MathBox x = lay(atom(U'x'));
    const MathBox v = lay(atom(U'0'), MathStyle::Script);
    const MathBox b = lay(node::CancelTo{bx(atom(U'0')), bx(atom(U'x'))});
    const auto& parts = b.get<content::Overlay>()->children;
    ASSERT_GE(parts.size(), 5u);  // x, the shaft, the head's strokes, the value
    const Dim run = x.width, rise = x.height + x.depth;
    // On the diagonal through the body's corners: (px, py) lies on it when px * rise = (py + depth) * run.
    const auto on_diagonal = [&](const Dim& px, const Dim& py) { return px * rise == (py + x.depth) * run; };
    const auto* shaft = parts[1].get<content::Line>();
    ASSERT_NE(shaft, nullptr);
    EXPECT_EQ(shaft->x1, d(0));
    EXPECT_EQ(shaft->y1, -x.depth);
    EXPECT_TRUE(on_diagonal(shaft->x2, shaft->y2));
    // The head: strokes from one tip past the body's top right corner, filling the angle between the
    // outermost two, which lie symmetric about the shaft.
    std::vector<const content::Line*> head;
    for (std::size_t i = 2; i + 1 < parts.size(); ++i) {
        head.push_back(parts[i].get<content::Line>());
        ASSERT_NE(head.back(), nullptr);
    }
    ASSERT_GE(head.size(), 3u);
    const Dim tip_x = head.front()->x1, tip_y = head.front()->y1;
    for (const auto* stroke : head) {
        EXPECT_EQ(stroke->x1, tip_x);
        EXPECT_EQ(stroke->y1, tip_y);
    }
    EXPECT_TRUE(on_diagonal(tip_x, tip_y));
    EXPECT_TRUE(ge(tip_x, x.width + d(1, 10)));
    EXPECT_TRUE(ge(tip_y, x.height + d(1, 10)));
    EXPECT_TRUE(on_diagonal((head.front()->x2 + head.back()->x2) / d(2),
                            (head.front()->y2 + head.back()->y2) / d(2)));
    EXPECT_TRUE(ge(tip_x, shaft->x2) && shaft->x2 != tip_x);  // the shaft ends inside the head
    // The value sits on the tip, just beyond it.
    EXPECT_EQ(parts.back().shift - v.depth, tip_y);
    EXPECT_EQ(b.width, tip_x + P().space_after_script + v.width);
    EXPECT_EQ(b.height, tip_y + v.depth + v.height);
    EXPECT_EQ(b.depth, x.depth);
}

}  // namespace
}  // namespace mathset
