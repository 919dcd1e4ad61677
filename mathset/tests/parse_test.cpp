/*
 * Drives the math parser end to end. Each source is parsed and reduced to one string: the tree as
 * an S-expression from gold(), or "error: " followed by the error's display text. The groups cover
 * math delimiters, scripts and primes, colours, option flags, nesting limits, standard LaTeX and
 * AMS spellings, environments, text arguments and macros. The limit tests require hostile input to
 * stop with a bounded error.
 */
#include <gtest/gtest.h>

#include "mathset/parser/parse.h"

namespace mathset {
namespace {

// parse returns either a tree or an error, so one comparison asserts both whether parsing
// succeeded and what it produced.
std::string run(std::string_view src) {
    auto r = parse(src);
    return r ? r->gold() : "error: " + r.error().display();
}

struct Case {
    const char* src;
    const char* want;
};

// Each mismatch reports its source, so a failing row can be found in the long tables.
void check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.src), c.want) << "source: " << c.src;
    }
}

TEST(ParseDriver, InputAndDelimiters) {
    // Whitespace alone is empty input, but a comment alone parses to an empty row. One enclosing
    // pair of \( \), \[ \], $ or $$ is stripped, and a stray or unbalanced shift is an error.
    // U+2212 reads as a binary minus, and '!' is classed Close.
    check({
        {"", "error: malformed: empty input"},
        {" \n\t ", "error: malformed: empty input"},
        {"\\(x\\)", R"~((atom Ord "x"))~"},
        {"\\[ x \\]", R"~((atom Ord "x"))~"},
        {"$x$", R"~((atom Ord "x"))~"},
        {"$$ x $$", R"~((atom Ord "x"))~"},
        {"\\[x", "error: malformed: unmatched math delimiter"},
        {"$x$$", "error: malformed: unmatched math delimiter"},
        {"$", "error: malformed: unexpected math shift"},
        {"% only a comment", "(row)"},
        {"\\(\\)", "(row)"},
        {"}", "error: malformed: unexpected token }"},
        {"{", "error: malformed: unmatched '{'"},
        {"{}", "(row)"},
        {"{x}", R"~((atom Ord "x"))~"},
        {"a $ b", "error: malformed: unexpected math shift"},
        {"a & b", "error: malformed: unexpected token &"},
        {"x\u2212y", R"~((row (atom Ord "x") (atom Bin "-") (atom Ord "y")))~"},
        {"a<b,c!",
         R"~((row (atom Ord "a") (atom Rel "<") (atom Ord "b") (atom Punct ",") (atom Ord "c") (atom Close "!")))~"},
        {"\"", R"~((atom Ord '"'))~"},
    });
}

// Primes become a superscript: runs of up to four merge into one character, and a fifth starts a
// new one. A prime after a superscript joins that superscript, while ^ after a prime wraps the
// primed base. Unicode superscript characters gather into one superscript, which counts for the
// double-superscript rule, so x^2² fails.
TEST(ParseDriver, Scripts) {
    // A script takes one token, so x^10 is x^1 followed by 0. A closing parenthesis makes the
    // whole run back to its matching '(' the base, and a '(' inside \sqrt's option does not count.
    // An unmatched '(' is a plain atom, except inside a script argument, where it is an error.
    // After an operator, the last \limits or \nolimits is the one recorded. \lim takes only a
    // subscript, so a following superscript wraps the whole \lim. An unclosed \left reports the
    // plain unmatched-delimiter error.
    check({
        // A script with nothing before it has an empty base.
        {"^2", R"~((sup (row) (atom Ord "2")))~"},
        {"'", R"~((sup (row) (atom Ord "′")))~"},
        {"a{_i x}", R"~((row (atom Ord "a") (row (sub (row) (atom Ord "i")) (atom Ord "x"))))~"},
        {"x^", "error: malformed: missing argument"},
        {"x^1^2", "error: malformed: double superscript"},
        {"x_1_2", "error: malformed: double subscript"},
        {"x^10", R"~((row (sup (atom Ord "x") (atom Ord "1")) (atom Ord "0")))~"},
        {"x_i^2", R"~((subsup (atom Ord "x") (atom Ord "i") (atom Ord "2")))~"},
        {"(a+b)^2",
         R"~((sup (row (atom Open "(") (atom Ord "a") (atom Bin "+") (atom Ord "b") (atom Close ")")) (atom Ord "2")))~"},
        {"(a+b)c^2",
         R"~((row (atom Open "(") (atom Ord "a") (atom Bin "+") (atom Ord "b") (atom Close ")") (sup (atom Ord "c") (atom Ord "2"))))~"},
        {"\\left( x \\right)^2", R"~((sup (delim ( (atom Ord "x") )) (atom Ord "2")))~"},
        {"(\\left( a \\right))^2",
         R"~((sup (row (atom Open "(") (delim ( (atom Ord "a") )) (atom Close ")")) (atom Ord "2")))~"},
        {"x^(a+b)",
         R"~((sup (atom Ord "x") (row (atom Open "(") (atom Ord "a") (atom Bin "+") (atom Ord "b") (atom Close ")"))))~"},
        {"(\\sqrt[(]{x})^2",
         R"~((sup (row (atom Open "(") (sqrt (atom Open "(") (atom Ord "x")) (atom Close ")")) (atom Ord "2")))~"},
        {"(x", R"~((row (atom Open "(") (atom Ord "x")))~"},
        {"x^(a", "error: malformed: unmatched '('"},
        {"x²", R"~((sup (atom Ord "x") (atom Ord "2")))~"},
        {"x²³", R"~((sup (atom Ord "x") (row (atom Ord "2") (atom Ord "3"))))~"},
        {"x⁻¹", R"~((sup (atom Ord "x") (row (atom Bin "-") (atom Ord "1"))))~"},
        {"x'²", R"~((sup (sup (atom Ord "x") (atom Ord "′")) (atom Ord "2")))~"},
        {"x'^2", R"~((sup (sup (atom Ord "x") (atom Ord "′")) (atom Ord "2")))~"},
        {"x^2'", R"~((sup (atom Ord "x") (row (atom Ord "2") (atom Ord "′"))))~"},
        {"x''", R"~((sup (atom Ord "x") (atom Ord "″")))~"},
        {"x'''", R"~((sup (atom Ord "x") (atom Ord "‴")))~"},
        {"x''''", R"~((sup (atom Ord "x") (atom Ord "⁗")))~"},
        {"x'''''", R"~((sup (atom Ord "x") (row (atom Ord "⁗") (atom Ord "′"))))~"},
        {"x^2''", R"~((sup (atom Ord "x") (row (atom Ord "2") (atom Ord "″"))))~"},
        {"\\eqref{a} \\ref{a}", R"~((row (eqref a) (ref a)))~"},
        {"\\xrightarrow[u]{o}", R"~((xarrow 0 3 14 (symbol rightarrow) (atom Ord "o") (atom Ord "u")))~"},
        {"\\xleftarrow{o}", R"~((xarrow 3 0 14 (symbol leftarrow) (atom Ord "o") _))~"},
        {"x^2²", "error: malformed: double superscript"},
        {"\\sum_i^n", R"~((sum (atom Ord "i") (atom Ord "n")))~"},
        {"\\int\\limits_0^1", R"~((int \limits (atom Ord "0") (atom Ord "1")))~"},
        {"\\sum\\nolimits_k", R"~((sum \nolimits (atom Ord "k") _))~"},
        {"\\lim\\nolimits_n", R"~((lim \nolimits (atom Ord "n")))~"},
        {"\\max_x", R"~((sub (op max limits) (atom Ord "x")))~"},
        {"\\sin_x", R"~((sub (op sin) (atom Ord "x")))~"},
        {"\\lim_{x}^{2}", R"~((sup (lim (atom Ord "x")) (atom Ord "2")))~"},
        {"\\sin\\limits_x", R"~((sub (op sin \limits) (atom Ord "x")))~"},
        {"\\bigcup \\nolimits \\limits \\nolimits_i",
         R"~((sub (op bigcup limits \nolimits) (atom Ord "i")))~"},
        {"\\overbrace{a}^{n}", R"~((overunder (accent overbrace (atom Ord "a")) (atom Ord "n") _))~"},
        {"\\sum_i^n_j", "error: malformed: double subscript"},
        {"\\left\\{ x \\middle| x>0 \\right\\}",
         R"~((delim \{ (atom Ord "x") (middle | (row (atom Ord "x") (atom Rel ">") (atom Ord "0"))) \}))~"},
        {"\\left( a \\middle\\| b \\middle/ c \\right.",
         R"~((delim ( (atom Ord "a") (middle \| (atom Ord "b")) (middle / (atom Ord "c")) .))~"},
        {"a \\middle| b", "error: malformed: \\middle outside \\left ... \\right"},
        {"\\left( a \\middle| b", "error: unmatched delimiter"},
    });
}

// \color colours everything after it up to the end of its group. A \definecolor, even one inside
// math within \text, stays visible to the rest of the input. Where a script expects an argument,
// \color is reported as an unknown command. Unknown names and out-of-range RGB fail with the
// colour parser's own message. \colorbox and \fcolorbox read their body as text.
TEST(ParseDriver, Colours) {
    check({
        {"a \\color{red} b c",
         R"~((row (atom Ord "a") (color #ff0000 (row (atom Ord "b") (atom Ord "c")))))~"},
        {"{\\color{blue} b} c", R"~((row (color #0000ff (atom Ord "b")) (atom Ord "c")))~"},
        {"\\definecolor{mine}{HTML}{00FF00} \\color{mine} x", R"~((color #00ff00 (atom Ord "x")))~"},
        {"\\definecolor{mine}{HTML}{00FF00}\\text{$\\textcolor{mine}{x}$}",
         R"~((text text (run (math (textcolor #00ff00 (atom Ord "x"))))))~"},
        {"\\text{$\\definecolor{m}{gray}{0}$}\\color{m}x",
         R"~((row (text text (run (math (row)))) (color #000000 (atom Ord "x"))))~"},
        {"x^\\color{red}y", "error: unknown command: \\color"},
        {"\\color{nosuch} x", "error: unsupported: named color nosuch"},
        {"\\textcolor[rgb]{1,0,0}{x}", R"~((textcolor #ff0000 (atom Ord "x")))~"},
        {"\\textcolor[rgb{1,0,0}{x}", "error: malformed: unexpected token { in optional argument"},
        {"\\textcolor[rgb", "error: malformed: expected ']'"},
        {"\\textcolor{nosuch}{x}", "error: unsupported: named color nosuch"},
        {"\\colorbox{yellow}{x}", R"~((colorbox #ffff00 (text text "x")))~"},
        {"\\fcolorbox{red}{white}{x}", R"~((fcolorbox #ff0000 #ffffff (text text "x")))~"},
        {"\\textcolor[RGB]{256,0,0}{x}", "error: malformed: RGB component out of 0..255"},
    });
}

TEST(ParseOptions, Flags) {
    // Each flag widens what plain input means. ascii_relations reads <= as \leq. bare_identifiers
    // reads a standalone function name such as sin as an operator but leaves letters inside a
    // longer word alone. unicode_names maps some characters to named symbols: α and × here, but
    // not β. prime_symbol makes ' the \prime symbol.
    ParseOptions o;
    o.ascii_relations = true;
    o.bare_identifiers = true;
    o.unicode_names = true;
    o.prime_symbol = true;
    auto gold = [&](std::string_view src) {
        auto r = parse_with_options(src, o);
        return r ? r->node.gold() : "error: " + r.error().display();
    };
    EXPECT_EQ(gold("a<=b"), R"~((row (atom Ord "a") (symbol leq) (atom Ord "b")))~");
    EXPECT_EQ(gold("sin x"), R"~((row (op sin) (atom Ord "x")))~");
    EXPECT_EQ(gold("xsin"), R"~((row (atom Ord "x") (atom Ord "s") (atom Ord "i") (atom Ord "n")))~");
    EXPECT_EQ(gold("α×β"), R"~((row (symbol alpha) (symbol times) (atom Ord "β")))~");
    EXPECT_EQ(gold("f'"), R"~((sup (atom Ord "f") (symbol prime)))~");
    EXPECT_EQ(gold("\\begin{cases} 1 & otherwise \\end{cases}"),
              R"~((matrix cases ((atom Ord "1") (text text "otherwise"))))~");
    // With max_depth at zero, even a single atom is too deep.
    o.max_depth = 0;
    EXPECT_EQ(gold("x"), "error: malformed: input nests deeper than 0 levels");

    // The result also carries the colour table in effect at the end: the 76 builtin colours plus
    // the one defined here, 77.
    auto r = parse_with_options("\\definecolor{mine}{rgb}{0,0,1} x", ParseOptions{});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->colors.at("mine").hex(), "#0000ff");
    EXPECT_EQ(r->colors.size(), 77u);
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST(ParseDepth, Limits) {
    // The default depth limit is 32: 31 nested groups parse and 32 fail. Script arguments,
    // fraction arguments and braces inside \text each count a level. Levels outside and inside
    // \text add together, so 20 braces outside and 12 inside fail just as 32 in one place would.
    const std::string deeper = "error: malformed: input nests deeper than 32 levels";
    EXPECT_EQ(run(repeat("{", 31) + "x" + repeat("}", 31)), R"~((atom Ord "x"))~");
    EXPECT_EQ(run(repeat("{", 32) + "x" + repeat("}", 32)), deeper);
    // Every script argument costs one level.
    EXPECT_EQ(run(repeat("x^{", 31) + "y" + repeat("}", 31)).substr(0, 5), "(sup ");
    EXPECT_EQ(run(repeat("x^{", 32) + "y" + repeat("}", 32)), deeper);
    EXPECT_EQ(run(repeat("\\frac{", 31) + "x" + repeat("}{}", 31)).substr(0, 6), "(frac ");
    EXPECT_EQ(run(repeat("\\frac{", 32) + "x" + repeat("}{}", 32)), deeper);
    EXPECT_EQ(run("\\text{" + repeat("{", 31) + repeat("}", 31) + "}"), "(text text \"\")");
    EXPECT_EQ(run("\\text{" + repeat("{", 32) + repeat("}", 32) + "}"), deeper);
    EXPECT_EQ(run(repeat("{", 20) + "\\text{" + repeat("{", 12) + repeat("}", 12) + "}" + repeat("}", 20)),
              deeper);
}

// Hostile nesting ends in the depth error, never in a stack overflow (or a quadratic walk).
TEST(ParseDepth, HostileNesting) {
    // Only a prefix of each output is compared, since the successful cases print trees with tens
    // of thousands of nodes. Unclosed \over groups report the \over error rather than depth, and
    // nested text reports some malformed error. A \label argument is kept as raw text, so its
    // braces never count as depth.
    constexpr int kN = 100000;
    constexpr int kM = 10000;  // enough for the other shapes; keeps the sanitizer run short
    const std::string deeper = "error: malformed: input nests deeper than 32 levels";
    struct Case {
        std::string src;
        std::string want_prefix;
    } cases[] = {
        {repeat("{", kN), deeper},
        {repeat("{", kN) + repeat("}", kN), deeper},
        {"x" + repeat("^{x", kN), deeper},
        {repeat("\\frac{", kN), deeper},
        {repeat("\\sqrt[", kM), deeper},
        {repeat("\\left(", kM), deeper},
        {repeat("\\displaystyle", kM) + "x", deeper},
        {repeat("{a \\over ", kM) + repeat("}", kM), deeper},
        {repeat("{a \\over ", kM), "error: malformed: \\over outside a group"},
        {"\\text{" + repeat("$\\text{", kM / 10), "error: malformed:"},
        {"\\label{" + repeat("{", kM) + repeat("}", kM) + "}", "(label {{{{"},
        // A run of parentheses is flat, not nested: one row, found in linear time.
        {repeat("(", kM) + "x", "(row (atom Open \"(\") (atom Open"},
        {repeat("(", kM) + "x" + repeat(")", kM) + "^2", "(sup (row (atom Open"},
        {repeat("(x)", kM), "(row (atom Open"},
    };
    // Compares just the first want_prefix.size() characters; a shorter result compares whole and
    // fails.
    for (const auto& c : cases) {
        std::string got = run(c.src);
        EXPECT_EQ(got.substr(0, c.want_prefix.size()), c.want_prefix) << c.src.substr(0, 40);
    }
}

// The AMS and plain TeX spellings writers use, each read into the tree that draws it.
TEST(StandardCommands, ReadAsTheTreeThatDrawsThem) {
    // Each spelling is rewritten into a tree built from existing nodes. \pmod becomes a 1em space,
    // "(mod", a 1/3 em gap, the argument and ")". \bmod becomes a Bin with 1/18 em on either side.
    // Lengths convert to em: \mkern-3mu is -3/18 = -1/6, \mskip 4mu plus 2mu keeps only 4/18 =
    // 2/9, and \mspace{6mu} is 1/3. Parts with no drawn effect are dropped, such as \above's 2pt
    // and \smash's [b]. \binom is an atop inside parenthesis delimiters, and \tbinom and \dbinom
    // add a style around it.
    check({
        {"a \\pmod{n}",
         R"~((row (atom Ord "a") (row (space hspace 1) (atom Open "(") (text rm "mod") (space hspace 0.333333333333333333333333) (atom Ord "n") (atom Close ")"))))~"},
        {"a \\bmod b",
         R"~((row (atom Ord "a") (class Bin (row (space hspace 1/18) (class Bin (text rm "mod")) (space hspace 1/18))) (atom Ord "b")))~"},
        {"a \\mod n",
         R"~((row (atom Ord "a") (row (space hspace 1) (text rm "mod") (space hspace 0.333333333333333333333333) (atom Ord "n"))))~"},
        {"\\Bbb R", R"~((text bb "R"))~"},
        {"\\emph{x} \\bm{y}", R"~((row (text it "x") (text boldsymbol "y")))~"},
        {"\\lbrace x \\rbrace", R"~((row (atom Open "{") (atom Ord "x") (atom Close "}")))~"},
        {"\\left\\lbrace x \\right\\rbrack", R"~((delim \{ (atom Ord "x") ]))~"},
        {"\\hbox{a b}", R"~((text text "a b"))~"},
        {"{a \\atop b}", R"~((atop (atom Ord "a") (atom Ord "b")))~"},
        {"{a \\above 2pt b}", R"~((frac (atom Ord "a") (atom Ord "b")))~"},
        {"2 \\over 3", R"~((frac (atom Ord "2") (atom Ord "3")))~"},
        {"\\frac{}{}", "(frac (row) (row))"},
        {"\\binom{n}{k}", R"~((delim ( (atop (atom Ord "n") (atom Ord "k")) )))~"},
        {"\\tbinom nk", R"~((style text (delim ( (atop (atom Ord "n") (atom Ord "k")) ))))~"},
        {"\\dbinom nk", R"~((style display (delim ( (atop (atom Ord "n") (atom Ord "k")) ))))~"},
        {"\\mathbin{x} \\mathrel{R}", R"~((row (class Bin (atom Ord "x")) (class Rel (atom Ord "R"))))~"},
        {"\\operatorname*{argmax}_x", R"~((sub (op argmax limits) (atom Ord "x")))~"},
        {"\\operatorname{arg\\,max}", "(op arg max)"},
        {"\\operatorname f", "(op f)"},
        {"\\varprojlim_n A",
         R"~((row (sub (class Op (accent underleftarrow (op lim limits))) (atom Ord "n")) (atom Ord "A")))~"},
        {"\\sideset{_a^b}{_c^d}\\sum",
         R"~((class Op (row (subsup (vphantom (sum _ _)) (atom Ord "a") (atom Ord "b")) (subsup (class Ord (row (sum _ _))) (atom Ord "c") (atom Ord "d")))))~"},
        {"\\smash{x} \\smash[b]{y}", R"~((row (smash (atom Ord "x")) (smash (atom Ord "y"))))~"},
        {"a\\kern1em b\\mkern-3mu c\\mskip 4mu plus 2mu d\\mspace{6mu}",
         R"~((row (atom Ord "a") (space hspace 1) (atom Ord "b") (space hspace -0.166666666666666666666666) (atom Ord "c") (space hspace 0.222222222222222222222222) (atom Ord "d") (space hspace 0.333333333333333333333333)))~"},
        {"\\hom \\iiiint \\coloneqq", "(row (op hom) (iiiint _ _) (symbol coloneqq))"},
        {"\\xRightarrow[b]{a}", R"~((xarrow 0 3 14 (symbol Rightarrow) (atom Ord "a") (atom Ord "b")))~"},
        {"x~y", R"~((row (atom Ord "x") (space control) (atom Ord "y")))~"},
        {"a : b \\colon c",
         R"~((row (atom Ord "a") (atom Rel ":") (atom Ord "b") (symbol colon) (atom Ord "c")))~"},
        // Style switches hold to the end of their group.
        {"\\displaystyle \\sum {\\scriptstyle a} b",
         R"~((style display (row (sum _ _) (style script (atom Ord "a")) (atom Ord "b"))))~"},
        // A top-level row break stacks centred lines.
        {"a \\\\ b",
         R"~((matrix matrix ((style display (atom Ord "a"))) ((style display (atom Ord "b")))))~"},
        {"\\kern", "error: malformed: empty dimension"},
        {"\\mathbin", "error: malformed: missing argument"},
        {"\\sideset{a}", "error: malformed: missing argument"},
    });
}

TEST(StandardCommands, EnvironmentSpellings) {
    // align* marks every row nonumber, and alignat's column-count argument is read and dropped.
    // smallmatrix and subarray put each cell in script style, gathered in display style. The array
    // preamble expands *{n}{cols}, turns p{width} into l, and drops @{...} and [t], so
    // *{2}{c}|p{2cm}@{,}r becomes cc|lr. Expansion is capped: 9999 columns, or 100·100·100 reached
    // through nesting, is too long.
    check({
        {"\\begin{align*} a &= b \\\\ c &= d \\end{align*}",
         R"~((matrix align ((atom Ord "a") (row (atom Rel "=") (atom Ord "b")) (nonumber)) ((atom Ord "c") (row (atom Rel "=") (atom Ord "d")) (nonumber))))~"},
        {"\\begin{equation*} x \\tag{1} \\end{equation*}",
         R"~((matrix equation ((atom Ord "x") (tag (text text "1")))))~"},
        // Spacing inside cells is kept.
        {"\\begin{aligned} c &= d \\quad \\text{by} \\end{aligned}",
         R"~((matrix aligned ((atom Ord "c") (row (atom Rel "=") (atom Ord "d") (space quad) (text text "by")))))~"},
        {"\\begin{alignat}{2} a &= b \\end{alignat}",
         R"~((matrix align ((atom Ord "a") (row (atom Rel "=") (atom Ord "b")))))~"},
        {"\\begin{smallmatrix} a & b \\end{smallmatrix}",
         R"~((matrix smallmatrix ((style script (atom Ord "a")) (style script (atom Ord "b")))))~"},
        {"\\begin{subarray}{c} a \\\\ b \\end{subarray}",
         R"~((matrix matrix ((style script (atom Ord "a"))) ((style script (atom Ord "b")))))~"},
        {"\\begin{gathered} a \\\\ b \\end{gathered}",
         R"~((matrix matrix ((style display (atom Ord "a"))) ((style display (atom Ord "b")))))~"},
        // Preambles: repeats, paragraph columns, inter-column material and the position option.
        {"\\begin{array}[t]{*{2}{c}|p{2cm}@{,}r} a & b & c & d \\end{array}",
         R"~((matrix array cc|lr ((atom Ord "a") (atom Ord "b") (atom Ord "c") (atom Ord "d"))))~"},
        {"\\begin{array}{*{9999}{c}} a \\end{array}", "error: malformed: array preamble too long"},
        {"\\begin{array}{*{100}{*{100}{*{100}{c}}}} a \\end{array}",
         "error: malformed: array preamble too long"},
        {"\\begin{array}{p} a \\end{array}", "error: malformed: array preamble `p` needs a width"},
        {"\\begin{array}{*{2}} a \\end{array}",
         "error: malformed: array preamble `*` needs {count}{columns}"},
    });
}

// \text, \tag and the colour boxes read their argument as text: spaces kept, math between dollars,
// braces and escapes balanced, and macro arguments substituted first.
TEST(ParseDriver, TextArguments) {
    // Inside text, braces group without appearing and \} gives a literal brace. % drops the rest
    // of the line along with its newline, and a newline within the text is a space. A command or
    // $...$ turns the text into a run of pieces. A text argument must be braced, and math tokens
    // such as ^ are rejected outside dollars. \t's #1 is substituted before \text reads its body,
    // giving "hi hi".
    check({
        {"\\text {a}b", R"~((row (text text "a") (atom Ord "b")))~"},
        {"\\text{a{b}c}", R"~((text text "abc"))~"},
        {"\\text{a\\}b}", R"~((text text "a}b"))~"},
        {"\\text{a%}\n}", R"~((text text "a"))~"},
        {"\\text{a\nb}", R"~((text text "a b"))~"},
        {"\\text{\\quad x}", R"~((text text (run (symbol quad) "x")))~"},
        {"\\text{abc", "error: malformed: unmatched '{'"},
        {"\\text x", "error: malformed: expected '{'"},
        {"\\mbox{}", R"~((text text ""))~"},
        {"\\colorbox{yellow}{ok so}", R"~((colorbox #ffff00 (text text "ok so")))~"},
        {"\\colorbox{yellow}{$x$}", R"~((colorbox #ffff00 (text text (run (math (atom Ord "x"))))))~"},
        {"\\fcolorbox{red}{white}{a $x^2$}",
         R"~((fcolorbox #ff0000 #ffffff (text text (run "a" space (math (sup (atom Ord "x") (atom Ord "2")))))))~"},
        {"\\colorbox{yellow}{a^b}", "error: malformed: unexpected token ^ in text"},
        {"\\textcolor{red}{x^2}", R"~((textcolor #ff0000 (sup (atom Ord "x") (atom Ord "2"))))~"},
        {"x \\tag{$\\alpha$}", R"~((row (atom Ord "x") (tag (text text (run (math (symbol alpha)))))))~"},
        {"x \\tag*{a b}", R"~((row (atom Ord "x") (tagstar (text text "a b"))))~"},
        // A tag that only reads as math is taken as math.
        {"x \\tag{\\alpha}", R"~((row (atom Ord "x") (tag (symbol alpha))))~"},
        {"\\newcommand{\\t}[1]{\\text{#1 #1}}\\t{hi}", R"~((text text "hi hi"))~"},
        {"\\newcommand{\\hl}[1]{\\colorbox{yellow}{#1}}\\hl{a b}",
         R"~((colorbox #ffff00 (text text "a b")))~"},
    });
}

TEST(Macros, DefinitionsExpandWithTheirArguments) {
    // \newcommand, \renewcommand, \def and \providecommand all define expanding macros.
    // \providecommand leaves an existing definition alone, and \renewcommand works here on \x with
    // no earlier definition in the source. An optional first argument takes its default when no
    // [...] follows, so \f{x} becomes 0+x. Undelimited arguments take one token each, so \pair ab
    // gives (a,b). \def parameters must run #1, #2 in order, and counts must be 0 to 9.
    check({
        {"\\newcommand{\\R}{\\mathbb{R}} x \\in \\R", R"~((row (atom Ord "x") (symbol in) (text bb "R")))~"},
        {"\\newcommand\\abs[1]{\\left|#1\\right|} \\abs{x}", R"~((delim | (atom Ord "x") |))~"},
        {"\\def\\pair#1#2{(#1,#2)} \\pair ab",
         R"~((row (atom Open "(") (atom Ord "a") (atom Punct ",") (atom Ord "b") (atom Close ")")))~"},
        // An optional first argument with its default.
        {"\\newcommand{\\f}[2][0]{#1+#2} \\f{x} \\f[y]{z}",
         R"~((row (atom Ord "0") (atom Bin "+") (atom Ord "x") (atom Ord "y") (atom Bin "+") (atom Ord "z")))~"},
        {"\\renewcommand{\\x}[3]{#1#2#3}\\x abc", R"~((row (atom Ord "a") (atom Ord "b") (atom Ord "c")))~"},
        {"\\newcommand{\\g}{a}\\providecommand{\\g}{b}\\g", R"~((atom Ord "a"))~"},
        {"\\newcommand{x}{y}", "error: malformed: \\newcommand needs a command name"},
        {"\\def\\a#2{x}", "error: malformed: \\def parameters must be #1, #2, ... in order"},
        {"\\newcommand{\\a}[x]{y}", "error: malformed: macro argument count must be 0 to 9"},
        {"\\newcommand{\\a}[1]{#1}\\a", "error: malformed: missing macro argument"},
    });
}

// Definitions that recurse or multiply end with an error instead of hanging or exhausting memory.
TEST(Macros, HostileDefinitionsAreBounded) {
    // 100 uses of a 1,000-token body: few expansions, many tokens.
    const std::string wide = "\\def\\b{" + std::string(1000, 'x') + "}\\def\\a{" + [] {
        // Builds the body of \a: 100 uses of \b, each 1,000 x's. That is 100,000 tokens from just
        // over 100 expansions, past the 65536-token limit.
        std::string uses;
        for (int i = 0; i < 100; ++i) {
            uses += "\\b";
        }
        return uses;
    }() + "}\\a";
    // Three separate limits apply. Nesting depth 32 stops an \a that calls itself, even when it
    // calls itself twice per body. The count of 4096 stops ten nested four-fold copies, which
    // would need far more expansions than that. The token total stops the wide case.
    check({
        {"\\def\\a{\\a}\\a", "error: malformed: macros nest deeper than 32 levels"},
        {"\\def\\a{\\a\\a}\\a", "error: malformed: macros nest deeper than 32 levels"},
        {"\\def\\a#1{#1#1#1#1}\\a{\\a{\\a{\\a{\\a{\\a{\\a{\\a{\\a{\\a{x}}}}}}}}}}",
         "error: malformed: more than 4096 macro expansions"},
        {wide.c_str(), "error: malformed: macro expansion exceeds 65536 tokens"},
    });
}

}  // namespace
}  // namespace mathset
