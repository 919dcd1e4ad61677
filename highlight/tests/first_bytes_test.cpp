// Where a match may begin, read from a pattern's source, against where Oniguruma finds matches; and
// pattern sets that compile their patterns as searches need them, against searching each pattern
// compiled on its own.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "first_bytes.h"
#include "onig_regex.h"

namespace highlight {
namespace {

// The bytes a set holds, as text: printable ASCII, "~" for any byte above 0x7F.
std::string members(const FirstBytes& set) {
    std::string out;
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        if (set.has(static_cast<unsigned char>(byte))) {
            out += static_cast<char>(byte);
        }
    }
    if (set.has(0x80) && set.has(0xC3) && set.has(0xFF)) {
        out += '~';
    }
    return out;
}

TEST(FirstBytes, ReadsWhereAMatchBegins) {
    struct Case {
        const char* pattern;
        const char* bytes;  // nullptr: anywhere
    };
    const std::vector<Case> cases = {
        {"abc", "a"},
        {"\\bfoo\\b", "f"},
        {"(?<![$_[:alnum:]])(import|export)\\b", "ei"},
        {"(a|b)?c", "abc"},
        {"a*b+", "ab"},
        {"a{0,3}b", "ab"},
        {"a{2}b", "a"},
        {"x{,2}y", "xy"},
        {"a{x", "a"},  // not an interval: a literal brace after a
        {"a{1,0}b", "ab"},
        {"(?=foo)\\w+", "f"},
        {"(?!foo)b", "b"},
        {"(?<=\\.)name", "n"},
        {"[a-c_]", "_abc"},
        {"[\\d.]", ".0123456789~"},
        {"\\x41|\\u0042|\\t", "AB"},
        {"(?i)ab", "Aa~"},
        {"(?i:a)b", "Aa~"},
        {"a(?i)b|c", "Cac~"},
        {"(?i)[a-b]", "ABab~"},
        {"\\.\\.\\.", "."},
        {"é", "~"},
        {"(?#note)x", "x"},
        {"(?<name>q)|(?'other'r)", "qr"},
        {"(?>ab|c)", "ac"},
        // Empty matches, and what this reading does not follow, may begin anywhere.
        {"a?", nullptr},
        {"^", nullptr},
        {"(?=$)", nullptr},
        {"\\1", nullptr},
        {"(?x) a", nullptr},
        {"a\\Kb", nullptr},
        {"(?(1)a|b)", nullptr},
        {"(?~abc)", nullptr},
        {"[]a]", "]a"},  // a leading ']' is itself
        {"[]-a]", nullptr},
        {"(a", nullptr},
        {"a)", nullptr},
        {"*a", nullptr},
        {"X\\p|", nullptr},  // "\\p" without braces is no property: the empty alternative stays
    };
    for (const Case& c : cases) {
        const FirstBytes set = first_bytes(c.pattern);
        if (c.bytes == nullptr) {
            EXPECT_TRUE(set.anywhere) << c.pattern;
        } else {
            EXPECT_FALSE(set.anywhere) << c.pattern;
            EXPECT_EQ(members(set), c.bytes) << c.pattern;
        }
    }
}

// Patterns and texts where a narrow reading would go wrong: Unicode classes, case folding across
// scripts and lengths, lookarounds, brackets inside brackets.
const std::vector<std::string>& tricky_patterns() {
    static const std::vector<std::string> patterns = {
        "[[:alpha:]]+",
        "[$_[:alnum:]]+",
        "\\w+",
        "\\d",
        "\\s+",
        "(?i)k",
        "(?i)ss",
        "(?i)ß",
        "(?i)st",
        "(?i)[a-z]+",
        "(?=é)\\S",
        "(?<=a)b",
        "[^a]",
        "[a-z&&[^aeiou]]+",
        "[[:^space:]]",
        "\\p{Lu}",
        "\\h+",
        "x|(?=y)",
        "\\b\\w",
        "(?:(?<=\\.)|\\$)(?:a|\\.)",
        "[\\x{100}-\\x{200}]",
        "\\x{212A}",
        "(?i:\\x{212A})",
        "(?m).",
        "[\\]a]",
        "\\.{2,}",
        "(?i)(?-i)a",
        "(?:ab)*c",
        "[]a]+",
        "\\w+(?=\\s*[=$])",
        "(?i)s(?=t)",
        "(?:(?i)K|x)\\.",
        "(\\$)?\\w(?!\\.)",
    };
    return patterns;
}

const std::vector<std::string>& tricky_texts() {
    static const std::vector<std::string> texts = {
        "abc def_1 $x\n",
        "K \xE2\x84\xAA k \xC3\x9F ss \xEF\xAC\x86 st\n",  // Kelvin sign, sharp s, the "st" ligature
        "caf\xC3\xA9 \xC3\x89t\xC3\xA9 \xC4\x80\xC5\x81 \xE2\x80\x83 \xD9\xA3\n",
        "a.b..c...$a\ty\n",
        "]a[ \xE2\x80\xA8 A1f\n",
    };
    return texts;
}

// What a match needs after where it begins bounds the last place it may begin.
TEST(FirstBytes, RequiredBytesBoundTheLastBeginning) {
    struct Case {
        const char* pattern;
        const char* text;
        int latest;
    };
    constexpr int kNone = std::numeric_limits<int>::max();
    const std::vector<Case> cases = {
        {"\\w+(?=\\s*=)", "a = b = c\n", 6},  // the last '='
        {"a?b", "bab a\n", 2},
        {"(?:ab)*c", "c abab\n", 0},
        {"(?:x|y)z", "z y z x\n", 4},  // the last 'z'
        {"(?<=q)r", "r q\n", 0},       // what is behind does not count
        {"(?!s)t", "t s\n", 0},
        {"(x)?(?=;)", "; x\n", 0},
        {"x|y", "xy\n", kNone},  // alternatives need different things
        {"(?:ab|cd)e", "e ab\n", 0},
        {"[[:alpha:]]+", "abc\n", kNone},  // too wide a set to say anything
        {"\\d+\\.\\d+", "1.5 2\n", 1},
        {"a\\Kb", "b a\n", kNone},  // not followed
        {"q", "abc\n", -1},
    };
    for (const Case& c : cases) {
        const std::string_view text = c.text;
        std::array<int, 256> last;
        last.fill(-1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            last[static_cast<unsigned char>(text[i])] = static_cast<int>(i);
        }
        EXPECT_EQ(first_bytes(c.pattern).latest(last), c.latest) << c.pattern;
    }
}

TEST(FirstBytes, EveryMatchBeginsWhereTheReadingAllows) {
    SearchScratch scratch;
    for (const std::string& pattern : tricky_patterns()) {
        const PatternStart set = first_bytes(pattern);
        const Regex regex(pattern);
        ASSERT_TRUE(regex.valid()) << pattern;
        for (const std::string& text : tricky_texts()) {
            scratch.new_text();
            for (int start = 0; start <= static_cast<int>(text.size()); ++start) {
                const ScanResult found = scan(regex, text, start, scratch);
                if (found.index < 0) {
                    continue;
                }
                const int at = found.captures[0].start;
                EXPECT_TRUE(set.anywhere || (at < static_cast<int>(text.size()) &&
                                             set.has(static_cast<unsigned char>(text[at]))))
                    << pattern << " matches at " << at << " of " << text;
                EXPECT_GE(set.earliest(text, start, at + 1), 0) << pattern << " in " << text;
                EXPECT_GE(set.latest(scratch.last_positions(text)), at) << pattern << " in " << text;
            }
        }
    }
}

// A set compiles a pattern only when a search needs it, ASCII text is searched with ASCII
// patterns, and a set searched often gets all its patterns: none of that may change an answer.
TEST(PatternSetSearch, FindsWhatEachPatternFindsAlone) {
    const std::vector<std::vector<std::string>> lists = {
        tricky_patterns(),
        {"\\bdef\\b", "[[:alpha:]]+", "\\$\\w", "(?i)SS", "\\d+"},
        {"(?<=\\s)\\S+", "x", "(?=[[:upper:]])\\w+", "\\.+", "\\G\\w"},
    };
    std::vector<std::string> texts = tricky_texts();
    texts.push_back("def DEF $abc 12\n");
    texts.push_back("d\xC3\xA9\x66 ss 12\n");
    for (const auto& sources : lists) {
        const PatternSet set(sources);
        std::vector<std::unique_ptr<Regex>> alone;
        for (const std::string& source : sources) {
            alone.push_back(std::make_unique<Regex>(source));
        }
        SearchScratch scratch;
        SearchScratch reference;
        // Enough rounds for the set to become fully compiled on the way.
        for (int round = 0; round < 3; ++round) {
            for (const std::string& text : texts) {
                scratch.new_text();
                reference.new_text();
                for (int start = 0; start <= static_cast<int>(text.size()); ++start) {
                    ScanResult expected;
                    for (std::size_t i = 0; i < alone.size(); ++i) {
                        ScanResult one = scan(*alone[i], text, start, reference);
                        if (one.index >= 0 &&
                            (expected.index < 0 || one.captures[0].start < expected.captures[0].start)) {
                            expected = std::move(one);
                            expected.index = static_cast<int>(i);
                        }
                    }
                    const ScanResult got = scan(set, text, start, scratch);
                    ASSERT_EQ(got.index, expected.index) << text << " from " << start;
                    if (got.index >= 0) {
                        ASSERT_EQ(got.captures.size(), expected.captures.size());
                        for (std::size_t g = 0; g < got.captures.size(); ++g) {
                            EXPECT_EQ(got.captures[g].start, expected.captures[g].start) << g;
                            EXPECT_EQ(got.captures[g].end, expected.captures[g].end) << g;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace highlight
