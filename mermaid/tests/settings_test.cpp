// The per-type settings, the forest and neutral themes, and colours chosen for legibility.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "common/color.h"
#include "common/theme.h"
#include "mermaid/render.h"
#include "sequence/sequence.h"
#include "svg_elements.h"

namespace mermaid {
namespace {

// Wraps render with a twenty-second deadline, so a layout that never finishes fails the test
// instead of stalling it; leaving config at its default of null draws with no settings, which the
// tests compare against configured draws.
std::expected<std::string, Error> draw(std::string_view text, const Config* config = nullptr) {
    Request r;
    r.text = text;
    r.config = config;
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    return render(r);
}

// Counts overlapping matches too, because each search restarts one character past the previous hit
// rather than past its end: "aa" in "aaa" counts 2. An empty needle matches at every position,
// s.size() + 1 times.
std::size_t count(const std::string& s, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// JSON keys are camelCase and land in snake_case fields; pixel strings such as "70px" become plain
// numbers, and one malformed entry anywhere makes parse_config fail as a whole.
TEST(MermaidSettings, ReadFromJson) {
    auto c = parse_config(
        R"({"wrap": true, "flowchart": {"curve": "linear", "nodeSpacing": 30, "rankSpacing": "70px"},
            "sequence": {"mirrorActors": false, "showSequenceNumbers": true, "actorMargin": 80, "wrap": false},
            "pie": {"textPosition": 0.5}, "themeVariables": {"pieOuterStrokeWidth": 5}})");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_TRUE(c->wrap);
    EXPECT_EQ(c->flowchart.curve, "linear");
    EXPECT_EQ(c->flowchart.node_spacing, 30);
    EXPECT_EQ(c->flowchart.rank_spacing, 70);
    EXPECT_EQ(c->sequence.mirror_actors, false);
    EXPECT_EQ(c->sequence.show_sequence_numbers, true);
    EXPECT_EQ(c->sequence.actor_margin, 80);
    EXPECT_EQ(c->sequence.wrap, false);
    EXPECT_EQ(c->pie.text_position, 0.5);
    // Theme variables are kept as name and value pairs of text, so the JSON number 5 comes back as
    // "5".
    ASSERT_EQ(c->theme_variables.size(), 1u);
    EXPECT_EQ(c->theme_variables[0].second, "5");
    // Each document has exactly one bad entry: an object given as a number, text where a number or
    // boolean belongs, a text position of 7 where 0.5 passed, a number for the boolean wrap, and a
    // negative spacing.
    for (const char* bad : {R"({"flowchart": 3})", R"({"flowchart": {"nodeSpacing": "wide"}})",
                            R"({"sequence": {"mirrorActors": "no"}})", R"({"pie": {"textPosition": 7}})",
                            R"({"wrap": 1})", R"({"flowchart": {"rankSpacing": -4}})"})
        EXPECT_FALSE(parse_config(bad).has_value()) << bad;
}

TEST(MermaidSettings, FrontMatterAndDirectivesReachTheDrawing) {
    const char* seq = "sequenceDiagram\n  Alice->>Bob: hi\n";
    auto plain = draw(seq);
    ASSERT_TRUE(plain.has_value());
    // With default settings each actor's name is drawn at the head and at the foot of its
    // lifeline, and no message is numbered, so there are no circles.
    EXPECT_EQ(count(*plain, ">Alice<"), 2u);  // head and foot
    EXPECT_EQ(count(*plain, "<circle"), 0u);
    // The same two sequence settings, once as YAML front matter and once as an init directive;
    // either way mirroring is off, so Alice appears once, and numbering draws one disc for the
    // single message.
    for (std::string head : {std::string("---\nconfig:\n  sequence:\n    mirrorActors: false\n"
                                         "    showSequenceNumbers: true\n---\n"),
                             std::string("%%{init: {'sequence': {'mirrorActors': false, "
                                         "'showSequenceNumbers': true}}}%%\n")}) {
        auto svg = draw(head + seq);
        ASSERT_TRUE(svg.has_value()) << head << describe(svg.error());
        EXPECT_EQ(count(*svg, ">Alice<"), 1u) << head;
        EXPECT_EQ(count(*svg, "<circle"), 1u) << head;  // the number's disc
    }
    // A setting that is not a number fails the whole render with a Config error instead of being
    // ignored.
    auto bad = draw("---\nconfig:\n  flowchart:\n    nodeSpacing: lots\n---\nflowchart LR\nA-->B");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, ErrorKind::Config);
}

TEST(MermaidSettings, CurvesAndSpacing) {
    // A diamond, A to B and C and both on to D, which gives three ranks from left to right.
    const char* chart = "flowchart LR\n  A --> B\n  A --> C\n  B --> D\n  C --> D\n";
    // Joins the d attribute of every fill="none" path with "|"; the value starts at offset 9, the
    // length of `<path d="`, and each element is taken to end at the next "/>".
    auto edges_of = [](const std::string& svg) {
        // Edge paths carry no fill; node outlines do.
        std::string all;
        for (std::size_t at = svg.find("<path d=\""); at != std::string::npos;
             at = svg.find("<path d=\"", at + 1)) {
            std::size_t end = svg.find("/>", at);
            std::string el = svg.substr(at, end - at);
            if (el.find("fill=\"none\"") != std::string::npos)
                all += el.substr(9, el.find('"', 9) - 9) + "|";
        }
        return all;
    };
    struct Case {
        const char* curve;
        const char* present;
        const char* absent;
    } cases[] = {{"basis", "C", "H"}, {"linear", "L", "C"}, {"step", "H", "C"}, {"stepAfter", "V", "C"}};
    for (const Case& c : cases) {
        Config config;
        config.flowchart.curve = c.curve;
        auto svg = draw(chart, &config);
        ASSERT_TRUE(svg.has_value());
        const std::string paths = edges_of(*svg);
        EXPECT_NE(paths.find(c.present), std::string::npos) << c.curve << " " << paths;
        EXPECT_EQ(paths.find(c.absent), std::string::npos) << c.curve << " " << paths;
    }
    // Reads the first width attribute in the text, skipping the 7 characters of `width="`, and
    // takes it as the drawing's width.
    auto width_of = [](const std::string& svg) {
        std::size_t at = svg.find("width=\"") + 7;
        return std::stod(svg.substr(at, svg.find('"', at) - at));
    };
    Config tight, loose;
    tight.flowchart.rank_spacing = 20;
    loose.flowchart.rank_spacing = 150;
    auto a = draw(chart, &tight), b = draw(chart, &loose);
    ASSERT_TRUE(a && b);
    // Three ranks leave two gaps between them, so raising the rank spacing from 20 to 150 should
    // add about 2 × 130 = 260; requiring more than 200 leaves some slack.
    EXPECT_GT(width_of(*b), width_of(*a) + 200);  // three ranks across
}

TEST(MermaidSettings, NamedThemes) {
    const char* text = "flowchart LR\n  A --> B";
    struct Case {
        const char* theme;
        const char* fill;
        // Each named theme must show its own node fill and border colour, and #ececff must appear
        // in neither drawing.
        const char* border;
    } cases[] = {{"forest", "#cde498", "#13540c"}, {"neutral", "#eeeeee", "#999999"}};
    for (const Case& c : cases) {
        Config config;
        config.theme = c.theme;
        auto svg = draw(text, &config);
        ASSERT_TRUE(svg.has_value());
        EXPECT_NE(svg->find(c.fill), std::string::npos) << c.theme;
        EXPECT_NE(svg->find(c.border), std::string::npos) << c.theme;
        EXPECT_EQ(svg->find("#ececff"), std::string::npos) << c.theme;
    }
}

// readable_on(fill, preferred) keeps the preferred text colour when it reads on the fill and
// otherwise picks black or white; a fill that cannot be parsed, or is transparent, keeps the
// preferred colour.
TEST(MermaidSettings, TextStaysReadableOnChosenFills) {
    struct Case {
        const char* fill;
        const char* preferred;
        const char* expected;
    } cases[] = {
        {"#ffe6a0", "#e6e6e6", "#000000"},  // light fill, light theme text: black instead
        {"#202060", "#333333", "#ffffff"},  // dark fill, dark text: white instead
        {"#ffe6a0", "#333333", "#333333"},  // the theme's text reads: kept
        {"not a colour", "#e6e6e6", "#e6e6e6"}, {"transparent", "#e6e6e6", "#e6e6e6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readable_on(c.fill, c.preferred), c.expected) << c.fill << " " << c.preferred;
    // End to end on the dark theme: A sets only a fill, so its text is switched to black, while
    // B's own color in the style wins over the readability choice.
    Config dark;
    dark.theme = "dark";
    auto svg = draw(
        "flowchart LR\n  A[Pale] --> B[Red text]\n  style A fill:#ffe6a0\n"
        "  style B fill:#ffe6a0,color:#ff0000\n",
        &dark);
    ASSERT_TRUE(svg.has_value());
    EXPECT_NE(svg->find("fill=\"#000000\""), std::string::npos);  // A's text
    EXPECT_NE(svg->find("fill=\"#ff0000\""), std::string::npos);  // B keeps its own colour
}

// For both themes, forced into dark mode with dark overrides, each palette colour must be more
// than 0.25 brighter than the background and differ from the next colour by more than 90, summed
// over the three channels.
TEST(MermaidSettings, DarkPieSlicesStandOutAndDiffer) {
    for (const char* theme : {"dark", "base"}) {
        Config config;
        config.theme = theme;
        config.dark_mode = true;
        config.theme_variables = {{"background", "#202020"}, {"primaryColor", "#303030"}};
        const Theme th = resolve_theme(config);
        const Rgb bg = *parse_color(th.background);
        for (std::size_t i = 0; i < th.pie.size(); ++i) {
            // The modulo wraps the last colour round to the first, because a pie's last slice
            // touches its first.
            const Rgb a = *parse_color(th.pie[i]), b = *parse_color(th.pie[(i + 1) % th.pie.size()]);
            EXPECT_GT(luminance(a) - luminance(bg), 0.25) << theme << " slice " << i + 1;
            const double apart = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            EXPECT_GT(apart, 90) << theme << " slices " << i + 1 << " and " << (i + 1) % 12 + 1;
        }
    }
}

// The pie as drawn on a dark page: every slice stands out from the background and from its neighbours,
// the legend repeats the slices' colours in order, the percentages read on their slices and a slice
// worth nothing draws nothing (its legend entry stays).
TEST(MermaidSettings, DarkPieAsDrawn) {
    Config config;
    config.theme = "dark";
    std::string text = "pie title Thirteen\n";
    // Thirteen slices of 10 each, except that the seventh is 0.
    for (int i = 1; i <= 13; ++i)
        text += "  \"s" + std::to_string(i) + "\" : " + (i == 7 ? "0" : "10") + "\n";
    auto svg = draw(text, &config);
    ASSERT_TRUE(svg.has_value());
    // elements returns opening tags in document order, so the vectors filled below follow the
    // order of drawing.
    const auto all = test::elements(*svg);
    const Theme theme = resolve_theme(config);
    const Rgb background = *parse_color(theme.background);
    std::vector<std::string> slices, legend;
    std::vector<const test::Element*> percentages;
    // Every path counts as a slice, every rect 18 wide as a legend swatch, and every text ending
    // in "%" as a percentage label.
    for (const test::Element& e : all) {
        if (e.tag == "path")
            slices.push_back(e.attributes.at("fill"));
        else if (e.tag == "rect" && e.number("width") == 18)
            legend.push_back(e.attributes.at("fill"));
        else if (e.tag == "text" && e.text.ends_with("%"))
            percentages.push_back(&e);
    }
    // Thirteen entries less the zero one gives 12 slices and 12 percentages, while the legend
    // keeps all 13.
    ASSERT_EQ(slices.size(), 12u);  // the 0 slice is left out
    ASSERT_EQ(legend.size(), 13u);
    ASSERT_EQ(percentages.size(), 12u);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const Rgb a = *parse_color(slices[i]), b = *parse_color(slices[(i + 1) % slices.size()]);
        EXPECT_GT(luminance(a) - luminance(background), 0.25) << "slice " << i + 1 << " " << slices[i];
        const double apart = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        EXPECT_GT(apart, 90) << "slices " << i + 1 << " and " << (i + 1) % slices.size() + 1;
        // The slices are drawn translucent: the text must read on the colour that shows.
        const double o = theme.pie_opacity;
        // Blends each channel as slice·o + background·(1 − o): a channel of 200 over 32 at o = 0.7
        // shows as 200·0.7 + 32·0.3 = 149.6.
        const Rgb shown{a.r * o + background.r * (1 - o), a.g * o + background.g * (1 - o),
                        a.b * o + background.b * (1 - o), 1};
        const std::string& ink = percentages[i]->attributes.at("fill");
        // readable_on returns its second argument unchanged when that colour reads on the fill, so
        // equality means the drawn ink passes the readability rule on the blended colour.
        EXPECT_EQ(readable_on(to_css(shown), ink), ink)
            << "percentage on slice " << i + 1 << " " << slices[i];
    }
    // Slice k of the drawing is legend entry k, except that the 0 slice's entry has no slice.
    for (std::size_t i = 0, k = 0; i < legend.size(); ++i)
        if (i != 6) {
            EXPECT_EQ(legend[i], slices[k++]) << "legend " << i + 1;
        }
    // The zero slice's label is still drawn once, as its legend entry.
    EXPECT_EQ(test::texts(all, "s7").size(), 1u);
}

TEST(MermaidSettings, PieTextPositionAndOuterStroke) {
    Config config;
    config.pie.text_position = 0.3;
    config.theme_variables = {{"pieOuterStrokeWidth", "6px"}};
    auto svg = draw("pie\n  \"A\" : 1\n  \"B\" : 1\n", &config);
    ASSERT_TRUE(svg.has_value());
    // The theme variable "6px" comes out as the unitless stroke width 6.
    EXPECT_NE(svg->find("stroke-width=\"6\""), std::string::npos);
    // Two halves: the labels sit level on either side of the centre, each 0.3 of the radius from it.
    std::vector<double> xs;
    // For each "50%" label, searches back from its content to the nearest x=" before it, which is
    // that text element's own x.
    for (std::size_t at = svg->find(">50%<"); at != std::string::npos; at = svg->find(">50%<", at + 1)) {
        const std::size_t x = svg->rfind("x=\"", at) + 3;
        xs.push_back(std::stod(svg->substr(x, svg->find('"', x) - x)));
    }
    ASSERT_EQ(xs.size(), 2u);
    // The two labels sit 0.3 of the radius from the centre on opposite sides, so their x values
    // differ by 2 × 185 × 0.3 = 111, taking 185 as the radius, give or take 2.
    EXPECT_NEAR(std::abs(xs[0] - xs[1]), 2 * 185 * 0.3, 2);
}

// A "wrap:" or "nowrap:" prefix, with or without a following space and in any case, is removed
// from the message or note text and recorded as true or false; with no prefix, wrap stays empty.
TEST(MermaidSettings, WrapPrefixesAndWrapping) {
    struct Case {
        const char* line;
        const char* text;
        std::optional<bool> wrap;
    } cases[] = {
        {"A->>B: wrap: long words", "long words", true},
        {"A->>B:nowrap:short", "short", false},
        {"A->>B: plain", "plain", std::nullopt},
        {"Note over A: WRAP: shouted", "shouted", true},
    };
    for (const Case& c : cases) {
        // The body begins after a newline, just as it would after the header line.
        auto d = parse_sequence(std::string("\n") + c.line, 1);
        ASSERT_TRUE(d.has_value()) << c.line;
        EXPECT_EQ(d->events[0].text, c.text) << c.line;
        EXPECT_EQ(d->events[0].wrap, c.wrap) << c.line;
    }
    const std::string long_text =
        "a message long enough to need three or four lines at a participant's width";
    // Each wrapped line is its own text element, so text broken into three or more lines adds at
    // least two elements.
    auto lines_of = [&](const std::string& svg) { return count(svg, "<text"); };
    auto wrapped = draw("sequenceDiagram\n  A->>B: wrap: " + long_text);
    auto unwrapped = draw("sequenceDiagram\n  A->>B: " + long_text);
    Config all;
    all.wrap = true;
    // wrap set in the configuration wraps a message that carries no prefix.
    auto configured = draw("sequenceDiagram\n  A->>B: " + long_text, &all);
    ASSERT_TRUE(wrapped && unwrapped && configured);
    // Each line of text is an element of its own.
    EXPECT_GE(lines_of(*wrapped), lines_of(*unwrapped) + 2);
    EXPECT_GE(lines_of(*configured), lines_of(*unwrapped) + 2);
}

}  // namespace
}  // namespace mermaid
