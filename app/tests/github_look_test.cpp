// The things GitHub's look adds, found in pictures of the view: code boxes, quote and alert bars,
// rules under large headings, centred display formulas, sideways scrolling for wide tables and
// collapsed details. Light and dark, at the window's width and at a narrow one.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QWheelEvent>

#include "host/github_colors.h"
#include "host/renderer.h"
#include "qt_environment.h"
#include "view/block_decorations.h"
#include "view/preview_text_view.h"

namespace tavi::app {
namespace {

// Builds a token from a kind, optional text and an optional number; the fourth field is always
// left empty here.
PreviewToken token(std::string kind, std::optional<std::string> text = std::nullopt,
                   std::optional<double> value = std::nullopt) {
    return PreviewToken{std::move(kind), std::move(text), value, std::nullopt};
}

// A paragraph as the renderer receives it: an opening token, one text token and a closing token.
std::vector<PreviewToken> paragraph(const std::string& text) {
    return {token("paragraph"), token("text", text), token("paragraph_end")};
}

// An HTML details section summarised "More" around one paragraph, then a paragraph "After".
std::vector<PreviewToken> detailsThenAfter(const std::string& openingTag, const std::string& inside) {
    // The opening tag and the summary line go into one literal token. The inner paragraph, a
    // literal closing tag and the paragraph "After" are then appended, in that order.
    std::vector<PreviewToken> tokens{token("literal", openingTag + "\n<summary>More</summary>\n")};
    for (const auto& part : {paragraph(inside), std::vector<PreviewToken>{token("literal", "</details>\n")},
                             paragraph("After")}) {
        tokens.insert(tokens.end(), part.begin(), part.end());
    }
    return tokens;
}

// A solid red picture, encoded as PNG and then as base64 text, the form the block_raster token
// carries in DisplayFormulasStandCentred, which finds it by its red.
std::string redPng(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// Turns a palette colour's 0-to-1 components into a QColor, leaving out any alpha.
QColor srgb(const SrgbColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue));
}

// Compares colours by the sum of the three channel differences, ignoring alpha. With the default
// tolerance, (250, 0, 0) is near (255, 4, 3), since 5 + 4 + 3 = 12.
bool near(QRgb pixel, const QColor& color, int tolerance = 12) {
    return std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green()) +
               std::abs(qBlue(pixel) - color.blue()) <=
           tolerance;
}

struct Look {
    bool dark;
    int width;
};

// Gives each instance a name such as "dark760" or "light400", since test names may hold only
// letters, digits and underscores.
std::string lookName(const ::testing::TestParamInfo<Look>& info) {
    return std::string(info.param.dark ? "dark" : "light") + std::to_string(info.param.width);
}

// The tokens shown in a view of the given width, and the picture of its first 1,600 pixels.
struct Shown {
    std::unique_ptr<PreviewTextView> view;
    QImage image;

    // Renders the tokens with a document URL in the temporary folder and shows them in a view
    // 1,600 pixels tall. It then lets pending events run, so layout and painting are done before
    // the viewport is grabbed. The picture is converted to RGB32 so pixels compare without alpha,
    // and saved in tavi-app-snapshots under the temporary folder, one file per look.
    Shown(const std::vector<PreviewToken>& tokens, const Look& look)
        : view(std::make_unique<PreviewTextView>(look.dark)) {
        NativeMarkdownRenderer renderer(QUrl::fromLocalFile(QDir::temp().filePath("doc.md")),
                                        std::make_shared<PreviewCancellation>(), look.dark);
        auto text = renderer.render(tokens);
        EXPECT_TRUE(text.has_value());
        view->resize(look.width, 1600);
        view->show();
        view->setStyledText(*text);
        QCoreApplication::processEvents();
        image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString folder = QDir::temp().filePath(QStringLiteral("tavi-app-snapshots"));
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(
            QStringLiteral("look-%1-%2.png").arg(look.dark ? "dark" : "light").arg(look.width)));
    }

    // Returns the first block whose text starts with the prefix, so a prefix shared by two blocks
    // finds the earlier one. A missing prefix records a failure and returns an invalid block.
    QTextBlock block(const QString& start) const {
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
            if (b.text().startsWith(start)) {
                return b;
            }
        }
        ADD_FAILURE() << start.toStdString() << " not found";
        return {};
    }
    // The block's rectangle in document coordinates. The tests compare it directly with pixels of
    // the grabbed viewport, which holds only while the page is not scrolled vertically.
    QRectF rect(const QString& start) const {
        return view->document()->documentLayout()->blockBoundingRect(block(start));
    }
    // Truncates both coordinates toward zero before reading the pixel.
    QRgb pixel(double x, double y) const { return image.pixel(static_cast<int>(x), static_cast<int>(y)); }
    QColor page() const { return view->palette().color(QPalette::Base); }
    // The root frame's left margin, which the tests use as the x at which text starts in the
    // grabbed picture.
    double textLeft() const {
        const QTextFrameFormat frame = view->document()->rootFrame()->frameFormat();
        return frame.leftMargin();
    }
};

class GithubLook : public ::testing::TestWithParam<Look> {};

// Two code blocks of three lines each, between two paragraphs; each block's last line is long
// enough to wrap at 400 pixels.
TEST_P(GithubLook, CodeBlocksAreOneBoxEach) {
    const Look look = GetParam();
    std::vector<PreviewToken> tokens = paragraph("before");
    for (const char* first : {"first one\n", "second one\n"}) {
        tokens.insert(tokens.end(), {token("code_start", "text"), token("text", first), token("text", "\n"),
                                     token("text",
                                           "last line of a block that is long enough to wrap at four "
                                           "hundred pixels without losing any of its words\n"),
                                     token("code_end")});
    }
    const auto after = paragraph("after");
    tokens.insert(tokens.end(), after.begin(), after.end());
    Shown shown(tokens, look);
    const QColor box = srgb(githubColors(look.dark).subtleCanvas);

    const QRectF first = shown.rect("first one");
    const QRectF last = shown.rect("last line");
    const QRectF second = shown.rect("second one");
    // Left of the text, inside the padding: the box's colour from above the first line to below the
    // last, without a gap between lines.
    const double x = shown.textLeft() + 6;
    // ASSERT stops at the first row that is not the box colour and reports its y.
    for (double y = first.top() - 8; y < last.bottom() + 8; y += 1) {
        ASSERT_TRUE(near(shown.pixel(x, y), box)) << "y " << y;
    }
    EXPECT_FALSE(near(shown.pixel(x, first.top() - 24), box)) << "the box starts at its padding";
    // Between two blocks the page shows.
    const double gap = (shown.rect("last line").bottom() + second.top()) / 2;
    // rect("last line") finds the first block's last line, so the midpoint lies between the end of
    // the first box and the first line of the second box.
    EXPECT_TRUE(near(shown.pixel(x, gap), shown.page())) << "a gap between the boxes";
    // The long line wraps inside the view: nothing runs past the right edge.
    EXPECT_GT(shown.block("last line").layout()->lineCount(), look.width < 500 ? 1 : 0);
    // The wrap check above asks for at least two lines at width 400 but only for the line to exist
    // at 760. This check asks that the page never gains sideways scrolling.
    EXPECT_EQ(shown.view->horizontalScrollBar()->maximum(), 0);
}

TEST_P(GithubLook, AlertsHaveTheirColourAndTitleQuotesAGreyBar) {
    const Look look = GetParam();
    // A quote token carrying "warning" makes an alert. The second quote carries no text and stays
    // a plain quote.
    std::vector<PreviewToken> tokens{token("quote", "warning")};
    const auto body = paragraph("Mind the step.");
    tokens.insert(tokens.end(), body.begin(), body.end());
    tokens.push_back(token("quote_end"));
    tokens.push_back(token("quote"));
    const auto quoted = paragraph("Quoted words.");
    tokens.insert(tokens.end(), quoted.begin(), quoted.end());
    tokens.push_back(token("quote_end"));
    Shown shown(tokens, look);
    const GithubColors& colors = githubColors(look.dark);

    // The alert's title block starts with an object replacement character, then two spaces and the
    // kind's name.
    const QRectF title = shown.rect(QString(QChar::ObjectReplacementCharacter) + "  Warning");
    const QRectF text = shown.rect("Mind the step.");
    const double barX = shown.textLeft() + 1;
    // The bar is checked at the title, at the body and halfway between them, so a gap between the
    // two blocks would fail.
    for (const double y : {title.center().y(), text.center().y(), (title.bottom() + text.top()) / 2}) {
        EXPECT_TRUE(near(shown.pixel(barX, y), srgb(colors.attention))) << "alert bar at " << y;
    }
    // The title is drawn in the kind's colour.
    int titleInk = 0;
    for (int y = static_cast<int>(title.top()); y < static_cast<int>(title.bottom()); ++y) {
        // Counts pixels in columns 24 to 119 right of the title block's left edge. The tolerance
        // of 60 lets anti-aliased letter edges count, and more than 20 such pixels pass.
        for (int x = static_cast<int>(title.left()) + 24; x < static_cast<int>(title.left()) + 120; ++x) {
            titleInk += near(shown.image.pixel(x, y), srgb(colors.attention), 60) ? 1 : 0;
        }
    }
    EXPECT_GT(titleInk, 20);
    // A plain quote's bar takes the border colour instead of an alert's colour.
    EXPECT_TRUE(near(shown.pixel(barX, shown.rect("Quoted words.").center().y()), srgb(colors.border)));
}

TEST_P(GithubLook, LargeHeadingsAreRuledOff) {
    const Look look = GetParam();
    std::vector<PreviewToken> tokens;
    // The heading level travels in the token's number, 1.0 to 3.0.
    for (const double level : {1.0, 2.0, 3.0}) {
        tokens.insert(tokens.end(), {token("heading", std::nullopt, level),
                                     token("text", "Heading " + std::to_string(static_cast<int>(level))),
                                     token("heading_end")});
        const auto body = paragraph("Body " + std::to_string(static_cast<int>(level)));
        tokens.insert(tokens.end(), body.begin(), body.end());
    }
    Shown shown(tokens, look);
    const QColor page = shown.page();
    for (const int level : {1, 2, 3}) {
        const QRectF heading = shown.rect(QString("Heading %1").arg(level));
        const QRectF body = shown.rect(QString("Body %1").arg(level));
        // A row between heading and body that is drawn across most of the width.
        bool ruled = false;
        for (int y = static_cast<int>(heading.bottom()); y < static_cast<int>(body.top()); ++y) {
            int drawn = 0;
            for (int x = 0; x < shown.image.width(); ++x) {
                drawn += near(shown.image.pixel(x, y), page, 6) ? 0 : 1;
            }
            // A row counts as a rule when more than nine tenths of (width − 66) of its pixels
            // differ from the page: more than 624 at width 760, and more than 300 at width 400.
            ruled = ruled || drawn > (look.width - 2 * 33) * 9 / 10;
        }
        // Levels 1 and 2 must have such a row; level 3 must not.
        EXPECT_EQ(ruled, level <= 2) << "heading " << level;
    }
}

TEST_P(GithubLook, DisplayFormulasStandCentred) {
    const Look look = GetParam();
    std::vector<PreviewToken> tokens = paragraph("before");
    tokens.push_back(token("block_raster", redPng(200, 40), 0));
    Shown shown(tokens, look);
    int left = -1;
    int right = -1;
    // For each column, the first red pixel in the top 200 rows marks that column. So left ends as
    // the first red column and right as the last.
    for (int x = 0; x < shown.image.width(); ++x) {
        for (int y = 0; y < 200; ++y) {
            const QRgb p = shown.image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) {
                left = left < 0 ? x : left;
                right = x;
                break;
            }
        }
    }
    ASSERT_GE(left, 0) << "the picture is drawn";
    EXPECT_NEAR(right - left + 1, 100, 2) << "half its pixels, as library pictures are";
    const double middle = shown.view->document()->textWidth() / 2;
    // The picture must be centred on half the document's text width, within 3 pixels. At width
    // 760, a span from 330 to 429 gives (330 + 429 + 1) / 2 = 380.
    EXPECT_NEAR((left + right + 1) / 2.0, middle, 3);
}

// A table of three columns too wide for either width, its last column linked.
std::vector<PreviewToken> wideTable() {
    // A header row of three cells, then three rows. In each row the first two cells hold unbroken
    // identifiers and the third is a link ending in the row number, with text last_column_ plus
    // that number.
    std::vector<PreviewToken> tokens = paragraph("before");
    tokens.insert(tokens.end(), {token("table", "lrl", 3), token("table_head")});
    for (const char* head : {"Name", "Value", "Where"}) {
        tokens.insert(tokens.end(), {token("cell"), token("text", head), token("cell_end")});
    }
    tokens.push_back(token("table_head_end"));
    for (int row = 0; row < 3; ++row) {
        const std::string n = std::to_string(row);
        tokens.push_back(token("row"));
        tokens.insert(
            tokens.end(),
            {token("cell"), token("text", "a_very_long_identifier_that_cannot_break_" + n), token("cell_end"),
             token("cell"), token("text", "another_unbreakable_value_that_goes_on_and_on_" + n),
             token("cell_end"), token("cell"), token("link", "https://example.com/" + n),
             token("text", "last_column_" + n), token("link_end"), token("cell_end")});
        tokens.push_back(token("row_end"));
    }
    tokens.push_back(token("table_end"));
    const auto after = paragraph("after");
    tokens.insert(tokens.end(), after.begin(), after.end());
    return tokens;
}

TEST_P(GithubLook, WideTablesScrollOnTheirOwn) {
    const Look look = GetParam();
    Shown shown(wideTable(), look);
    PreviewTextView& view = *shown.view;
    // Each identifier cell must lay out as a single line, so the table grows wider than the text
    // instead of wrapping.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().startsWith("a_very") || block.text().startsWith("another")) {
            EXPECT_EQ(block.layout()->lineCount(), 1) << "words stay whole: " << block.text().toStdString();
        }
    }
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "the page does not widen for the table";
    // There must be exactly one table bar for the one table. Its shown rectangle runs from the
    // text's left edge to textWidth minus that same margin, its offset starts at 0, and more than
    // 100 pixels are left to scroll.
    const std::vector<PreviewTextView::TableBar> bars = view.tableBars();
    ASSERT_EQ(bars.size(), 1U);
    const PreviewTextView::TableBar bar = bars.front();
    const double textRight = view.document()->textWidth() - shown.textLeft();
    EXPECT_NEAR(bar.shown.right(), textRight, 1);
    EXPECT_NEAR(bar.shown.left(), shown.textLeft(), 1);
    EXPECT_EQ(bar.offset, 0);
    EXPECT_GT(bar.maximum, 100);

    // Clipped at the text's edge: beside it, in the table's rows, only the page shows.
    const QColor page = shown.page();
    // Every pixel in the table's rows, from 2 pixels right of the text's edge to the picture's
    // edge, must be the page colour.
    for (int y = static_cast<int>(bar.shown.top()); y < static_cast<int>(bar.shown.bottom()); ++y) {
        for (int x = static_cast<int>(textRight) + 2; x < shown.image.width(); ++x) {
            ASSERT_TRUE(near(shown.image.pixel(x, y), page, 6))
                << "drawn beside the text at " << x << "," << y;
        }
    }
    // The bar under it: a thumb at the left end, a faint track to the right edge.
    EXPECT_LT(bar.track.top() - bar.shown.bottom(), 6);
    // At offset 0 only part of the table is in sight, so the thumb is wider than 20 pixels and
    // ends more than 20 short of the track's right end.
    EXPECT_GT(bar.thumb.width(), 20);
    EXPECT_LT(bar.thumb.right(), bar.track.right() - 20);
    const QRgb thumb = shown.pixel(bar.thumb.center().x(), bar.thumb.center().y());
    EXPECT_FALSE(near(thumb, page, 60)) << "the thumb shows";
    const QRgb track = shown.pixel(bar.track.right() - 6, bar.track.center().y());
    // The track must differ from the page by more than 2, and from the thumb by more than 30.
    EXPECT_FALSE(near(track, page, 2)) << "the track shows";
    EXPECT_FALSE(near(track, QColor(thumb), 30)) << "fainter than the thumb";
    EXPECT_TRUE(near(shown.pixel(bar.track.left() + 4, bar.track.bottom() + 3), page, 6)) << "thin";
    const QRectF lastBefore = shown.rect("last_column_0");
    // rect reports where the layout puts the block, so this checks that the last column is laid
    // out beyond the text's right edge.
    EXPECT_GT(lastBefore.left(), textRight) << "the last column starts out of sight";
}

TEST_P(GithubLook, WideTablesScrolledShowTheirLaterColumns) {
    const Look look = GetParam();
    Shown shown(wideTable(), look);
    PreviewTextView& view = *shown.view;
    const PreviewTextView::TableBar bar = view.tableBars().front();
    const QRectF firstBefore = shown.rect("a_very_long_identifier_that_cannot_break_0");
    const QRectF textBefore = shown.rect("before");

    // The wheel with Shift over the table, notch by notch, as far as it goes.
    for (int notch = 0; notch < 40; ++notch) {
        // Forty notches of 120 each, with Shift held; the assertions below need only that this is
        // enough to reach the end.
        QWheelEvent wheel(bar.shown.center(), view.viewport()->mapToGlobal(bar.shown.center()), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &wheel);
    }
    const PreviewTextView::TableBar scrolled = view.tableBars().front();
    // Scrolling stops at the maximum and does not go past it.
    EXPECT_DOUBLE_EQ(scrolled.offset, scrolled.maximum);
    EXPECT_GT(scrolled.thumb.left(), bar.thumb.left() + 20) << "the thumb moves along";
    EXPECT_NEAR(scrolled.thumb.right(), scrolled.track.right(), 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0) << "the page stays where it is";
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(shown.rect("before"), textBefore) << "text outside the table stays";
    // The first column's block moves left by exactly the offset, so the layout's rectangles follow
    // the table's scrolling.
    EXPECT_NEAR(shown.rect("a_very_long_identifier_that_cannot_break_0").left(),
                firstBefore.left() - scrolled.offset, 0.5);

    // The last column now stands inside the box, drawn there in the link colour.
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const char* last : {"last_column_0", "last_column_2"}) {
        const QRectF rect = shown.rect(last);
        EXPECT_GE(rect.left(), bar.shown.left()) << last;
        // Each last-column cell must start inside the box, with at least 60 pixels of it in sight.
        // More than 20 of its pixels must be near the link colour, with a tolerance of 90.
        EXPECT_LE(rect.left() + 60, bar.shown.right()) << last;
        int ink = 0;
        for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.bottom()); ++y) {
            for (int x = static_cast<int>(rect.left()); x < static_cast<int>(rect.left()) + 60; ++x) {
                ink += near(image.pixel(x, y), view.palette().color(QPalette::Link), 90) ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 20) << last;
    }
    // Points over it reach it: its link, and the text under the pointer.
    const QRectF last = shown.rect("last_column_1");
    // A point a quarter of the cell's width left of its centre, still on the text, where both the
    // anchor and the cursor must find the linked cell.
    const QPoint over = last.center().toPoint() + QPoint(-static_cast<int>(last.width()) / 4, 0);
    EXPECT_EQ(view.anchorAt(over), "https://example.com/1");
    const QTextCursor hit = view.cursorForPosition(over);
    EXPECT_TRUE(hit.block().text().startsWith("last_column_1")) << hit.block().text().toStdString();
    // Outside the table nothing moved: the paragraph before is hit where it is drawn.
    EXPECT_EQ(view.cursorForPosition(textBefore.center().toPoint()).block().text(), "before");

    // Text found out of sight (the cursor set on it, as the find bar does) is scrolled into sight.
    QTextCursor first = view.document()->find(QStringLiteral("a_very_long_identifier_that_cannot_break_2"));
    ASSERT_FALSE(first.isNull());
    view.setTextCursor(first);
    const QRectF found = shown.rect("a_very_long_identifier_that_cannot_break_2");
    EXPECT_GE(found.left() + found.width() / 2, bar.shown.left()) << "the first column is back in sight";
    EXPECT_LT(view.tableBars().front().offset, scrolled.offset);
    // Setting the cursor on the last column scrolls the table forward again, leaving an offset
    // above 0 for the reload check.
    view.setTextCursor(view.document()->find(QStringLiteral("last_column_2")));
    EXPECT_LE(shown.rect("last_column_2").left() + 60, bar.shown.right()) << "and the last again";

    // A reload of the same text keeps the table where the reader left it.
    const double keptOffset = view.tableBars().front().offset;
    EXPECT_GT(keptOffset, 0);
    // The same text and reading position are handed back, and the offset must be kept exactly.
    view.replaceStyledText(view.shownText(), view.readingPosition());
    EXPECT_DOUBLE_EQ(view.tableBars().front().offset, keptOffset);
}

// The chip around inline code in a picture of the view: how far it reaches beyond the code's ink on
// each side, and its height.
struct Chip {
    int left = 0;   // chip edge to first ink
    int right = 0;  // last ink to chip edge
    int height = 0;
};

// Finds the code's x span from the line's cursor positions. It then walks outward along one row
// while pixels differ from the page, going at most 30 pixels beyond the code on either side. It
// measures in shown.image, so the view must not have been scrolled since that picture was taken.
Chip measureChip(const Shown& shown, const QString& block, const QString& code, const QColor& chip) {
    const QTextBlock b = shown.block(block);
    const QRectF rect = shown.rect(block);
    const QTextLine line = b.layout()->lineAt(0);
    const int start = static_cast<int>(b.text().indexOf(code));
    const double codeLeft = rect.left() + line.cursorToX(start);
    const double codeRight = rect.left() + line.cursorToX(start + static_cast<int>(code.size()));
    // ascent − ascent / 3 puts the row two thirds of the ascent down from the line's top: with an
    // ascent of 15, 10 pixels down, across the letters' bodies.
    const int middle = static_cast<int>(rect.top() + line.y() + line.ascent() - line.ascent() / 3);
    // Far from both: the chip's own soft edges lie between the two.
    const auto isInk = [&](int x, int y) {
        return !near(shown.image.pixel(x, y), chip, 60) && !near(shown.image.pixel(x, y), shown.page(), 60);
    };
    Chip found;
    // The chip's edges on the text's middle row, from inside the code outward: inside the chip no
    // pixel is the page's.
    const auto inside = [&](int x, int y) { return !near(shown.image.pixel(x, y), shown.page(), 6); };
    int left = static_cast<int>(codeLeft);
    while (left > 0 && inside(left - 1, middle) && left > codeLeft - 30) {
        --left;
    }
    // The rightward walk starts one pixel right of the code's left edge, inside the chip.
    int right = static_cast<int>(codeLeft) + 1;
    while (right + 1 < shown.image.width() && inside(right + 1, middle) && right < codeRight + 30) {
        ++right;
    }
    // The code's ink between them.
    int inkLeft = right;
    int inkRight = left;
    for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.top() + line.height()); ++y) {
        for (int x = left; x <= right; ++x) {
            if (isInk(x, y)) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    }
    found.left = inkLeft - left;
    found.right = right - inkRight;
    // The chip's height is walked up and down from the middle row, at the chip's centre column,
    // with the same page test.
    const int across = (left + right) / 2;
    const auto inChip = [&](int y) { return inside(across, y); };
    int top = middle;
    while (top > 0 && inChip(top - 1)) {
        --top;
    }
    int bottom = middle;
    while (bottom + 1 < shown.image.height() && inChip(bottom + 1)) {
        ++bottom;
    }
    found.height = bottom - top + 1;
    return found;
}

TEST_P(GithubLook, InlineCodeChipsArePaddedOnBothSides) {
    const Look look = GetParam();
    // HH appears inside a body paragraph, inside a level-2 heading, at the start of a paragraph
    // and inside a table body cell. Each case has text before or after it to find its block by.
    std::vector<PreviewToken> tokens{token("paragraph"),         token("text", "Body "),
                                     token("inline_code", "HH"), token("text", " text."),
                                     token("paragraph_end"),     token("heading", std::nullopt, 2.0),
                                     token("text", "Heading "),  token("inline_code", "HH"),
                                     token("text", " code"),     token("heading_end")};
    tokens.insert(tokens.end(), {token("paragraph"), token("inline_code", "HH"), token("text", " first"),
                                 token("paragraph_end")});
    // A table whose body cell holds code.
    tokens.insert(
        tokens.end(),
        {token("table", "l", 1), token("table_head"), token("cell"), token("text", "Head"), token("cell_end"),
         token("table_head_end"), token("row"), token("cell"), token("text", "Cell "),
         token("inline_code", "HH"), token("cell_end"), token("row_end"), token("table_end")});
    Shown shown(tokens, look);
    const SrgbColor tint = githubColors(look.dark).codeChip;
    // The chip's colour as drawn over the page.
    const QColor page = shown.page();
    // Blends the tint over the page by its alpha and rounds. For a component of 0.5, an alpha of
    // 0.2 and a page value of 255: 0.5 × 255 × 0.2 + 255 × 0.8 = 229.5, which rounds to 230.
    const auto over = [&](double value, int base) {
        return static_cast<int>(std::lround(value * 255 * tint.alpha + base * (1 - tint.alpha)));
    };
    const QColor chip(over(tint.red, page.red()), over(tint.green, page.green()),
                      over(tint.blue, page.blue()));

    const Chip body = measureChip(shown, "Body ", "HH", chip);
    // GitHub pads code by 0.4 em of its 13.6 px on each side: about 5.4 px, plus the letters' own
    // bearings. Both sides alike.
    EXPECT_GE(body.left, 5) << "left";
    EXPECT_LE(body.left, 9) << "left";
    EXPECT_NEAR(body.left, body.right, 1.5);
    // 0.2 em above and below the code font's height.
    EXPECT_GE(body.height, 19);
    EXPECT_LE(body.height, 24);

    // In a heading the chip grows with the code.
    const Chip heading = measureChip(shown, "Heading ", "HH", chip);
    EXPECT_NEAR(heading.left, heading.right, 1.5);
    // The heading's chip must pad by more than one pixel more than the body's, and be over 1.3
    // times as tall.
    EXPECT_GT(heading.left, body.left + 1);
    EXPECT_GT(heading.height, body.height * 1.3);

    // In a table cell the chip stands on the cell's background, not under it.
    const Chip cell = measureChip(shown, "Cell ", "HH", chip);
    // The cell's chip must be within one pixel of the body's chip on every measure.
    EXPECT_NEAR(cell.left, body.left, 1);
    EXPECT_NEAR(cell.right, body.right, 1);
    EXPECT_NEAR(cell.height, body.height, 1);

    // A paragraph that opens with code keeps the chip inside the text's edge.
    const QRectF first = shown.rect("HH first");
    const QTextLine line = shown.block("HH first").layout()->lineAt(0);
    const int y = static_cast<int>(first.top() + line.y() + line.ascent() / 2);
    // Walks left from 20 pixels into the text while pixels are not the page colour, to find where
    // the chip starts on the code's row.
    int edge = static_cast<int>(shown.textLeft()) + 20;
    while (edge > 0 && !near(shown.image.pixel(edge - 1, y), shown.page(), 6)) {
        --edge;
    }
    EXPECT_GE(edge, static_cast<int>(shown.textLeft()) - 1) << "the chip starts at the text's edge";
    EXPECT_GE(first.left() + line.cursorToX(0), shown.textLeft() + 4) << "the code starts inside it";
}

TEST_P(GithubLook, PicturesNotShownKeepTheirPlace) {
    const Look look = GetParam();
    // An HTML image from a remote address, given a size of 120 × 60, and a Markdown image of a
    // file that does not exist, with alt text "gone".
    std::vector<PreviewToken> tokens{
        token("paragraph"),
        token("literal", "<img src=\"https://e.example/logo.png\" alt=\"Logo\" width=\"120\" height=\"60\">"),
        token("text", " after the box"),
        token("paragraph_end"),
        token("paragraph"),
        token("image", "tavi-no-such-picture.png"),
        token("image_alt", "gone"),
        token("image_end"),
        token("paragraph_end")};
    Shown shown(tokens, look);
    // The box: its top border is one row of one colour, 120 pixels long, and its sides go down 60.
    const QRgb page = shown.page().rgb();
    std::optional<QPoint> corner;
    // Scans rows from the top for a run of one non-page colour, 119 to 121 pixels long, whose two
    // end pixels have that colour again 59 rows down. Runs that do not match are skipped whole.
    for (int y = 0; y < shown.image.height() && !corner; ++y) {
        for (int x = 0; x + 120 <= shown.image.width(); ++x) {
            const QRgb border = shown.image.pixel(x, y);
            if (border == page) {
                continue;
            }
            int length = 1;
            while (x + length < shown.image.width() && shown.image.pixel(x + length, y) == border) {
                ++length;
            }
            if (length >= 119 && length <= 121 && shown.image.pixel(x, y + 59) == border &&
                shown.image.pixel(x + length - 1, y + 59) == border) {
                corner = QPoint(x, y);
                break;
            }
            x += length - 1;
        }
    }
    ASSERT_TRUE(corner) << "no 120 x 60 box";
    // A point 60 in and 40 down from the corner must not be the page colour.
    EXPECT_NE(shown.image.pixel(corner->x() + 60, corner->y() + 40), page) << "the box is tinted";
    // The broken-picture icon's green hill stands left of the alt text, which is text of its own.
    const QRectF line = shown.rect(QString(QChar(QChar::ObjectReplacementCharacter)) + "gone");
    bool hill = false;
    // Searches the first 40 pixels of the alt line for any pixel within 40 of the colour (46, 160,
    // 67).
    for (int x = static_cast<int>(line.left()); x < line.left() + 40; ++x) {
        for (int y = static_cast<int>(line.top()); y < line.bottom(); ++y) {
            hill = hill || near(shown.pixel(x, y), QColor(46, 160, 67), 40);
        }
    }
    EXPECT_TRUE(hill) << "no broken-picture icon";
}

TEST_P(GithubLook, DetailsOpenOnlyWhenAsked) {
    const Look look = GetParam();
    Shown shown(detailsThenAfter("<details>", "Hidden words"), look);
    // The summary block starts with a right-pointing triangle while closed and a down-pointing one
    // while open.
    const QTextBlock summary = shown.block(QStringLiteral("\u25B6 More"));
    ASSERT_TRUE(summary.isValid());
    EXPECT_FALSE(shown.block("Hidden words").isVisible());
    // After's top while the section is closed, compared once the section opens.
    const double closedAfter = shown.rect("After").top();
    shown.view->toggleSection(summaryOf(summary));
    EXPECT_TRUE(shown.block("Hidden words").isVisible());
    EXPECT_TRUE(shown.block(QStringLiteral("\u25BC More")).isValid()) << "the triangle turns";
    EXPECT_GT(shown.rect("After").top(), closedAfter + 10) << "the section takes room once open";
}

TEST_P(GithubLook, DetailsMarkedOpenStartOpen) {
    const Look look = GetParam();
    Shown shown(detailsThenAfter("<details open>", "Shown words"), look);
    const QTextBlock summary = shown.block(QStringLiteral("\u25BC More"));
    ASSERT_TRUE(summary.isValid());
    EXPECT_TRUE(shown.block("Shown words").isVisible());
    // sectionOpen must agree with the visible block.
    EXPECT_TRUE(shown.view->sectionOpen(summaryOf(summary)));
    EXPECT_GT(shown.rect("After").top(), shown.rect("Shown words").bottom());
    // The reader closes it like any other.
    shown.view->toggleSection(summaryOf(summary));
    EXPECT_FALSE(shown.block("Shown words").isVisible());
    EXPECT_TRUE(shown.block(QStringLiteral("\u25B6 More")).isValid()) << "the triangle turns";
}

// Each test runs four times: light and dark at 760 pixels, the preview window's width, and light
// and dark at 400.
INSTANTIATE_TEST_SUITE_P(Appearances, GithubLook,
                         ::testing::Values(Look{false, 760}, Look{true, 760}, Look{false, 400},
                                           Look{true, 400}),
                         lookName);

}  // namespace
}  // namespace tavi::app
