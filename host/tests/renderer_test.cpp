/*
 * Checks how NativeMarkdownRenderer turns a flat, ordered list of PreviewToken values into a
 * StyledText made of a string, attribute runs and named anchors. An opening token such as "list"
 * or "strong" changes the current style until its matching "_end" token. Most tests render through
 * test::renderTokens and read the attributes at the first occurrence of a substring, checking
 * fonts, spacing, indents, tab stops, quote bars, code boxes, links, anchors and picture
 * attachments, several of them in both light and dark appearance. The rest call the static link
 * filters directly, or set up a stopped cancellation flag or a start time long past, which end
 * render with an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/github_colors.h"
#include "host/renderer.h"
#include "renderer_support.h"

namespace tavi {
namespace {

using test::attributesOf;
using test::renderTokens;
using test::tok;
using test::valued;

// A closed paragraph holding a single text token.
std::vector<PreviewToken> paragraph(std::string text) {
    return {tok("paragraph"), tok("text", std::move(text)), tok("paragraph_end")};
}

// With no tokens at all, the output is placeholder text in the body style: the 16-point system
// font, 1.5 line height, 16 points after each paragraph and one left tab stop at 20.
TEST(HostRenderer, AnEmptyListIsTheEmptyDocumentText) {
    const StyledText text = renderTokens({});
    EXPECT_EQ(text.string(), "Empty Markdown document");
    ASSERT_EQ(text.runs().size(), 1u);
    const TextAttributes& a = text.runs()[0].attributes;
    EXPECT_EQ(a.font, (TextFont{FontFamily::system, 16, false, false}));
    EXPECT_EQ(a.foregroundColor, TextColor(SystemColor::label));
    EXPECT_EQ(a.paragraphStyle.lineHeightMultiple, 1.5);
    EXPECT_EQ(a.paragraphStyle.paragraphSpacing, 16);
    EXPECT_EQ(a.paragraphStyle.tabStops, (std::vector<TextTab>{{TextAlignment::left, 20}}));
    EXPECT_FALSE(a.backgroundColor);
    EXPECT_FALSE(a.link);
}

TEST(HostRenderer, OnlyNothingAtAllIsEmpty) {
    // A rule is a single line feed carrying the thematic break colour, so it counts as content and
    // the placeholder is not used.
    const StyledText rule = renderTokens({tok("rule")});
    EXPECT_EQ(rule.string(), "\n");
    EXPECT_EQ(rule.runs().front().attributes.paragraphStyle.thematicBreak,
              TextColor(githubColors(false).border));
    // Tokens that write nothing leave the document empty.
    EXPECT_EQ(renderTokens({tok("group"), tok("group_end"), tok("strong")}).string(),
              "Empty Markdown document");
}

TEST(HostRenderer, HeadingSizesAndSpacing) {
    struct Case {
        std::optional<double> level;
        double size;
        bool bold;
        bool rule;
    };
    // Levels 1 and 2 have a rule 0.3 em below their text; the spacing after them makes room for it.
    const Case cases[] = {
        {std::nullopt, 32, true, true}, {1, 32, true, true},   {2, 24, true, true},    {3, 20, true, false},
        {4, 16, true, false},           {5, 14, true, false},  {6, 13.6, true, false}, {9, 13.6, true, false},
        {2.9, 24, true, true},          {0, 16, false, false}, {-3, 16, false, false},
    };
    for (const Case& c : cases) {
        // The paragraph in front means each heading is not the document's first, so its space
        // above can be checked.
        const StyledText text =
            renderTokens({tok("paragraph"), tok("text", "p"), tok("paragraph_end"),
                          tok("heading", std::nullopt, c.level), tok("text", "H"), tok("heading_end")});
        const TextAttributes a = attributesOf(text, "H");
        const ParagraphStyle& style = a.paragraphStyle;
        EXPECT_EQ(a.font.pointSize, c.size) << c.level.value_or(-99);
        EXPECT_EQ(a.font.bold, c.bold) << c.level.value_or(-99);
        EXPECT_EQ(style.ruleBelow.has_value(), c.rule) << c.level.value_or(-99);
        // Worked example: level 2 is 24 points, so the gap is 0.3 × 24 = 7.2, the room is 7.2 + 1
        // = 8.2 and the spacing after is 16 + 8.2 = 24.2.
        const double ruleRoom = c.rule ? 0.3 * c.size + 1 : 0;
        EXPECT_DOUBLE_EQ(style.ruleGap, c.rule ? 0.3 * c.size : 0) << c.level.value_or(-99);
        EXPECT_DOUBLE_EQ(style.paragraphSpacing, 16 + ruleRoom) << c.level.value_or(-99);
        // 24 points above a heading; the 16 after the paragraph is not added to them.
        EXPECT_EQ(style.paragraphSpacingBefore, c.bold ? 24 : 0) << c.level.value_or(-99);
    }
    // Nothing above the document's first heading.
    const StyledText first = renderTokens({valued("heading", 1), tok("text", "H"), tok("heading_end")});
    EXPECT_EQ(attributesOf(first, "H").paragraphStyle.paragraphSpacingBefore, 0);
}

TEST(HostRenderer, LineBreaksTakeTheStyleOfTheMomentTheyAreWritten) {
    std::vector<PreviewToken> tokens = paragraph("p");
    tokens.pop_back();  // the heading itself ends the paragraph's line
    tokens.insert(tokens.end(),
                  {valued("heading", 2), tok("text", "H"), tok("heading_end"), tok("text", "after")});
    const StyledText text = renderTokens(tokens);
    // The paragraph was never closed, so the line feed at index 1 comes from the heading breaking
    // the open line and keeps the paragraph's 16-point style. The line feed at index 3 comes from
    // heading_end and keeps the heading's style, including its larger spacing after.
    ASSERT_EQ(text.string(), "p\nH\nafter");
    EXPECT_EQ(text.attributesAt(1)->font.pointSize, 16);  // written by `heading`
    EXPECT_EQ(text.attributesAt(3)->font.pointSize, 24);  // written by `heading_end`
    EXPECT_DOUBLE_EQ(text.attributesAt(3)->paragraphStyle.paragraphSpacing, 16 + 0.3 * 24 + 1);
}

TEST(HostRenderer, InlineStylesNestAndUnbalancedClosingsAreHarmless) {
    // The thirteen closing tokens at the start match nothing that is open. They must neither fail
    // the render nor undo anything. After them the three inline styles nest, then close in the
    // same order they were opened rather than the reverse.
    const StyledText text = renderTokens({
        tok("strong_end"), tok("emphasis_end"), tok("strike_end"), tok("quote_end"),     tok("list_end"),
        tok("link_end"),   tok("heading_end"),  tok("code_end"),   tok("row_end"),       tok("cell"),
        tok("cell_end"),   tok("table_end"),    tok("item_end"),   tok("paragraph"),     tok("strong"),
        tok("text", "b"),  tok("emphasis"),     tok("text", "bi"), tok("strike"),        tok("text", "bis"),
        tok("strong_end"), tok("emphasis_end"), tok("strike_end"), tok("text", "plain"),
    });
    const auto b = attributesOf(text, "b");
    EXPECT_TRUE(b.font.bold);
    EXPECT_FALSE(b.font.italic);
    const auto bi = attributesOf(text, "bi");
    EXPECT_TRUE(bi.font.bold && bi.font.italic);
    const auto bis = attributesOf(text, "bis");
    EXPECT_EQ(bis.strikethroughStyle, 1);
    const auto plain = attributesOf(text, "plain");
    EXPECT_FALSE(plain.font.bold || plain.font.italic || plain.strikethroughStyle);
    // No indent is left behind by the stray list, item or quote closings.
    EXPECT_EQ(plain.paragraphStyle.headIndent, 0);
}

TEST(HostRenderer, ListPrefixes) {
    struct Case {
        std::vector<PreviewToken> tokens;
        QString expected;
    };
    // One list whose value is the start number, followed by count tight items each holding a
    // single "x".
    const auto items = [](std::optional<double> start, int count) {
        std::vector<PreviewToken> tokens{tok("list", std::nullopt, start)};
        for (int i = 0; i < count; ++i) {
            tokens.insert(tokens.end(), {tok("item"), tok("text", "x"), tok("item_end")});
        }
        tokens.push_back(tok("list_end"));
        return tokens;
    };
    // Each level opens a list and an item without closing them, so each item's prefix line ends
    // with a line feed before the next level begins; only the innermost item holds text.
    const auto nested = [](std::vector<double> starts) {
        std::vector<PreviewToken> tokens;
        for (const double start : starts) {
            tokens.insert(tokens.end(), {valued("list", start), tok("item")});
        }
        tokens.push_back(tok("text", "x"));
        return tokens;
    };
    // Each prefix is tab, marker, tab. A number counts up from the start value, zero included. A
    // negative, missing or NaN start gives a bullet instead.
    const Case cases[] = {
        {items(0, 3), "\t0.\tx\n\t1.\tx\n\t2.\tx\n"},
        {items(7, 2), "\t7.\tx\n\t8.\tx\n"},
        {items(-1, 2), "\t\u2022\tx\n\t\u2022\tx\n"},
        {items(std::nullopt, 1), "\t\u2022\tx\n"},
        {items(5e12, 2), "\t1000000000.\tx\n\t1000000000.\tx\n"},
        {items(std::numeric_limits<double>::quiet_NaN(), 1), "\t\u2022\tx\n"},
        {{tok("item"), tok("text", "x")}, "\t\u2022\tx"},
        // Discs, then circles, then squares; numbers do not count as bullet levels.
        {nested({-1, -1, -1, -1}), "\t\u2022\t\n\t\u25E6\t\n\t\u25AA\t\n\t\u25AA\tx"},
        {nested({1, -1}), "\t1.\t\n\t\u2022\tx"},
        // A task item shows its box in place of the bullet.
        {{valued("list", -1), tok("item"), tok("text", "\u2611 "), tok("text", "done"), tok("item_end"),
          tok("item"), tok("text", "\u2610 "), tok("text", "open"), tok("item_end")},
         "\t\u2611\tdone\n\t\u2610\topen\n"},
        // Only the item's first text is its box.
        {{valued("list", -1), tok("item"), tok("text", "a "), tok("text", "\u2611 ")}, "\t\u2022\ta \u2611 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderTokens(c.tokens).string(), c.expected) << c.expected.toStdString();
    }
}

TEST(HostRenderer, LooseItemsKeepTheirFirstParagraphOnThePrefixLine) {
    // A loose item wraps its text in paragraphs. The first paragraph stays on the marker's line;
    // the second starts its own line with no marker.
    const StyledText text = renderTokens({valued("list", -1), tok("item"), tok("paragraph"), tok("text", "a"),
                                          tok("paragraph_end"), tok("paragraph"), tok("text", "b"),
                                          tok("paragraph_end"), tok("item_end"), tok("list_end")});
    EXPECT_EQ(text.string(), "\t\u2022\ta\nb\n");
    // Loose items are paragraphs 16 points apart; tight ones 4.
    EXPECT_EQ(attributesOf(text, "a").paragraphStyle.paragraphSpacing, 16);
    const StyledText tight = renderTokens({valued("list", -1), tok("item"), tok("text", "t"), tok("item_end"),
                                           tok("list_end"), tok("paragraph"), tok("text", "after")});
    // The paragraph after a tight list gets the normal 16 points above it.
    EXPECT_EQ(attributesOf(tight, "t").paragraphStyle.paragraphSpacing, 4);
    EXPECT_EQ(attributesOf(tight, "after").paragraphStyle.paragraphSpacingBefore, 16);
}

TEST(HostRenderer, IndentsOfListsAndQuotes) {
    // The layout is an ordered item "one" holding a bulleted item "two", whose quote holds
    // "three", and after both lists close, a top-level quote holding "four".
    const StyledText text = renderTokens({
        valued("list", 1),
        tok("item"),
        tok("text", "one"),
        valued("list", -1),
        tok("item"),
        tok("text", "two"),
        tok("quote"),
        tok("paragraph"),
        tok("text", "three"),
        tok("paragraph_end"),
        tok("quote_end"),
        tok("item_end"),
        tok("list_end"),
        tok("item_end"),
        tok("list_end"),
        tok("quote"),
        tok("paragraph"),
        tok("text", "four"),
    });
    struct Case {
        const char* needle;
        double head, first;
        std::vector<TextTab> tabs;
        SystemColor color;
        std::vector<double> bars;
    };
    // Lists indent 32 points, quotes 20 (a 4-point bar and 16 of padding). In lists the marker ends
    // 6 points left of the text.
    using enum TextAlignment;
    // Worked example for "two" at list depth 2: the text starts at 2 × 32 = 64, the marker's line
    // starts at 32 and the marker is right-aligned at 64 − 6 = 58. "three" adds a quote's 20,
    // which gives 84, 52 and 78, and its bar stands at 64, the indent where the quote began.
    // "four" is in a quote only, so its bar is at 0, both indents are 20 and the list's right tab
    // is absent.
    const Case cases[] = {
        {"1.\t", 32, 0, {{right, 26}, {left, 32}}, SystemColor::label, {}},
        {"one", 32, 0, {{right, 26}, {left, 32}}, SystemColor::label, {}},
        {"two", 64, 32, {{right, 58}, {left, 64}}, SystemColor::label, {}},
        {"three", 84, 52, {{right, 78}, {left, 84}}, SystemColor::secondaryLabel, {64}},
        {"four", 20, 20, {{left, 20}}, SystemColor::secondaryLabel, {0}},
    };
    for (const Case& c : cases) {
        const auto a = attributesOf(text, c.needle);
        EXPECT_EQ(a.paragraphStyle.headIndent, c.head) << c.needle;
        EXPECT_EQ(a.paragraphStyle.firstLineHeadIndent, c.first) << c.needle;
        EXPECT_EQ(a.paragraphStyle.tabStops, c.tabs) << c.needle;
        EXPECT_EQ(a.foregroundColor, TextColor(c.color)) << c.needle;
        // Collects the bar positions in order; every plain quote's bar uses the border colour.
        std::vector<double> bars;
        for (const QuoteBar& bar : a.paragraphStyle.quoteBars) {
            bars.push_back(bar.indent);
            EXPECT_EQ(bar.color, TextColor(githubColors(false).border)) << c.needle;
        }
        EXPECT_EQ(bars, c.bars) << c.needle;
    }
    // Two quotes, two bars: their paragraphs do not share a group.
    EXPECT_NE(attributesOf(text, "three").paragraphStyle.quoteBars.front().group,
              attributesOf(text, "four").paragraphStyle.quoteBars.front().group);
}

TEST(HostRenderer, CodeBlocksInBothAppearances) {
    const std::vector<PreviewToken> tokens{
        tok("code_start", "rust"),
        tok("text", "fn", std::nullopt, std::vector<std::uint8_t>{215, 58, 73}),
        tok("text", " two", std::nullopt, std::vector<std::uint8_t>{1, 2}),
        tok("text", "\n"),
        tok("code_end"),
        tok("paragraph"),
        tok("inline_code", "span"),
        tok("text", "prose"),
    };
    for (const bool dark : {false, true}) {
        std::vector<PreviewToken> twice = tokens;
        // Inserting at position 5 puts a second code block, with no language, right after the
        // first code_end, so the two blocks touch.
        twice.insert(twice.begin() + 5, {tok("code_start"), tok("text", "next\n"), tok("code_end")});
        const StyledText text = renderTokens(twice, dark);
        ASSERT_EQ(text.string(), "fn two\nnext\nspanprose") << dark;
        const GithubColors& colors = githubColors(dark);
        const auto fn = attributesOf(text, "fn");
        EXPECT_DOUBLE_EQ(fn.font.pointSize, 13.6);
        EXPECT_EQ(fn.font.family, FontFamily::monospacedSystem);
        // A three-byte colour becomes an opaque sRGB colour, each channel divided by 255.
        EXPECT_EQ(fn.foregroundColor, TextColor(SrgbColor{215 / 255.0, 58 / 255.0, 73 / 255.0, 1}));
        // The block's lines share one box instead of each line having a background.
        EXPECT_FALSE(fn.backgroundColor);
        EXPECT_FALSE(fn.codeChip);
        EXPECT_EQ(fn.paragraphStyle.codeBoxColor, TextColor(colors.subtleCanvas));
        // Block lines have no paragraph spacing. codeBox is an id, and 0 means no box.
        EXPECT_EQ(fn.paragraphStyle.paragraphSpacing, 0);
        EXPECT_NE(fn.paragraphStyle.codeBox, 0);
        // Two blocks in a row are two boxes.
        EXPECT_NE(attributesOf(text, "next").paragraphStyle.codeBox, fn.paragraphStyle.codeBox);
        EXPECT_NE(attributesOf(text, "next").paragraphStyle.codeBox, 0);
        // A colour that is not three bytes is ignored.
        EXPECT_EQ(attributesOf(text, " two").foregroundColor, TextColor(SystemColor::label));
        // Code spans are monospaced chips in the paragraph's rhythm.
        {
            const auto a = attributesOf(text, "span");
            EXPECT_EQ(a.font.family, FontFamily::monospacedSystem);
            EXPECT_EQ(a.backgroundColor, TextColor(colors.codeChip));
            EXPECT_TRUE(a.codeChip);
            // A code span is not part of any box and keeps prose's 1.5 line height.
            EXPECT_EQ(a.paragraphStyle.codeBox, 0);
            EXPECT_EQ(a.paragraphStyle.lineHeightMultiple, 1.5);
        }
        const auto prose = attributesOf(text, "prose");
        EXPECT_EQ(prose.font.family, FontFamily::system);
        EXPECT_FALSE(prose.backgroundColor);
        EXPECT_FALSE(prose.codeChip);
    }
}

TEST(HostRenderer, BoldCodeInsideAHeading) {
    // A level-1 heading is 32-point bold; the code inside stays bold and scales to 32 × 0.85 =
    // 27.2 points.
    const StyledText text = renderTokens({valued("heading", 1), tok("inline_code", "x"), tok("heading_end")});
    // Code is 85% of the text around it.
    EXPECT_EQ(attributesOf(text, "x").font, (TextFont{FontFamily::monospacedSystem, 32 * 0.85, true, false}));
}

TEST(HostRenderer, SafeLinks) {
    struct Case {
        const char* destination;
        bool accepted;
    };
    // Among these cases only http, https and mailto links are accepted, whatever the letter case.
    // Fragments, relative paths, file, data, javascript and the preview's own scheme are rejected,
    // and so is a URL containing a space.
    const Case cases[] = {
        {"https://example.com/a?b#c", true},
        {"http://example.com", true},
        {"MAILTO:someone@example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"javascript:alert(1)", false},
        {"#section", false},
        {"file:///etc/passwd", false},
        {"relative/page.md", false},
        {"", false},
        {"tavi-preview://choose-image-directory", false},
        {"https://exa mple.com", false},
        {"data:text/html,<b>x</b>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativeMarkdownRenderer::safeLink(c.destination).has_value(), c.accepted) << c.destination;
    }
}

TEST(HostRenderer, DocumentLinksStayInThePreview) {
    struct Case {
        const char* destination;
        bool accepted;
    };
    // documentLink is the reverse check: fragments, including percent-escaped ones, and relative
    // paths, including ".." and a trailing fragment, are accepted. Empty, scheme-relative and
    // scheme-carrying destinations are rejected.
    const Case cases[] = {
        {"#section", true},
        {"#%C3%BCber", true},
        {"docs/guide.md", true},
        {"../README.md#install", true},
        {"image.png", true},
        {"", false},
        {"//example.com/x.md", false},
        {"https://example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativeMarkdownRenderer::documentLink(c.destination).has_value(), c.accepted)
            << c.destination;
    }
    // A rejected destination still renders its text, just without a link.
    const StyledText text =
        renderTokens({tok("paragraph"), tok("link", "#usage"), tok("text", "a"), tok("link_end"),
                      tok("link", "vbscript:x"), tok("text", "b"), tok("link_end")});
    EXPECT_EQ(attributesOf(text, "a").link, QUrl("#usage"));
    EXPECT_FALSE(attributesOf(text, "b").link);
}

TEST(HostRenderer, HeadingsAreAnchorsNamedAsGitHubNamesThem) {
    std::vector<PreviewToken> tokens;
    // Names are made lowercase; letters such as Ü are kept in lowercase form, punctuation other
    // than hyphens is removed and each space becomes a hyphen. So "C++ & `x`" becomes "c--x",
    // since the two spaces around the removed "&" stay. A repeated name gets "-1", "-2" and so on.
    // The fourth heading's own name, "getting-started-1", is already taken by the second heading,
    // so it becomes "getting-started-1-1".
    for (const char* heading :
         {"Getting Started!", "Getting started", "Über Äpfel", "Getting Started-1", "C++ & `x`"}) {
        tokens.insert(tokens.end(), {valued("heading", 2), tok("text", heading), tok("heading_end")});
    }
    const StyledText text = renderTokens(tokens);
    std::vector<QString> names;
    for (const TextAnchor& anchor : text.anchors()) {
        names.push_back(anchor.name);
    }
    EXPECT_EQ(names, (std::vector<QString>{"getting-started", "getting-started-1", "über-äpfel",
                                           "getting-started-1-1", "c--x"}));
    // An anchor's location is the string index where its heading's text starts.
    EXPECT_EQ(text.anchors()[1].location, text.string().indexOf("Getting started"));
}

TEST(HostRenderer, OnlyTheInnermostLinkCounts) {
    // The inner link is rejected, and that leaves its text with no link rather than falling back
    // to the outer link. Once the inner link closes, the outer one applies again, and after
    // link_end no link remains.
    const StyledText text = renderTokens({
        tok("paragraph"),
        tok("link", "https://outer.example"),
        tok("text", "a"),
        tok("link", "javascript:x"),
        tok("text", "b"),
        tok("link_end"),
        tok("text", "c"),
        tok("link_end"),
        tok("text", "d"),
    });
    EXPECT_EQ(attributesOf(text, "a").link, QUrl("https://outer.example"));
    EXPECT_FALSE(attributesOf(text, "b").link);
    EXPECT_EQ(attributesOf(text, "c").link, QUrl("https://outer.example"));
    EXPECT_FALSE(attributesOf(text, "d").link);
}

TEST(HostRenderer, FootnotesAndRules) {
    const StyledText text = renderTokens({
        tok("paragraph"),
        tok("text", "see"),
        tok("footnote_ref", "1"),
        tok("paragraph_end"),
        tok("rule"),
        tok("footnote", "1"),
        tok("paragraph"),
        tok("text", "note"),
        tok("paragraph_end"),
        tok("footnote_end"),
    });
    // The reference is a raised number; the notes follow a thin rule, numbered like a list, each
    // ending with a link back.
    EXPECT_EQ(text.string(), "see1\n\n\n\t1.\tnote \u21A9\n");
    // The first "1" in the string is the reference at index 3, right after "see", not the note's
    // number.
    const auto ref = attributesOf(text, "1");
    EXPECT_EQ(ref.superscript, 1);
    EXPECT_EQ(ref.link, QUrl("#fn-1"));
    const auto note = attributesOf(text, "note");
    EXPECT_EQ(note.font.pointSize, 12);
    EXPECT_EQ(note.foregroundColor, TextColor(SystemColor::secondaryLabel));
    EXPECT_EQ(attributesOf(text, "\u21A9").link, QUrl("#fnref-1"));
    // Index 7 is the tab that starts the note's line. Indices 4 to 6 are the line feeds from the
    // paragraph's end, the rule token and the thin rule before the notes.
    EXPECT_EQ(text.anchors(), (std::vector<TextAnchor>{{"fnref-1", 3}, {"fn-1", 7}}));
}

TEST(HostRenderer, FootnotesAreNumberedInOrderOfFirstReference) {
    // zeta is referenced first, so it is note 1, and alpha is note 2; the repeated zeta reference
    // shows 1 again. Notes are written in the order their footnote tokens arrive, and a note with
    // two paragraphs numbers only its first one.
    const StyledText text = renderTokens({
        tok("paragraph"),
        tok("footnote_ref", "zeta"),
        tok("footnote_ref", "alpha"),
        tok("footnote_ref", "zeta"),
        tok("paragraph_end"),
        tok("footnote", "zeta"),
        tok("paragraph"),
        tok("text", "Z1"),
        tok("paragraph_end"),
        tok("paragraph"),
        tok("text", "Z2"),
        tok("paragraph_end"),
        tok("footnote_end"),
        tok("footnote", "alpha"),
        tok("paragraph"),
        tok("text", "A"),
        tok("paragraph_end"),
        tok("footnote_end"),
    });
    // Only the last paragraph of a note carries the link back.
    EXPECT_EQ(text.string(), "121\n\n\t1.\tZ1\nZ2 \u21A9\n\t2.\tA \u21A9\n");
    // The first "2" in the string is alpha's reference, which links to alpha's note.
    EXPECT_EQ(attributesOf(text, "2").link, QUrl("#fn-alpha"));
    // attributesOf reads the first character, "A", which has no link: only the arrow is linked.
    EXPECT_EQ(attributesOf(text, "A \u21A9").link, std::nullopt);
    EXPECT_EQ(text.attributesAt(text.string().lastIndexOf(u'\u21A9'))->link, QUrl("#fnref-alpha"));
}

// A solid-colour PNG of the given size, base64-encoded as a raster token's text expects.
QString pngBase64(int width, int height) {
    return QString::fromLatin1(test::encodeImage(test::solidImage(width, height), "png").toBase64());
}

TEST(HostRenderer, AlertsHaveATitleAndABarInTheirKindsColour) {
    struct Case {
        const char* kind;
        const char* title;
    };
    const Case cases[] = {{"note", "Note"},
                          {"tip", "Tip"},
                          {"important", "Important"},
                          {"warning", "Warning"},
                          {"caution", "Caution"}};
    for (const bool dark : {false, true}) {
        for (const Case& c : cases) {
            const StyledText text = renderTokens({tok("quote", c.kind), tok("paragraph"), tok("text", "body"),
                                                  tok("paragraph_end"), tok("quote_end")},
                                                 dark);
            const TextColor color = *alertColor(c.kind, dark);
            // The alert's first line is the icon attachment, two spaces and the kind's title; the
            // body follows on its own line.
            ASSERT_EQ(text.string(), QString(QChar(attachmentCharacter)) + "  " + c.title + "\nbody\n")
                << c.kind;
            const auto title = attributesOf(text, c.title);
            EXPECT_EQ(title.foregroundColor, color) << c.kind;
            ASSERT_TRUE(text.attributesAt(0)->attachment) << "the kind's icon";
            const auto body = attributesOf(text, "body");
            // An alert's text keeps the normal colour; the bar has the kind's.
            EXPECT_EQ(body.foregroundColor, TextColor(SystemColor::label)) << c.kind;
            ASSERT_EQ(body.paragraphStyle.quoteBars.size(), 1u);
            EXPECT_EQ(body.paragraphStyle.quoteBars[0].color, color) << c.kind;
            // The title and the body have equal bar lists, group included, so they are drawn as
            // one bar.
            EXPECT_EQ(title.paragraphStyle.quoteBars, body.paragraphStyle.quoteBars) << "one bar";
        }
    }
    // A plain quote, and one whose kind is unknown, have neither title nor colour.
    for (const char* kind : {"", "danger"}) {
        const StyledText text = renderTokens({tok("quote", kind), tok("paragraph"), tok("text", "q")});
        EXPECT_EQ(text.string(), "q");
        EXPECT_EQ(attributesOf(text, "q").paragraphStyle.quoteBars.front().color,
                  TextColor(githubColors(false).border));
    }
}

TEST(HostRenderer, RastersBecomeHalfSizeAttachments) {
    const StyledText text =
        renderTokens({tok("paragraph"), tok("text", "a"),
                      tok("raster", pngBase64(100, 50).toStdString(), 0.3), tok("text", "b")});
    ASSERT_EQ(text.string(), QString("a") + QChar(attachmentCharacter) + "b");
    const TextAttributes* a = text.attributesAt(1);
    ASSERT_TRUE(a && a->attachment);
    // The 100 × 50 picture is shown at half its pixels, 50 × 25. The token's value 0.3 is the
    // depth below the baseline: −0.3 × 25 = −7.5.
    EXPECT_EQ(a->attachment->bounds, (AttachmentRect{0, -7.5, 50, 25}));
    // Decoded only when first asked for, once, premultiplied for drawing.
    const PreviewImage& image = a->attachment->image;
    // The pixels stay null until image() is first called; encoded holds the data that is decoded
    // then.
    EXPECT_TRUE(image.pixels.isNull());
    ASSERT_TRUE(image.encoded);
    EXPECT_EQ(image.pixelSize(), QSize(100, 50));
    const QImage pixels = image.image();
    EXPECT_EQ(pixels.size(), QSize(100, 50));
    EXPECT_NE(pixels.format(), QImage::Format_ARGB32) << "never straight alpha";
    // A second call returns the same pixel buffer rather than decoding again.
    EXPECT_EQ(image.image().constBits(), pixels.constBits()) << "decoded once";
    EXPECT_EQ(a->font.pointSize, 16);
}

TEST(HostRenderer, RastersThatFailToDecodeLateShowNothing) {
    // A picture whose header is whole but whose pixels are cut off keeps its place, without pixels.
    const QByteArray png = QByteArray::fromBase64(pngBase64(100, 50).toLatin1());
    // Half the PNG's bytes keep the header, so the size is known, but the pixel data is cut short.
    const StyledText text = renderTokens(
        {tok("paragraph"), tok("raster", png.left(png.size() / 2).toBase64().toStdString(), 0.3)});
    const TextAttributes* a = text.attributesAt(0);
    ASSERT_TRUE(a && a->attachment);
    EXPECT_EQ(a->attachment->image.pixelSize(), QSize(100, 50));
    EXPECT_TRUE(a->attachment->image.image().isNull());
}

TEST(HostRenderer, FormulasCarryTheirMathXHeightAndDiagramsDoNot) {
    const std::string png = pngBase64(100, 40).toStdString();
    struct Case {
        const char* what;
        std::vector<PreviewToken> tokens;
        bool formula;
    };
    // An inline raster is always a formula, even with depth 0, and so is a block raster inside a
    // paragraph or one with a depth. Only a depth-0 block raster outside a paragraph counts as a
    // diagram.
    const Case cases[] = {
        {"inline", {tok("paragraph"), tok("raster", png, 0.2)}, true},
        {"inline without depth", {tok("paragraph"), tok("raster", png, 0.0)}, true},
        {"display in a paragraph",
         {tok("paragraph"), tok("block_raster", png, 0.0), tok("paragraph_end")},
         true},
        {"math block with a depth", {tok("block_raster", png, 0.3)}, true},
        {"diagram", {tok("block_raster", png, 0.0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StyledText text = renderTokens(c.tokens);
        const qsizetype at = text.string().indexOf(QChar(attachmentCharacter));
        ASSERT_GE(at, 0);
        const TextAttributes* a = text.attributesAt(at);
        ASSERT_TRUE(a && a->attachment);
        // 16 pixels per em at the picture's natural size, shown at half its pixels.
        EXPECT_NEAR(a->attachment->formulaXHeight, c.formula ? 16 * 0.473 : 0, 1e-9);
    }
}

TEST(HostRenderer, PicturesKnowWhatTheyShow) {
    const std::string png = pngBase64(100, 40).toStdString();
    // Builds a picture token with base64 data, a depth and an optional source and diagram name.
    auto picture = [&png](const char* kind, double depth, std::optional<std::string> source,
                          std::optional<std::string> diagram = std::nullopt) {
        PreviewToken token = tok(kind, png, depth);
        token.source = std::move(source);
        token.diagram = std::move(diagram);
        return token;
    };
    using Kind = PictureText::Kind;
    struct Case {
        const char* what;
        std::vector<PreviewToken> tokens;
        PictureText text;
        bool formula;
    };
    // When a source is present, the diagram field decides: with a name the picture is a diagram,
    // and without one it is a formula, even at depth 0. Without a source, a block raster falls
    // back on its depth: 0 means a diagram and more than 0 means a display formula.
    const Case cases[] = {
        {"inline",
         {tok("paragraph"), picture("raster", 0.2, "x^2")},
         {Kind::inlineFormula, "x^2", {}, {}},
         true},
        {"math block without depth",
         {picture("block_raster", 0.0, "a")},
         {Kind::displayFormula, "a", {}, {}},
         true},
        {"diagram",
         {picture("block_raster", 0.0, "pie\n", "pie")},
         {Kind::diagram, "pie\n", "pie", {}},
         false},
        // From a library that sends no source, the pictures are told apart as before.
        {"old diagram", {picture("block_raster", 0.0, std::nullopt)}, {Kind::diagram, {}, {}, {}}, false},
        {"old formula",
         {picture("block_raster", 0.3, std::nullopt)},
         {Kind::displayFormula, {}, {}, {}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StyledText text = renderTokens(c.tokens);
        const qsizetype at = text.string().indexOf(QChar(attachmentCharacter));
        ASSERT_GE(at, 0);
        const TextAttributes* a = text.attributesAt(at);
        ASSERT_TRUE(a && a->attachment);
        EXPECT_EQ(a->attachment->text, c.text);
        EXPECT_EQ(a->attachment->formulaXHeight > 0, c.formula);
    }
}

TEST(HostRenderer, BadRasterDataIsSkipped) {
    const std::string png = pngBase64(4, 4).toStdString();
    // Each data string here is rejected. The inline picture then writes nothing; the block picture
    // still breaks the line, so "b" lands on a new line, but it adds no attachment and no second
    // line feed.
    for (const std::string& data : {std::string("!!!!"), std::string(""), png.substr(0, png.size() - 1),
                                    std::string("aGVsbG8="), png + "\n", std::string("aGk")}) {
        const StyledText text = renderTokens({tok("paragraph"), tok("text", "a"), tok("raster", data, 0.5)});
        EXPECT_EQ(text.string(), "a") << data;
        const StyledText block =
            renderTokens({tok("paragraph"), tok("text", "a"), tok("block_raster", data), tok("text", "b")});
        EXPECT_EQ(block.string(), "a\nb") << data;
    }
}

TEST(HostRenderer, BlockRastersStandOnTheirOwnLine) {
    const StyledText text = renderTokens(
        {tok("text", "a"), tok("block_raster", pngBase64(8, 8).toStdString()), tok("text", "b")});
    // A block picture gets a line feed on each side. Index 2 is its attachment character.
    EXPECT_EQ(text.string(), QString("a\n") + QChar(attachmentCharacter) + "\nb");
    // Centred on their line; the text after them is not.
    EXPECT_EQ(text.attributesAt(2)->paragraphStyle.alignment, TextAlignment::center);
    EXPECT_EQ(attributesOf(text, "b").paragraphStyle.alignment, TextAlignment::left);
}

TEST(HostRenderer, OutOfRangeValuesDoNotFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and infinite values in headings, tables, lists and pictures must not fail the render.
    // The infinite list start is capped at 1000000000 like any large start.
    const StyledText text = renderTokens({
        tok("heading", std::nullopt, nan),
        tok("text", "h"),
        tok("heading_end"),
        tok("heading", std::nullopt, -inf),
        tok("text", "i"),
        tok("heading_end"),
        tok("table", std::nullopt, inf),
        tok("table_head"),
        tok("cell"),
        tok("text", "c"),
        tok("cell_end"),
        tok("table_end"),
        tok("list", std::nullopt, inf),
        tok("item"),
        tok("text", "x"),
        tok("raster", pngBase64(4, 4).toStdString(), nan),
    });
    EXPECT_TRUE(text.string().startsWith("h\ni\nc\n\n\t1000000000.\tx"));
}

TEST(HostRenderer, AStoppedFlagEndsTheRenderWithTheUserCancelledError) {
    auto flag = std::make_shared<PreviewCancellation>();
    // The flag is stopped before render begins, so the first token already ends the render with
    // the user-cancelled error.
    flag->markStopped();
    NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/tmp/doc.md"), flag, false);
    auto result = renderer.render(std::vector<PreviewToken>{tok("rule")});
    ASSERT_FALSE(result);
    EXPECT_TRUE(isUserCancelled(result.error()));
}

TEST(HostRenderer, TheTimeBudgetEndsTheRenderAtTheNextToken) {
    // The start time can be passed in; nine seconds in the past is already over the budget, so the
    // first token ends the render with error code 5.
    const auto nineSecondsAgo = NativeMarkdownRenderer::Clock::now() - std::chrono::seconds(9);
    NativeMarkdownRenderer late(QUrl::fromLocalFile("/tmp/doc.md"), std::make_shared<PreviewCancellation>(),
                                false, nineSecondsAgo);
    auto result = late.render(std::vector<PreviewToken>{tok("rule")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), previewError(5, "Preview layout exceeded its time budget."));

    // Without tokens there is no check: the empty document is still produced.
    NativeMarkdownRenderer idle(QUrl::fromLocalFile("/tmp/doc.md"), std::make_shared<PreviewCancellation>(),
                                false, nineSecondsAgo);
    EXPECT_TRUE(idle.render({}));
}

TEST(HostRenderer, BreakLineOnlyEndsUnfinishedLines) {
    NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/tmp/doc.md"),
                                    std::make_shared<PreviewCancellation>(), false);
    // Breaking a line on empty output writes nothing. Of the two paragraph_end tokens, only the
    // first writes a line feed, and the quote, opening on a fresh line, adds none.
    renderer.breakLine();
    auto result = renderer.render(std::vector<PreviewToken>{tok("text", "a"), tok("paragraph_end"),
                                                            tok("paragraph_end"), tok("quote")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->string(), "a\n");
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

TEST(HostRenderer, HardBreaksBreakTheLineNotTheParagraph) {
    // Inside a paragraph, a text token holding only a line feed becomes a Unicode line separator,
    // so the paragraph continues. Inside a code block, each line feed ends a paragraph, including
    // the one in the empty line.
    const StyledText text = test::renderTokens({
        test::tok("paragraph"),
        test::tok("text", "a"),
        test::tok("text", "\n"),
        test::tok("text", "b"),
        test::tok("text", " "),
        test::tok("text", "c"),
        test::tok("paragraph_end"),
        test::tok("code_start"),
        test::tok("text", "x\n"),
        test::tok("text", "\n"),
        test::tok("code_end"),
    });
    // Soft breaks arrive as spaces; code keeps its line feeds, one paragraph per line.
    EXPECT_EQ(text.string(), QString("a") + QChar(QChar::LineSeparator) + "b c\nx\n\n");
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

TEST(HostRenderer, ItemMarkersStayPlainWhenTheirTextIsLinkedOrBold) {
    const StyledText text = test::renderTokens({
        test::valued("list", -1),
        test::tok("item"),
        test::tok("link", "#usage"),
        test::tok("strong"),
        test::tok("text", "Usage"),
        test::tok("strong_end"),
        test::tok("link_end"),
        test::tok("item_end"),
        test::tok("list_end"),
    });
    // The marker is written when the item opens, before the link and bold start, so index 1, the
    // bullet, takes neither; only "Usage" is linked.
    ASSERT_EQ(text.string(), "\t\u2022\tUsage\n");
    const TextAttributes* marker = text.attributesAt(1);
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(marker->link);
    EXPECT_FALSE(marker->font.bold);
    EXPECT_EQ(test::attributesOf(text, "Usage").link, QUrl("#usage"));
}

}  // namespace
}  // namespace tavi
