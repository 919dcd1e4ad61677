/*
 * Tests the Mermaid glue in four ways: the configuration JSON built from the dark flag and an
 * optional palette, the id number each render takes, the error for an unrecognised diagram type
 * and how such a block still reaches the token stream as code, and the font-failure line written
 * to standard error. The render tests share a process-wide diagram counter, and the font test runs
 * in a child process because the font source is process state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "native/mermaid_glue.h"
#include "test_support.h"

namespace tavi::native {
namespace {

TEST(MermaidGlue, Configuration) {
    // Without a palette, the dark flag alone picks the theme name and darkMode, and no
    // themeVariables object is written.
    EXPECT_EQ(mermaid_config_json(false, std::nullopt),
              R"({"theme":"default","darkMode":false,"fontFamily":"Hiragino Sans GB"})");
    EXPECT_EQ(mermaid_config_json(true, std::nullopt),
              R"({"theme":"dark","darkMode":true,"fontFamily":"Hiragino Sans GB"})");
    // Passing kDarkPalette switches to the "base" theme and writes its colours as themeVariables.
    EXPECT_EQ(
        mermaid_config_json(true, kDarkPalette),
        R"({"theme":"base","darkMode":true,"fontFamily":"Hiragino Sans GB","themeVariables":{)"
        R"("background":"#202020","primaryColor":"#303030","primaryTextColor":"#e6e6e6",)"
        R"("primaryBorderColor":"#888888","lineColor":"#c0c0c0","secondaryColor":"#262626",)"
        R"("tertiaryColor":"#303030","mainBkg":"#303030","nodeBorder":"#7dbbff","clusterBkg":"#262626",)"
        R"("clusterBorder":"#888888","edgeLabelBackground":"#202020","textColor":"#e6e6e6",)"
        R"("titleColor":"#ffffff"}})");
    Palette dark_theme = kDarkPalette;
    // With the palette's theme set to 1, the output names the dark theme and drops themeVariables.
    // darkMode still follows the flag (false here), so the theme name and darkMode come from
    // different inputs.
    dark_theme.theme = 1;
    EXPECT_EQ(mermaid_config_json(false, dark_theme),
              R"({"theme":"dark","darkMode":false,"fontFamily":"Hiragino Sans GB"})");
}

TEST(MermaidGlue, EveryCallTakesTheNextIdPrefix) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reading the number does not use it up. After two renders it reads n + 2, and the renders
    // took n and n + 1.
    const std::uint64_t n = next_diagram_number();
    const auto first = mermaid_svg_with_palette("graph TD\n  A --> B\n", false, std::nullopt, deadline);
    const auto second = mermaid_svg_with_palette("graph TD\n  A --> B\n", true, kDarkPalette, deadline);
    EXPECT_EQ(next_diagram_number(), n + 2);
    // A render can fail, for instance past the deadline, so the id checks run only when both
    // produced SVG.
    if (first && second) {
        EXPECT_NE(first->find("tavi-mermaid-" + std::to_string(n)), std::string::npos);
        EXPECT_NE(second->find("tavi-mermaid-" + std::to_string(n + 1)), std::string::npos);
        // The trailing dash makes the search exact: with n = 1, "tavi-mermaid-1" alone would also
        // match ids such as "tavi-mermaid-12" from the second render.
        EXPECT_EQ(second->find("tavi-mermaid-" + std::to_string(n) + "-"), std::string::npos);
    }
}

TEST(MermaidGlue, UnknownDiagramIsShownAsCode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The renderer itself reports the unrecognised-type message as an error value rather than SVG.
    EXPECT_EQ(mermaid_svg_with_palette("notADiagram\n  x\n", false, std::nullopt, deadline).error(),
              "未识别的 Mermaid 图表类型");
    // Through the full preview, the same source still comes out as a mermaid code block with its
    // text, between code_start and code_end.
    const std::string tokens = testing::brief("```mermaid\nnotADiagram\n```");
    EXPECT_TRUE(tokens.starts_with("code_start:mermaid | text:")) << tokens;
    EXPECT_TRUE(tokens.ends_with(" | code_end")) << tokens;
}

// The font context belongs to the process, so this runs in a fresh one: the child re-executes the test
// binary, points the font source at nothing, draws several diagrams and leaves without exit handlers, so
// its standard error holds exactly what the glue wrote.
TEST(MermaidGlueDeathTest, MissingFontFileWritesItsLineOnce) {
    // The "threadsafe" style re-executes the test binary instead of only forking, so the child
    // starts with no font context loaded yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!set_diagram_font_source({"/nonexistent/Hiragino Sans GB.ttc", false}))
                std::_Exit(2);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int drawn = 0;
            for (int i = 0; i < 3; ++i) {
                // The middle pass draws dark with the palette, so the single expected line covers
                // both light and dark configurations.
                const bool dark = i == 1;
                const auto svg =
                    mermaid_svg_with_palette("graph TD\n  A[Start] --> B[Stop]\n", dark,
                                             dark ? std::optional(kDarkPalette) : std::nullopt, deadline);
                // Each render must still produce SVG containing the label even though the font
                // could not be read.
                drawn += svg && svg->find("Start") != std::string::npos;
            }
            std::fflush(stderr);
            std::_Exit(drawn == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        ::testing::Eq(std::string("Mermaid 字体加载失败，改用估算测量：cannot read font file "
                                  "/nonexistent/Hiragino Sans GB.ttc\n")));
}

}  // namespace
}  // namespace tavi::native
