/*
 * Tests how the renderer shows raw HTML passed in literal tokens. It checks which text is kept and
 * which elements are dropped, and how lists, line breaks, links and attributes come out. It also
 * covers img elements going through the document's image lookup, headings with alignment and
 * anchors, HTML tables, and details sections with their disclosure triangles. Each test builds a
 * token stream with tok, runs it through renderTokens, and checks the resulting plain string
 * together with the attributes found at a given substring by attributesOf.
 */
#include <gtest/gtest.h>

#include "renderer_support.h"

namespace tavi {
namespace {

using test::attributesOf;
using test::renderTokens;
using test::tok;

// One HTML block, as the library passes it on.
StyledText html(std::string source) {
    // Wraps the whole source in a single literal token, the form an HTML block arrives in.
    return renderTokens({tok("literal", std::move(source))});
}

TEST(HostHtml, WhatIsShownOfEachElement) {
    struct Case {
        const char* source;
        QString shown;
    };
    // Whitespace collapses ("  <b>Hi</b>   there" gives "Hi there"), and block elements end with a
    // newline. Lists use tab, marker, tab, and numbering honours start. A br becomes U+2028, so
    // the line breaks inside the paragraph. Script, style, iframe, object and form drop their
    // content, while unknown tags keep theirs.
    const Case cases[] = {
        {"<p align=\"center\">\n  <b>Hi</b>   there\n</p>\n", "Hi there\n"},
        {"<unknown-tag>kept</unknown-tag>\n", "kept"},
        {"<marquee><blink>old</blink> <font color=red>tags</font></marquee>", "old tags"},
        {"<script>alert(1)</script><style>p{}</style><iframe src=x>in</iframe>"
         "<object>o</object><form><input>f</form>shown",
         "shown"},
        {"<div>one &amp; <span>two</span></div>", "one & two\n"},
        {"<ul><li>one</li><li>two</li></ul>", "\t\u2022\tone\n\t\u2022\ttwo\n"},
        {"<ol start=\"3\"><li>c</li></ol>", "\t3.\tc\n"},
        {"<pre>a\n  b</pre>", "a\n  b\n"},
        {"<blockquote>q</blockquote>", "q\n"},
        {"a<br>b", "a\u2028b"},
        {"<p>quote<br>\n  \u2014 author</p>", "quote\u2028\u2014 author\n"},
        {"<hr>", "\n"},
        // Broken markup: the parser recovers, nothing is lost.
        {"<b>unclosed <i>both</b> <p>para", "unclosed both\npara"},
        {"</div></p></b>tail", "tail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(html(c.source).string(), c.shown) << c.source;
    }
    // Garbage is read as text as far as it can be.
    EXPECT_TRUE(html("<<>>&&<a <b").string().contains("&&"));
}

// End tags for body and html, in any case and with a space before '>', do not stop the literal
// tokens that follow from being shown.
TEST(HostHtml, DocumentEndTagsDoNotEndTheStream) {
    // A README pasted from a web page may close its body; the HTML after it is still shown.
    const StyledText text = renderTokens({tok("literal", "<div>a</div></body>\n</HTML >\n"),
                                          tok("literal", "<p>b</p>"), tok("literal", "<b>c</b>")});
    EXPECT_EQ(text.string(), "a\nb\nc");
}

// HTML tags in separate literal tokens style the Markdown text tokens between them. sup sets
// superscript 1 without bold, kbd sets the monospaced family and ins sets underline.
TEST(HostHtml, InlineTagsStyleTheMarkdownBetweenThem) {
    const StyledText text = renderTokens({
        tok("paragraph"),         tok("literal", "<b>"),    tok("text", "bold"),      tok("literal", "</b>"),
        tok("literal", "<sup>"),  tok("text", "up"),        tok("literal", "</sup>"), tok("literal", "<kbd>"),
        tok("text", "Ctrl"),      tok("literal", "</kbd>"), tok("literal", "<ins>"),  tok("text", "new"),
        tok("literal", "</ins>"), tok("literal", "<em>"),   tok("text", "open"),      tok("paragraph_end"),
        tok("paragraph"),         tok("text", "next"),      tok("paragraph_end"),
    });
    // The unclosed em still styles "open", and the paragraph break then ends it.
    EXPECT_EQ(text.string(), "boldupCtrlnewopen\nnext\n");
    EXPECT_TRUE(attributesOf(text, "bold").font.bold);
    EXPECT_FALSE(attributesOf(text, "up").font.bold);
    EXPECT_EQ(attributesOf(text, "up").superscript, 1);
    EXPECT_EQ(attributesOf(text, "Ctrl").font.family, FontFamily::monospacedSystem);
    EXPECT_TRUE(attributesOf(text, "new").underline);
    EXPECT_TRUE(attributesOf(text, "open").font.italic);
    // An element left open ends with the paragraph it was opened in.
    EXPECT_FALSE(attributesOf(text, "next").font.italic);
}

// A javascript: href keeps its text but gets no link. An https href survives the dropped onclick,
// and a fragment-only href is kept as well. A name attribute makes an anchor rather than a link,
// and the style attribute is ignored, so the span keeps the label color.
TEST(HostHtml, OnlySafeLinksAndAllowedAttributes) {
    const StyledText text = html(
        "<a href=\"javascript:alert(1)\">j</a> <a href=\"https://e.com/\" onclick=\"x()\">e</a> "
        "<a href=\"#usage\">u</a> <a name=\"here\">h</a> <span style=\"color:red\" id=\"s\">s</span>");
    EXPECT_EQ(text.string(), "j e u h s");
    EXPECT_FALSE(attributesOf(text, "j").link);
    EXPECT_EQ(attributesOf(text, "e").link, QUrl("https://e.com/"));
    EXPECT_EQ(attributesOf(text, "u").link, QUrl("#usage"));
    EXPECT_FALSE(attributesOf(text, "h").link);
    EXPECT_EQ(attributesOf(text, "s").foregroundColor, TextColor(SystemColor::label));
    ASSERT_EQ(text.anchors().size(), 1u);
    // The anchor offset is 6 because "j e u " takes indices 0 to 5 and "h" begins at index 6.
    EXPECT_EQ(text.anchors()[0], (TextAnchor{"here", 6}));
}

TEST(HostHtml, PicturesGoThroughTheDocumentsConfinement) {
    struct Case {
        const char* source;
        QString shown;
    };
    // img sources take the same lookup as Markdown images. A remote picture becomes its alt text
    // framed by no-break spaces. A refused one becomes a bracketed placeholder holding the alt
    // text, or a default label, then the reason. Inside picture, the img is used and source is
    // ignored.
    const Case cases[] = {
        {"<img src=\"https://img.shields.io/badge/x.svg\" alt=\"Badge\">",
         QStringLiteral("\u00A0Badge\u00A0")},
        {"<img src=\"../secret.png\">", "〔图片 · 图片在文档目录之外〕"},
        {"<img src=\"/etc/passwd\" alt=\"abs\">", "〔abs · 图片路径无效〕"},
        {"<img src=\"file:///etc/passwd\" alt=\"f\">", "〔f · 图片地址不受支持〕"},
        {"<picture><source srcset=\"https://a.example/dark.png\"><img src=\"https://a.example/x.png\" "
         "alt=\"p\"></picture>",
         QStringLiteral("\u00A0p\u00A0")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(html(c.source).string(), c.shown) << c.source;
    }
}

TEST(HostHtml, HeadingsAlignmentAndAnchors) {
    const StyledText text = renderTokens({
        tok("literal", "<div align=\"center\">\n<h1 id=\"top\">Project</h1>\n"),
        tok("paragraph"),
        tok("text", "inside"),
        tok("paragraph_end"),
        tok("literal", "</div>\n"),
        tok("paragraph"),
        tok("text", "outside"),
    });
    // The heading and the paragraph after it come from different tokens but share the open center
    // division.
    EXPECT_EQ(text.string(), "Project\ninside\noutside");
    const auto heading = attributesOf(text, "Project");
    // A level-one heading is 32 points.
    EXPECT_EQ(heading.font.pointSize, 32);
    EXPECT_EQ(heading.paragraphStyle.alignment, TextAlignment::center);
    // Markdown inside the division takes its alignment; after it, text is left again.
    EXPECT_EQ(attributesOf(text, "inside").paragraphStyle.alignment, TextAlignment::center);
    EXPECT_EQ(attributesOf(text, "outside").paragraphStyle.alignment, TextAlignment::left);
    std::vector<QString> names;
    for (const TextAnchor& anchor : text.anchors()) {
        names.push_back(anchor.name);
    }
    // Anchors come in document order: one from the id attribute, then one derived from the heading
    // text, lowercased.
    EXPECT_EQ(names, (std::vector<QString>{"top", "project"}));
}

TEST(HostHtml, TablesFromHtml) {
    const StyledText text = html(
        "<table><tr><th>H</th><th align=\"right\">R</th></tr>"
        "<tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
    // Each cell is its own line. The short last row gives just "c", and the table ends with an
    // extra newline.
    EXPECT_EQ(text.string(), "H\nR\na\nb\nc\n\n");
    struct Case {
        const char* needle;
        int row, column;
        bool bold;
        TextAlignment alignment;
    };
    // Header cells are bold and centered unless align overrides them, as for "R". Data cells are
    // left-aligned. Each cell's single text block records its row and column.
    for (const Case& c :
         {Case{"H", 0, 0, true, TextAlignment::center}, Case{"R", 0, 1, true, TextAlignment::right},
          Case{"a", 1, 0, false, TextAlignment::left}, Case{"c", 2, 0, false, TextAlignment::left}}) {
        const auto a = attributesOf(text, c.needle);
        ASSERT_EQ(a.paragraphStyle.textBlocks.size(), 1u) << c.needle;
        EXPECT_EQ(a.paragraphStyle.textBlocks[0]->startingRow, c.row) << c.needle;
        EXPECT_EQ(a.paragraphStyle.textBlocks[0]->startingColumn, c.column) << c.needle;
        EXPECT_EQ(a.font.bold, c.bold) << c.needle;
        EXPECT_EQ(a.paragraphStyle.alignment, c.alignment) << c.needle;
    }
}

TEST(HostHtml, DetailsAreCollapsedBehindTheirSummary) {
    const StyledText text = renderTokens({
        tok("literal", "<details>\n<summary>More <b>info</b></summary>\n"),
        tok("paragraph"),
        tok("text", "hidden"),
        tok("paragraph_end"),
        tok("literal", "<details><p>inner</p></details>\n"),
        tok("literal", "</details>\n"),
        tok("paragraph"),
        tok("text", "after"),
    });
    // Sections are numbered from 1 in the order they open. A details element without a summary
    // gets "Details" as its summary. Each summary line starts with U+25B6 and a space.
    EXPECT_EQ(text.string(), "\u25B6 More info\nhidden\n\u25B6 Details\ninner\nafter");
    const auto summary = attributesOf(text, "More");
    EXPECT_EQ(summary.paragraphStyle.summaryOf, 1);
    EXPECT_TRUE(summary.paragraphStyle.collapsedIn.empty());
    EXPECT_EQ(summary.link, QUrl("tavi-details:1"));
    EXPECT_TRUE(attributesOf(text, "info").font.bold);
    // collapsedIn lists the enclosing sections from the outermost in. Text after the last closing
    // tag has none.
    EXPECT_EQ(attributesOf(text, "hidden").paragraphStyle.collapsedIn, std::vector<int>{1});
    // A section without a summary gets one; it lies in the outer section.
    const auto inner = attributesOf(text, "Details");
    EXPECT_EQ(inner.paragraphStyle.summaryOf, 2);
    EXPECT_EQ(inner.paragraphStyle.collapsedIn, std::vector<int>{1});
    EXPECT_EQ(attributesOf(text, "inner").paragraphStyle.collapsedIn, (std::vector<int>{1, 2}));
    EXPECT_TRUE(attributesOf(text, "after").paragraphStyle.collapsedIn.empty());
    // Each triangle is smaller than its summary's text and opens the same section; the space after it
    // is the text's own.
    for (const auto& [label, section] : {std::pair{"More", 1}, std::pair{"Details", 2}}) {
        // The triangle sits two characters before the label, with the space between them.
        const qsizetype at = text.string().indexOf(QString::fromUtf8(label));
        const TextAttributes* triangle = text.attributesAt(at - 2);
        ASSERT_NE(triangle, nullptr) << label;
        EXPECT_EQ(text.string().mid(at - 2, 2), "\u25B6 ") << label;
        EXPECT_DOUBLE_EQ(triangle->font.pointSize, attributesOf(text, label).font.pointSize *
                                                       NativeMarkdownRenderer::disclosureTriangleScale)
            << label;
        EXPECT_EQ(triangle->paragraphStyle.summaryOf, section) << label;
        EXPECT_EQ(text.attributesAt(at - 1)->font, attributesOf(text, label).font) << label;
    }
}

// The open attribute works in any case and with an empty value. It shows U+25BC and sets
// summaryStartsOpen. Numbering runs Shown 1, Closed 2, the third section 3, the outer fourth 4 and
// Inner 5.
TEST(HostHtml, DetailsMarkedOpenStartOpen) {
    // Open with and without a summary of its own, a closed one inside an open one, and the reverse.
    const StyledText text = renderTokens({
        tok("literal", "<details open>\n<summary>Shown</summary>\n"),
        tok("paragraph"),
        tok("text", "visible"),
        tok("paragraph_end"),
        tok("literal", "<details><summary>Closed</summary><p>deep</p></details>\n"),
        tok("literal", "</details>\n"),
        tok("literal", "<DETAILS OPEN=\"\"><p>own</p></DETAILS>\n"),
        tok("literal", "<details><details open><summary>Inner</summary></details></details>\n"),
    });
    EXPECT_EQ(text.string(),
              "\u25BC Shown\nvisible\n\u25B6 Closed\ndeep\n\u25BC Details\nown\n\u25B6 Details\n"
              "\u25BC Inner\n");
    struct Case {
        const char* summary;
        int section;
        bool open;
    };
    for (const Case& c : {Case{"Shown", 1, true}, Case{"Closed", 2, false}, Case{"Inner", 5, true}}) {
        const auto style = attributesOf(text, c.summary).paragraphStyle;
        EXPECT_EQ(style.summaryOf, c.section) << c.summary;
        EXPECT_EQ(style.summaryStartsOpen, c.open) << c.summary;
    }
    // The written summaries, "Details", of the third and fourth sections.
    const qsizetype third = text.string().indexOf(u"Details");
    // Both "Details" summaries are generated. The first belongs to an open section and the second
    // to a closed one.
    EXPECT_TRUE(text.attributesAt(third)->paragraphStyle.summaryStartsOpen);
    EXPECT_FALSE(
        text.attributesAt(text.string().indexOf(u"Details", third + 1))->paragraphStyle.summaryStartsOpen);
    // As on GitHub, the section's text follows its summary without a gap, and the space comes after
    // the section, whether it is open or closed.
    EXPECT_EQ(attributesOf(text, "Shown").paragraphStyle.paragraphSpacing, 0);
    // Summaries have no spacing after them, and the first paragraph inside a section has none
    // before it.
    EXPECT_EQ(attributesOf(text, "Closed").paragraphStyle.paragraphSpacing, 0);
    EXPECT_EQ(attributesOf(text, "own").paragraphStyle.paragraphSpacingBefore, 0);
    // A paragraph's spacing is its first character's: here the fourth section's triangle.
    EXPECT_EQ(text.attributesAt(text.string().indexOf(u"Details", third + 1) - 2)
                  ->paragraphStyle.paragraphSpacingBefore,
              16);
    // Text inside an open section still belongs to it, so that the reader can close it.
    EXPECT_EQ(attributesOf(text, "visible").paragraphStyle.collapsedIn, std::vector<int>{1});
    // summaryStartsOpen is set only on summaries, never on the content of the section.
    EXPECT_FALSE(attributesOf(text, "visible").paragraphStyle.summaryStartsOpen);
}

}  // namespace
}  // namespace tavi
