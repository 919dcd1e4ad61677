/*
 * Tests the public render entry point on the example corpus and on hand-written texts. The checks
 * cover type detection, error kinds and the lines they name, configuration JSON, themes, escaping,
 * size and deadline limits, concurrency, text layout and font measurement. Most tests go through
 * draw, which wraps a text, an optional Config and an id prefix in a Request with a twenty-second
 * deadline. rasteriser_size loads the output with librsvg to show it parses and has a real size.
 * The random-edit test mutates the corpus with a fixed seed, so any failure it finds can be
 * reproduced.
 */
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "common/measure.h"
#include "common/text.h"
#include "mermaid/render.h"

namespace mermaid {
namespace {

namespace fs = std::filesystem;

// A full dark palette on the base theme, held as ordered name and colour pairs. It serves as the
// second appearance for every example, and ThemesDriveTheColours looks for its values, such as
// #7dbbff for nodeBorder.
Config dark_palette() {
    Config c;
    c.theme = "base";
    c.dark_mode = true;
    c.font_family = "Hiragino Sans GB";
    c.theme_variables = {
        {"background", "#202020"},         {"primaryColor", "#303030"},  {"primaryTextColor", "#e6e6e6"},
        {"primaryBorderColor", "#888888"}, {"lineColor", "#c0c0c0"},     {"secondaryColor", "#262626"},
        {"tertiaryColor", "#303030"},      {"mainBkg", "#303030"},       {"nodeBorder", "#7dbbff"},
        {"clusterBkg", "#262626"},         {"clusterBorder", "#888888"}, {"edgeLabelBackground", "#202020"},
        {"textColor", "#e6e6e6"},          {"titleColor", "#ffffff"},
    };
    return c;
}

// A null config leaves the renderer's defaults in place. The prefix is the start of every id in
// the SVG.
std::expected<std::string, Error> draw(std::string_view text, const Config* config = nullptr,
                                       std::string_view prefix = "test-0") {
    Request r;
    r.text = text;
    r.config = config;
    r.id_prefix = prefix;
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    return render(r);
}

// Width and height as the rasteriser reads them; fails the test when it cannot parse the SVG.
std::pair<double, double> rasteriser_size(const std::string& svg) {
    // librsvg reports parse failures through the GError out-parameter. It is freed once its
    // message has been logged.
    GError* error = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                              static_cast<gsize>(svg.size()), &error);
    EXPECT_NE(h, nullptr) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    // Returning 0 by 0 makes the callers' size checks fail as well, on top of the failed EXPECT
    // above.
    if (!h)
        return {0, 0};
    double w = 0, hgt = 0;
    // The handle is released only after its size has been read.
    rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt);
    g_object_unref(h);
    return {w, hgt};
}

std::vector<fs::path> examples() {
    // With the variable unset, the examples are looked for relative to the current directory.
    const char* root = std::getenv("TAVI_SOURCE_DIR");
    fs::path dir = fs::path(root ? root : ".") / "mermaid" / "examples";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".mmd")
            files.push_back(e.path());
    // directory_iterator gives no set order. Sorting keeps the file order, and so the failure
    // messages, stable from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode passes the bytes through as they are, line endings included.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MermaidRender, EveryExampleDrawsInBothAppearances) {
    auto files = examples();
    // Requiring at least 20 files keeps a wrong or empty directory from passing without testing
    // anything.
    ASSERT_GE(files.size(), 20u);
    Config dark = dark_palette();
    for (const fs::path& f : files) {
        std::string text = read(f);
        for (const Config* c : {static_cast<const Config*>(nullptr), static_cast<const Config*>(&dark)}) {
            auto svg = draw(text, c);
            ASSERT_TRUE(svg.has_value()) << f << ": " << describe(svg.error());
            auto [w, h] = rasteriser_size(*svg);
            EXPECT_GT(w, 10) << f;
            EXPECT_GT(h, 10) << f;
        }
    }
}

TEST(MermaidRender, DiagramTypeDetection) {
    struct Case {
        const char* text;
        const char* type;
    } cases[] = {
        {"flowchart LR\nA-->B", "flowchart"},
        {"graph TD;A-->B", "flowchart"},
        {"\n\n  %% comment\nsequenceDiagram\nA->>B: x", "sequence"},
        {"%%{init: {'theme': 'dark'}}%%\npie\n\"a\": 1", "pie"},
        {"---\ntitle: T\n---\nflowchart\nA", "flowchart"},
        {"sankey-beta\na,b,1", ""},
        {"classDiagram\nA <|-- B", "class"},
        {"classDiagram-v2\nA <|-- B", "class"},
        {"", ""},
        {"%% only a comment", ""},
        {"flowchartish LR", ""},
    };
    for (auto c : cases)
        EXPECT_EQ(detect_diagram_type(c.text), c.type) << c.text;
}

TEST(MermaidRender, UnknownTypeIsItsOwnOutcome) {
    // Empty and all-blank texts count as UnknownDiagram too, not as syntax errors.
    for (const char* text : {"sankey-beta\n  a,b,1", "", "   \n", "packet-beta\n  0-15: \"Port\""}) {
        auto r = draw(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().kind, ErrorKind::UnknownDiagram) << text;
    }
}

TEST(MermaidRender, SyntaxErrorsCarryTheLineOfTheWholeText) {
    auto r = draw("---\ntitle: x\n---\n%% comment\nflowchart TD\n  A --> B\n  C[oops\n");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Syntax);
    EXPECT_EQ(r.error().line, 7u);
    EXPECT_EQ(describe(r.error()).rfind("line 7: ", 0), 0u) << describe(r.error());
    auto unclosed = draw("---\ntitle: x\nflowchart TD\n");
    ASSERT_FALSE(unclosed.has_value());
    EXPECT_EQ(unclosed.error().line, 1u);
    // A malformed init directive is a configuration error, not a syntax error.
    auto directive = draw("%%{init: {'theme': }}%%\ngraph TD\nA");
    ASSERT_FALSE(directive.has_value());
    EXPECT_EQ(directive.error().kind, ErrorKind::Config);
}

TEST(MermaidRender, InitDirectivesMaySpanLines) {
    // The directive spans eight lines. Its primaryColor reaching the SVG shows that the whole
    // directive was read.
    auto svg = draw(
        "%%{\n  init: {\n    'theme': 'base',\n    'themeVariables': {\n      'primaryColor': '#ff0000'\n"
        "    }\n  }\n}%%\nflowchart LR\n  A --> B\n");
    ASSERT_TRUE(svg.has_value()) << describe(svg.error());
    EXPECT_NE(svg->find("#ff0000"), std::string::npos);
    // A directive with no closing marker is reported at its opening line.
    auto open = draw("%%{init: {\n 'theme': 'dark'\nflowchart LR\n  A --> B\n");
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(open.error().line, 1u);
    EXPECT_NE(open.error().message.find("not closed"), std::string::npos);
    auto bad = draw("\n%%{init: {\n 'theme': \n}}%%\ngraph TD\nA");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, ErrorKind::Config);
    EXPECT_EQ(bad.error().line, 2u);
}

TEST(MermaidRender, EveryIdCarriesThePrefix) {
    for (const fs::path& f : examples()) {
        auto svg = draw(read(f), nullptr, "tavi-mermaid-42");
        ASSERT_TRUE(svg.has_value()) << f;
        std::size_t ids = 0;
        // Every occurrence of ` id="` is visited. Its 5 characters are skipped and the next 15
        // must match the 15-character prefix exactly.
        for (std::size_t at = svg->find(" id=\""); at != std::string::npos;
             at = svg->find(" id=\"", at + 1)) {
            ++ids;
            EXPECT_EQ(svg->compare(at + 5, 15, "tavi-mermaid-42"), 0) << f << " at " << svg->substr(at, 40);
        }
        // Every example must produce at least one id, so that the loop above is not empty.
        EXPECT_GE(ids, 1u) << f;
    }
}

TEST(MermaidRender, ConfigurationJson) {
    // Keys are camelCase. A missing themeVariables leaves the list empty.
    auto light = parse_config(R"({"theme":"default","darkMode":false,"fontFamily":"Hiragino Sans GB"})");
    ASSERT_TRUE(light.has_value()) << light.error();
    EXPECT_EQ(light->theme, "default");
    EXPECT_FALSE(light->dark_mode);
    EXPECT_EQ(light->font_family, "Hiragino Sans GB");
    EXPECT_TRUE(light->theme_variables.empty());
    auto dark = parse_config(
        R"({"theme":"base","darkMode":true,"fontFamily":"Hiragino Sans GB","themeVariables":{"background":"#202020","primaryColor":"#303030","titleColor":"#ffffff"}})");
    ASSERT_TRUE(dark.has_value()) << dark.error();
    EXPECT_EQ(dark->theme, "base");
    EXPECT_TRUE(dark->dark_mode);
    ASSERT_EQ(dark->theme_variables.size(), 3u);
    // themeVariables keep the order of the JSON, so titleColor, the third key, stays third.
    EXPECT_EQ(dark->theme_variables[2].first, "titleColor");
    for (const char* bad :
         {"", "[1]", "{\"theme\": 3}", "{\"darkMode\": \"yes\"}", "{\"themeVariables\": []}", "{"})
        EXPECT_FALSE(parse_config(bad).has_value()) << bad;
}

TEST(MermaidRender, ThemesDriveTheColours) {
    // The subgraph makes sure both node colours and cluster colours appear in the output.
    const char* text = "flowchart LR\n  subgraph S\n  A --> B\n  end";
    auto light = draw(text);
    ASSERT_TRUE(light.has_value());
    EXPECT_NE(light->find("#ececff"), std::string::npos);  // node fill
    EXPECT_NE(light->find("#9370db"), std::string::npos);  // node border
    Config dark = dark_palette();
    auto base = draw(text, &dark);
    ASSERT_TRUE(base.has_value());
    EXPECT_NE(base->find("#7dbbff"), std::string::npos);           // nodeBorder
    EXPECT_NE(base->find("fill=\"#303030\""), std::string::npos);  // mainBkg
    EXPECT_NE(base->find("fill=\"#262626\""), std::string::npos);  // clusterBkg
    EXPECT_NE(base->find("#e6e6e6"), std::string::npos);           // text
    // The default theme's node fill must be gone once the base palette is applied.
    EXPECT_EQ(base->find("#ececff"), std::string::npos);
    Config named;
    named.theme = "dark";
    auto d = draw(text, &named);
    ASSERT_TRUE(d.has_value());
    // A theme set by name, with no variables, still changes the colours.
    EXPECT_NE(d->find("#1f2020"), std::string::npos);
    // An init directive overrides the site configuration's theme.
    auto directive = draw("%%{init: {'theme':'dark'}}%%\nflowchart LR\nA-->B");
    ASSERT_TRUE(directive.has_value());
    EXPECT_NE(directive->find("#1f2020"), std::string::npos);
    // A colour that could break out of its attribute is ignored.
    Config hostile;
    hostile.theme = "base";
    // The colour holds a quote and a tag. Rendering must still succeed, and the value must not
    // appear in the output.
    hostile.theme_variables = {{"mainBkg", "red\"/><script>"}};
    auto h = draw(text, &hostile);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->find("<script>"), std::string::npos);
}

TEST(MermaidRender, LabelsAreEscaped) {
    // The node label holds a script tag and an ampersand, and the edge label holds a less-than
    // sign. All three must come out as entities.
    auto svg = draw("flowchart LR\n  A[\"<script>alert('x') & more</script>\"] -->|a < b| B");
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(svg->find("<script"), std::string::npos);
    EXPECT_NE(svg->find("&amp; more"), std::string::npos);
    EXPECT_NE(svg->find("a &lt; b"), std::string::npos);
}

TEST(MermaidRender, DeadlineAndSizeLimits) {
    Request r;
    r.text = "flowchart LR\nA-->B";
    // A deadline already passed gives the Deadline kind before any work is done.
    r.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    auto past = render(r);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().kind, ErrorKind::Deadline);

    // Far beyond what dot can place in a diagram's time: refused before layout.
    std::string huge = "flowchart TD\n";
    // A chain of 3000 edges over 3001 nodes, with a sixty-second deadline, so only size can refuse
    // it.
    for (int i = 0; i < 3000; ++i)
        huge += "n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
    r.text = huge;
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto big = render(r);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().kind, ErrorKind::TooLarge);
    EXPECT_NE(big.error().message.find("too large"), std::string::npos);

    // Few nodes but tangled: dot would need seconds, so it is refused as well.
    std::string tangled = "flowchart TD\n";
    // The fixed seed makes the 300 random edges among 120 nodes the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i)
        tangled += "n" + std::to_string(rng() % 120) + " --> n" + std::to_string(rng() % 120) + "\n";
    r.text = tangled;
    auto knot = render(r);
    ASSERT_FALSE(knot.has_value());
    EXPECT_EQ(knot.error().kind, ErrorKind::TooLarge);

    std::string seq = "sequenceDiagram\n";
    // A sequence diagram of 6000 messages is refused for size too, even though it needs no graph
    // layout.
    for (int i = 0; i < 6000; ++i)
        seq += "A->>B: m\n";
    r.text = seq;
    auto long_seq = render(r);
    ASSERT_FALSE(long_seq.has_value());
    EXPECT_EQ(long_seq.error().kind, ErrorKind::TooLarge);

    // Within the size limit but given no time at all: the deadline is met at some stage.
    std::string medium = "flowchart TD\n";
    // Edges run from n_i to n_(7i mod 200), so n1→n7 and n30→n10. With only 200 microseconds to
    // spare, the render must end with a Deadline error, not TooLarge.
    for (int i = 0; i < 200; ++i)
        medium += "n" + std::to_string(i) + " --> n" + std::to_string((i * 7) % 200) + "\n";
    r.text = medium;
    r.deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    auto rushed = render(r);
    ASSERT_FALSE(rushed.has_value());
    EXPECT_EQ(rushed.error().kind, ErrorKind::Deadline);
}

// Graphviz sits behind one lock and everything else belongs to the call: threads get the same SVG.
TEST(MermaidRender, ConcurrentCallsGiveTheSameSvg) {
    std::vector<std::string> texts;
    for (const fs::path& f : examples())
        texts.push_back(read(f));
    std::vector<std::string> expected;
    // The expected outputs are drawn one after another first. Failures become "error", so outcomes
    // can still be compared one to one.
    for (const std::string& t : texts)
        expected.push_back(draw(t).value_or("error"));
    std::vector<std::vector<std::string>> got(3);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Thread k starts k texts further along the list, so the threads draw different diagrams
        // at the same moment. k is captured by value for that reason.
        threads.emplace_back([&, k] {
            for (std::size_t i = 0; i < texts.size(); ++i)
                got[k].push_back(draw(texts[(i + k) % texts.size()]).value_or("error"));
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (std::size_t k = 0; k < got.size(); ++k)
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(got[k][i], expected[(i + k) % texts.size()]) << k << " " << i;
}

TEST(MermaidText, MarkupBreaksAndEmphasis) {
    // With no fonts, widths are estimated. Two CJK characters at size 16 measure exactly 32.
    Measurer est(nullptr);
    TextStyle st;
    st.markdown = true;
    // ** gives bold, * gives italics, <br/> breaks the line and #quot; becomes a quote. That
    // leaves three runs on the first line: "Bold", " and " and "it".
    TextBlock b = layout_text("**Bold** and *it*<br/>second #quot;line#quot;", st, est);
    ASSERT_EQ(b.lines.size(), 2u);
    ASSERT_EQ(b.lines[0].runs.size(), 3u);
    EXPECT_TRUE(b.lines[0].runs[0].bold);
    EXPECT_EQ(b.lines[0].runs[0].text, "Bold");
    EXPECT_TRUE(b.lines[0].runs[2].italic);
    EXPECT_EQ(b.lines[1].runs[0].text, "second \"line\"");
    // Height is the line count times line_height, so two lines give twice the height.
    EXPECT_DOUBLE_EQ(b.height, 2 * b.line_height);
    // Without markdown, stars are text; a lone star never opens emphasis.
    TextBlock plain = layout_text("a*b*c", TextStyle{}, est);
    EXPECT_EQ(plain.lines[0].runs[0].text, "a*b*c");
    TextBlock lone = layout_text("5 * 3", st, est);
    EXPECT_EQ(lone.lines[0].runs[0].text, "5 * 3");
    TextStyle wrap;
    wrap.wrap_width = 100;
    // Eight words at a wrap width of 100 must break into more than two lines, each no wider than
    // 100.
    TextBlock wrapped = layout_text("one two three four five six seven eight", wrap, est);
    EXPECT_GT(wrapped.lines.size(), 2u);
    for (const TextLine& l : wrapped.lines)
        EXPECT_LE(l.width, 100.0);
}

TEST(MermaidFonts, MeasurementAndLoading) {
    // A missing file fails loading, and the message names the path. An empty list fails as well.
    std::vector<std::string> missing{"/nonexistent/font.ttc"};
    auto bad = load_fonts(missing);
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().find("/nonexistent/font.ttc"), std::string::npos);
    EXPECT_FALSE(load_fonts(std::vector<std::string>{}).has_value());

    Measurer est(nullptr);
    EXPECT_LT(est.width("iii", 16), est.width("MMM", 16));
    EXPECT_DOUBLE_EQ(est.width("中文", 16), 32);
    // The check on real fonts needs the named family to be installed, and is skipped if it is not.
    auto file = font_file_for_family("Hiragino Sans GB");
    if (!file)
        GTEST_SKIP() << "no font installed";
    std::vector<std::string> files{*file};
    auto fonts = load_fonts(files);
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    Measurer real(fonts->get());
    double w = real.width("Hello world", 16);
    EXPECT_GT(w, 40);
    EXPECT_LT(w, 140);
    EXPECT_LT(real.width("iii", 16), real.width("MMM", 16));
    // Glyphs the loaded font lacks still get an estimated width.
    EXPECT_GT(real.width("中文", 16), 20);  // missing glyphs are estimated, not zero
    Request r;
    r.text = "flowchart LR\nA[Hello] --> B[World]";
    // The renderer gets a raw pointer from fonts, so fonts must outlive the render call.
    r.fonts = fonts->get();
    EXPECT_TRUE(render(r).has_value());
}

// Random edits of the examples: every outcome is an SVG or an error value, never a crash or a hang.
TEST(MermaidRender, RandomEditsOfTheExamples) {
    std::vector<std::string> corpus;
    for (const fs::path& f : examples())
        corpus.push_back(read(f));
    const char* env = std::getenv("TAVI_MERMAID_EDITS");
    // The round count can be set from the environment and defaults to 150. atoi turns an
    // unparsable value into 0, and then no rounds run.
    int rounds = env ? std::atoi(env) : 150;
    std::mt19937 rng(20261213);
    // Single characters drawn from here are inserted or swapped in. They include brackets, arrow
    // pieces, quotes, backslashes, newlines and the letters of end and subgraph.
    const std::string alphabet = "[](){}<>-=.|:;\"'%@&~ox\n\\/*_#`AB end subgraph";
    Config dark = dark_palette();
    for (int i = 0; i < rounds; ++i) {
        std::string text = corpus[rng() % corpus.size()];
        // Each round makes one to four edits and stops early if the text becomes empty, since
        // rng() % size needs a non-empty text.
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits && !text.empty(); ++k) {
            std::size_t at = rng() % text.size();
            switch (rng() % 4) {
                case 0:
                    // erase stops at the end of the text, so deleting 1 to 8 characters near the
                    // end is still in range.
                    text.erase(at, 1 + rng() % 8);
                    break;
                case 1:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                case 2:
                    text[at] = alphabet[rng() % alphabet.size()];
                    break;
                default:
                    // Copies up to 39 characters from a random position to another. substr stops
                    // at the end of the text.
                    text.insert(at, text.substr(rng() % text.size(), rng() % 40));
                    break;
            }
        }
        Request r;
        r.text = text;
        // Odd rounds use the dark palette and even rounds the defaults, so both theme paths get
        // mutated input.
        r.config = (i & 1) ? &dark : nullptr;
        // Each render gets five seconds, so a slow case comes back as a Deadline error instead of
        // stalling the run.
        r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto out = render(r);
        if (out) {
            // Success must begin with an svg element, and failure must carry a message, whatever
            // kind of error it is.
            EXPECT_EQ(out->rfind("<svg", 0), 0u);
        } else {
            EXPECT_FALSE(out.error().message.empty()) << text;
        }
    }
}

}  // namespace
}  // namespace mermaid
