/*
 * Tests the TeX front end in three stages: preprocess trims the source, tokenize splits it into
 * tokens, and lex_body reads a text-mode body into a run. Two helpers turn each stage's result
 * into one string. That string is either the bracketed token displays or the gold form, or "error:
 * " followed by the error's display. Table rows can therefore compare plain strings, with success
 * and failure in the same table.
 */
#include <gtest/gtest.h>

#include "mathset/parser/parse.h"
#include "mathset/parser/text.h"
#include "mathset/parser/token.h"

namespace mathset {
namespace {

std::string show(const Tokens& toks) {
    std::string s;
    for (const auto& t : toks) {
        if (!s.empty()) {
            s += ' ';
        }
        s += '[' + t.display() + ']';
    }
    return s;
}

// A tokenize failure is rendered as text instead of failing the test, which lets error rows sit
// beside token rows in one table.
std::string scan(std::string_view src) {
    auto t = tokenize(preprocess(src));
    return t ? show(*t) : "error: " + t.error().display();
}

TEST(Preprocess, TrimsButKeepsAFinalControlSpace) {
    EXPECT_EQ(preprocess(" \t\n "), "");
    EXPECT_EQ(preprocess("  a\\    "), "a\\ ");
    EXPECT_EQ(preprocess("a\\\\  "), "a\\\\");
    EXPECT_EQ(preprocess("a\\\n "), "a\\");
    EXPECT_EQ(preprocess("\u3000x\u00a0"), "x");
}

// Comments and newlines each scan as one space token, and consecutive spaces give one token each.
// Spaces after a letter command ("\\alpha   x") vanish, while those after a symbol command ("\\,
// x") stay.
TEST(Tokenize, Table) {
    struct Case {
        const char* src;
        const char* want;
    } cases[] = {
        {"a\\    ", "[char:a] [cmd: ]"},
        {"a\\", "error: trailing backslash"},
        {"a\\\\", "[char:a] [cmd:\\]"},
        {"a % comment\nb", "[char:a] [space] [char:b]"},
        {"a  b", "[char:a] [space] [space] [char:b]"},
        {"a\nb", "[char:a] [space] [char:b]"},
        {"$$x$$", "[$$] [char:x] [$$]"},
        {"$x$", "[$] [char:x] [$]"},
        {"\\alpha   x", "[cmd:alpha] [char:x]"},
        {"\\, x", "[cmd:,] [space] [char:x]"},
        {"&^_{}", "[&] [^] [_] [{] [}]"},
        {"é∑", "[char:é] [char:∑]"},
    };
    // The source is streamed with the failure so the failing row can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(scan(c.src), c.want) << c.src;
    }
}

// The stub math callback wraps the raw text between delimiters in a Symbol, so math shows as
// (symbol ...). The depth callback yields "too deep". A successful run is wrapped in a Text node
// and printed in gold form.
std::string lex(std::string_view body, std::size_t budget = 32) {
    auto math = [](std::string_view src, std::size_t) -> std::expected<MathNode, ParseError> {
        return MathNode(node::Symbol{std::string(src)});
    };
    auto deep = [] { return ParseError::malformed("too deep"); };
    auto run = lex_body(body, budget, math, deep);
    if (!run) {
        return "error: " + run.error().display();
    }
    return MathNode(node::Text{std::move(*run), TextStyle::Text}).gold();
}

// Runs of spaces collapse to one, braces only group, and escaped specials become literal
// characters. A run of plain characters prints as one quoted string, while mixed content prints as
// (run ...).
TEST(TextLexer, Table) {
    struct Case {
        const char* body;
        const char* want;
    } cases[] = {
        {"a  b", R"~((text text "a b"))~"},
        {"{a}{b}", R"~((text text "ab"))~"},
        {"x $y$ z", R"~((text text (run "x" space (math (symbol y)) space "z")))~"},
        {"x \\(y\\) z", R"~((text text (run "x" space (math (symbol y)) space "z")))~"},
        {"$y", "error: malformed: unmatched math shift in text"},
        {"$a}$", "error: malformed: unmatched math shift in text"},
        {"$\\$$", R"~((text text (run (math (symbol \$)))))~"},
        {"\\)", "error: malformed: unmatched math shift in text"},
        {"a\\\\b", "error: malformed: line break in text"},
        {"a~b\\ c", R"~((text text (run "a" nbsp "b" ctrlspace "c")))~"},
        {"\\#\\$\\%\\&\\_\\{\\}", R"~((text text "#$%&_{}"))~"},
        {"\\textbf{x}y", R"~((text text (run (nested bf (run "x")) "y")))~"},
        {"\\textbf x", "error: malformed: expected '{'"},
        {"\\emph{x}", "error: unknown command: \\emph"},
        {"\\@", "error: unknown command: \\@"},
        {"a^b", "error: malformed: unexpected token ^ in text"},
        {"a}", "error: malformed: unmatched '}'"},
        {"{a", "error: malformed: unmatched '{'"},
        {"\\dots\\quad\\textbackslash\\textasciitilde\\textasciicircum",
         R"~((text text (run (symbol ldots) (symbol quad) "\\~^")))~"},
        {"a % note\nb", R"~((text text "a b"))~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lex(c.body), c.want) << c.body;
    }
}

// A budget of 2 admits two brace levels but not three. With a budget of 1, a brace around a math
// shift already exceeds it, so math counts as a nesting level.
TEST(TextLexer, NestingBudget) {
    EXPECT_EQ(lex("{{a}}", 2), R"~((text text "a"))~");
    EXPECT_EQ(lex("{{{a}}}", 2), "error: malformed: too deep");
    EXPECT_EQ(lex("{$a$}", 1), "error: malformed: too deep");
}

}  // namespace
}  // namespace mathset
