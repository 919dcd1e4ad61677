/*
 * Pins down the tokens that preview produces for Markdown, mostly through brief. brief flattens
 * each token to "kind", "kind:text" or "kind=value", joins them with " | ", and merges a code
 * block's text spans. Case tables go through expect_all, ExactPayloads checks the JSON built by
 * payload, and the Mermaid test passes its own Budget to count picture requests. The later tests
 * cover nesting depth, wide tables, input decoding and the size cap. Each of these fails as one
 * "error:" entry rather than tokens.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace tavi {
namespace {

using testing::brief;
using testing::Case;
using testing::expect_all;
using testing::payload;

// A heading level is written as 2.0. In the last case the Markdown escape leaves one backslash,
// which JSON then escapes; é stays raw UTF-8.
TEST(Preview, ExactPayloads) {
    EXPECT_EQ(payload(""), R"({"events":[]})");
    EXPECT_EQ(payload("hi"),
              R"({"events":[{"kind":"paragraph"},{"kind":"text","text":"hi"},{"kind":"paragraph_end"}]})");
    EXPECT_EQ(
        payload("## Two"),
        R"({"events":[{"kind":"heading","value":2.0},{"kind":"text","text":"Two"},{"kind":"heading_end"}]})");
    EXPECT_EQ(
        payload("a \"q\" \\\\ \té"),
        R"({"events":[{"kind":"paragraph"},{"kind":"text","text":"a \"q\" \\ \té"},{"kind":"paragraph_end"}]})");
}

// The list value is -1 for bullets and the start number for ordered lists. A blank line makes a
// list loose, so each item is wrapped in paragraphs. Task markers become a checkbox text token.
// Inline HTML gives literal tokens, while block HTML gives one literal inside a group. Alt text is
// flattened and emphasis is dropped. Footnote bodies follow in the order of first reference, and
// unused definitions vanish.
TEST(Preview, BlocksAndInlines) {
    const Case cases[] = {
        {"# A\n\nSetext\n===",
         "heading=1.0 | text:A | heading_end | heading=1.0 | text:Setext | heading_end"},
        {"*e* **s** ~~x~~ `c`",
         "paragraph | emphasis | text:e | emphasis_end | text:  | strong | text:s | strong_end | text:  | "
         "strike | "
         "text:x | strike_end | text:  | inline_code:c | paragraph_end"},
        {"[l](http://x.y \"t\")", "paragraph | link:http://x.y | text:l | link_end | paragraph_end"},
        {"***", "rule"},
        {"> q", "quote | paragraph | text:q | paragraph_end | quote_end"},
        {"- a\n- b", "list=-1.0 | item | text:a | item_end | item | text:b | item_end | list_end"},
        {"3. a\n\n4. b",
         "list=3.0 | item | paragraph | text:a | paragraph_end | item_end | item | paragraph | text:b | "
         "paragraph_end | item_end | list_end"},
        {"- [x] done", "list=-1.0 | item | text:☑  | text:done | item_end | list_end"},
        {"- [ ] a\n\n  more",
         "list=-1.0 | item | paragraph | text:☐  | text:a | paragraph_end | paragraph | text:more | "
         "paragraph_end | "
         "item_end | list_end"},
        {"<b>x</b>", "paragraph | literal:<b> | text:x | literal:</b> | paragraph_end"},
        {"<div>\nhi\n</div>", "group | literal:<div>\nhi\n</div>\n | group_end"},
        {"![a *b*](p.png)",
         "paragraph | image:p.png | image_alt:a  | image_alt:b | image_end | paragraph_end"},
        {"![a `c` ![in](i.png) $x$](p.png) after",
         "paragraph | image:p.png | image_alt:a  | image_alt:c | image_alt:  | image_alt:in | image_alt:  | "
         "image_end | "
         "text: after | paragraph_end"},
        {"x[^n]\n\n[^n]: note",
         "paragraph | text:x | footnote_ref:n | paragraph_end | footnote:n | paragraph | "
         "text:note | paragraph_end | footnote_end"},
        {"[^b] [^a]\n\n[^a]: A\n[^b]: B\n[^c]: unused",
         "paragraph | footnote_ref:b | text:  | footnote_ref:a | paragraph_end | footnote:b | paragraph | "
         "text:B | "
         "paragraph_end | footnote_end | footnote:a | paragraph | text:A | paragraph_end | footnote_end"},
    };
    expect_all(cases);
}

// A soft break becomes a one-space text token. Two trailing spaces or a backslash before the
// newline make a newline token instead.
TEST(Preview, SoftBreaksAreSpacesAndHardBreaksNewLines) {
    const Case cases[] = {
        {"a\nb", "paragraph | text:a | text:  | text:b | paragraph_end"},
        {"a\r\nb\r\n", "paragraph | text:a | text:  | text:b | paragraph_end"},
        {"a  \nb\\\nc", "paragraph | text:a | text:\n | text:b | text:\n | text:c | paragraph_end"},
        {"a  \r\nb", "paragraph | text:a | text:\n | text:b | paragraph_end"},
        {"*a\nb*", "paragraph | emphasis | text:a | text:  | text:b | emphasis_end | paragraph_end"},
        {"- a\n  b  \n  c",
         "list=-1.0 | item | text:a | text:  | text:b | text:\n | text:c | item_end | list_end"},
        {"> a\n> b", "quote | paragraph | text:a | text:  | text:b | paragraph_end | quote_end"},
        // A row is one line: its cells hold no breaks, and a row's end is no break either.
        {"| a |\n|---|\n| b\\ |\n| c |",
         "table=1.0:- | table_head | cell | text:a | cell_end | table_head_end | row | cell | text:b\\ | "
         "cell_end | row_end | row | cell | text:c | cell_end | row_end | table_end"},
        {"```\na\nb\n```", "code_start | text:a\nb\n | code_end"},
    };
    expect_all(cases);
}

// An unclosed comment hides the rest of the document, so that case has no tokens. Inside an HTML
// block, comments, including the short <!--> and <!---> forms, are cut from the literal. Code
// keeps them.
TEST(Preview, HtmlCommentsAreDropped) {
    const Case cases[] = {
        {"a <!-- note --> b", "paragraph | text:a  | text: b | paragraph_end"},
        {"a <!-- x --><b>y</b>", "paragraph | text:a  | literal:<b> | text:y | literal:</b> | paragraph_end"},
        {"<!-- hidden -->\n\npara", "paragraph | text:para | paragraph_end"},
        {"<!--\nline one\n\nline two\n-->\nafter", "paragraph | text:after | paragraph_end"},
        {"<!-- unclosed\n\nstill hidden", ""},
        {"<div>\n<!-- c --> <!-->kept<!--->\n</div>", "group | literal:<div>\n kept\n</div>\n | group_end"},
        {"- <!-- c -->\n- b", "list=-1.0 | item | item_end | item | text:b | item_end | list_end"},
        {"`<!-- code -->`", "paragraph | inline_code:<!-- code --> | paragraph_end"},
        {"```html\n<!-- code -->\n```", "code_start:html | text:<!-- code -->\n | code_end"},
        {"<b>raw</b> <br>",
         "paragraph | literal:<b> | text:raw | literal:</b> | text:  | literal:<br> | paragraph_end"},
    };
    expect_all(cases);
}

// Only the first word of the info string is kept. An empty block still emits a text token with no
// text, shown as bare "text".
TEST(Preview, CodeBlocks) {
    const Case cases[] = {
        {"```unknownlang\nx\n```", "code_start:unknownlang | text:x\n | code_end"},
        {"```unknownlang\n```", "code_start:unknownlang | text | code_end"},
        {"```python extra words\nx\n```", "code_start:python | text:x\n | code_end"},
        {"    indented\n", "code_start | text:indented\n | code_end"},
        {"```mermaid-js\nx\n```", "code_start:mermaid-js | text:x\n | code_end"},
        {"```mermaid\nnotADiagram\n```", "code_start:mermaid | text:notADiagram\n | code_end"},
    };
    expect_all(cases);
}

// Only the first word is matched, and case is ignored, so "mermaid-js" asks for nothing.
TEST(Preview, MermaidLanguageAsksForADiagram) {
    // Whether a picture comes back depends on the renderer and its deadline; the request itself must be made.
    const std::pair<std::string_view, std::uint64_t> cases[] = {
        {"```MerMaid extra\ngraph TD\nA-->B\n```", 1}, {"```mermaid-js\nx\n```", 0}, {"```\nx\n```", 0}};
    for (const auto& [markdown, pictures] : cases) {
        Budget budget(nullptr, nullptr, false);
        ASSERT_TRUE(preview(reinterpret_cast<const std::uint8_t*>(markdown.data()), markdown.size(), budget));
        EXPECT_EQ(budget.pictures(), pictures) << markdown;
    }
}

// A yaml block needs "---" at the very start and a closing line of exactly "---" or "...". Its
// text keeps CRLFs and blank lines. A trailing space on either fence, or a missing closer, leaves
// a rule, and "a: 1" over "--- " becomes a setext heading.
TEST(Preview, FrontMatter) {
    const Case cases[] = {
        {"---\ntitle: x\n---\n# H",
         "code_start:yaml | text:title: x\n | code_end | heading=1.0 | text:H | heading_end"},
        {"---\r\na: 1\r\n...\r\nbody",
         "code_start:yaml | text:a: 1\r\n | code_end | paragraph | text:body | paragraph_end"},
        {"---\na\n\n---\n", "code_start:yaml | text:a\n\n | code_end"},
        {"---\nno end", "rule | paragraph | text:no end | paragraph_end"},
        {"---\na: 1\n--- \nb",
         "rule | heading=2.0 | text:a: 1 | heading_end | paragraph | text:b | paragraph_end"},
        {"--- \na\n---\n", "rule | heading=2.0 | text:a | heading_end"},
        {"---", "rule"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brief(c.markdown), c.tokens) << "markdown: " << c.markdown;
    }
}

// Only the ends are checked, whatever the empty body yields between them.
TEST(Preview, EmptyFrontMatterStillOpensACodeBlock) {
    const std::string tokens = brief("---\n...\nx");
    EXPECT_TRUE(tokens.starts_with("code_start:yaml | ")) << tokens;
    EXPECT_TRUE(tokens.ends_with("code_end | paragraph | text:x | paragraph_end")) << tokens;
}

// The marker must stand alone on the quote's first line. It is matched without case and emitted
// lowercase. Unknown names, trailing words or a later line leave a plain quote. In nested quotes
// only the inner quote takes the kind.
TEST(Preview, AlertsKeepTheirKind) {
    const Case cases[] = {
        {"> [!NOTE]\n> text", "quote:note | paragraph | text:text | paragraph_end | quote_end"},
        {"> [!tip]   \n> *x*",
         "quote:tip | paragraph | emphasis | text:x | emphasis_end | paragraph_end | quote_end"},
        {"> [!Important]\n> i", "quote:important | paragraph | text:i | paragraph_end | quote_end"},
        {"> [!WARNING]\n> w", "quote:warning | paragraph | text:w | paragraph_end | quote_end"},
        {"> [!Caution]\n>\n> para", "quote:caution | paragraph | text:para | paragraph_end | quote_end"},
        {"> [!IMPORTANT]\n> [!WARNING]",
         "quote:important | paragraph | text:[!WARNING] | paragraph_end | quote_end"},
        {"> [!NOTE]", "quote:note | quote_end"},
        {"> plain", "quote | paragraph | text:plain | paragraph_end | quote_end"},
        {"> [!NOTE] more", "quote | paragraph | text:[!NOTE] more | paragraph_end | quote_end"},
        {"> [!OTHER]\n> x",
         "quote | paragraph | text:[!OTHER] | text:  | text:x | paragraph_end | quote_end"},
        {"> [!NOTES]\n> x",
         "quote | paragraph | text:[!NOTES] | text:  | text:x | paragraph_end | quote_end"},
        {"> a\n> [!NOTE]", "quote | paragraph | text:a | text:  | text:[!NOTE] | paragraph_end | quote_end"},
        {"> > [!TIP]\n> > t",
         "quote | quote:tip | paragraph | text:t | paragraph_end | quote_end | quote_end"},
    };
    expect_all(cases);
}

// The text holds one letter per column: l, c or r from the colons, and - for none. A short body
// row is padded with empty cells.
TEST(Preview, TablesCarryTheirColumnAlignments) {
    EXPECT_EQ(
        brief("| a | b |\n|---|:-:|\n| 1 |"),
        "table=2.0:-c | table_head | cell | text:a | cell_end | cell | text:b | cell_end | table_head_end "
        "| row | cell | text:1 | cell_end | cell | cell_end | row_end | table_end");
    const Case cases[] = {
        {"|a|b|c|d|\n|:--|:-:|--:|---|", "table=4.0:lcr-"},
        {"a|b\n-:|:-", "table=2.0:rl"},
        {"|a|\n|:--:|", "table=1.0:c"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(brief(c.markdown).starts_with(std::string(c.tokens) + " | table_head"))
            << brief(c.markdown);
    }
}

// A header row and a body row of `columns` columns.
std::string table_source(int columns) {
    std::string head = "|", rule = "|", row = "|";
    for (int i = 0; i < columns; ++i) {
        head += "h" + std::to_string(i) + "|";
        // The alignments alternate, giving r-r-... as the table text.
        rule += i % 2 == 0 ? "--:|" : "---|";
        row += std::to_string(i) + "|";
    }
    return head + "\n" + rule + "\n" + row + "\n";
}

// At 40 columns the whole source, including its final newline, becomes an unlabelled code block. A
// blank line ends that block, and Markdown resumes.
TEST(Preview, TablesWiderThanThePreviewShowTheirSource) {
    EXPECT_TRUE(brief(table_source(32)).starts_with("table=32.0:r-r-"));
    const std::string wide = table_source(40);
    EXPECT_EQ(brief("before\n\n" + wide + "\nafter *e*"),
              "paragraph | text:before | paragraph_end | code_start | text:" + wide +
                  " | code_end | paragraph | text:after  | emphasis | text:e | emphasis_end | paragraph_end");
    // The header row may follow paragraph lines, which stay a paragraph.
    EXPECT_EQ(brief("intro\nmore\n" + wide + "row"),
              "paragraph | text:intro | text:  | text:more | paragraph_end | code_start | text:" + wide +
                  "row\n | code_end");
    // Inside containers the markers in front of each line are not part of the source.
    auto prefixed = [&](std::string_view prefix) {
        std::string out;
        // Every line of wide ends in '\n', so each step copies one whole line.
        for (std::size_t start = 0; start < wide.size();) {
            const std::size_t end = wide.find('\n', start) + 1;
            out += std::string(prefix) + wide.substr(start, end - start);
            start = end;
        }
        return out;
    };
    const std::string quoted = prefixed("> ");
    EXPECT_EQ(brief("- item\n\n" + prefixed("  ")),
              "list=-1.0 | item | paragraph | text:item | paragraph_end | code_start | text:" + wide +
                  " | code_end | item_end | list_end");
    EXPECT_EQ(brief(quoted), "quote | code_start | text:" + wide + " | code_end | quote_end");
    std::string crlf;
    for (char c : quoted)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Both views match, so carriage returns are dropped from the code text along with the quote
    // markers.
    EXPECT_EQ(brief(crlf), brief(quoted));
}

TEST(Preview, NestingLimit) {
    auto quotes = [](int n) { return std::string(static_cast<std::size_t>(n), '>') + " x\n"; };
    // 63 levels of quoting still convert, while the 64th fails the whole preview.
    EXPECT_NE(brief(quotes(63)).find("paragraph | text:x | paragraph_end | quote_end"), std::string::npos);
    EXPECT_EQ(brief(quotes(64)), "error:Markdown nesting exceeds the preview budget.");
    // An image is tested against the limit but opens no level: what follows it stays at the same depth.
    EXPECT_NE(brief(std::string(62, '>') + " ![a](b)*e*\n").find("image_end | emphasis | text:e"),
              std::string::npos);
    EXPECT_EQ(brief(std::string(63, '>') + " ![a](b)\n"),
              "error:Markdown nesting exceeds the preview budget.");
    // A code block takes the 64th level; one more level fails.
    EXPECT_TRUE(brief(std::string(63, '>') + " ```\n").find("code_start") != std::string::npos);
    EXPECT_EQ(brief(std::string(64, '>') + " ```\n"), "error:Markdown nesting exceeds the preview budget.");
}

// The cases in order: a UTF-16LE BOM decodes; non-UTF-8 bytes decode through another encoding; a
// lone 0xFF fits none; a NUL marks binary data; and an odd byte count after a UTF-16 BOM is
// rejected.
TEST(Preview, DecodingReachesTheParser) {
    EXPECT_EQ(brief(std::string_view("\xFF\xFE#\0 \0A\0", 8)), brief("# A"));
    EXPECT_EQ(brief("\xD6\xD0\xCE\xC4"), "paragraph | text:中文 | paragraph_end");
    EXPECT_EQ(brief("\xFF"), "error:Unsupported Markdown encoding.");
    EXPECT_EQ(brief(std::string_view("a\0", 2)), "error:The file contains binary data.");
    EXPECT_EQ(brief(std::string_view("\xFF\xFE#", 3)), "error:Invalid UTF-16 Markdown.");
}

TEST(Preview, SizeLimit) {
    const std::string exact(kMaxDocumentBytes, 'a');
    // Exactly kMaxDocumentBytes converts, and one byte more fails.
    EXPECT_TRUE(brief(exact).starts_with("paragraph"));
    EXPECT_EQ(brief(exact + "a"), "error:Quick Look supports Markdown files up to 1 MiB.");
}

}  // namespace
}  // namespace tavi
