// Drawn output of the class, state and ER types: colours against the theme, styles, deadlines and the
// placement of concurrency regions.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mermaid
