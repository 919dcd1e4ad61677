// The find bar, zoom, the open dialog and dropped files in the real window, driven as a reader would.
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "view/picture_object.h"
#include "view/preview_window.h"
#include "view/zoom.h"
#include "window_fixture.h"

namespace tavi::app {
namespace {

using testing::waitFor;

class WindowKeys : public testing::WindowTest {
  protected:
    // The first picture's size as laid out.
    QSizeF firstPicture() {
        QTextDocument& document = *window.textView().document();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.objectType() == pictureObjectType) {
                    const AttachmentRect r = pictureBounds(&document, it.fragment().position(), format);
                    return QSizeF(r.width, r.height);
                }
            }
        }
        return {};
    }
};

// Typing key by key with keyClicks updates the search on every edit, and the first match becomes
// current at once.
TEST_F(WindowKeys, FindHighlightsAsOneTypesAndStepsThroughMatches) {
    open("# Alpha\n\nalpha beta ALPHA.\n\nGamma alpha.\n");
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    FindBar& bar = window.findBar();
    ASSERT_TRUE(bar.isVisible());
    EXPECT_TRUE(bar.field().hasFocus());

    QTest::keyClicks(&bar.field(), QStringLiteral("alpha"));
    // The four matches are the heading "Alpha", "alpha" and "ALPHA" in the middle paragraph, and
    // "alpha" in the last paragraph.
    EXPECT_EQ(bar.matchCount(), 4);  // no capital: any case
    EXPECT_EQ(bar.countText(), QStringLiteral("1 of 4"));
    // Each match gets its own extra selection, so all four are highlighted together.
    EXPECT_EQ(window.textView().extraSelections().size(), 4);

    // Return steps forward one match, from 1 to 2.
    QTest::keyClick(&bar.field(), Qt::Key_Return);
    EXPECT_EQ(bar.countText(), QStringLiteral("2 of 4"));
    // Shift+Return steps back: the first press goes from 2 to 1, and the second goes back past the
    // first match to the last, so the count reads 4.
    QTest::keyClick(&bar.field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(&bar.field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar.countText(), QStringLiteral("4 of 4"));  // wraps around

    // setText replaces the whole query at once; only the literal "ALPHA" in the middle paragraph
    // matches, not the heading "Alpha".
    bar.field().setText(QStringLiteral("ALPHA"));  // a capital: exact case
    EXPECT_EQ(bar.countText(), QStringLiteral("1 of 1"));
    bar.field().setText(QStringLiteral("delta"));
    EXPECT_EQ(bar.countText(), QStringLiteral("No matches"));

    // Closing the bar must also remove every highlight, leaving no extra selections behind.
    QTest::keyClick(&bar.field(), Qt::Key_Escape);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_TRUE(window.textView().extraSelections().isEmpty());
}

// The inline formula gives a picture to measure. The baseline document height and picture size are
// taken at zoom 1.0 for the comparisons below.
TEST_F(WindowKeys, ZoomScalesTextAndPicturesTogether) {
    open("# Zoom\n\nSome text and a formula $x^2 + y^2$ in it.\n\n" + std::string(40, 'w') + "\n");
    const double height = window.textView().document()->size().height();
    const QSizeF picture = firstPicture();
    ASSERT_GT(picture.width(), 0);

    // Ctrl+= and Ctrl+Shift+Plus both zoom in. Going 1.0, 1.1, 1.25, 1.5 and back to 1.25 shows
    // that steps move between fixed levels rather than by a constant factor.
    QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(window.textView().zoom(), 1.1);
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(window.textView().zoom(), 1.25);
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(window.textView().zoom(), 1.5);
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(window.textView().zoom(), 1.25);
    // The insets stay as they are; everything inside them grows.
    EXPECT_GT(window.textView().document()->size().height(), height * 1.15);
    // Formulas follow the text's x-height, which fonts round at each size.
    EXPECT_NEAR(firstPicture().width() / picture.width(), 1.25, 0.04);

    // Ctrl+0 resets to 1.0, and the layout must come back within half a pixel of the baseline, so
    // zooming leaves nothing behind.
    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(window.textView().zoom(), 1.0);
    EXPECT_NEAR(window.textView().document()->size().height(), height, 0.5);

    // Twenty presses go past the bottom of the range; the zoom must stay clamped at minimumZoom
    // rather than keep falling.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    }
    EXPECT_DOUBLE_EQ(window.textView().zoom(), minimumZoom);
}

TEST_F(WindowKeys, CtrlOOpensTheDialogAndADroppedFileIsShown) {
    open("# First\n");
    // Ctrl+O must open a QFileDialog as a child of the window, starting in the open document's
    // folder. Canonical paths are compared so that a temporary folder reached through a symlink
    // still matches.
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Markdown File"));
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    // Rejecting closes the dialog without opening anything, so the first document is still shown
    // when the drop arrives.
    dialog->reject();

    const QString other = dir.filePath(QStringLiteral("other.md"));
    std::ofstream(other.toStdString(), std::ios::binary) << "# Dropped here\n";
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    // The window must accept a drag carrying a local file URL; in Qt, a drop is only delivered
    // after its drag enter has been accepted.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The drop loads the file asynchronously, so the test waits for the new heading's text before
    // checking that the title names other.md.
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    ASSERT_TRUE(
        waitFor([&] { return window.textView().toPlainText().contains(QStringLiteral("Dropped here")); }));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("other.md — Tavi"));

    // A folder is no document.
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(dir.path())});
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    // Acceptance is cleared first, so afterwards isAccepted shows only the window's own decision,
    // and a folder URL must leave it refused.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(Zoom, StepsStayWithinTheirRange) {
    struct Case {
        double from;
        int direction;
        double to;
    };
    // From 1.0 one step gives 1.1 up or 0.9 down. At 0.5 going down and at 3.0 going up the value
    // stays put, because those are the ends of the range. 2.0 goes up to 2.5. 1.05 lies off the
    // levels and snaps to the neighbouring level: 1.1 up, 1.0 down. Direction 0 only clamps, so
    // 9.0 becomes 3.0.
    for (const Case& c : {Case{1.0, 1, 1.1}, Case{1.0, -1, 0.9}, Case{0.5, -1, 0.5}, Case{3.0, 1, 3.0},
                          Case{2.0, 1, 2.5}, Case{1.05, 1, 1.1}, Case{1.05, -1, 1.0}, Case{9.0, 0, 3.0}}) {
        EXPECT_DOUBLE_EQ(steppedZoom(c.from, c.direction), c.to) << c.from << " " << c.direction;
    }
}

TEST(Zoom, CellsOfOneTableStayOneCell) {
    // A single cell block, held by shared_ptr, is given to two runs whose fonts differ, so the
    // scaler has to handle both runs pointing at one block.
    auto cell = std::make_shared<TextTableBlock>();
    cell->padding = 6;
    TextAttributes attributes;
    attributes.font.pointSize = 16;
    attributes.paragraphStyle.textBlocks = {cell};
    StyledText text;
    text.append(QStringLiteral("one"), attributes);
    attributes.font.bold = true;
    text.append(QStringLiteral("two"), attributes);
    // A factor of 2 doubles both the cell padding (6 to 12) and the font size (16 to 32).
    const StyledText scaled = scaledStyledText(text, 2);
    ASSERT_EQ(scaled.runs().size(), 2u);
    const auto& first = scaled.runs()[0].attributes.paragraphStyle.textBlocks.at(0);
    // This compares pointers, not values: both scaled runs must share one scaled block, so the
    // text stays in one table cell instead of being split into two.
    EXPECT_EQ(first, scaled.runs()[1].attributes.paragraphStyle.textBlocks.at(0));
    EXPECT_DOUBLE_EQ(first->padding, 12);
    EXPECT_DOUBLE_EQ(scaled.runs()[1].attributes.font.pointSize, 32);
}

}  // namespace
}  // namespace tavi::app
