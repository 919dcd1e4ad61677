#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/renderer.h"
#include "renderer_support.h"

namespace tavi {
namespace {

using test::attributesOf;
using test::renderTokens;
using test::tok;
using test::valued;

std::vector<PreviewToken> paragraph(std::string text) {
    return {tok("paragraph"), tok("text", std::move(text)), tok("paragraph_end")};
}

TEST(HostRenderer, AnEmptyListIsTheEmptyDocumentText) {
    const StyledText text = renderTokens({});
    EXPECT_EQ(text.string(), "Empty Markdown document");
    ASSERT_EQ(text.runs().size(), 1u);
    const TextAttributes& a = text.runs()[0].attributes;
    EXPECT_EQ(a.font, (TextFont{FontFamily::system, 15, false, false}));
    EXPECT_EQ(a.foregroundColor, TextColor(SystemColor::label));
    EXPECT_EQ(a.paragraphStyle.lineSpacing, 4);
    EXPECT_EQ(a.paragraphStyle.paragraphSpacing, 8);
    EXPECT_EQ(a.paragraphStyle.tabStops, (std::vector<TextTab>{{TextAlignment::left, 20}}));
    EXPECT_FALSE(a.backgroundColor);
    EXPECT_FALSE(a.link);
}

TEST(HostRenderer, OnlyNothingAtAllIsEmpty) {
    EXPECT_EQ(renderTokens({tok("rule")}).string(), QString(28, QChar(u'\u2500')) + "\n");
    // Tokens that write nothing leave the document empty.
    EXPECT_EQ(renderTokens({tok("group"), tok("group_end"), tok("strong")}).string(),
              "Empty Markdown document");
}

TEST(HostRenderer, HeadingSizesAndSpacing) {
    struct Case {
        std::optional<double> level;
        double size;
        bool bold;
        double after;
    };
    const Case cases[] = {
        {std::nullopt, 30, true, 14},
        {1, 30, true, 14},
        {2, 24, true, 14},
        {3, 20, true, 14},
        {4, 18, true, 14},
        {5, 16, true, 14},
        {6, 15, true, 14},
        {9, 15, true, 14},
        {2.9, 24, true, 14},
        {0, 15, false, 8},
        {-3, 15, false, 8},
    };
    for (const Case& c : cases) {
        const StyledText text =
            renderTokens({tok("heading", std::nullopt, c.level), tok("text", "H"), tok("heading_end")});
        const TextAttributes a = attributesOf(text, "H");
        EXPECT_EQ(a.font.pointSize, c.size) << c.level.value_or(-99);
        EXPECT_EQ(a.font.bold, c.bold) << c.level.value_or(-99);
        EXPECT_EQ(a.paragraphStyle.paragraphSpacing, c.after) << c.level.value_or(-99);
    }
}

TEST(HostRenderer, LineBreaksTakeTheStyleOfTheMomentTheyAreWritten) {
    std::vector<PreviewToken> tokens = paragraph("p");
    tokens.pop_back();  // the heading itself ends the paragraph's line
    tokens.insert(tokens.end(),
                  {valued("heading", 2), tok("text", "H"), tok("heading_end"), tok("text", "after")});
    const StyledText text = renderTokens(tokens);
    ASSERT_EQ(text.string(), "p\nH\nafter");
    EXPECT_EQ(text.attributesAt(1)->font.pointSize, 15);  // written by `heading`
    EXPECT_EQ(text.attributesAt(3)->font.pointSize, 24);  // written by `heading_end`
    EXPECT_EQ(text.attributesAt(3)->paragraphStyle.paragraphSpacing, 14);
}

TEST(HostRenderer, InlineStylesNestAndUnbalancedClosingsAreHarmless) {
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
    EXPECT_EQ(plain.paragraphStyle.headIndent, 0);
}

TEST(HostRenderer, ListPrefixes) {
    struct Case {
        std::vector<PreviewToken> tokens;
        QString expected;
    };
    const auto items = [](std::optional<double> start, int count) {
        std::vector<PreviewToken> tokens{tok("list", std::nullopt, start)};
        for (int i = 0; i < count; ++i) {
            tokens.insert(tokens.end(), {tok("item"), tok("text", "x"), tok("item_end")});
        }
        tokens.push_back(tok("list_end"));
        return tokens;
    };
    const Case cases[] = {
        {items(0, 3), "0\tx\n1\tx\n2\tx\n"},
        {items(7, 2), "7\tx\n8\tx\n"},
        {items(-1, 2), "\u2022\tx\n\u2022\tx\n"},
        {items(std::nullopt, 1), "\u2022\tx\n"},
        {items(5e12, 2), "1000000000\tx\n1000000000\tx\n"},
        {items(std::numeric_limits<double>::quiet_NaN(), 1), "\u2022\tx\n"},
        {{tok("item"), tok("text", "x")}, "\u2022\tx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderTokens(c.tokens).string(), c.expected) << c.expected.toStdString();
    }
}

TEST(HostRenderer, LooseItemsKeepTheirFirstParagraphOnThePrefixLine) {
    const StyledText text = renderTokens({valued("list", -1), tok("item"), tok("paragraph"), tok("text", "a"),
                                          tok("paragraph_end"), tok("paragraph"), tok("text", "b"),
                                          tok("paragraph_end"), tok("item_end"), tok("list_end")});
    EXPECT_EQ(text.string(), "\u2022\ta\nb\n");
}

TEST(HostRenderer, IndentsOfListsAndQuotes) {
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
        double head, first, tab;
        SystemColor color;
    };
    const Case cases[] = {
        {"1\t", 20, 0, 20, SystemColor::label},
        {"one", 20, 0, 20, SystemColor::label},
        {"two", 40, 20, 40, SystemColor::label},
        {"three", 60, 40, 60, SystemColor::secondaryLabel},
        {"four", 20, 20, 20, SystemColor::secondaryLabel},
    };
    for (const Case& c : cases) {
        const auto a = attributesOf(text, c.needle);
        EXPECT_EQ(a.paragraphStyle.headIndent, c.head) << c.needle;
        EXPECT_EQ(a.paragraphStyle.firstLineHeadIndent, c.first) << c.needle;
        EXPECT_EQ(a.paragraphStyle.tabStops, (std::vector<TextTab>{{TextAlignment::left, c.tab}}))
            << c.needle;
        EXPECT_EQ(a.foregroundColor, TextColor(c.color)) << c.needle;
    }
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
        tok("literal", "<b>"),
        tok("text", "prose"),
    };
    for (const bool dark : {false, true}) {
        const StyledText text = renderTokens(tokens, dark);
        ASSERT_EQ(text.string(), "fn two\nspan<b>prose") << dark;
        const TextColor grey = CalibratedWhiteColor{dark ? 0.15 : 0.96, 1};
        const auto fn = attributesOf(text, "fn");
        EXPECT_EQ(fn.font, (TextFont{FontFamily::monospacedSystem, 13, false, false}));
        EXPECT_EQ(fn.foregroundColor, TextColor(SrgbColor{215 / 255.0, 58 / 255.0, 73 / 255.0, 1}));
        EXPECT_EQ(fn.backgroundColor, grey);
        EXPECT_EQ(fn.paragraphStyle.lineSpacing, 2);
        // A colour that is not three bytes is ignored.
        EXPECT_EQ(attributesOf(text, " two").foregroundColor, TextColor(SystemColor::label));
        // Code spans are monospaced on grey, but only code blocks tighten the lines.
        for (const char* span : {"span", "<b>"}) {
            const auto a = attributesOf(text, span);
            EXPECT_EQ(a.font.family, FontFamily::monospacedSystem);
            EXPECT_EQ(a.backgroundColor, grey);
            EXPECT_EQ(a.paragraphStyle.lineSpacing, 4);
        }
        const auto prose = attributesOf(text, "prose");
        EXPECT_EQ(prose.font.family, FontFamily::system);
        EXPECT_FALSE(prose.backgroundColor);
    }
}

TEST(HostRenderer, BoldCodeInsideAHeading) {
    const StyledText text = renderTokens({valued("heading", 1), tok("inline_code", "x"), tok("heading_end")});
    EXPECT_EQ(attributesOf(text, "x").font, (TextFont{FontFamily::monospacedSystem, 13, true, false}));
}

TEST(HostRenderer, SafeLinks) {
    struct Case {
        const char* destination;
        bool accepted;
    };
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

TEST(HostRenderer, OnlyTheInnermostLinkCounts) {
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
    // The paragraph of a definition starts below its label: only list items share their prefix line.
    EXPECT_EQ(text.string(), "see[1]\n" + QString(28, QChar(u'\u2500')) + "\n[1] \nnote\n");
}

QString pngBase64(int width, int height) {
    return QString::fromLatin1(test::encodeImage(test::solidImage(width, height), "png").toBase64());
}

TEST(HostRenderer, RastersBecomeHalfSizeAttachments) {
    const StyledText text =
        renderTokens({tok("paragraph"), tok("text", "a"),
                      tok("raster", pngBase64(100, 50).toStdString(), 0.3), tok("text", "b")});
    ASSERT_EQ(text.string(), QString("a") + QChar(attachmentCharacter) + "b");
    const TextAttributes* a = text.attributesAt(1);
    ASSERT_TRUE(a && a->attachment);
    EXPECT_EQ(a->attachment->bounds, (AttachmentRect{0, -7.5, 50, 25}));
    EXPECT_EQ(a->attachment->image.pixels.size(), QSize(100, 50));
    EXPECT_EQ(a->font.pointSize, 15);
}

TEST(HostRenderer, BadRasterDataIsSkipped) {
    const std::string png = pngBase64(4, 4).toStdString();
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
    EXPECT_EQ(text.string(), QString("a\n") + QChar(attachmentCharacter) + "\nb");
}

TEST(HostRenderer, OutOfRangeValuesDoNotFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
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
    EXPECT_TRUE(text.string().startsWith("h\ni\nc\n\n1000000000\tx"));
}

TEST(HostRenderer, AStoppedFlagEndsTheRenderWithTheUserCancelledError) {
    auto flag = std::make_shared<PreviewCancellation>();
    flag->markStopped();
    NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/tmp/doc.md"), flag, false);
    auto result = renderer.render(std::vector<PreviewToken>{tok("rule")});
    ASSERT_FALSE(result);
    EXPECT_TRUE(isUserCancelled(result.error()));
}

TEST(HostRenderer, TheTimeBudgetEndsTheRenderAtTheNextToken) {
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
    renderer.breakLine();
    auto result = renderer.render(std::vector<PreviewToken>{tok("text", "a"), tok("paragraph_end"),
                                                            tok("paragraph_end"), tok("quote")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->string(), "a\n");
}

}  // namespace
}  // namespace tavi
