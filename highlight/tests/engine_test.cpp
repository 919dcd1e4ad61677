// The tokenizer against small fixture grammars, one hard rule of the grammar format per case; the
// expected scopes are what the reference engine produces for the same grammar and lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grammar.h"
#include "tokenizer.h"

namespace highlight {
namespace {

// Fixture grammars by scope name; every case may use any of them.
const std::map<std::string, std::string, std::less<>>& fixtures() {
    // A function-local static is initialised once, even with concurrent callers. `std::less<>`
    // lets `find` take the `string_view` scope directly without building a `std::string`.
    static const std::map<std::string, std::string, std::less<>> grammars = {
        {"source.cap", R"json({"scopeName": "source.cap", "patterns": [
            {"match": "(\\w+)\\s*(=)", "captures": {"1": {"name": "variable"}, "2": {"name": "keyword.operator"}}},
            {"match": "(\\d+)(px)?", "name": "constant.numeric.$2",
             "captures": {"2": {"name": "keyword.unit.${2:/upcase}"}}},
            {"match": "(f\\()(.*)(\\))", "captures": {
                "1": {"name": "punct.open"},
                "2": {"name": "meta.args", "patterns": [{"match": "\\d", "name": "digit"}]},
                "3": {"name": "punct.close"}}}
        ]})json"},
        {"source.heredoc", R"json({"scopeName": "source.heredoc", "patterns": [
            {"begin": "<<(\\w+)", "end": "^\\1$", "name": "string.heredoc",
             "beginCaptures": {"0": {"name": "punctuation.begin"}}, "endCaptures": {"0": {"name": "punctuation.end"}}}
        ]})json"},
        {"source.quote", R"json({"scopeName": "source.quote", "patterns": [
            {"begin": "^(>) ", "while": "^(>) ", "name": "markup.quote",
             "beginCaptures": {"1": {"name": "punct.quote"}}, "whileCaptures": {"1": {"name": "punct.quote2"}},
             "patterns": [{"match": "\\*\\w+\\*", "name": "markup.bold"}]},
            {"begin": "^(~+)", "while": "^\\1", "name": "fence"}
        ]})json"},
        {"source.anchor", R"json({"scopeName": "source.anchor", "patterns": [
            {"begin": "\\[", "end": "\\]", "name": "meta.list",
             "patterns": [{"match": "\\G\\d+", "name": "first"}, {"match": "\\d+", "name": "other"}]},
            {"match": "\\Ahead", "name": "first.line"}
        ]})json"},
        {"source.content", R"json({"scopeName": "source.content", "patterns": [
            {"begin": "\"", "end": "\"", "name": "string", "contentName": "string.body",
             "patterns": [{"match": "\\\\.", "name": "escape"}]}
        ]})json"},
        {"source.last", R"json({"scopeName": "source.last", "patterns": [
            {"begin": "<", "end": ">", "name": "tag.last", "applyEndPatternLast": 1,
             "patterns": [{"match": ">>", "name": "op"}]},
            {"begin": "\\{", "end": "\\}", "name": "tag.first", "patterns": [{"match": "\\}\\}", "name": "op"}]}
        ]})json"},
        {"source.inc", R"json({"scopeName": "source.inc", "patterns": [
            {"include": "#paren"},
            {"include": "source.other#word"},
            {"begin": "<<<", "end": ">>>", "name": "embedded", "patterns": [{"include": "source.other"}]},
            {"include": "source.missing"},
            {"begin": "@@", "end": "@@", "name": "dropped", "patterns": [{"include": "source.missing"}]}
         ],
         "repository": {
            "paren": {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [{"include": "$self"}]},
            "num": {"match": "\\d+", "name": "num.inc"}
         }})json"},
        {"source.other", R"json({"scopeName": "source.other", "patterns": [
            {"match": "!", "name": "bang.other"},
            {"begin": "\\^", "end": "\\^", "name": "base.other", "patterns": [{"include": "$base"}]},
            {"include": "#word"}
         ],
         "repository": {"word": {"match": "[a-z]+", "name": "word.other"}}})json"},
        {"source.inj", R"json({"scopeName": "source.inj",
         "injections": {"L:source.inj - string": {"patterns": [{"match": "TODO", "name": "todo.left"}]},
                        "source.inj string": {"patterns": [{"match": "NOTE", "name": "note.in-string"}]}},
         "patterns": [
            {"match": "TODO\\w*", "name": "word.todo"},
            {"match": "NOTE\\w*", "name": "word.note"},
            {"begin": "'", "end": "'", "name": "string.quoted"}
         ]})json"},
        {"source.injected-into", R"json({"scopeName": "source.injected-into", "patterns": [
            {"match": "\\w+", "name": "word"}
         ]})json"},
        {"source.injector",
         R"json({"scopeName": "source.injector", "injectionSelector": "L:source.injected-into",
         "patterns": [{"match": "SQL", "name": "keyword.sql.injected"}]})json"},
        {"source.loop", R"json({"scopeName": "source.loop", "patterns": [
            {"match": "(?=x)", "name": "empty.match"},
            {"begin": "(?=y)", "end": "(?=y)", "name": "empty.range"},
            {"begin": "(?:)", "end": "z", "name": "empty.begin", "patterns": [{"include": "$self"}]}
         ]})json"},
        {"source.blank", R"json({"scopeName": "source.blank", "patterns": [
            {"begin": "@", "end": "", "name": "meta.decorator", "patterns": [
                {"match": "", "name": "never"},
                {"match": "\\w+", "name": "word"}]},
            {"begin": "", "end": "x", "name": "never.begin"}
         ]})json"},
    };
    return grammars;
}

const Registry& registry() {
    // The first callback supplies a grammar's JSON by scope name, or nullopt for an unknown one.
    // The second names the grammars to inject into a scope: only "source.injected-into" gets
    // "source.injector", which it reaches through its injectionSelector.
    static const Registry reg(
        [](std::string_view scope) -> std::optional<std::string> {
            auto it = fixtures().find(scope);
            // Returning nullopt here is what makes "source.nowhere" fail and what leaves the
            // "source.missing" includes unresolved.
            if (it == fixtures().end()) {
                return std::nullopt;
            }
            return it->second;
        },
        [](std::string_view scope) {
            return scope == "source.injected-into" ? std::vector<std::string>{"source.injector"}
                                                   : std::vector<std::string>{};
        });
    return reg;
}

const Theme& plain_theme() {
    // One unscoped foreground and no scope rules. The cases compare scope paths, not colours, so
    // every token gets #000000.
    static const Theme theme =
        *Theme::parse(R"json({"settings": [{"settings": {"foreground": "#000000"}}]})json");
    return theme;
}

// "text" -> "scopes" per token, one vector per line; the line feed is cut from the last text.
using Line = std::vector<std::pair<std::string, std::string>>;

std::vector<Line> tokenize(std::string_view scope, const std::vector<std::string>& lines) {
    // The grammar is fetched once per call, and a fresh tokenizer is built. The rule stack
    // therefore carries only across the lines of one `lines` vector, never between cases.
    auto grammar = registry().grammar(scope);
    EXPECT_TRUE(grammar.has_value()) << scope;
    if (!grammar) {
        return {};
    }
    // `record_scopes` is true, so each LineToken carries its space-separated scope path in
    // `scopes`.
    Tokenizer tokenizer(**grammar, plain_theme(), true);
    std::vector<Line> out;
    for (const std::string& line : lines) {
        auto tokens = tokenizer.tokenize_line(line);
        EXPECT_TRUE(tokens.has_value()) << line;
        Line got;
        for (const auto& t : *tokens) {
            // `start` and `end` are byte offsets into `line`, so the token's text is cut straight
            // out of the input.
            std::string text =
                line.substr(static_cast<std::size_t>(t.start), static_cast<std::size_t>(t.end - t.start));
            // Only the last token holds the line feed. Cutting it keeps the expected strings free
            // of "\n"; a token that was only the line feed becomes empty and merges into the run
            // before it when the scopes match.
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            // Adjacent tokens of one scope path are one piece of text for the theme.
            if (!got.empty() && got.back().second == t.scopes) {
                got.back().first += text;
            } else {
                got.emplace_back(text, t.scopes);
            }
        }
        out.push_back(std::move(got));
    }
    return out;
}

// `what` names the rule under test and is printed on failure. `lines` are fed in order to one
// tokenizer, and `expected` holds one Line per input line.
struct Case {
    const char* what;
    const char* scope;
    std::vector<std::string> lines;
    std::vector<Line> expected;
};

class EngineTest : public ::testing::TestWithParam<Case> {};

// The whole per-line vector is compared at once, so a wrong token count and a wrong scope both
// fail here.
TEST_P(EngineTest, ScopesPerToken) {
    const Case& c = GetParam();
    EXPECT_EQ(tokenize(c.scope, c.lines), c.expected) << c.what;
}

// In the capture case, "10px" matches (\d+)(px)?. The name "constant.numeric.$2" becomes
// "constant.numeric.px", and group 2's "keyword.unit.${2:/upcase}" becomes "keyword.unit.PX". In
// the applyEndPatternLast case, at the first ">>" both the end ">" and the inner ">>" match at one
// position, and the inner pattern wins. In "{a}}b}" the end "}" wins at the first "}", so the
// range closes after "{a}" and "}b}" falls outside it.
const std::vector<Case> kCases = {
    {"captures name groups, and $N / ${N:/upcase} fill scope names",
     "source.cap",
     {"x = 10px\n"},
     {{{"x", "source.cap variable"},
       {" ", "source.cap"},
       {"=", "source.cap keyword.operator"},
       {" ", "source.cap"},
       {"10", "source.cap constant.numeric.px"},
       {"px", "source.cap constant.numeric.px keyword.unit.PX"}}}},
    {"a capture with patterns is tokenized again inside its range",
     "source.cap",
     {"f(a1b)\n"},
     {{{"f(", "source.cap punct.open"},
       {"a", "source.cap meta.args"},
       {"1", "source.cap meta.args digit"},
       {"b", "source.cap meta.args"},
       {")", "source.cap punct.close"}}}},
    {"the end pattern refers back to the begin match",
     "source.heredoc",
     {"<<EOF\n", "EOF2\n", "EOF\n", "x\n"},
     {{{"<<EOF", "source.heredoc string.heredoc punctuation.begin"}},
      {{"EOF2", "source.heredoc string.heredoc"}},
      {{"EOF", "source.heredoc string.heredoc punctuation.end"}},
      {{"x", "source.heredoc"}}}},
    {"a while rule continues while its pattern matches at the line start",
     "source.quote",
     {"> a *b*\n", "> c\n", "d\n"},
     {{{">", "source.quote markup.quote punct.quote"},
       {" a ", "source.quote markup.quote"},
       {"*b*", "source.quote markup.quote markup.bold"}},
      {{">", "source.quote markup.quote punct.quote2"}, {" c", "source.quote markup.quote"}},
      {{"d", "source.quote"}}}},
    {"a while pattern with a back-reference to its begin",
     "source.quote",
     {"~~~\n", "~~~x\n", "~~y\n"},
     {{{"~~~", "source.quote fence"}}, {{"~~~x", "source.quote fence"}}, {{"~~y", "source.quote fence"}}}},
    {"\\G matches only where the previous match ended; \\A only on the first line",
     "source.anchor",
     {"head [12 34]\n", "head\n"},
     {{{"head", "source.anchor first.line"},
       {" ", "source.anchor"},
       {"[", "source.anchor meta.list"},
       {"12", "source.anchor meta.list first"},
       {" ", "source.anchor meta.list"},
       {"34", "source.anchor meta.list other"},
       {"]", "source.anchor meta.list"}},
      {{"head", "source.anchor"}}}},
    {"contentName covers the text between begin and end only",
     "source.content",
     {"\"a\\\"b\"\n"},
     {{{"\"", "source.content string"},
       {"a", "source.content string string.body"},
       {"\\\"", "source.content string string.body escape"},
       {"b", "source.content string string.body"},
       {"\"", "source.content string"}}}},
    {"applyEndPatternLast lets inner patterns win a tie with the end",
     "source.last",
     {"<a>>b> {a}}b}\n"},
     {{{"<a", "source.last tag.last"},
       {">>", "source.last tag.last op"},
       {"b>", "source.last tag.last"},
       {" ", "source.last"},
       {"{a}", "source.last tag.first"},
       {"}b}", "source.last"}}}},
    {"$self, #name, scope#name and scope includes; $base means the root grammar",
     "source.inc",
     {"(a(!)) ab <<<x!^(b)^>>>\n"},
     {{{"(", "source.inc paren"},
       {"a", "source.inc paren word.other"},
       {"(!)", "source.inc paren paren"},
       {")", "source.inc paren"},
       {" ", "source.inc"},
       {"ab", "source.inc word.other"},
       {" ", "source.inc"},
       {"<<<", "source.inc embedded"},
       {"x", "source.inc embedded word.other"},
       {"!", "source.inc embedded bang.other"},
       {"^", "source.inc embedded base.other"},
       {"(", "source.inc embedded base.other paren"},
       {"b", "source.inc embedded base.other paren word.other"},
       {")", "source.inc embedded base.other paren"},
       {"^", "source.inc embedded base.other"},
       {">>>", "source.inc embedded"}}}},
    {"a rule whose only include is missing is dropped",
     "source.inc",
     {"@@x@@\n"},
     {{{"@@", "source.inc"}, {"x", "source.inc word.other"}, {"@@", "source.inc"}}}},
    {"injections: an L: selector wins ties, exclusions keep strings out",
     "source.inj",
     {"TODOS NOTES 'TODO NOTE'\n"},
     {{{"TODO", "source.inj todo.left"},
       {"S ", "source.inj"},
       {"NOTES", "source.inj word.note"},
       {" ", "source.inj"},
       {"'TODO ", "source.inj string.quoted"},
       {"NOTE", "source.inj string.quoted note.in-string"},
       {"'", "source.inj string.quoted"}}}},
    {"a grammar injected by scope into another",
     "source.injected-into",
     {"SQL x\n"},
     {{{"SQL", "source.injected-into keyword.sql.injected"},
       {" ", "source.injected-into"},
       {"x", "source.injected-into word"}}}},
    {"zero-width matches and pushes that do not advance end the line instead of looping",
     "source.loop",
     {"ax\n", "y y\n", "z\n"},
     {{{"ax", "source.loop empty.begin"}},
      {{"y y", "source.loop empty.begin empty.range"}},
      {{"z", "source.loop empty.begin empty.range"}}}},
    {"an empty end never matches; an empty match or begin makes no rule",
     "source.blank",
     {"@a b\n", "c\n"},
     {{{"@", "source.blank meta.decorator"},
       {"a", "source.blank meta.decorator word"},
       {" ", "source.blank meta.decorator"},
       {"b", "source.blank meta.decorator word"}},
      {{"c", "source.blank meta.decorator word"}}}},
};

// One test per entry of kCases is instantiated under the prefix "Rules".
INSTANTIATE_TEST_SUITE_P(Rules, EngineTest, ::testing::ValuesIn(kCases));

// Long lines are searched pattern by pattern with remembered results instead of in one pass over
// the whole set; both must find the same tokens.
TEST(Engine, LongLinesTokenizeAsShortOnesDo) {
    const struct {
        const char* scope;
        std::string piece;
    } cases[] = {
        {"source.inj", "TODO 'NOTE x' TODOs NOTE 'y' "},
        {"source.cap", "x = 10px y = 3 "},
        {"source.last", "<a >> b> {c }} d} "},
    };
    for (const auto& c : cases) {
        // The short line's merged runs are the reference. `.at(0)` throws rather than reading past
        // an empty result when the grammar is missing.
        const Line short_line = tokenize(c.scope, {c.piece + "\n"}).at(0);
        std::string long_text;
        Line expected;
        // Pieces are appended until the text reaches at least 3000 bytes. The 15-byte "x = 10px y
        // = 3 " is repeated exactly 200 times.
        while (long_text.size() < 3000) {
            long_text += c.piece;
            for (const auto& token : short_line) {
                // The merge is repeated at each seam, as `tokenize` does. The last run of one
                // piece and the first run of the next can share a scope path, as the trailing " "
                // and the leading "x" do when both are plain.
                if (!expected.empty() && expected.back().second == token.second) {
                    expected.back().first += token.first;
                } else {
                    expected.push_back(token);
                }
            }
        }
        // The long line is tokenized by a fresh tokenizer too, so no state from the short line
        // affects it.
        EXPECT_EQ(tokenize(c.scope, {long_text + "\n"}).at(0), expected) << c.scope;
    }
}

TEST(Engine, UnknownScopeIsAnError) {
    EXPECT_FALSE(registry().grammar("source.nowhere").has_value());
}

TEST(Engine, BrokenPatternMatchesNothingAndTheRestStillWorks) {
    // The loader returns the same text for any scope. The null second callback means no grammar is
    // injected.
    const Registry reg(
        [](std::string_view) -> std::optional<std::string> {
            // "([a-" is an unterminated group and bracket and cannot compile. The next rule must
            // still match.
            return R"json({"scopeName": "source.bad", "patterns": [
                {"match": "([a-", "name": "broken"}, {"match": "\\d+", "name": "num"}]})json";
        },
        nullptr);
    auto grammar = reg.grammar("source.bad");
    ASSERT_TRUE(grammar.has_value());
    Tokenizer tokenizer(**grammar, plain_theme(), true);
    auto tokens = tokenizer.tokenize_line("a 12\n");
    ASSERT_TRUE(tokens.has_value());
    // "a " has no matching rule and forms the first token at the root scope. "12\n" is the second,
    // holding the line feed in the number's scope.
    ASSERT_EQ(tokens->size(), 2u);
    EXPECT_EQ((*tokens)[1].scopes, "source.bad num");
}

TEST(Engine, GrammarTextErrorsAreReported) {
    // The texts are empty input, a JSON array instead of an object, an object with no scopeName,
    // and truncated JSON. Each must be refused by RawGrammar::open rather than yield a grammar.
    for (const char* text : {"", "[1,2]", "{\"patterns\": []}", "{\"scopeName\": \"s\", \"patterns\": ["}) {
        EXPECT_FALSE(RawGrammar::open(text).has_value()) << text;
    }
}

TEST(Engine, DeepNestingFailsTheLineAndResets) {
    // Each "(" opens a rule; the state may not grow without bound.
    auto grammar = registry().grammar("source.inc");
    ASSERT_TRUE(grammar.has_value());
    Tokenizer tokenizer(**grammar, plain_theme(), true);
    // Each "(" begins the repository's "paren" rule, which includes $self, so 5000 of them nest
    // 5000 deep before the tokenizer gives up with an error.
    EXPECT_FALSE(tokenizer.tokenize_line(std::string(5000, '(') + "\n").has_value());
    // After the failed line the tokenizer is back at the grammar's initial state. "ab" then lands
    // directly under "source.inc" rather than inside any leftover "paren" frames.
    auto after = tokenizer.tokenize_line("ab\n");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ((*after)[0].scopes, "source.inc word.other");
}

}  // namespace
}  // namespace highlight

namespace highlight {
namespace {

// Groups past those a rule reads become plain groups; what this reading cannot follow is left.
TEST(RegexSource, KeepsOnlyTheGroupsRead) {
    // Capturing groups past the first `kept` become "(?:". A pattern is left whole when this
    // reading cannot follow it: named groups, \k references, extended mode, an unknown POSIX
    // class, or a back-reference to a group past `kept`. For example, "(a)(b)\2" with 1 kept stays
    // "(a)(b)\2".
    const struct {
        const char* pattern;
        std::size_t kept;
        const char* expected;
    } cases[] = {
        {"(a)(b)(c)", 1, "(a)(?:b)(?:c)"},
        {"(a)(b)(c)", 3, "(a)(b)(c)"},
        {"(a(b))(c)", 0, "(?:a(?:b))(?:c)"},
        {"\\((a)\\)", 0, "\\((?:a)\\)"},              // escaped parentheses are text
        {"[(](a)[^()\\]]", 0, "[(](?:a)[^()\\]]"},    // so are those in brackets
        {"[](](a)", 0, "[](](?:a)"},                  // a leading ']' does not close
        {"[[:alpha:](](a)", 0, "[[:alpha:](](?:a)"},  // nor does a POSIX bracket's
        {"(?:x)(?=y)(?<=z)(?<!w)(?i:v)(a)", 0, "(?:x)(?=y)(?<=z)(?<!w)(?i:v)(?:a)"},
        {"(?#(c)omment)(a)", 0, "(?#(c)omment)(?:a)"},
        {"(a)\\1(b)", 1, "(a)\\1(?:b)"},
        {"(a)(b)\\2", 1, "(a)(b)\\2"},    // a back-reference past what is kept
        {"(?<n>a)(b)", 0, "(?<n>a)(b)"},  // named groups
        {"(a)\\k<1>(b)", 0, "(a)\\k<1>(b)"},
        {"(?x)(a) # (b)", 0, "(?x)(a) # (b)"},  // extended mode
        {"[[:nope:]](a)", 0, "[[:nope:]](a)"},
    };
    for (const auto& c : cases) {
        RegexSource source(c.pattern, 1);
        source.keep_groups(c.kept);
        // The rewritten text is read from the public `source` member after `keep_groups` runs.
        EXPECT_EQ(source.source, c.expected) << c.pattern;
        // Compiling both the original and the rewritten text checks that the rewrite never turns a
        // valid pattern invalid or an invalid one valid.
        const Regex before(c.pattern);
        const Regex after(source.source);
        EXPECT_EQ(before.valid(), after.valid()) << c.pattern;
    }
}

}  // namespace
}  // namespace highlight
