/*
 * Renders the showcase markdown through a PreviewWindow into whole-document images and checks them
 * by their pixels. In both light and dark appearance, it checks the background brightness, that a
 * heading's ink is taller than the body's, that table rows are ruled off, and that the header row
 * has its own colour. At narrow widths, every picture object must fit the text area. Pixel helpers
 * measure inked rows and find thin horizontal bands, and their document rectangles come from block
 * and line layout. A global environment creates one offscreen QApplication before any test runs.
 * The images are saved to a temporary folder for inspection.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include "qt_environment.h"
#include "view/picture_object.h"
#include "view/preview_window.h"
#include "view/snapshot.h"

namespace tavi::app {
namespace {

// The environment is registered during static initialisation, so it is in place before the tests
// run. It uses QApplication because the preview window uses widgets.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new testing::QtEnvironment<QApplication>);

QUrl showcase() {
    // Without TAVI_SOURCE_DIR the showcase is looked for relative to the working directory.
    const char* root = std::getenv("TAVI_SOURCE_DIR");
    return QUrl::fromLocalFile(
        QDir(QString::fromLocal8Bit(root != nullptr ? root : ".")).filePath("examples/showcase.md"));
}

// Where the pictures go for people to look at.
QString keep(const QImage& image, const QString& name) {
    // Each run overwrites the same names. The path is returned so that failures can name the image
    // in their trace.
    const QString folder = QDir::temp().filePath(QStringLiteral("tavi-app-snapshots"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    image.save(path, "PNG");
    return path;
}

// The measure is the sum of the absolute red, green and blue differences, with alpha ignored. For
// example, pixels differing by 10 in each channel sum to 30 and differ at the default tolerance of
// 24.
bool differs(QRgb a, QRgb b, int tolerance = 24) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
           tolerance;
}

// Rows of `area` that hold anything but the background: the height the reader sees drawn.
int inkHeight(const QImage& image, QRectF area, QRgb background) {
    // The area is rounded outward to whole pixels and clipped to the image, so a rectangle partly
    // outside the image is safe to scan.
    const QRect rect = area.toAlignedRect().intersected(image.rect());
    int top = -1;
    int bottom = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (differs(image.pixel(x, y), background)) {
                top = top < 0 ? y : top;
                bottom = y;
                // One differing pixel is enough to mark a row as inked, so the scan moves on to
                // the next row.
                break;
            }
        }
    }
    // The span runs from the first to the last inked row, including any blank rows between them.
    // An area with no ink gives 0.
    return top < 0 ? 0 : bottom - top + 1;
}

// Lines drawn across at least 80% of `frame`: bands at most two pixels tall of one colour that is
// not the page's. A cell background is such a colour too, but many rows tall.
std::vector<int> horizontalLines(const QImage& image, const QRect& frame, QRgb background) {
    std::vector<int> lines;
    std::optional<QRgb> bandColor;
    int bandStart = 0;
    // The rows from bandStart up to end - 1 form the band. Only bands of one or two rows count as
    // lines, so a cell background many rows tall is dropped.
    auto closeBand = [&](int end) {
        if (bandColor && end - bandStart <= 2) {
            lines.push_back(bandStart);
        }
        bandColor.reset();
    };
    const QRect area = frame.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        int longest = 0;
        QRgb runColor = 0;
        QRgb longestColor = 0;
        // This finds the row's longest run of pixels that are not background and stay within 6 of
        // the run's first pixel.
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (!differs(pixel, background, 6)) {
                run = 0;
            } else if (run > 0 && !differs(pixel, runColor, 6)) {
                ++run;
            } else {
                run = 1;
                runColor = pixel;
            }
            if (run > longest) {
                longest = run;
                longestColor = runColor;
            }
        }
        // A row belongs to a band only if its longest run exceeds 80% of the width. For a
        // 500-pixel frame that means more than 400 pixels.
        if (longest <= area.width() * 8 / 10) {
            closeBand(y);
        } else if (!bandColor || differs(longestColor, *bandColor, 6)) {
            closeBand(y);
            bandColor = longestColor;
            bandStart = y;
        }
    }
    // A band reaching the frame's bottom is closed there too.
    closeBand(area.bottom() + 1);
    return lines;
}

QTextBlock findBlock(const QTextDocument& document, const QString& start) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().startsWith(start)) {
            return block;
        }
    }
    // When no block starts with the text, an invalid block is returned, and the callers assert on
    // that.
    return {};
}

// The first line of a block, in document (and, unscrolled, window) coordinates.
QRectF firstLine(const QTextDocument& document, const QTextBlock& block) {
    const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineAt(0);
    // The natural text width covers the drawn text rather than the full line width.
    return QRectF(blockRect.left() + line.x(), blockRect.top() + line.y(), line.naturalTextWidth(),
                  line.height());
}

QTextTable* firstTable(const QTextDocument& document) {
    // Only tables directly under the root frame are searched. Nested ones are not found.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            return table;
        }
    }
    return nullptr;
}

struct AppearanceCase {
    bool dark;
    const char* name;
};

class AppShowcaseSnapshot : public ::testing::TestWithParam<AppearanceCase> {};

TEST_P(AppShowcaseSnapshot, ReadsLikeThePreview) {
    const AppearanceCase appearance = GetParam();
    PreviewWindow window(appearance.dark);
    SnapshotOptions options;
    options.forcedDark = appearance.dark;
    const auto image = renderSnapshot(window, showcase(), options);
    ASSERT_TRUE(image.has_value()) << image.error().description;
    const QString path = keep(*image, QStringLiteral("showcase-%1.png").arg(appearance.name));
    SCOPED_TRACE(path.toStdString());
    // The snapshot is as wide as the default options ask, and as tall as the whole document.
    EXPECT_EQ(image->width(), 760);
    EXPECT_GT(image->height(), 2000) << "the whole document, not one window";

    // A pixel near the corner stands for the page background in every comparison that follows.
    const QRgb background = image->pixel(4, 4);
    if (appearance.dark) {
        EXPECT_LT(qGray(background), 60);
    } else {
        EXPECT_GT(qGray(background), 230);
    }

    const QTextDocument& document = *window.textView().document();
    const QTextBlock heading = findBlock(document, QStringLiteral("Tavi preview showcase"));
    const QTextBlock body = findBlock(document, QStringLiteral("A fast, safe,"));
    ASSERT_TRUE(heading.isValid());
    ASSERT_TRUE(body.isValid());
    // The first lines come from document coordinates, which match the image because the snapshot
    // is not scrolled.
    const int headingInk = inkHeight(*image, firstLine(document, heading), background);
    const int bodyInk = inkHeight(*image, firstLine(document, body), background);
    EXPECT_GT(bodyInk, 8);
    // The heading's ink must be more than one and a half times the body's. For example, a body of
    // 12 rows requires a heading of more than 18.
    EXPECT_GT(headingInk, bodyInk * 3 / 2) << "heading " << headingInk << ", body " << bodyInk;

    // The table: its rows are ruled off by thin lines across the whole table, the header row has a
    // background of its own.
    QTextTable* table = firstTable(document);
    ASSERT_NE(table, nullptr);
    const QRect frame = document.documentLayout()->frameBoundingRect(table).toAlignedRect();
    ASSERT_GT(frame.width(), 60);
    const std::vector<int> lines = horizontalLines(*image, frame, background);
    // A table of n rows needs at least n lines: one between each pair of rows and one below the
    // last.
    EXPECT_GE(lines.size(), static_cast<std::size_t>(table->rows())) << "between the rows and below";
    const QTextBlock header = findBlock(document, QStringLiteral("Feature"));
    ASSERT_TRUE(header.isValid());
    const QRectF headerLine = firstLine(document, header);
    // Three pixels left of the header text, at mid-height, lie in the cell's padding. That pixel
    // must not be the page background.
    EXPECT_TRUE(differs(
        image->pixel(static_cast<int>(headerLine.left()) - 3, static_cast<int>(headerLine.center().y())),
        background, 6))
        << "the header row has its own background";
}

INSTANTIATE_TEST_SUITE_P(Appearances, AppShowcaseSnapshot,
                         ::testing::Values(AppearanceCase{false, "light"}, AppearanceCase{true, "dark"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppNarrowSnapshot, PicturesShrinkToTheLine) {
    // The picture objects are checked both at the default width and at a width narrow enough to
    // force shrinking.
    for (const int width : {760, 320}) {
        PreviewWindow window(false);
        SnapshotOptions options;
        options.width = width;
        options.forcedDark = false;
        const auto image = renderSnapshot(window, showcase(), options);
        ASSERT_TRUE(image.has_value()) << image.error().description;
        SCOPED_TRACE(keep(*image, QStringLiteral("showcase-%1.png").arg(width)).toStdString());
        ASSERT_EQ(image->width(), width);
        // Every picture object is laid out no wider than the text area.
        const QTextDocument& document = *window.textView().document();
        int pictures = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().objectType() != pictureObjectType) {
                    continue;
                }
                ++pictures;
                const AttachmentRect bounds =
                    pictureBounds(&document, fragment.position(), fragment.charFormat());
                // The text area is the width minus the inset and the line-fragment padding on both
                // sides, with a 0.01 tolerance.
                EXPECT_LE(bounds.width, width - 2 * (textInsetWidth + lineFragmentPadding) + 0.01);
            }
        }
        // The showcase must yield more than two pictures, or the width check would prove little.
        EXPECT_GT(pictures, 2) << "formulas and diagrams of the showcase";
    }
}

TEST(AppTextView, PlainTextReplacesEverything) {
    PreviewTextView view(false);
    StyledText text;
    TextAttributes attributes;
    attributes.font.pointSize = 30;
    text.append(QStringLiteral("Heading\nBody"), attributes);
    view.setStyledText(text);
    // setString comes after styled text and must drop it entirely, leaving one block in place of
    // the two styled lines.
    view.setString(QStringLiteral("Preview exceeds its content budget."));
    EXPECT_EQ(view.document()->toPlainText(), QStringLiteral("Preview exceeds its content budget."));
    EXPECT_EQ(view.document()->blockCount(), 1);
    QTextCursor cursor(view.document());
    cursor.setPosition(1);
    // The plain text is 16 pixels, and the 30-point styled font is not carried over into it.
    EXPECT_EQ(cursor.charFormat().font().pixelSize(), 16);
}

}  // namespace
}  // namespace tavi::app
