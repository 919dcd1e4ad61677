// Links inside the preview window: anchors scroll, Markdown files open in the window with Back and
// Forward, other relative targets are only named, summaries open their section, and a shrunk picture
// opens the viewer.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "view/picture_viewer.h"
#include "view/preview_window.h"
#include "window_fixture.h"

namespace tavi::app {
namespace {

// Writes the text as raw bytes, replacing whatever file is already at the path.
void write(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

using testing::waitFor;

// Tells which document the window shows by looking for a phrase in the document's plain text.
bool shows(PreviewWindow& window, const QString& start) {
    return window.textView().document()->toPlainText().contains(start);
}

// Works like the fixture's open, but for a window the test owns and any given file. It blocks
// until the controller reports back, whether the preview succeeded or failed.
void open(PreviewWindow& window, const QString& path) {
    window.resize(760, 400);
    window.show();
    bool done = false;
    window.controller().preparePreviewOfFile(QUrl::fromLocalFile(path),
                                             [&](std::optional<PreviewError>) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
}

TEST(AppWindowLinks, AnchorsDocumentsAndOtherTargets) {
    QTemporaryDir dir;
    // first.md links to an anchor, another Markdown file and a picture. Eighty filler paragraphs
    // push the "Far away" heading far below the first screen, so scrolling to it shows up as a
    // large scroll value.
    std::string first = "# First\n\n- [Far away](#far-away)\n- [Other](other.md)\n- [Picture](pic.png)\n\n";
    for (int i = 0; i < 80; ++i) {
        first += "Filler paragraph " + std::to_string(i) + ".\n\n";
    }
    first += "## Far away\n\nThe end.\n";
    write(dir.filePath("first.md"), first);
    write(dir.filePath("other.md"), "# Other document\n\nHello.\n");

    PreviewWindow window(false);
    open(window, dir.filePath("first.md"));
    QScrollBar* scroll = window.textView().verticalScrollBar();
    EXPECT_EQ(scroll->value(), 0);

    // The fragment "far-away" is looked up among the view's anchors. The scroll bar must move past
    // 400, and the anchor's position must fall in the heading's block.
    window.linkClicked(QUrl("#far-away"));
    EXPECT_GT(scroll->value(), 400) << "scrolled to the heading";
    const QTextBlock heading =
        window.textView().document()->findBlock(window.textView().anchors().value("far-away"));
    EXPECT_EQ(heading.text(), "Far away");

    // A relative target that is not Markdown is not opened: its path, resolved against the
    // document's folder, goes to the status text, and the current document stays shown.
    window.linkClicked(QUrl("pic.png"));
    EXPECT_EQ(window.statusText(), dir.filePath("pic.png")) << "named, not opened";
    EXPECT_TRUE(shows(window, "Filler paragraph"));

    // A Markdown target loads into the same window asynchronously, so the test waits for its text
    // and then checks the controller's URL.
    window.linkClicked(QUrl("other.md"));
    ASSERT_TRUE(waitFor([&] { return shows(window, "Other document"); }));
    EXPECT_EQ(window.controller().previewURL(), QUrl::fromLocalFile(dir.filePath("other.md")));

    // Back returns to first.md and Forward to other.md; other.md is the newest entry, so one more
    // Forward returns false.
    EXPECT_TRUE(window.goBack());
    ASSERT_TRUE(waitFor([&] { return shows(window, "Filler paragraph"); }));
    EXPECT_TRUE(window.goForward());
    ASSERT_TRUE(waitFor([&] { return shows(window, "Other document"); }));
    EXPECT_FALSE(window.goForward()) << "nothing further ahead";
}

TEST(AppWindowLinks, SummariesOpenTheirSection) {
    QTemporaryDir dir;
    write(dir.filePath("details.md"),
          "<details>\n<summary>More</summary>\n\nHidden words.\n\n</details>\n\nAfter.\n");
    PreviewWindow window(false);
    open(window, dir.filePath("details.md"));
    QTextDocument& document = *window.textView().document();
    QTextBlock hidden;
    // Keeps the last block whose text starts with "Hidden"; if no block matches, it stays an
    // invalid block and the assertion below fails.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        hidden = block.text().startsWith("Hidden") ? block : hidden;
    }
    ASSERT_TRUE(hidden.isValid());
    EXPECT_FALSE(hidden.isVisible());
    // Each click on the details link toggles its section: the first shows the hidden block, the
    // second hides it again.
    window.linkClicked(QUrl("tavi-details:1"));
    EXPECT_TRUE(hidden.isVisible());
    window.linkClicked(QUrl("tavi-details:1"));
    EXPECT_FALSE(hidden.isVisible());
}

TEST(AppWindowLinks, AShrunkPictureOpensInTheViewer) {
    QTemporaryDir dir;
    // The 1,600-pixel picture is wider than the 760-pixel window and must be shrunk to fit. The
    // 100×50 picture fits and is shown at its own size.
    QImage wide(1600, 200, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    ASSERT_TRUE(wide.save(dir.filePath("wide.png")));
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::darkBlue);
    ASSERT_TRUE(small.save(dir.filePath("small.png")));
    write(dir.filePath("pictures.md"), "![wide](wide.png)\n\n![small](small.png)\n");
    PreviewWindow window(false);
    open(window, dir.filePath("pictures.md"));
    PreviewTextView& view = window.textView();
    QTextDocument& document = *view.document();

    // The middle of each picture, in the viewport.
    auto centreOf = [&](const QString& name) {
        // Finds the block that holds an object replacement character and whose number matches the
        // picture (0 for "wide", 1 otherwise). It returns the middle of that block's first line,
        // or (-1, -1) when no block matches.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block.text().contains(QChar::ObjectReplacementCharacter) &&
                block.blockNumber() == (name == "wide" ? 0 : 1)) {
                const QRectF rect = document.documentLayout()->blockBoundingRect(block);
                const QTextLine line = block.layout()->lineAt(0);
                return QPoint(static_cast<int>(rect.left() + line.naturalTextWidth() / 2),
                              static_cast<int>(rect.top() + line.height() / 2));
            }
        }
        return QPoint(-1, -1);
    };
    // At the wide picture's centre, the view must return the full-size image, all 1,600 pixels
    // wide, at viewer zoom 1.0.
    const auto shrunk = view.shrunkPictureAt(centreOf("wide"));
    ASSERT_TRUE(shrunk.has_value()) << "shown 640 wide, not its 1,600";
    EXPECT_EQ(shrunk->image.width(), 1600);
    EXPECT_DOUBLE_EQ(shrunk->zoom, 1.0);
    EXPECT_FALSE(view.shrunkPictureAt(centreOf("small")).has_value()) << "shown at its own size";

    // pictureClicked is a callable member that must already be set. Calling it directly with the
    // shrunk picture must open a PictureViewer as a child of the window.
    ASSERT_TRUE(view.pictureClicked);
    view.pictureClicked(*shrunk);
    auto* viewer = window.findChild<PictureViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
    // A request for zoom 100 is clamped to 8.0.
    viewer->setZoom(100);
    EXPECT_DOUBLE_EQ(viewer->zoom(), 8.0) << "zoom is bounded";
    viewer->reject();
}

}  // namespace
}  // namespace tavi::app
