// Icons and sub- and superscripts inside labels.
#include <gtest/gtest.h>

#include <string>

#include "common/icons.h"
#include "common/measure.h"
#include "common/text.h"
#include "mermaid/render.h"

namespace mermaid {
namespace {

// Turns a block into text for comparison: an icon run becomes "[icon]", a raised run "^text", a
// lowered run "_text", and each line ends in "|"; a block with no lines gives "".
std::string runs_of(const TextBlock& b) {
    std::string out;
    for (const TextLine& line : b.lines) {
        for (const TextRun& r : line.runs)
            out += !r.icon.path.empty() ? "[icon]"
                   : r.script > 0       ? "^" + r.text
                   : r.script < 0       ? "_" + r.text
                                        : r.text;
        out += "|";
    }
    return out;
}

TEST(MermaidIcons, ReferencesInLabels) {
    Measurer est(nullptr);
    struct Case {
        const char* label;
        const char* runs;
    } cases[] = {
        {"fa:fa-car Car", "[icon] Car|"},
        {"A fa:fa-camera-retro perhaps?", "A [icon] perhaps?|"},
        {"fab:fa-github GitHub", "[icon] GitHub|"},  // brands
        {"fa:fa-twitter", "[icon]|"},                // found among the brands without the prefix
        {"far:fa-user", "[icon]|"},
        {"fa:fa-ban and fa:fa-ban", "[icon] and [icon]|"},
        {"fa:fa-no-such-icon gone", "gone|"},  // unknown: left out, never the raw code
        {"before fa:fa-no-such-icon after", "before after|"},
        {"fab:fa-car", ""},               // not a brand: nothing at all
        {"sofa:fa-car", "sofa:fa-car|"},  // inside a word: text
        {"fa:fa- nothing", "fa:fa- nothing|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runs_of(layout_text(c.label, TextStyle{}, est)), c.runs) << c.label;
    // One em high, as wide as the outline's proportions.
    TextBlock car = layout_text("fa:fa-car", TextStyle{}, est);
    const auto outline = find_icon("fa", "car");
    ASSERT_TRUE(outline.has_value());
    EXPECT_NEAR(car.width, 16 * outline->width / outline->height, 0.01);
}

TEST(MermaidIcons, LookupAcrossStyles) {
    struct Case {
        const char* prefix;
        const char* name;
        bool found;
    } cases[] = {
        {"fa", "user", true},    {"fas", "user", true},  {"far", "user", true}, {"fab", "user", false},
        {"fab", "github", true}, {"fa", "github", true}, {"fa", "house", true}, {"fa", "home", true},
        {"fa", "", false},       {"fa", "zzzz", false},  {"fal", "car", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_icon(c.prefix, c.name).has_value(), c.found) << c.prefix << ":" << c.name;
}

TEST(MermaidIcons, DrawnAsOutlinesEverywhere) {
    // Flowchart node and edge labels, sequence messages, notes and the icon shape each draw their
    // icons as translated paths, and neither "fa:" nor "fa-" may remain in the SVG, even for an
    // unknown icon.
    for (const char* text :
         {"flowchart LR\n  A[fa:fa-car Car] -->|fa:fa-ban no| B(fa:fa-nosuch x)",
          "sequenceDiagram\n  A->>B: fa:fa-envelope mail\n  Note over A: fa:fa-clock later",
          "flowchart LR\n  A@{ icon: \"fa:user\", label: \"User\" }"}) {
        Request r;
        r.text = text;
        auto svg = render(r);
        ASSERT_TRUE(svg.has_value()) << text;
        EXPECT_EQ(svg->find("fa:"), std::string::npos) << text;
        EXPECT_EQ(svg->find("fa-"), std::string::npos) << text;
        EXPECT_NE(svg->find("<path transform=\"translate("), std::string::npos) << text;
    }
}

TEST(MermaidText, SubAndSuperscripts) {
    Measurer est(nullptr);
    // Sub and sup tags become lowered and raised runs. The raised 2 is set smaller, so "x²" is
    // narrower than "x2". In the SVG the shift is a dy attribute, and the tag is not escaped into
    // the text.
    EXPECT_EQ(runs_of(layout_text("H<sub>2</sub>O and x<sup>2</sup>", TextStyle{}, est)), "H_2O and x^2|");
    TextBlock plain = layout_text("x2", TextStyle{}, est),
              raised = layout_text("x<sup>2</sup>", TextStyle{}, est);
    EXPECT_LT(raised.width, plain.width);  // the script is smaller
    Request r;
    r.text = "flowchart LR\n  A[\"H<sub>2</sub>O\"]";
    auto svg = render(r);
    ASSERT_TRUE(svg.has_value());
    EXPECT_NE(svg->find("dy=\""), std::string::npos);
    EXPECT_EQ(svg->find("&lt;sub"), std::string::npos);
}

}  // namespace
}  // namespace mermaid
