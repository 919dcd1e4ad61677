// Drawn output of the class, state and ER types: colours against the theme, styles, deadlines and the
// placement of concurrency regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "mermaid/render.h"

namespace mermaid {
namespace {

Config dark_palette() {
    Config c;
    c.theme = "base";
    c.dark_mode = true;
    c.theme_variables = {
        {"background", "#202020"},         {"primaryColor", "#303030"},  {"primaryTextColor", "#e6e6e6"},
        {"primaryBorderColor", "#888888"}, {"lineColor", "#c0c0c0"},     {"secondaryColor", "#262626"},
        {"tertiaryColor", "#303030"},      {"mainBkg", "#303030"},       {"nodeBorder", "#7dbbff"},
        {"clusterBkg", "#262626"},         {"clusterBorder", "#888888"}, {"edgeLabelBackground", "#202020"},
        {"textColor", "#e6e6e6"},          {"titleColor", "#ffffff"},
    };
    return c;
}

std::expected<std::string, Error> draw(std::string_view text, const Config* config = nullptr,
                                       std::chrono::steady_clock::time_point deadline =
                                           std::chrono::steady_clock::now() + std::chrono::seconds(20)) {
    Request r;
    r.text = text;
    r.config = config;
    r.id_prefix = "test-0";
    r.deadline = deadline;
    return render(r);
}

// The fill colour of the text element that shows `word`.
std::string text_fill(const std::string& svg, std::string_view word) {
    std::regex re("<text [^>]*fill=\"([^\"]+)\"[^>]*>(?:<tspan[^>]*>)?" + std::string(word) + "<");
    std::smatch m;
    return std::regex_search(svg, m, re) ? m[1].str() : std::string();
}

double text_x(const std::string& svg, std::string_view word) {
    std::regex re("<text x=\"([-0-9.]+)\"[^>]*>" + std::string(word) + "<");
    std::smatch m;
    return std::regex_search(svg, m, re) ? std::stod(m[1].str()) : -1;
}

struct TypeCase {
    const char* name;
    const char* styled;  // "Pale" has a light fill and no text colour; "Own" sets its text colour
};
const TypeCase kTypes[] = {
    {"class",
     "classDiagram\n  Pale --> Own\n  style Pale fill:#ffffcc\n  style Own fill:#ffffcc,color:#ff0000\n"},
    {"state",
     "stateDiagram-v2\n  Pale --> Own\n  style Pale fill:#ffffcc\n  style Own fill:#ffffcc,color:#ff0000\n"},
    {"er",
     "erDiagram\n  Pale ||--o{ Own : has\n  style Pale fill:#ffffcc\n  style Own "
     "fill:#ffffcc,color:#ff0000\n"},
};

TEST(MermaidBoxDiagrams, TextStaysReadableOnALightFillInDarkAppearance) {
    Config dark = dark_palette();
    for (const TypeCase& t : kTypes) {
        auto on_dark = draw(t.styled, &dark);
        ASSERT_TRUE(on_dark.has_value()) << t.name << ": " << describe(on_dark.error());
        EXPECT_EQ(text_fill(*on_dark, "Pale"), "#000000") << t.name;
        EXPECT_EQ(text_fill(*on_dark, "Own"), "#ff0000") << t.name;  // a colour given is kept
        auto on_light = draw(t.styled);
        ASSERT_TRUE(on_light.has_value()) << t.name;
        EXPECT_EQ(text_fill(*on_light, "Pale"), "#333333") << t.name;      // already readable
        EXPECT_NE(on_dark->find("#7dbbff"), std::string::npos) << t.name;  // the palette's node border
        EXPECT_EQ(on_dark->find("#ececff"), std::string::npos) << t.name;  // nothing of the light theme
    }
}

TEST(MermaidBoxDiagrams, HostileStylesAndLabelsStayInsideTheirAttributes) {
    const char* texts[] = {
        "classDiagram\n  class A[\"<script>x</script>\"]\n  style A fill:red\"/><script>\n",
        "stateDiagram-v2\n  A : <script>x</script>\n  style A fill:red\"/><script>\n",
        "erDiagram\n  A[\"<script>\"] {\n    string x \"<script>\"\n  }\n  style A fill:red\"/><script>\n",
    };
    for (const char* text : texts) {
        auto svg = draw(text);
        ASSERT_TRUE(svg.has_value()) << text << describe(svg.error());
        EXPECT_EQ(svg->find("<script"), std::string::npos) << text;
    }
}

TEST(MermaidBoxDiagrams, APassedDeadlineIsReported) {
    for (const TypeCase& t : kTypes) {
        auto r = draw(t.styled, nullptr, std::chrono::steady_clock::now() - std::chrono::seconds(1));
        ASSERT_FALSE(r.has_value()) << t.name;
        EXPECT_EQ(r.error().kind, ErrorKind::Deadline) << t.name;
    }
}

TEST(MermaidBoxDiagrams, RegionsStandSideBySideInTheOrderWritten) {
    auto svg = draw(
        "stateDiagram-v2\n  [*] --> Active\n  state Active {\n    [*] --> NumOff\n    NumOff --> NumOn\n"
        "    --\n    [*] --> CapsOff\n    CapsOff --> CapsOn\n    --\n    [*] --> ScrollOff\n  }\n");
    ASSERT_TRUE(svg.has_value()) << describe(svg.error());
    double num = text_x(*svg, "NumOff"), caps = text_x(*svg, "CapsOff"), scroll = text_x(*svg, "ScrollOff");
    ASSERT_GE(num, 0);
    EXPECT_LT(num, caps);
    EXPECT_LT(caps, scroll);
    // Two dashed separators between three regions.
    std::size_t dashes = 0;
    for (std::size_t at = svg->find("stroke-dasharray=\"6 4\""); at != std::string::npos;
         at = svg->find("stroke-dasharray=\"6 4\"", at + 1))
        ++dashes;
    EXPECT_EQ(dashes, 2u);
}

// The numbers of a path's data: its first two are where it starts, its last two where it ends.
std::vector<double> path_numbers(const std::string& d) {
    std::vector<double> out;
    std::regex number("-?[0-9.]+");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

// A transition between a composite state and a state inside it meets the composite's inner border, the
// way the diagram runs: into the composite at its far side, out of it at its near side.
TEST(MermaidBoxDiagrams, TransitionsToTheEnclosingStateMeetItsBorder) {
    for (const char* direction : {"TB", "LR", "BT"}) {
        auto svg = draw(std::string("stateDiagram-v2\n  direction ") + direction +
                        "\n  [*] --> Outer\n  state Outer {\n    Outer --> a : enter\n    a --> b\n"
                        "    b --> Outer : leave\n  }\n  Outer --> [*]\n");
        ASSERT_TRUE(svg.has_value()) << describe(svg.error());
        std::smatch frame;
        ASSERT_TRUE(
            std::regex_search(*svg, frame,
                              std::regex("<rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([0-9.]+)\" "
                                         "height=\"([0-9.]+)\" rx=\"5\"")));
        const double x0 = std::stod(frame[1]), y0 = std::stod(frame[2]);
        const double x1 = x0 + std::stod(frame[3]), y1 = y0 + std::stod(frame[4]);
        // The inner area starts under the title bar: the divider drawn right after the frame.
        std::smatch divider;
        ASSERT_TRUE(std::regex_search(*svg, divider, std::regex("<path d=\"M[-0-9.]+,([-0-9.]+)H")));
        const double inner_top = std::stod(divider[1]);
        std::vector<std::vector<double>> transitions;
        std::regex transition("<path d=\"([^\"]+)\" fill=\"none\" stroke=\"[^\"]+\" stroke-width=\"1.3\"");
        for (auto it = std::sregex_iterator(svg->begin(), svg->end(), transition);
             it != std::sregex_iterator(); ++it)
            transitions.push_back(path_numbers((*it)[1].str()));
        const std::string dir = direction;
        // Where a transition into the composite ends (short of the border by its arrowhead) and where one
        // out of it starts.
        auto ends_at_far_side = [&](const std::vector<double>& p) {
            double x = p[p.size() - 2], y = p.back();
            if (dir == "TB")
                return y > y1 - 12 && y <= y1 && x > x0 && x < x1;
            if (dir == "BT")
                return y < inner_top + 12 && y >= inner_top && x > x0 && x < x1;
            return x > x1 - 12 && x <= x1 && y > inner_top && y < y1;
        };
        auto starts_at_near_side = [&](const std::vector<double>& p) {
            double x = p[0], y = p[1];
            if (dir == "TB")
                return std::abs(y - inner_top) < 1 && x > x0 && x < x1;
            if (dir == "BT")
                return std::abs(y - y1) < 1 && x > x0 && x < x1;
            return std::abs(x - x0) < 1 && y > inner_top && y < y1;
        };
        EXPECT_EQ(std::count_if(transitions.begin(), transitions.end(), ends_at_far_side), 1) << direction;
        EXPECT_EQ(std::count_if(transitions.begin(), transitions.end(), starts_at_near_side), 1) << direction;
        for (const char* label : {"enter", "leave"}) {
            double x = text_x(*svg, label);
            EXPECT_GT(x, x0) << direction << " " << label;
            EXPECT_LT(x, x1) << direction << " " << label;
        }
    }
}

}  // namespace
}  // namespace mermaid
