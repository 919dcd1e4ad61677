// XY charts: axes, categories, ranges and series; errors; bars and lines drawn in their own colours.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "mermaid/render.h"
#include "xychart/xychart.h"

namespace mermaid {
namespace {

TEST(XyChartParse, AxesAndSeries) {
    // "horizontal" on the header line flips the chart. Quoted names keep their spaces, and "-->"
    // separates the ends of a range. Values accept a sign and decimals, and only the line series
    // is named.
    auto c = parse_xychart(R"chart( horizontal
    title "Sales Revenue"
    x-axis "Months" [jan, "feb 2", mar]
    y-axis "Revenue (in $)" 4000 --> 11000
    bar [5000, 6000.5, -7500]
    line "trend" [1, +2, 3]
    )chart",
                           1);
    ASSERT_TRUE(c.has_value()) << describe(c.error());
    EXPECT_TRUE(c->horizontal);
    EXPECT_EQ(c->title, "Sales Revenue");
    EXPECT_EQ(c->x_title, "Months");
    EXPECT_EQ(c->categories, (std::vector<std::string>{"jan", "feb 2", "mar"}));
    ASSERT_TRUE(c->y_range.has_value());
    EXPECT_DOUBLE_EQ(c->y_range->second, 11000);
    ASSERT_EQ(c->series.size(), 2u);
    EXPECT_EQ(c->series[0].values, (std::vector<double>{5000, 6000.5, -7500}));
    EXPECT_FALSE(c->series[1].bar);
    EXPECT_EQ(c->series[1].name, "trend");

    // An x-axis given as a numeric range, rather than as categories, fills x_range.
    auto numeric = parse_xychart("\n  x-axis 1 --> 10\n  line [1, 2]\n", 1);
    ASSERT_TRUE(numeric.has_value());
    EXPECT_DOUBLE_EQ(numeric->x_range->second, 10);
}

TEST(XyChartParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\n  bar [1, two, 3]\n", 2, "not a number"},         {"\n\n  line 1, 2\n", 3, "expected values"},
        {"\n  y-axis \"v\" 0 -> 5\n", 2, "expected a range"}, {"\n  pie [1]\n", 2, "expected title"},
        {" diagonal\n", 1, "vertical or horizontal"},         {"\n  bar [1e400]\n", 2, "not a number"},
    };
    for (const Case& c : cases) {
        auto r = parse_xychart(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

TEST(XyChartRender, EverySeriesHasItsColourAndBarsGrowWithValue) {
    Request r;
    r.text = "xychart-beta\n  accTitle: Sales\n  x-axis [a, b]\n  bar [1, 2]\n  line [3, 4]\n  line [2, 2]\n";
    r.id_prefix = "x-1";
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto svg = render(r);
    ASSERT_TRUE(svg.has_value()) << describe(svg.error());
    EXPECT_NE(svg->find("<title id=\"x-1-title\">Sales</title>"), std::string::npos);
    std::set<std::string> colours;
    // The greedy [^>]* captures the last lowercase six-digit stroke or fill colour in each
    // polyline or rect; the set drops repeats, and one bar series plus two lines should leave
    // three colours.
    std::regex paint("<(?:polyline|rect)[^>]*(?:stroke|fill)=\"(#[0-9a-f]{6})\"[^>]*/>");
    std::vector<double> heights;
    for (auto it = std::sregex_iterator(svg->begin(), svg->end(), paint); it != std::sregex_iterator(); ++it)
        colours.insert((*it)[1]);
    EXPECT_EQ(colours.size(), 3u);
    // Exactly two rects carry a height here, the two bars; values 1 and 2 must give heights in the
    // ratio 2, within 0.1, which holds only if the bars grow from zero.
    std::regex bar("<rect [^>]*height=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(svg->begin(), svg->end(), bar); it != std::sregex_iterator(); ++it)
        heights.push_back(std::stod((*it)[1]));
    ASSERT_EQ(heights.size(), 2u);
    EXPECT_NEAR(heights[1], 2 * heights[0], 0.1);
}

}  // namespace
}  // namespace mermaid
