// Our colours against shiki's for the same grammar collection and themes, character by character,
// over samples in two dozen languages. shiki_reference.json is written by shiki_colours.mjs
// (node highlight/tests/shiki_colours.mjs highlight/tests/samples/* > highlight/tests/shiki_reference.json).
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "highlight/highlight.h"

namespace highlight {
namespace {

// Samples and the reference are found under TAVI_SOURCE_DIR when it is set, otherwise under the
// working directory.
std::filesystem::path source_dir() {
    const char* dir = std::getenv("TAVI_SOURCE_DIR");
    return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// Reads the whole file in binary, so line endings and UTF-8 bytes reach the highlighter unchanged.
// A missing file gives an empty string, which the test rejects.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lower-case "#rrggbb", seven characters plus the terminator. For example, Rgb{255, 0, 16} gives
// "#ff0010". Only the first seven characters of shiki's colour are compared with it.
std::string hex(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// chars counts the characters in the reference; same counts those whose colour agrees.
struct Tally {
    std::size_t chars = 0;
    std::size_t same = 0;
};

// Compares one sample in one appearance; prints the first few differences.
Tally compare(const std::string& file, const std::string& code, bool dark, simdjson::dom::array reference) {
    // The language is the file name before its first dot: "docker.dockerfile" gives "docker".
    const std::string lang = file.substr(0, file.find('.'));
    auto syntax = find_syntax(lang);
    EXPECT_TRUE(syntax.has_value()) << lang;
    Tally tally;
    if (!syntax) {
        return tally;
    }
    LineHighlighter highlighter(*syntax, dark);
    std::size_t start = 0;
    int shown = 0;
    auto ref_line = reference.begin();
    // Each line ends just after its '\n', which stays in the line; a last line without one runs to
    // the end. ref_line moves in step, and once the reference runs out, lines are still
    // highlighted but no longer compared.
    for (std::size_t number = 1; start < code.size(); ++number, ++ref_line) {
        const std::size_t feed = code.find('\n', start);
        const std::size_t end = feed == std::string::npos ? code.size() : feed + 1;
        const std::string_view line = std::string_view(code).substr(start, end - start);
        start = end;
        auto spans = highlighter.highlight_line(line);
        EXPECT_TRUE(spans.has_value()) << file << ":" << number;
        if (!spans || ref_line == reference.end()) {
            continue;
        }
        // Each span's colour is repeated once per byte, so ours[at] is the colour of byte at, as
        // long as the spans cover the line in order.
        std::vector<std::string> ours;  // colour per byte
        for (const Span& span : *spans) {
            ours.insert(ours.end(), span.text.size(), hex(span.color));
        }
        std::size_t at = 0;
        for (simdjson::dom::element token : simdjson::dom::array(*ref_line)) {
            std::string_view text = token.at(0).get_string().value_unsafe();
            std::string_view colour = token.at(1).get_string().value_unsafe();
            // at moves one byte at a time through the reference text, which keeps it aligned with
            // ours. Continuation bytes (10xxxxxx) are skipped, so "é" (C3 A9) counts once and is
            // compared at its C3 byte.
            for (std::size_t i = 0; i < text.size(); ++i, ++at) {
                if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
                    continue;  // count characters, not bytes
                }
                ++tally.chars;
                if (at < ours.size() && ours[at] == colour.substr(0, 7)) {
                    ++tally.same;
                } else if (shown++ < 5) {
                    ADD_FAILURE() << file << (dark ? " dark" : " light") << " line " << number << " '"
                                  << std::string(text) << "': shiki " << colour << ", ours "
                                  << (at < ours.size() ? ours[at] : "none");
                }
            }
        }
    }
    return tally;
}

// One test per sample, so that each loads only its own grammars and they run in parallel.
class ShikiComparison : public ::testing::TestWithParam<const char*> {};

// The reference maps each file name to "light" and "dark" arrays, one entry per line, each a list
// of [text, colour] tokens.
TEST_P(ShikiComparison, ColoursAgreeCharacterByCharacter) {
    const std::string file = GetParam();
    const auto dir = source_dir() / "highlight" / "tests";
    simdjson::dom::parser parser;
    simdjson::dom::element reference;
    ASSERT_EQ(parser.load((dir / "shiki_reference.json").string()).get(reference), simdjson::SUCCESS);
    simdjson::dom::element expected;
    ASSERT_EQ(reference[file].get(expected), simdjson::SUCCESS) << file;
    const std::string code = read(dir / "samples" / file);
    ASSERT_FALSE(code.empty()) << file;
    for (bool dark : {false, true}) {
        const Tally t =
            compare(file, code, dark, expected[dark ? "dark" : "light"].get_array().value_unsafe());
        ASSERT_GT(t.chars, 0u);
        // Must reach 99.5 percent: 1990 agreeing characters out of 2000 is exactly 99.5 and
        // passes.
        const double agreement = 100.0 * static_cast<double>(t.same) / static_cast<double>(t.chars);
        std::printf("%-20s %-5s %5zu/%5zu characters agree (%.2f%%)\n", file.c_str(), dark ? "dark" : "light",
                    t.same, t.chars, agreement);
        EXPECT_GE(agreement, 99.5) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ShikiComparison,
                         ::testing::Values("bicep.bicep", "c.c", "cpp.cpp", "css.css", "diff.diff",
                                           "docker.dockerfile", "go.go", "haxe.hx", "html.html", "hxml.hxml",
                                           "java.java", "javascript.js", "json.json", "kotlin.kt",
                                           "latex.tex", "markdown.md", "php.php", "python.py", "ruby.rb",
                                           "rust.rs", "shellscript.sh", "sql.sql", "swift.swift", "toml.toml",
                                           "typescript.ts", "yaml.yaml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names take only letters, digits and '_', so every other
                             // character becomes '_': "c.c" becomes "c_c".
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace highlight
