// Box trees far deeper than the native stack could take by recursion are written with the work stack.
#include <gtest/gtest.h>

#include "svg_fixture.h"

namespace mathset {
namespace {

using namespace fixture;

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// Each level holds a glyph followed by the rest of the chain, wrapped in turn in an HBox, a colour
// group, a vertical stack and a frame.
MathBox right_leaning_chain(int levels, std::uint16_t id) {
    MathBox inner = glyph(id);
    for (int i = 1; i < levels; ++i) {
        MathBox level = MathBox::hpack(boxes(glyph(id), std::move(inner)));
        switch (i % 4) {
            case 1: {
                const Dim w = level.width, h = level.height, dp = level.depth;
                inner = MathBox(content::Color{std::make_unique<MathBox>(std::move(level)), Color{0, 0, 255}},
                                w, h, dp);
                break;
            }
            case 2: {
                const Dim w = level.width, h = level.height, dp = level.depth;
                inner = MathBox(content::VBox{boxes(std::move(level))}, w, h, dp);
                break;
            }
            case 3: {
                const Dim w = level.width, h = level.height, dp = level.depth;
                inner =
                    MathBox(content::Frame{d(0), std::make_unique<MathBox>(std::move(level)), std::nullopt},
                            w, h, dp);
                break;
            }
            default:
                inner = std::move(level);
        }
    }
    return inner;
}

TEST(SvgDeepTrees, ChainOfTenThousandBoxesRendersWithoutRecursion) {
    constexpr int kLevels = 10000;
    const std::uint16_t id = glyph_of(U'x');
    on_small_stack([&] {
        MathBox chain = right_leaning_chain(kLevels, id);
        auto svg = render_svg(chain, stix(), {});
        ASSERT_TRUE(svg.has_value()) << svg.error().display();
        EXPECT_EQ(count(*svg, "<path "), std::size_t{kLevels});
        EXPECT_EQ(count(*svg, "<g "), count(*svg, "</g>"));
        // The last glyph stands after all the others: (levels − 1) half-em advances at 12 pt.
        const std::size_t last = svg->rfind("<path ");
        EXPECT_NE(svg->find("translate(59994.0 ", last), std::string::npos);
    });
}

}  // namespace
}  // namespace mathset
