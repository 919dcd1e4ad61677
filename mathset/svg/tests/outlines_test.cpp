// Glyph outlines come from the font once per process; glyphs without an outline fail the rendering.
#include <gtest/gtest.h>

#include "svg_fixture.h"

namespace mathset {
namespace {

using namespace fixture;

MathBox row_of_glyphs(std::vector<std::uint16_t> ids) {
    std::vector<MathBox> children;
    for (std::uint16_t id : ids) {
        children.push_back(glyph(id));
    }
    return with_children<content::HBox>(std::move(children), d(2), d(1), d(0));
}

TEST(SvgOutlines, EachGlyphIsDrawnFromTheFontOnce) {
    // Glyphs no other test of this program draws, so that the counts start from nothing.
    const std::uint16_t aleph = glyph_of(U'\u2135');
    const std::uint16_t beth = glyph_of(U'\u2136');
    const std::uint64_t before = svg_outlines_drawn();

    MathBox first = row_of_glyphs({aleph, aleph, beth, aleph});
    auto svg = render_svg(first, stix(), {});
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(svg_outlines_drawn() - before, 2u);

    // A later formula finds them in the shared cache and writes the same text.
    MathBox second = row_of_glyphs({beth, aleph});
    auto again = render_svg(second, stix(), {});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(svg_outlines_drawn() - before, 2u);
    const auto lines = body_lines(*again);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find("\" transform")), "<path d=\"" + outline_of(beth));
    EXPECT_EQ(lines[1].substr(0, lines[1].find("\" transform")), "<path d=\"" + outline_of(aleph));
}

TEST(SvgOutlines, GlyphsWithoutOutlineFail) {
    const std::uint16_t space = glyph_of(U' ');
    ASSERT_EQ(outline_of(space), "");
    struct Case {
        const char* name;
        std::uint16_t id;
        char32_t ch;
    };
    const Case cases[] = {
        {"an empty outline", space, U' '},
        {"a glyph id past the end of the font", stix().glyph_count(), U'q'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Among drawable glyphs, and twice: a failure is not remembered as an outline.
        for (int round = 0; round < 2; ++round) {
            MathBox root = with_children<content::HBox>(boxes(glyph(glyph_of(U'x')), glyph(c.id, c.ch)), d(1),
                                                        d(1), d(0));
            auto svg = render_svg(root, stix(), {});
            ASSERT_FALSE(svg.has_value());
            EXPECT_EQ(svg.error(), Error(FontError::missing_glyph(c.ch)));
        }
    }
    EXPECT_EQ(render_svg(glyph(stix().glyph_count(), U'q'), stix(), {}).error().display(),
              "missing glyph for 'q'");
}

}  // namespace
}  // namespace mathset
