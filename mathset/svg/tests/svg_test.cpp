// The document frame and every element the writer produces, from boxes built by hand.
#include <gtest/gtest.h>

#include <functional>

#include "svg_fixture.h"

namespace mathset {
namespace {

using namespace fixture;
using Lines = std::vector<std::string>;

// Records a failure instead of stopping and returns an empty string, so the comparison that
// follows also fails.
std::string render(const MathBox& box, SvgOptions options = {}) {
    auto svg = render_svg(box, stix(), options);
    EXPECT_TRUE(svg.has_value()) << (svg ? "" : svg.error().display());
    return svg ? *svg : std::string();
}

TEST(SvgDocument, FrameAndBaseline) {
    // 2 em wide, 0.75 high, 0.25 deep at 12 pt: 24 by 12 points with the baseline at 9.
    MathBox root =
        with_children<content::HBox>(boxes(rule(d(1), d(1, 20), d(1, 20))), d(2), d(3, 4), d(1, 4));
    // The rule's top is 0.05 em (0.6 pt) above the baseline at 9, so y is 8.4, and height plus
    // depth gives 1.2; its 1 em width is 12 whatever the parent's width.
    EXPECT_EQ(render(root),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24.0pt\" height=\"12.0pt\" "
              "viewBox=\"0 0 24.0 12.0\">\n"
              "<g fill=\"#000000\">\n"
              "<rect x=\"0.0\" y=\"8.4\" width=\"12.0\" height=\"1.2\"/>\n"
              "</g>\n"
              "</svg>\n");

    // At 10 pt the baseline moves to 7.5, so the rule starts at 7.0 and is 1.0 high; the colour is
    // written as lowercase hex.
    SvgOptions options;
    options.size = d(10);
    options.color = Color{0x1e, 0x1e, 0x23};
    const std::string small = render(root, options);
    EXPECT_NE(small.find("width=\"20.0pt\" height=\"10.0pt\" viewBox=\"0 0 20.0 10.0\""), std::string::npos);
    EXPECT_NE(small.find("<g fill=\"#1e1e23\">\n<rect x=\"0.0\" y=\"7.0\" width=\"10.0\" height=\"1.0\"/>"),
              std::string::npos);
}

// Only the NaN lengths print as NaN. The exact 1 em height still puts the baseline at 12, so the
// rule spans y 0 to 12.
TEST(SvgDocument, InvalidLengthsPrintAsNaN) {
    MathBox root =
        with_children<content::HBox>(boxes(rule(Dim::make_nan(), d(1), d(0))), Dim::make_nan(), d(1), d(0));
    const std::string svg = render(root);
    EXPECT_NE(svg.find("width=\"NaNpt\" height=\"12.0pt\" viewBox=\"0 0 NaN 12.0\""), std::string::npos);
    EXPECT_EQ(body_lines(svg), (Lines{"<rect x=\"0.0\" y=\"0.0\" width=\"NaN\" height=\"12.0\"/>"}));
}

// One row of the element table: build makes the root box when the case runs, and expected gives
// the lines body_lines should find.
struct ElementCase {
    const char* name;
    std::function<MathBox()> build;  // the root box; its height sets the baseline
    std::function<Lines()> expected;
};

// Baseline at y = 12 for roots 1 em high.
const ElementCase kElements[] = {
    {"nothing for kerns and empty boxes",
     [] { return with_children<content::HBox>(boxes(kern(d(1)), MathBox::empty()), d(1), d(1), d(0)); },
     [] { return Lines{}; }},
    {"children advance by the widths before them; a shift raises",
     [] {
         MathBox inner = with_children<content::HBox>(boxes(kern(d(1, 4)), rule(d(1, 4), d(1, 4), d(0))),
                                                      d(1, 2), d(1, 4), d(0));
         // The inner box starts after the 0.5 em rule, at x 6. Its kern moves the rule to x 9, and
         // the 0.25 em shift lifts the rule's top from 9 to 6.
         inner.shift = d(1, 4);
         return with_children<content::HBox>(boxes(rule(d(1, 2), d(1, 4), d(0)), std::move(inner)), d(1),
                                             d(1), d(0));
     },
     [] {
         return Lines{"<rect x=\"0.0\" y=\"9.0\" width=\"6.0\" height=\"3.0\"/>",
                      "<rect x=\"9.0\" y=\"6.0\" width=\"3.0\" height=\"3.0\"/>"};
     }},
    {"a shift of half an em raises by 6 points",
     [] {
         // The top is 12 minus 6 for the shift minus 0.6 for the height: 5.4.
         return with_children<content::HBox>(boxes(rule(d(1), d(1, 20), d(1, 20), d(1, 2))), d(1), d(1),
                                             d(0));
     },
     [] { return Lines{"<rect x=\"0.0\" y=\"5.4\" width=\"12.0\" height=\"1.2\"/>"}; }},
    {"a negative shift lowers",
     [] {
         // Lowering by 3 puts the top at 12 + 3 − 0.6 = 14.4.
         return with_children<content::HBox>(boxes(rule(d(1), d(1, 20), d(1, 20), d(-1, 4))), d(1), d(1),
                                             d(0));
     },
     [] { return Lines{"<rect x=\"0.0\" y=\"14.4\" width=\"12.0\" height=\"1.2\"/>"}; }},
    {"vertical stacks put each top at the previous bottom",
     [] {
         // The first child's baseline sits on the stack's baseline, which puts its 0.5 em top at y
         // 6. Each next top is the previous bottom: 6 + 9 = 15, then 15 + 9 = 24.
         return with_children<content::VBox>(
             boxes(rule(d(1), d(1, 2), d(1, 4)), rule(d(1, 2), d(1, 4), d(1, 2)), rule(d(1), d(0), d(1, 12))),
             d(1), d(1), d(0));
     },
     [] {
         return Lines{"<rect x=\"0.0\" y=\"6.0\" width=\"12.0\" height=\"9.0\"/>",
                      "<rect x=\"0.0\" y=\"15.0\" width=\"6.0\" height=\"9.0\"/>",
                      "<rect x=\"0.0\" y=\"24.0\" width=\"12.0\" height=\"1.0\"/>"};
     }},
    {"overlays share the origin and keep their own shifts",
     [] {
         // Both start at x 0. The first rule's 0.5 em shift lifts its 0.5 em top to y 0, while the
         // unshifted second rule starts at 12 − 3 = 9.
         return with_children<content::Overlay>(
             boxes(rule(d(1), d(1, 2), d(0), d(1, 2)), rule(d(1, 2), d(1, 4), d(0))), d(1), d(1), d(0));
     },
     [] {
         return Lines{"<rect x=\"0.0\" y=\"0.0\" width=\"12.0\" height=\"6.0\"/>",
                      "<rect x=\"0.0\" y=\"9.0\" width=\"6.0\" height=\"3.0\"/>"};
     }},
    {"a colour group around a glyph; what it holds inherits no stroke width, so rules keep theirs",
     [] {
         // The glyph goes at its origin (0, baseline 12), with font units scaled by 0.012 and y
         // negated, because outlines point up and SVG y points down.
         auto g = std::make_unique<MathBox>(glyph(glyph_of(U'x')));
         return MathBox(content::Color{std::move(g), Color{255, 0, 0}}, d(1, 2), d(1), d(0));
     },
     [] {
         return Lines{"<g fill=\"#ff0000\" stroke=\"#ff0000\" stroke-width=\"0\">",
                      "<path d=\"" + outline_of(glyph_of(U'x')) +
                          "\" transform=\"translate(0.0 12.0) scale(0.012 -0.012)\"/>",
                      "</g>"};
     }},
    {"a glyph's own scale multiplies the points per font unit",
     [] {
         // The 1/3 em kern moves the glyph to x 4, and its 0.7 scale turns 0.012 points per unit
         // into 0.0084.
         return with_children<content::HBox>(boxes(kern(d(1, 3)), glyph(glyph_of(U'2'), U'2', d(7, 10))),
                                             d(1), d(1), d(0));
     },
     [] {
         return Lines{"<path d=\"" + outline_of(glyph_of(U'2')) +
                      "\" transform=\"translate(4.0 12.0) scale(0.0084 -0.0084)\"/>"};
     }},
    {"fallback outlines are written unchanged, even when empty",
     [] {
         // A glyph that carries its own outline text writes that text as its path data, even an
         // empty one. The 0.5 scale gives 0.006, and the second glyph starts at x 6.
         auto own = std::make_shared<const std::string>("M 1 2 L 3 4 Z");
         auto blank = std::make_shared<const std::string>();
         return with_children<content::HBox>(
             boxes(MathBox(content::Glyph{d(1, 2), own, U'\u4E2D', 0}, d(1, 2), d(1), d(0)),
                   MathBox(content::Glyph{d(1), blank, U' ', 0}, d(1, 2), d(0), d(0))),
             d(1), d(1), d(0));
     },
     [] {
         return Lines{"<path d=\"M 1 2 L 3 4 Z\" transform=\"translate(0.0 12.0) scale(0.006 -0.006)\"/>",
                      "<path d=\"\" transform=\"translate(6.0 12.0) scale(0.012 -0.012)\"/>"};
     }},
    {"a background rectangle under its child",
     [] {
         // The background rectangle fills the box's full 12 by 9 points. It comes before the
         // child's rule, whose 0.25 em top lands at y 3.
         auto child = std::make_unique<MathBox>(rule(d(1, 2), d(1, 4), d(0)));
         return MathBox(content::BackColor{std::move(child), Color{0, 128, 255}}, d(1), d(1, 2), d(1, 4));
     },
     [] {
         // Root 0.5 high: baseline at 6.
         return Lines{"<rect x=\"0.0\" y=\"0.0\" width=\"12.0\" height=\"9.0\" fill=\"#0080ff\"/>",
                      "<rect x=\"0.0\" y=\"3.0\" width=\"6.0\" height=\"3.0\"/>"};
     }},
    {"a frame's stroke lies inside the box, in the current colour",
     [] {
         auto child = std::make_unique<MathBox>(MathBox::empty());
         // The 1.2 pt stroke is centred on its path, so the rectangle is inset by half of it: 0.6
         // from each edge, leaving 12 − 1.2 = 10.8 across.
         return MathBox(content::Frame{d(1, 10), std::move(child), std::nullopt}, d(1), d(1, 2), d(1, 2));
     },
     [] {
         return Lines{
             "<rect x=\"0.6\" y=\"0.6\" width=\"10.8\" height=\"10.8\" fill=\"none\" stroke=\"#000000\" "
             "stroke-width=\"1.2\"/>"};
     }},
    {"frames take their own colour or the enclosing group's; a frame thicker than its box has no area",
     [] {
         // The first frame names blue. The second names no colour and takes green from the group
         // around it.
         auto own = std::make_unique<MathBox>(MathBox(
             content::Frame{d(1, 10), std::make_unique<MathBox>(), Color{0, 0, 255}}, d(1), d(1), d(0)));
         // The 2 em frame in the second 1 em box is inset by 12 on each side, at x 12 + 12 = 24
         // and y 12. Its width and height stop at 0 instead of going negative.
         auto thick =
             MathBox(content::Frame{d(2), std::make_unique<MathBox>(), std::nullopt}, d(1), d(1), d(0));
         auto green = std::make_unique<MathBox>(
             MathBox(content::Color{std::make_unique<MathBox>(std::move(thick)), Color{0, 255, 0}}, d(1),
                     d(1), d(0)));
         return with_children<content::HBox>(boxes(std::move(*own), std::move(*green)), d(2), d(1), d(0));
     },
     [] {
         return Lines{
             "<rect x=\"0.6\" y=\"0.6\" width=\"10.8\" height=\"10.8\" fill=\"none\" stroke=\"#0000ff\" "
             "stroke-width=\"1.2\"/>",
             "<g fill=\"#00ff00\" stroke=\"#00ff00\" stroke-width=\"0\">",
             "<rect x=\"24.0\" y=\"12.0\" width=\"0.0\" height=\"0.0\" fill=\"none\" stroke=\"#00ff00\" "
             "stroke-width=\"24.0\"/>",
             "</g>"};
     }},
    {"lines are in the box's own coordinates, y upwards",
     [] {
         // The ends are in em from the box's origin with y up. After the 0.5 em kern, (0, 0.25)
         // maps to (6, 9) and (1, −0.5) to (18, 18); 1/24 em gives stroke 0.5.
         MathBox line(content::Line{d(0), d(1, 4), d(1), d(-1, 2), d(1, 24)}, d(1), d(1, 4), d(1, 2));
         return with_children<content::HBox>(boxes(kern(d(1, 2)), std::move(line)), d(3, 2), d(1), d(1, 2));
     },
     [] {
         return Lines{
             "<line x1=\"6.0\" y1=\"9.0\" x2=\"18.0\" y2=\"18.0\" stroke=\"#000000\" stroke-width=\"0.5\"/>"};
     }},
    {"children of a colour group draw in that colour until it closes",
     [] {
         MathBox line(content::Line{d(0), d(0), d(1), d(0), d(1, 12)}, d(1), d(0), d(0));
         MathBox red(content::Color{std::make_unique<MathBox>(std::move(line)), Color{255, 0, 0}}, d(1), d(0),
                     d(0));
         // This line is outside the red group, so it goes back to the document's black stroke;
         // 1/12 em makes a 1.0 pt stroke.
         MathBox after(content::Line{d(0), d(0), d(1), d(0), d(1, 12)}, d(1), d(0), d(0));
         return with_children<content::HBox>(boxes(std::move(red), std::move(after)), d(2), d(1), d(0));
     },
     [] {
         return Lines{
             "<g fill=\"#ff0000\" stroke=\"#ff0000\" stroke-width=\"0\">",
             "<line x1=\"0.0\" y1=\"12.0\" x2=\"12.0\" y2=\"12.0\" stroke=\"#ff0000\" stroke-width=\"1.0\"/>",
             "</g>",
             "<line x1=\"12.0\" y1=\"12.0\" x2=\"24.0\" y2=\"12.0\" stroke=\"#000000\" "
             "stroke-width=\"1.0\"/>"};
     }},
};

TEST(SvgElements, EachContentKind) {
    for (const ElementCase& c : kElements) {
        SCOPED_TRACE(c.name);
        MathBox root = c.build();
        EXPECT_EQ(body_lines(render(root)), c.expected());
    }
}

TEST(SvgPaths, CommandsAndExactCoordinates) {
    PathBuilder pen;
    pen.move_to(0, 0);
    pen.line_to(500, 0);
    pen.line_to(250, 700);
    pen.close();
    // text keeps the space after every token. take drops the last space and empties the builder,
    // so a second take is empty.
    EXPECT_EQ(pen.text(), "M 0.0 0.0 L 500.0 0.0 L 250.0 700.0 Z ");
    EXPECT_EQ(pen.take(), "M 0.0 0.0 L 500.0 0.0 L 250.0 700.0 Z");
    EXPECT_EQ(pen.take(), "");

    // The builder is reused after take, and whole floats print with one decimal, as 3.0.
    pen.quad_to(0.5f, -1.25f, 3, 4);
    pen.curve_to(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(pen.take(), "Q 0.5 -1.25 3.0 4.0 C 1.0 2.0 3.0 4.0 5.0 6.0");
}

TEST(SvgPaths, FloatsConvertExactly) {
    struct Case {
        float value;
        const char* text;
    };
    // -0.0 hits the zero check and loses its sign. -1e-40 has a denominator past 2^126, so only
    // its sign survives and it prints -0.0. 1e30 prints as the float's exact integer.
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "0.0"},
        {-17.0f, "-17.0"},
        {0.1f, "0.100000001490116119384765"},  // the float's own value, truncated to 24 places
        {1.0f / 1024, "0.0009765625"},
        {16777216.0f, "16777216.0"},
        {1e30f, "1000000015047466219876688855040.0"},
        {1e-30f, "0.0"},
        {-1e-40f, "-0.0"},
        {3e38f, "NaN"},  // beyond what a 128-bit numerator holds
        {std::numeric_limits<float>::infinity(), "NaN"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_svg_string(dim_from_float(c.value)), c.text) << c.value;
    }
}

}  // namespace
}  // namespace mathset
