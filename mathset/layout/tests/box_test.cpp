// Packing rules of the box model, and release and copy of trees far deeper than the native stack
// could take by recursion.
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "mathset/layout/box.h"

namespace mathset {
namespace {

using namespace fixture;

// A rule box with an optional vertical shift, so the packing tests can tell shifted from unshifted
// packing.
MathBox rule(Dim w, Dim h, Dim dp, Dim shift = {}) {
    MathBox b(content::Rule{}, w, h, dp);
    b.shift = shift;
    return b;
}

// A math-font glyph (no outline string) with the given id, height 1/2 and depth 0.
MathBox glyph(std::uint16_t id, Dim w = d(1, 2)) {
    return MathBox(content::Glyph{d(1), nullptr, U'x', id}, w, d(1, 2), d(0));
}

// Builds the two-item vector by moving both boxes in, rather than copying them out of an
// initializer list.
std::vector<MathBox> list(MathBox a, MathBox b) {
    std::vector<MathBox> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
}

TEST(BoxPacking, HpackAndVpack) {
    // Widths add: 1 + 1/2 = 3/2. Height is max(2, −1) = 2. Depth is max(1/3, 1) = 1, and the
    // second box's shift of 5 plays no part.
    MathBox h = MathBox::hpack(list(rule(d(1), d(2), d(1, 3)), rule(d(1, 2), d(-1), d(1), d(5))));
    EXPECT_EQ(h.width, d(3, 2));
    EXPECT_EQ(h.height, d(2));
    EXPECT_EQ(h.depth, d(1));  // shifts are ignored
    EXPECT_EQ(h.get<content::HBox>()->children.size(), 2u);

    MathBox empty_h = MathBox::hpack({});
    EXPECT_TRUE(empty_h.is<content::HBox>());
    EXPECT_TRUE(empty_h.width.is_zero() && empty_h.height.is_zero() && empty_h.depth.is_zero());

    // vpack stacks downward. Width is the widest (3) and height is the first box's height (2).
    // Depth is the first depth plus the second box's height and depth.
    MathBox v = MathBox::vpack(list(rule(d(1), d(2), d(1, 3)), rule(d(3), d(1, 2), d(1, 4))));
    EXPECT_EQ(v.width, d(3));
    EXPECT_EQ(v.height, d(2));
    EXPECT_EQ(v.depth, d(1, 3) + d(1, 2) + d(1, 4));
    EXPECT_TRUE(MathBox::vpack({}).is<content::Empty>());
}

TEST(BoxPacking, ShiftedHpackCountsShifts) {
    // Height is max(1 + 2, 1 − 3) = 3 and depth is max(1 − 2, 1 + 3) = 4.
    MathBox h = shifted_hpack(list(rule(d(1), d(1), d(1), d(2)), rule(d(1), d(1), d(1), d(-3))));
    EXPECT_EQ(h.height, d(3));  // 1 raised by 2
    EXPECT_EQ(h.depth, d(4));   // 1 lowered by 3
}

TEST(BoxPacking, CenterAndShift) {
    // Widening 1 to 2 puts a kern of 1/2 on each side, giving three children.
    MathBox c = center_in(rule(d(1), d(1), d(0)), d(2));
    EXPECT_EQ(c.width, d(2));
    const auto& parts = c.get<content::HBox>()->children;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].get<content::Kern>()->amount, d(1, 2));
    EXPECT_EQ(parts[2].width, d(1, 2));
    // Already the right width: unchanged.
    EXPECT_TRUE(center_in(rule(d(2), d(1), d(0)), d(2)).is<content::Rule>());
    // A narrower target centres with negative kerns and still comes out exactly that wide.
    EXPECT_EQ(center_in(rule(d(3), d(1), d(0)), d(2)).width, d(2));

    // The box is moved right inside a wider box: width 1 + 1/3 = 4/3, vertical size kept, shift
    // reset to zero. A zero amount returns the box itself.
    MathBox s = shift_x(rule(d(1), d(2), d(1, 2), d(1)), d(1, 3));
    EXPECT_EQ(s.width, d(4, 3));
    EXPECT_EQ(s.height, d(2));
    EXPECT_EQ(s.depth, d(1, 2));
    EXPECT_TRUE(s.shift.is_zero());
    EXPECT_TRUE(shift_x(rule(d(1), d(1), d(0)), d(0)).is<content::Rule>());
}

TEST(BoxPacking, GlyphSearch) {
    auto with_kern = [] {
        std::vector<MathBox> v;
        v.emplace_back(content::Kern{d(1)}, d(1), d(0), d(0));
        v.push_back(MathBox::empty());
        v.push_back(glyph(7));
        return MathBox::hpack(std::move(v));
    };
    // Kerns and empty boxes are skipped when searching for the glyph.
    EXPECT_EQ(single_glyph_id(with_kern()), std::optional<std::uint16_t>(7));
    EXPECT_EQ(first_glyph_id(with_kern()), std::optional<std::uint16_t>(7));

    // The search looks through a colour wrapper to the glyph inside.
    MathBox colored(content::Color{std::make_unique<MathBox>(with_kern()), {}}, d(1), d(1), d(0));
    EXPECT_EQ(single_glyph_id(colored), std::optional<std::uint16_t>(7));

    // With two glyphs there is a first glyph but no single one. A rule beside a glyph also rules
    // out a single one.
    MathBox two = MathBox::hpack(list(glyph(3), glyph(4)));
    EXPECT_EQ(first_glyph_id(two), std::optional<std::uint16_t>(3));
    EXPECT_EQ(single_glyph_id(two), std::nullopt);

    MathBox with_rule = MathBox::hpack(list(glyph(3), rule(d(1), d(1), d(0))));
    EXPECT_EQ(single_glyph_id(with_rule), std::nullopt);

    // A fallback-font glyph is not a glyph of the math font.
    MathBox fallback(content::Glyph{d(1), std::make_shared<const std::string>("M0 0"), U'x', 0}, d(1), d(1),
                     d(0));
    EXPECT_EQ(first_glyph_id(fallback), std::nullopt);
    EXPECT_EQ(single_glyph_id(MathBox::hpack(list(std::move(fallback), glyph(9)))), std::nullopt);
    EXPECT_EQ(first_glyph_id(MathBox::empty()), std::nullopt);
}

// A right-leaning chain: every level an HBox of a glyph and the next level, under colour and frame
// wrappers every few levels.
MathBox deep_chain(int levels) {
    // Each step wraps the previous level. i % 3 == 1 adds a colour, 2 a frame, and 0 an HBox of a
    // fresh glyph (id i % 100 + 2) followed by the previous level. The spine is levels wrappers
    // over one leaf glyph.
    MathBox inner = glyph(1);
    for (int i = 0; i < levels; ++i) {
        if (i % 3 == 1) {
            inner = MathBox(content::Color{std::make_unique<MathBox>(std::move(inner)), {1, 2, 3}}, d(1),
                            d(1), d(0));
        } else if (i % 3 == 2) {
            inner =
                MathBox(content::Frame{d(1, 10), std::make_unique<MathBox>(std::move(inner)), std::nullopt},
                        d(1), d(1), d(0));
        } else {
            inner = MathBox::hpack(list(glyph(static_cast<std::uint16_t>(i % 100 + 2)), std::move(inner)));
        }
    }
    return inner;
}

TEST(BoxTrees, DeepChainsCopyAndReleaseWithoutRecursion) {
    // Runs on a reduced stack, so cloning and releasing 20000 levels only pass if neither recurses
    // per level.
    on_small_stack([] {
        constexpr int kLevels = 20000;
        MathBox chain = deep_chain(kLevels);
        MathBox copy = clone_box(chain);
        // Walk both along the spine and compare.
        const MathBox* a = &chain;
        const MathBox* b = &copy;
        int depth = 0;
        // Walks one child per level: the second child of an HBox, or the single child of a colour
        // or frame. The leaf glyph has none, which ends the walk.
        while (a != nullptr) {
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(a->content.index(), b->content.index());
            ASSERT_EQ(a->width, b->width);
            const MathBox* next_a = nullptr;
            const MathBox* next_b = nullptr;
            if (auto* h = a->get<content::HBox>()) {
                ASSERT_EQ(h->children[0].get<content::Glyph>()->glyph,
                          b->get<content::HBox>()->children[0].get<content::Glyph>()->glyph);
                next_a = &h->children[1];
                next_b = &b->get<content::HBox>()->children[1];
            } else if (auto* c = a->get<content::Color>()) {
                EXPECT_EQ(c->rgb, b->get<content::Color>()->rgb);
                next_a = c->child.get();
                next_b = b->get<content::Color>()->child.get();
            } else if (auto* f = a->get<content::Frame>()) {
                EXPECT_EQ(f->thickness, b->get<content::Frame>()->thickness);
                next_a = f->child.get();
                next_b = b->get<content::Frame>()->child.get();
            }
            a = next_a;
            b = next_b;
            ++depth;
        }
        // 20000 wrapper levels plus the leaf glyph make 20001 steps.
        EXPECT_EQ(depth, kLevels + 1);
        // Both trees are released at scope end; assigning over one releases it too.
        copy = MathBox::empty();
        EXPECT_TRUE(copy.is<content::Empty>());
    });
}

// drain_box moves the direct children out in order and leaves the HBox in place with no children.
TEST(BoxTrees, DrainMovesDirectChildren) {
    MathBox h = MathBox::hpack(list(glyph(1), glyph(2)));
    std::vector<MathBox> out;
    drain_box(h, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].get<content::Glyph>()->glyph, 2);
    EXPECT_TRUE(h.get<content::HBox>()->children.empty());
}

}  // namespace
}  // namespace mathset
