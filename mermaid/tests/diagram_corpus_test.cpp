// Mermaid's documentation examples of the box-and-line types, drawn with every label in the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "class/class_diagram.h"
#include "common/util.h"
#include "er/er_diagram.h"
#include "mermaid/render.h"
#include "state/state_diagram.h"

namespace mermaid {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so line endings reach the parser and renderer exactly as
// stored, and body_of counts the same newlines the renderer sees.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists the .mmd files in mermaid/examples under the directory named by TAVI_SOURCE_DIR, or under
// the working directory when it is unset. It keeps only names that begin with prefix, such as
// "class-".
std::vector<fs::path> corpus(std::string_view prefix) {
    const char* root = std::getenv("TAVI_SOURCE_DIR");
    fs::path dir = fs::path(root ? root : ".") / "mermaid" / "examples";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".mmd" && e.path().filename().string().starts_with(prefix))
            files.push_back(e.path());
    // directory_iterator yields entries in no set order; sorting makes every run visit and report
    // the files alike.
    std::sort(files.begin(), files.end());
    return files;
}

// The text after the diagram keyword, and the keyword's line.
std::pair<std::string_view, std::size_t> body_of(std::string_view text, std::string_view keyword) {
    // The keyword's line is one plus the newlines before it: for "%% note\nclassDiagram\n", at is
    // 8 and one newline precedes it, so line is 2.
    std::size_t at = text.find(keyword);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    std::size_t end = at + keyword.size();
    // Skips any characters joined to the keyword, so "stateDiagram-v2" is passed over whole and
    // the body starts at the first whitespace after it.
    while (end < text.size() && !is_space(text[end]))
        ++end;
    // The body keeps that whitespace, including the keyword line's newline, so the parser,
    // counting from line, meets that newline first.
    return {text.substr(end), line};
}

// Every word of the label, as the SVG holds it, is in the drawing.
void expect_label(const std::string& svg, std::string_view label, const fs::path& file) {
    std::string text;
    // Each <br...> tag becomes one space, so "one<br/>two" yields the words "one" and "two"; an
    // unclosed "<br" swallows the rest of the label.
    for (std::size_t i = 0; i < label.size();) {
        if (label.substr(i, 3) == "<br") {
            std::size_t close = label.find('>', i);
            text += ' ';
            i = close == std::string_view::npos ? label.size() : close + 1;
            continue;
        }
        text += label[i++];
    }
    // Entities are decoded, then each whitespace-separated word is re-escaped with append_escaped
    // and looked up on its own, so a label split across drawn lines still passes; an empty or
    // all-space label checks nothing.
    std::istringstream words(decode_entities(text));
    for (std::string word; words >> word;) {
        std::string escaped;
        append_escaped(escaped, word);
        EXPECT_NE(svg.find(escaped), std::string::npos)
            << file.filename() << ": \"" << word << "\" of \"" << label << "\" is missing";
    }
}

// Renders with a 20-second deadline. On failure the error is described in the test output and an
// empty string is returned, which the callers' ASSERT_FALSE(svg.empty()) turns into a stop.
std::string draw(const std::string& text) {
    Request r;
    r.text = text;
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto svg = render(r);
    EXPECT_TRUE(svg.has_value()) << (svg ? "" : describe(svg.error()));
    return svg ? *svg : std::string();
}

TEST(MermaidCorpus, ClassDiagramsShowEveryLabel) {
    auto files = corpus("class-");
    // Requiring at least 25 files keeps a wrong or empty examples directory from passing with
    // nothing checked.
    ASSERT_GE(files.size(), 25u);
    for (const fs::path& f : files) {
        std::string text = read(f);
        std::string svg = draw(text);
        ASSERT_FALSE(svg.empty()) << f;
        auto [body, line] = body_of(text, "classDiagram");
        // The file is parsed again with the class parser alone to learn every label the drawing
        // must hold.
        auto d = parse_class_diagram(body, line);
        ASSERT_TRUE(d.has_value()) << f;
        for (const ClassNode& c : d->classes) {
            expect_label(svg, c.label, f);
            for (const std::string& a : c.annotations)
                expect_label(svg, a, f);
            for (const auto* list : {&c.fields, &c.methods})
                for (const ClassMember& m : *list)
                    expect_label(svg, m.text, f);
        }
        for (const ClassRelation& r : d->relations)
            for (const std::string* s : {&r.label, &r.from_card, &r.to_card})
                expect_label(svg, *s, f);
        for (const ClassNote& n : d->notes)
            expect_label(svg, n.text, f);
        for (const ClassNamespace& n : d->namespaces)
            expect_label(svg, n.name, f);
    }
}

TEST(MermaidCorpus, StateDiagramsShowEveryLabel) {
    auto files = corpus("state-");
    ASSERT_GE(files.size(), 15u);
    for (const fs::path& f : files) {
        std::string text = read(f);
        std::string svg = draw(text);
        ASSERT_FALSE(svg.empty()) << f;
        auto [body, line] = body_of(text, "stateDiagram");
        auto d = parse_state_diagram(body, line);
        ASSERT_TRUE(d.has_value()) << f;
        for (const StateNode& s : d->states) {
            if (s.kind != StateKind::Normal)
                continue;  // choices and bars carry no text, as in Mermaid
            expect_label(svg, s.label, f);
            // With two or more descriptions each one must appear; a state with a single
            // description is checked only by its label.
            if (s.descriptions.size() > 1)
                for (const std::string& t : s.descriptions)
                    expect_label(svg, t, f);
        }
        for (const StateTransition& t : d->transitions)
            expect_label(svg, t.label, f);
        for (const StateNote& n : d->notes)
            expect_label(svg, n.text, f);
    }
}

TEST(MermaidCorpus, ErDiagramsShowEveryLabel) {
    auto files = corpus("er-");
    ASSERT_GE(files.size(), 12u);
    for (const fs::path& f : files) {
        std::string text = read(f);
        std::string svg = draw(text);
        ASSERT_FALSE(svg.empty()) << f;
        auto [body, line] = body_of(text, "erDiagram");
        auto d = parse_er_diagram(body, line);
        ASSERT_TRUE(d.has_value()) << f;
        for (const ErEntity& e : d->entities) {
            // Markdown emphasis marks are drawn as styles, not as characters.
            std::string label = e.label;
            // Removes every '*' and '_', so "**Big** entity" is checked as the words "Big" and
            // "entity".
            std::erase_if(label, [](char c) { return c == '*' || c == '_'; });
            expect_label(svg, label, f);
            for (const ErAttribute& a : e.attributes)
                for (const std::string* s : {&a.type, &a.name, &a.keys, &a.comment})
                    expect_label(svg, *s, f);
        }
        for (const ErRelationship& r : d->relationships)
            expect_label(svg, r.label, f);
    }
}

}  // namespace
}  // namespace mermaid
