// Pages of the printed preview end between lines, never through one, and together hold everything.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include "view/appearance.h"
#include "view/emoji_pictures.h"
#include "view/paged_output.h"
#include "view/picture_object.h"
#include "view/styled_document.h"

namespace tavi::app {
namespace {

// Paragraphs with enough words to wrap; every seventh large.
StyledText mixedSizes() {
    // The body and large styles differ only in point size, so the breaks must handle lines of two
    // heights sharing one paragraph spacing.
    StyledText text;
    TextAttributes body;
    body.font.pointSize = 16;
    body.paragraphStyle.paragraphSpacing = 10;
    TextAttributes large = body;
    large.font.pointSize = 37;
    // Paragraphs 0, 7, 14 … 56 take the large style, which gives nine large paragraphs among the
    // sixty.
    for (int i = 0; i < 60; ++i) {
        text.append(
            QString::fromStdString("Paragraph " + std::to_string(i) +
                                   " with enough words to wrap over more than a single line of the page. "),
            i % 7 == 0 ? large : body);
        // The newline is appended on its own in the body style, so even a large paragraph ends on
        // a body-sized break.
        text.append(QStringLiteral("\n"), body);
    }
    return text;
}

// A heading with its anchor before every third paragraph, and a footnote's anchor, which is no heading,
// last.
StyledText sections() {
    StyledText text;
    TextAttributes body;
    body.font.pointSize = 16;
    body.paragraphStyle.paragraphSpacing = 10;
    TextAttributes heading = body;
    heading.font.pointSize = 24;
    heading.font.bold = true;
    // Paragraphs 0, 3 … 39 each get a heading, which makes the fourteen headings the test expects.
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 0) {
            // The anchor is added at the current length before the heading is appended, so it
            // points at the heading's first character.
            text.addAnchor(QString::fromStdString("section-" + std::to_string(i)), text.length());
            text.append(QString::fromStdString("Section " + std::to_string(i) + "\n"), heading);
        }
        text.append(QString::fromStdString("Paragraph " + std::to_string(i) +
                                           " with enough words to wrap over more than one line.\n"),
                    body);
    }
    // The footnote anchor marks the text's last paragraph. Because the text ends with a newline,
    // this is the block just before the document's empty last block, and the test checks that it
    // is not taken for a heading.
    text.addAnchor(QStringLiteral("fn-1"), text.length());
    text.append(QStringLiteral("1. A note.\n"), body);
    return text;
}

// Whether a heading (by block number) ends above the break `at` with what follows it below, though it
// did not begin its page at `pageTop`.
bool headingLeftAtFoot(const QTextDocument& document, int number, double pageTop, double at) {
    // Block rectangles plus line offsets give document coordinates. The block after the heading
    // must exist and have a first line, which holds because every heading here is followed by a
    // paragraph.
    const auto* layout = document.documentLayout();
    const QTextBlock block = document.findBlockByNumber(number);
    const QRectF rect = layout->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    const double first = rect.top() + lines->lineAt(0).y();
    const QTextLine last = lines->lineAt(lines->lineCount() - 1);
    const double lastBottom = rect.top() + last.y() + last.height();
    const QTextBlock next = block.next();
    const double nextTop = layout->blockBoundingRect(next).top() + next.layout()->lineAt(0).y();
    // The heading's last line ends at the break and the next block starts below it, each within
    // 0.01.
    const bool alone = lastBottom <= at + 0.01 && nextTop >= at - 0.01;
    // A heading that already starts its page cannot be helped by moving the break, so it does not
    // count as left at the foot.
    return alone && first > pageTop + 0.01;
}

// Every page is at most a page high and ends between lines, never through one; together the pages
// hold the whole document. With headings kept with what follows, no heading stands alone at a foot.
TEST(PagedOutput, BreaksFallBetweenLinesCoverTheDocumentAndKeepHeadingsWithTheirText) {
    struct Case {
        const char* name;
        StyledText text;
        double width;
        std::vector<double> pageHeights;
        bool keepHeadings;
    };
    std::vector<double> manyHeights;
    // Heights run from 90 to 699 in steps of 7, which gives 88 heights. This is enough that some
    // of them land a break right under a heading.
    for (double pageHeight = 90; pageHeight < 700; pageHeight += 7) {
        manyHeights.push_back(pageHeight);
    }
    // Only "sections" keeps headings. "mixed sizes" checks the plain breaks at a small, a middling
    // and a taller-than-the-document page.
    const std::vector<Case> cases = {
        {"mixed sizes", mixedSizes(), 500, {100.0, 333.0, 1000.0}, false},
        {"sections", sections(), 400, manyHeights, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        installPictureObjects(document);
        const DocumentAnchors anchors =
            fillDocument(document, c.text, appearancePalette(QGuiApplication::palette(), false));
        // Breaks are measured on the layout at this width, so the width must be set before asking
        // for them.
        document.setTextWidth(c.width);
        std::vector<int> headings;
        if (c.keepHeadings) {
            // The binary search below assumes that headingBlocks returns block numbers in
            // ascending order.
            headings = headingBlocks(document, anchors);
            ASSERT_EQ(headings.size(), 14u);
            EXPECT_FALSE(std::binary_search(headings.begin(), headings.end(),
                                            document.lastBlock().previous().blockNumber()));
        }
        int moved = 0;
        for (const double pageHeight : c.pageHeights) {
            const std::vector<double> breaks = pageBreaks(document, pageHeight, headings);
            // The comparison is with the two-argument call, which has no headings to keep. Each
            // height where the two differ adds one to the count.
            moved += breaks != pageBreaks(document, pageHeight);
            ASSERT_GE(breaks.size(), 2u);
            EXPECT_EQ(breaks.front(), 0);
            // The last break is exactly the laid-out document height, so the pages cover
            // everything with no remainder.
            EXPECT_DOUBLE_EQ(breaks.back(), document.documentLayout()->documentSize().height());
            for (std::size_t i = 1; i < breaks.size(); ++i) {
                EXPECT_GT(breaks[i], breaks[i - 1]);
                // A page may exceed the page height by at most half a unit.
                EXPECT_LE(breaks[i] - breaks[i - 1], pageHeight + 0.5);
            }
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                const double top = document.documentLayout()->blockBoundingRect(block).top();
                for (int l = 0; l < block.layout()->lineCount(); ++l) {
                    const QTextLine line = block.layout()->lineAt(l);
                    // Only the inner breaks are checked, since the first (0) and the last (the
                    // document's end) cannot cut a line.
                    for (std::size_t i = 1; i + 1 < breaks.size(); ++i) {
                        // A line that only touches the break, within 0.01, is not counted as
                        // crossed.
                        const bool crossed = top + line.y() < breaks[i] - 0.01 &&
                                             top + line.y() + line.height() > breaks[i] + 0.01;
                        EXPECT_FALSE(crossed) << "page height " << pageHeight << ", break " << breaks[i]
                                              << " cuts " << block.text().left(20).toStdString();
                    }
                }
            }
            // The page that ends at breaks[i] begins at breaks[i - 1], which is the top handed to
            // headingLeftAtFoot.
            for (std::size_t i = 1; i + 1 < breaks.size(); ++i) {
                for (const int number : headings) {
                    EXPECT_FALSE(headingLeftAtFoot(document, number, breaks[i - 1], breaks[i]))
                        << "page height " << pageHeight << " leaves "
                        << document.findBlockByNumber(number).text().toStdString() << " at " << breaks[i];
                }
            }
        }
        if (c.keepHeadings) {
            // Without this check the heading test could pass only because no height ever put a
            // heading at a foot.
            EXPECT_GT(moved, 0);  // the heights tried do put headings at a foot
        }
    }
}

TEST(PagedOutput, ColourEmojiBecomePicturesOfThemselves) {
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"))) {
        GTEST_SKIP() << "no colour emoji font here";
    }
    StyledText text;
    TextAttributes body;
    body.font.pointSize = 16;
    text.append(QStringLiteral("Smile \U0001F980 and "), body);  // a crab
    TextAttributes linked = body;
    linked.link = QUrl(QStringLiteral("https://example.com/"));
    // The thumbs-up and its skin-tone modifier form one cluster and become one picture, so the
    // text yields two pictures in all.
    text.append(QStringLiteral("\U0001F44D\U0001F3FD"), linked);  // one cluster: thumbs up, a skin tone
    // The accented and CJK letters are no emoji and must stay as text.
    text.append(QStringLiteral(" done \u00E9\u4E2D."), body);
    QTextDocument document;
    installPictureObjects(document);
    fillDocument(document, text, appearancePalette(QGuiApplication::palette(), false));
    document.setTextWidth(500);
    drawEmojiAsPictures(document);

    const std::vector<PictureAt> pictures = picturesOf(document);
    ASSERT_EQ(pictures.size(), 2u) << document.toPlainText().toStdString();
    // Each emoji cluster, whatever its length, leaves exactly one object replacement character in
    // the text.
    EXPECT_EQ(document.toPlainText(), QString("Smile ") + QChar::ObjectReplacementCharacter + " and " +
                                          QChar::ObjectReplacementCharacter +
                                          QStringLiteral(" done \u00E9\u4E2D."));
    // The picture keeps the link of the text it replaced, and it keeps the replaced cluster itself
    // as its source.
    EXPECT_EQ(pictures[1].format.anchorHref(), QStringLiteral("https://example.com/"));
    EXPECT_EQ(pictures[1].format.stringProperty(pictureSource), QStringLiteral("\U0001F44D\U0001F3FD"));
    // Drawn in colour: some pixel is far from grey.
    const QImage image = pictures[0].format.property(pictureImage).value<QImage>();
    ASSERT_FALSE(image.isNull());
    bool coloured = false;
    for (int y = 0; y < image.height() && !coloured; ++y) {
        for (int x = 0; x < image.width() && !coloured; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as coloured only when it is nearly opaque (alpha above 200) and
            // saturated above 120 of 255.
            coloured = c.alpha() > 200 && c.hsvSaturation() > 120;
        }
    }
    EXPECT_TRUE(coloured);

    // An emoji the text's own font draws, in outline, stays text: the PDF carries it as it is.
    QTextDocument outlined;
    installPictureObjects(outlined);
    StyledText smile;
    smile.append(QStringLiteral("a \u263A b"), body);
    fillDocument(outlined, smile, appearancePalette(QGuiApplication::palette(), false));
    QTextCursor at(&outlined);
    // Position 3 lies just after the smiley, so the format read here is the smiley's own.
    at.setPosition(3);
    // The check runs only where the smiley's font has a glyph for U+263A. Otherwise nothing is
    // asserted.
    if (QFontMetricsF(at.charFormat().font()).inFontUcs4(0x263A)) {
        drawEmojiAsPictures(outlined);
        EXPECT_TRUE(picturesOf(outlined).empty());
    }
}

}  // namespace
}  // namespace tavi::app
