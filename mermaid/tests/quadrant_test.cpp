// Quadrant charts: statements, point styles and classes, errors, and where points land.
#include <gtest/gtest.h>

#include <chrono>

#include "mermaid/render.h"
#include "quadrant/quadrant.h"

namespace mermaid {
namespace {

TEST(QuadrantParse, AxesQuadrantsPointsAndStyles) {
    // Axis ends are split at "-->" and quotes around them are dropped. quadrant-1 fills index 0
    // and quadrant-3 fills index 2. The point line carries a :::class, coordinates and inline
    // styles. The classDef comes after its use and is still recorded, with spaces around its
    // colon.
    auto q = parse_quadrant(R"(
    title Reach and engagement
    x-axis Low Reach --> High Reach
    y-axis "Low" --> "High"
    quadrant-1 We should expand
    quadrant-3 Re-evaluate
    Campaign A: [0.3, 0.6]
    Point B:::class1: [0.9, 0.0] radius: 12, color: #ff3300, stroke-width: 5px
    classDef class1 color: #109060, radius : 10
    )",
                            1);
    ASSERT_TRUE(q.has_value()) << describe(q.error());
    EXPECT_EQ(q->x_low, "Low Reach");
    EXPECT_EQ(q->x_high, "High Reach");
    EXPECT_EQ(q->y_high, "High");
    EXPECT_EQ(q->quadrants[0], "We should expand");
    EXPECT_EQ(q->quadrants[2], "Re-evaluate");
    ASSERT_EQ(q->points.size(), 2u);
    EXPECT_DOUBLE_EQ(q->points[0].y, 0.6);
    EXPECT_EQ(q->points[1].label, "Point B");
    EXPECT_EQ(q->points[1].classes, (std::vector<std::string>{"class1"}));
    // The inline colour is kept on the point's own style. The class's colour is stored apart, in
    // classes.
    EXPECT_EQ(q->points[1].style.color, "#ff3300");
    // The px suffix is dropped and 5px becomes the number 5.
    EXPECT_DOUBLE_EQ(q->points[1].style.stroke_width, 5);
    EXPECT_DOUBLE_EQ(q->classes.at("class1").radius, 10);
}

TEST(QuadrantParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\n  A: [1.5, 0.2]\n", 2, "from 0 to 1"},
        {"\n\n  A: [0.5]\n", 3, "from 0 to 1"},
        {"\n  A: [0.5, 0.5] radius: big\n", 2, "radius needs a number"},
        {"\n  A: [0.5, 0.5] color: red\"/><script\n", 2, "unusable colour"},
        {"\n  just words\n", 2, "expected a point"},
    };
    for (const Case& c : cases) {
        auto r = parse_quadrant(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

TEST(QuadrantRender, PointsLandByTheirCoordinates) {
    Request r;
    // Origin gives no radius, and Corner sets radius 9 and a fill colour.
    r.text = "quadrantChart\n  accTitle: Q\n  Origin: [0, 0]\n  Corner: [1, 1] radius: 9, color: #123456\n";
    r.id_prefix = "q-1";
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto svg = render(r);
    ASSERT_TRUE(svg.has_value()) << describe(svg.error());
    EXPECT_NE(svg->find("<title id=\"q-1-title\">Q</title>"), std::string::npos);
    // The square runs from (50, 20) to (550, 520): (0, 0) is its bottom left, (1, 1) its top right.
    EXPECT_NE(svg->find("<circle cx=\"50\" cy=\"520\" r=\"5\""), std::string::npos);
    EXPECT_NE(svg->find("<circle cx=\"550\" cy=\"20\" r=\"9\" fill=\"#123456\""), std::string::npos);
}

}  // namespace
}  // namespace mermaid
