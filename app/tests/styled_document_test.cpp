/*
 * Builds documents the way the preview does, with markdown tokens rendered by
 * NativeMarkdownRenderer, or a file run through the standard pipeline, and then fillDocument. It
 * checks what lands in the Qt text document: character styles and links, the table's cells,
 * borders and colours, the tab layout of list items, how inline formulas and pictures are scaled,
 * and how deep they hang below the baseline. Most tests rebuild the same Fixture, a fixed token
 * stream laid out at width 760. The last test draws only the top of a long document and checks
 * that the rest stays unlaid-out while the drawn pixels match a full draw.
 */
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include "host/controller/preview_view_controller.h"
#include "host/renderer.h"
#include "view/appearance.h"
#include "view/block_decorations.h"
#include "view/picture_object.h"
#include "view/styled_document.h"

namespace tavi::app {
namespace {

PreviewToken token(std::string kind, std::optional<std::string> text = std::nullopt,
                   std::optional<double> value = std::nullopt) {
    // The fourth field of every token made here is left empty.
    return PreviewToken{std::move(kind), std::move(text), value, std::nullopt};
}

std::string pngBase64(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // The picture is solid red so that redArea can find where it is drawn.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

struct Fixture {
    QTextDocument document;
    QPalette palette = appearancePalette(QPalette(), false);

    Fixture() {
        // The stream holds a level-2 heading, a paragraph with struck text and a link, a
        // two-by-two table with a header row, a one-item list, and a paragraph ending in a
        // picture.
        const std::vector<PreviewToken> tokens = {
            token("heading", std::nullopt, 2),
            token("text", "Title"),
            token("heading_end"),
            token("paragraph"),
            token("strike"),
            token("text", "gone"),
            token("strike_end"),
            token("link", "https://example.com/a?b=1"),
            token("text", "here"),
            token("link_end"),
            token("paragraph_end"),
            token("table", std::nullopt, 2),
            token("table_head"),
            token("cell"),
            token("text", "a"),
            token("cell_end"),
            token("cell"),
            token("text", "b"),
            token("cell_end"),
            token("table_head_end"),
            token("row"),
            token("cell"),
            token("text", "1"),
            token("cell_end"),
            token("cell"),
            token("text", "2"),
            token("cell_end"),
            token("row_end"),
            token("table_end"),
            token("list", std::nullopt, -1),
            token("item"),
            token("text", "entry"),
            token("item_end"),
            token("list_end"),
            token("paragraph"),
            token("text", "x "),
            token("raster", pngBase64(100, 50), 0.3),
            token("paragraph_end"),
        };
        NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/tmp/doc.md"),
                                        std::make_shared<PreviewCancellation>(), false);
        auto text = renderer.render(tokens);
        EXPECT_TRUE(text.has_value());
        // Picture objects are installed before filling, as in every document built in these tests.
        installPictureObjects(document);
        fillDocument(document, *text, palette);
        document.setTextWidth(760);
    }

    QTextCharFormat formatAt(const QString& needle) {
        // After find, the cursor's position is the end of the match, so charFormat gives the
        // format of the needle's last character.
        QTextCursor cursor = document.find(needle);
        EXPECT_FALSE(cursor.isNull()) << needle.toStdString();
        return cursor.charFormat();
    }
};

TEST(AppStyledDocument, CharactersKeepTheirStyle) {
    Fixture f;
    const QTextCharFormat title = f.formatAt(QStringLiteral("Title"));
    // A level-2 heading is 24 pixels and bold, against 16 for the body.
    EXPECT_EQ(title.font().pixelSize(), 24);
    EXPECT_TRUE(title.font().bold());
    // Room for the rule 0.3 em below the heading, then the usual 16.
    EXPECT_NEAR(f.document.find(QStringLiteral("Title")).blockFormat().bottomMargin(), 16 + 0.3 * 24 + 1,
                1e-9);

    const QTextCharFormat gone = f.formatAt(QStringLiteral("gone"));
    EXPECT_TRUE(gone.fontStrikeOut());
    EXPECT_EQ(gone.font().pixelSize(), 16);
    // The struck text just before the link must not take on the link's anchor.
    EXPECT_FALSE(gone.isAnchor());

    const QTextCharFormat link = f.formatAt(QStringLiteral("here"));
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.com/a?b=1"));
}

TEST(AppStyledDocument, TablesHaveCellsBordersAndHeaderBackground) {
    Fixture f;
    QTextTable* table = nullptr;
    for (QTextFrame* frame : f.document.rootFrame()->childFrames()) {
        // Only the first table among the root's child frames is kept.
        table = table != nullptr ? table : qobject_cast<QTextTable*>(frame);
    }
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    const QTextTableFormat format = table->format();
    EXPECT_GE(format.border(), 0.5);
    EXPECT_EQ(format.borderBrush().color().alpha(), 255) << "neighbouring borders must not darken each other";
    EXPECT_DOUBLE_EQ(format.cellPadding(), 6);
    // The table's cell padding is 6, while this first cell's format carries a left padding of 13.
    EXPECT_DOUBLE_EQ(table->cellAt(0, 0).format().toTableCellFormat().leftPadding(), 13);
    EXPECT_TRUE(format.borderCollapse());

    // A cell's text is selected from its first to its last cursor position.
    auto cellText = [&](int row, int column) {
        QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
        cursor.setPosition(table->cellAt(row, column).lastCursorPosition().position(),
                           QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    EXPECT_EQ(cellText(0, 0), QStringLiteral("a"));
    EXPECT_EQ(cellText(0, 1), QStringLiteral("b"));
    EXPECT_EQ(cellText(1, 0), QStringLiteral("1"));
    EXPECT_EQ(cellText(1, 1), QStringLiteral("2"));
    // Header cells take AlternateBase and body cells take Base, both stored under tableCellColor.
    EXPECT_EQ(table->cellAt(0, 0).format().colorProperty(tableCellColor),
              f.palette.color(QPalette::AlternateBase));
    EXPECT_EQ(table->cellAt(1, 1).format().colorProperty(tableCellColor), f.palette.color(QPalette::Base));
    // Header text is bold and body-row text is not.
    EXPECT_TRUE(f.formatAt(QStringLiteral("a")).font().bold());
    EXPECT_FALSE(f.formatAt(QStringLiteral("1")).font().bold());

    // The text after the table is outside it.
    EXPECT_EQ(QTextCursor(f.document.find(QStringLiteral("entry"))).currentTable(), nullptr);
}

TEST(AppStyledDocument, ListTextStartsAtTheTabStop) {
    Fixture f;
    const QTextCursor entry = f.document.find(QStringLiteral("entry"));
    const QTextBlock block = entry.block();
    // An item's text starts with a tab, the bullet, and another tab before the entry.
    EXPECT_TRUE(block.text().startsWith(QStringLiteral("\t•\tentry")));
    EXPECT_EQ(block.blockFormat().leftMargin(), 32);
    // A left margin of 32 with an indent of -32 starts the first line at 0, and the second tab
    // then brings the text to 32.
    EXPECT_EQ(block.blockFormat().textIndent(), -32);
    const QTextLine line = block.layout()->lineAt(0);
    ASSERT_TRUE(line.isValid());
    // The bullet ends 6 points left of the text, which stands at the list's indent.
    EXPECT_NEAR(line.cursorToX(2), 26, 0.5);
    EXPECT_NEAR(line.cursorToX(3), 32, 0.5);
}

// The factor that gives the fixture's formula (16 pixels per em in a math font with an x-height of
// 0.473 em, shown at half its pixels) the x-height of the 16-pixel body text.
double bodyFormulaScale() {
    QFont body = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    body.setPixelSize(16);
    // The body's x-height is divided by the formula's, 16 × 0.473 = 7.568 pixels. For example, a
    // body x-height of 8.5 would give a factor of about 1.12.
    return QFontMetricsF(body).xHeight() / (16 * 0.473);
}

TEST(AppStyledDocument, FormulasTakeTheXHeightOfTheTextUpToTheirPixels) {
    PreviewAttachment formula;
    formula.image.pixels = QImage(100, 40, QImage::Format_ARGB32);
    formula.preferredBounds = AttachmentRect{0, -4, 50, 20};
    formula.formulaXHeight = 8;
    PreviewAttachment picture = formula;
    picture.formulaXHeight = 0;
    struct Case {
        const PreviewAttachment* attachment;
        double textXHeight;
        double scale;
    };
    // The scale is the text's x-height over the formula's, 12 / 8 = 1.5 and 6 / 8 = 0.75. For 40 /
    // 8 = 5, the scale stops at 2, where the 100 pixels fill the 50-point width one for one. A
    // text x-height of 0, or a picture with no formula x-height, keeps the scale at 1.
    const Case cases[] = {
        {&formula, 8, 1},    {&formula, 12, 1.5},
        {&formula, 6, 0.75}, {&formula, 40, 2},  // no more than one pixel per point
        {&formula, 0, 1},    {&picture, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textXHeight);
        EXPECT_DOUBLE_EQ(formulaScale(*c.attachment, c.textXHeight), c.scale);
    }
    // The baseline stays: the part below it grows with the picture.
    QFont text = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    text.setPixelSize(32);
    // Width, height and y all scale by the same factor, so the part below the baseline grows with
    // the picture.
    const double k = formulaScale(formula, QFontMetricsF(text).xHeight());
    const QTextCharFormat format = pictureFormat(formula, text);
    EXPECT_DOUBLE_EQ(format.doubleProperty(pictureWidth), 50 * k);
    EXPECT_DOUBLE_EQ(format.doubleProperty(pictureHeight), 20 * k);
    EXPECT_DOUBLE_EQ(format.doubleProperty(pictureY), -4 * k);
}

TEST(AppStyledDocument, PicturesAreHalfSizeAndShrinkWithTheWidth) {
    Fixture f;
    // The fixture's picture is an inline formula, shown at the body text's x-height.
    const double k = bodyFormulaScale();
    // The checks on k only guard against a system font with an unexpected x-height.
    ASSERT_GT(k, 1);
    ASSERT_LT(k, 2);
    const QTextCursor found = f.document.find(QString(QChar::ObjectReplacementCharacter));
    ASSERT_FALSE(found.isNull());
    const QTextCharFormat format = found.charFormat();
    ASSERT_EQ(format.objectType(), pictureObjectType);
    const int position = found.selectionStart();
    AttachmentRect bounds = pictureBounds(&f.document, position, format);
    EXPECT_DOUBLE_EQ(bounds.width, 50 * k);
    EXPECT_DOUBLE_EQ(bounds.height, 25 * k);
    EXPECT_DOUBLE_EQ(bounds.y, -7.5 * k);

    // 40 points of line: 30 after the padding, so the picture shrinks to 30 points wide.
    f.document.setTextWidth(40 + 2 * textInsetWidth);
    bounds = pictureBounds(&f.document, position, format);
    EXPECT_NEAR(bounds.width, 30, 1e-9);
    EXPECT_NEAR(bounds.height, 15, 1e-9);
    EXPECT_NEAR(bounds.y, -4.5, 1e-9);
}

// Where the document draws its (red) picture, in document coordinates.
QRect redArea(QTextDocument& document) {
    // The page is white and the picture red, so the red pixels mark only the picture. The result
    // is their bounding rectangle, or an empty rectangle if none is drawn.
    QImage image(document.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        document.drawContents(&painter);
    }
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

TEST(AppStyledDocument, PicturesHangBelowTheBaselineByTheirDepth) {
    struct Case {
        double lineWidth;  // the text area's width
        double scale;      // of the 50 × 25 picture
    };
    // 760: the whole formula at the text's x-height; 40: 30 points are left after the padding.
    for (const Case c : {Case{760, bodyFormulaScale()}, Case{40, 0.6}}) {
        SCOPED_TRACE(c.lineWidth);
        Fixture f;
        f.document.setTextWidth(c.lineWidth + 2 * textInsetWidth);
        const QTextCursor found = f.document.find(QString(QChar::ObjectReplacementCharacter));
        ASSERT_FALSE(found.isNull());
        const QTextBlock block = found.block();
        // lineForTextPosition takes a position within the block, hence the subtraction.
        const QTextLine line = block.layout()->lineForTextPosition(found.selectionStart() - block.position());
        ASSERT_TRUE(line.isValid());
        const double baseline =
            f.document.documentLayout()->blockBoundingRect(block).top() + line.y() + line.ascent();

        const double height = 25 * c.scale;
        const double below = 0.3 * height;
        // The picture's part below the baseline must fit within the line's descent, to half a
        // unit.
        EXPECT_GE(line.descent(), below - 0.5) << "the line makes room for the part below";
        const QRect drawn = redArea(f.document);
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_NEAR(drawn.width(), 50 * c.scale, 1.5);
        EXPECT_NEAR(drawn.height(), height, 1.5);
        // QRect's bottom is inclusive, so one is added to get the edge below the last red row.
        EXPECT_NEAR(drawn.bottom() + 1, baseline + below, 1.5);
    }
}

// A document is laid out lazily: drawing its top lays out no more than the top, and what is drawn there
// is what drawing the whole shows at the top, a code box running on below the top keeping its width.
TEST(AppStyledDocument, TheTopIsDrawnAsInTheWholeWithoutLayingOutTheRest) {
    QTemporaryDir dir;
    std::string markdown = "# Top\n\n";
    for (int i = 0; i < 8; ++i) {
        markdown += "> quoted line " + std::to_string(i) + "\n>\n";
    }
    markdown += "\n```\n";
    for (int i = 0; i < 40; ++i) {
        markdown += "code line " + std::to_string(i) + "\n";
    }
    // The 150-character line widens the code box, and it lies below the top thousand pixels.
    markdown += std::string(150, 'w') + "\n```\n\n";
    // The 1500 paragraphs leave most of the document below the drawn top.
    for (int i = 0; i < 1500; ++i) {
        markdown += "Paragraph " + std::to_string(i) + " of the rest.\n\n";
    }
    const QString path = dir.filePath(QStringLiteral("long.md"));
    std::ofstream(path.toStdString(), std::ios::binary) << markdown;
    const auto text = standardPreviewPipeline()(QUrl::fromLocalFile(path), std::nullopt, false,
                                                std::make_shared<PreviewCancellation>());
    ASSERT_TRUE(text) << text.error().description;

    QTextDocument document;
    installPictureObjects(document);
    const QPalette palette = appearancePalette(QPalette(), false);
    fillDocument(document, *text, palette);
    document.setTextWidth(760);
    // Block decorations are painted before the text layout, both within the clip given.
    auto draw = [&](const QRectF& area) {
        QImage image(760, 1000, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintBlockDecorations(painter, document, area);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = area;
        context.palette = palette;
        document.documentLayout()->draw(&painter, context);
        return image;
    };
    const QImage top = draw(QRectF(0, 0, 760, 1000));
    // A line count of 0 means the last block has not been laid out yet.
    EXPECT_EQ(document.lastBlock().layout()->lineCount(), 0) << "the end is laid out";
    // A clip 1e7 high takes in the whole document, so everything is laid out.
    const QImage whole = draw(QRectF(0, 0, 760, 1e7));
    EXPECT_GT(document.lastBlock().layout()->lineCount(), 0);
    // Both images are 760 × 1000 and compare pixel for pixel, so the top looks the same whether or
    // not the rest was laid out.
    EXPECT_TRUE(top == whole);
}

}  // namespace
}  // namespace tavi::app
