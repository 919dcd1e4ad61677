// The chart types' own settings from the configuration, init directives and front matter: gantt's top
// axis, compact mode and bar sizes, XY charts' size, title, axes and colours, timelines down the page and
// mindmap classes.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "common/settings.h"
#include "mermaid/render.h"
#include "timeline/timeline.h"

namespace mermaid {
namespace {

// Pins the request's clock to a fixed point instead of the current time and allows twenty seconds.
// A failed render is recorded as a non-fatal failure and returns an empty string, so later finds
// and reads fail on their own.
std::string draw(const std::string& text, const Config* config = nullptr) {
    Request r;
    r.text = text;
    r.config = config;
    r.id_prefix = "s-1";
    r.now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 19740));
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto svg = render(r);
    EXPECT_TRUE(svg.has_value()) << (svg ? "" : describe(svg.error()));
    return svg ? *svg : std::string();
}

// Matches may overlap, since each search resumes one character past the previous hit; "aaa" holds
// "aa" twice.
std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// Takes the first match in document order; the leading space keeps "width" from matching inside
// "stroke-width". Only digits and dots are read, so a missing or negative value gives -1.
double attribute(const std::string& svg, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(svg, m, std::regex(" " + name + "=\"([0-9.]+)\"")))
        return -1;
    return std::stod(m[1]);
}

// Dotted keys such as "xAxis.showLabel" reach into nested objects, and theme variables are grouped
// per chart. A key not given yields no value, and a chart section that is not an object rejects
// the whole text.
TEST(ChartSettings, ReadFromJsonDirectivesAndFrontMatter) {
    auto c = parse_config(R"({"gitGraph":{"showBranches":false,"mainBranchName":"trunk","mainBranchOrder":2},
        "xyChart":{"width":900,"xAxis":{"showLabel":false}},"themeVariables":{"xyChart":{"titleColor":"#ff0000"}}})");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(setting_bool(*c, "gitGraph", "showBranches"), false);
    EXPECT_EQ(setting(*c, "gitGraph", "mainBranchName"), "trunk");
    EXPECT_EQ(setting_number(*c, "gitGraph", "mainBranchOrder"), 2);
    EXPECT_EQ(setting_number(*c, "xyChart", "width"), 900);
    EXPECT_EQ(setting_bool(*c, "xyChart", "xAxis.showLabel"), false);
    EXPECT_EQ(theme_variable(*c, "xyChart.titleColor"), "#ff0000");
    EXPECT_FALSE(setting(*c, "gitGraph", "showCommitLabel").has_value());
    EXPECT_FALSE(parse_config(R"({"gantt": 3})").has_value());

    // Front matter indented by four, nested blocks, quoted keys and gantt's own displayMode.
    const std::string chart = "xychart\n  x-axis [a, b]\n  bar [1, 2]\n";
    // The same settings written as indented YAML must reach the drawing: width 900 on the first
    // width attribute and no ">a<" label.
    std::string svg = draw(
        "---\nconfig:\n    xyChart:\n        width: 900\n        xAxis:\n            showLabel: false\n"
        "    themeVariables:\n        'xyChart':\n            titleColor: '#ff0000'\n---\n" +
        chart);
    EXPECT_EQ(attribute(svg, "width"), 900);
    EXPECT_EQ(svg.find(">a<"), std::string::npos);
}

TEST(ChartSettings, GanttTopAxisCompactModeAndBars) {
    const std::string chart =
        "gantt\n  dateFormat YYYY-MM-DD\n  axisFormat %d/%m\n  section S\n"
        "  one :a, 2024-01-01, 3d\n  two :b, 2024-01-10, 3d\n  three :c, 2024-01-20, 3d\n";
    std::string plain = draw(chart);
    std::string top = draw("%%{init: {'gantt': {'topAxis': true}}}%%\n" + chart);
    // With topAxis the tick labels are drawn above the bars as well as below, so ">08/01<" appears
    // twice as often and the drawing grows taller.
    EXPECT_EQ(count(top, ">08/01<"), 2 * count(plain, ">08/01<"));
    EXPECT_GT(attribute(top, "height"), attribute(plain, "height"));
    // Three tasks that do not overlap share one row in compact mode, from either place.
    std::string compact = draw("%%{init: {'gantt': {'displayMode': 'compact'}}}%%\n" + chart);
    // Front matter gives displayMode at its top level, outside any gantt block, yet must give the
    // same height as the directive.
    std::string front = draw("---\ndisplayMode: compact\n---\n" + chart);
    EXPECT_LT(attribute(compact, "height"), attribute(plain, "height"));
    EXPECT_EQ(attribute(front, "height"), attribute(compact, "height"));
    // The chart's own axisFormat line is cut out so that the directive's '%Y' is the only format
    // and the ticks read ">2024<".
    std::string tall =
        draw("%%{init: {'gantt': {'barHeight': 40, 'axisFormat': '%Y'}}}%%\n" +
             chart.substr(0, chart.find("  axisFormat")) + chart.substr(chart.find("  section")));
    EXPECT_NE(tall.find("height=\"40\""), std::string::npos);
    EXPECT_NE(tall.find(">2024<"), std::string::npos);
}

TEST(ChartSettings, XyChartSizeTitleAxesAndColours) {
    const std::string chart =
        "xychart\n  title \"Sales\"\n  x-axis \"Month\" [jan, feb]\n  y-axis \"Units\"\n"
        "  bar [3, 5]\n  line [1, 2]\n";
    std::string plain = draw(chart);
    EXPECT_EQ(attribute(plain, "width"), 700);
    for (const char* word : {">Sales<", ">jan<", ">Month<", ">Units<"})
        EXPECT_NE(plain.find(word), std::string::npos) << word;
    // The y axis keeps its title, since only its ticks are hidden. The palette's first entry fills
    // the bar and the second strokes the line, read without the space after the comma.
    std::string hidden = draw(
        "%%{init: {'xyChart': {'width': 400, 'height': 300, 'showTitle': false, 'showDataLabel': true,"
        " 'xAxis': {'showLabel': false, 'showTitle': false}, 'yAxis': {'showTick': false}},"
        " 'themeVariables': {'xyChart': {'plotColorPalette': '#123456, #654321', 'backgroundColor': "
        "'#fafafa'}}}}%%\n" +
        chart);
    EXPECT_EQ(attribute(hidden, "width"), 400);
    EXPECT_EQ(attribute(hidden, "height"), 300);
    for (const char* word : {">Sales<", ">jan<", ">Month<"})
        EXPECT_EQ(hidden.find(word), std::string::npos) << word;
    EXPECT_NE(hidden.find(">Units<"), std::string::npos);
    EXPECT_NE(hidden.find("fill=\"#123456\""), std::string::npos);
    EXPECT_NE(hidden.find("stroke=\"#654321\""), std::string::npos);
    EXPECT_NE(hidden.find("fill=\"#fafafa\""), std::string::npos);
    EXPECT_NE(hidden.find(">5<"), std::string::npos);  // the bar's value on it
    // Only checks that a horizontal orientation changes the output at all.
    std::string turned = draw("%%{init: {'xyChart': {'chartOrientation': 'horizontal'}}}%%\n" + chart);
    EXPECT_NE(turned, plain);
}

TEST(ChartSettings, TimelineDownThePage) {
    // Given the text after the "timeline" keyword, here " TD", and the header's line number.
    auto t = parse_timeline(" TD\n  2002 : LinkedIn\n", 1);
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->down);
    const std::string body =
        "\n  section One\n  2002 : LinkedIn : Friendster\n  2004 : Facebook\n"
        "  section Two\n  2005 : YouTube\n  2006 : Twitter\n";
    std::string across = draw("timeline" + body), down = draw("timeline TD" + body);
    EXPECT_GT(attribute(down, "height"), attribute(across, "height"));
    EXPECT_LT(attribute(down, "width"), attribute(across, "width"));
    for (const char* word : {">One<", ">Two<", ">LinkedIn<", ">Friendster<", ">2006<", ">Twitter<"})
        EXPECT_NE(down.find(word), std::string::npos) << word;
    // Periods run downwards: each later period's label is lower on the page.
    std::regex label("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\"[^>]*>(?:<tspan[^>]*>)?(200[2-6])<");
    // Starting at -1 lets the first label pass; the check after the loop fails if no period label
    // matched.
    double last_y = -1;
    for (auto it = std::sregex_iterator(down.begin(), down.end(), label); it != std::sregex_iterator();
         ++it) {
        double y = std::stod((*it)[2]);
        EXPECT_GT(y, last_y) << (*it)[3];
        last_y = y;
    }
    EXPECT_GT(last_y, 0);
}

TEST(ChartSettings, MindmapClassesNameTheNodeGroups) {
    // A ":::" line under a node adds its words as classes on that node's group. The second name
    // holds a double quote, which must not reach the output after "bad".
    std::string svg = draw("mindmap\n  Root\n    A[A]\n    :::urgent large\n    B(B)\n    :::bad\"class\n");
    EXPECT_NE(svg.find("<g class=\"mindmap-node urgent large\">"), std::string::npos);
    EXPECT_EQ(svg.find("bad\""), std::string::npos);
}

}  // namespace
}  // namespace mermaid
