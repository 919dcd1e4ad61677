// Pictures in the window as words: copying them, finding them through their source, reading their
// names through the accessibility interface, and following a shown image's file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "host/renderer.h"
#include "view/find_bar.h"
#include "view/picture_object.h"
#include "view/preview_text_view.h"
#include "view/preview_window.h"
#include "window_fixture.h"

namespace tavi::app {
namespace {

using testing::waitFor;

// Encodes a solid-colour image of the given size as PNG bytes in memory; the QBuffer writes
// straight into the returned array.
QByteArray pngOf(QColor color, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a token from a kind, optional text and an optional number, leaving the fourth field
// empty.
PreviewToken token(std::string kind, std::optional<std::string> text = std::nullopt,
                   std::optional<double> value = std::nullopt) {
    return PreviewToken{std::move(kind), std::move(text), value, std::nullopt};
}

// The picture's text is a base64 PNG of a transparent 40×20 image, and the depth is passed as the
// token's value. The source, and the diagram name if there is one, are set afterwards.
PreviewToken picture(const char* kind, double depth, std::string source,
                     std::optional<std::string> diagram = std::nullopt) {
    PreviewToken made = token(kind, pngOf(Qt::transparent, 40, 20).toBase64().toStdString(), depth);
    made.source = std::move(source);
    made.diagram = std::move(diagram);
    return made;
}

// A view showing a formula inline, a display formula and a diagram, as the library sends them.
class PictureView : public ::testing::Test {
  protected:
    PictureView() {
        // Order matters to the tests: an inline raster sits inside the first paragraph's text,
        // then come two block rasters (a display formula and a "pie" diagram), then the "After."
        // paragraph.
        const std::vector<PreviewToken> tokens = {
            token("paragraph"),
            token("text", "Energy "),
            picture("raster", 0.2, "E=mc^2"),
            token("text", " holds."),
            token("paragraph_end"),
            picture("block_raster", 0.3, "\\int_0^1 x\\,dx"),
            picture("block_raster", 0.0, "pie\n  \"Dogs\" : 3\n", "pie"),
            token("paragraph"),
            token("text", "After."),
            token("paragraph_end"),
        };
        // The images travel inside the tokens as base64, so the document's URL can point to a path
        // that does not exist.
        NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/nonexistent/doc.md"),
                                        std::make_shared<PreviewCancellation>(), false);
        auto text = renderer.render(tokens);
        EXPECT_TRUE(text);
        view.resize(700, 500);
        view.setStyledText(*text);
        view.show();
    }

    // The clipboard's plain text after selecting from `start` to `end` and copying.
    QString copied(int start, int end) {
        // The anchor goes at start and the cursor at end. Each call overwrites the clipboard, so
        // the returned text belongs to this selection only.
        QTextCursor cursor(view.document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        view.copy();
        return QApplication::clipboard()->text();
    }

    PreviewTextView view{false};
};

TEST_F(PictureView, CopyingPicturesCopiesWhatTheyShow) {
    // One entry per picture object, in document order; each position is the offset of that
    // picture's object character.
    const std::vector<PictureAt> pictures = picturesOf(*view.document());
    ASSERT_EQ(pictures.size(), 3u);
    // characterCount includes the document's final paragraph separator, so one less is the last
    // position a selection can reach.
    const int end = view.document()->characterCount() - 1;
    struct Case {
        const char* what;
        int start;
        int end;
        QString text;
    };
    // A picture's object character is one position wide. Copied alone, the inline formula becomes
    // its source between single dollars. Three characters on each side ("gy " and " ho") show that
    // surrounding text is kept as it is. The display formula becomes a $$ block, and the diagram
    // becomes a mermaid fence holding its source.
    const Case cases[] = {
        {"the inline formula alone", pictures[0].position, pictures[0].position + 1, "$E=mc^2$"},
        {"text around it", pictures[0].position - 3, pictures[0].position + 4, "gy $E=mc^2$ ho"},
        {"the display formula", pictures[1].position, pictures[1].position + 1, "$$\n\\int_0^1 x\\,dx\n$$"},
        {"the diagram", pictures[2].position, pictures[2].position + 1,
         "```mermaid\npie\n  \"Dogs\" : 3\n```"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copied(c.start, c.end), c.text) << c.what;
    }
    // Everything: each picture in its place, on lines of its own when it stood on its own.
    const QString all = copied(0, end);
    // Copying the whole document keeps the inline formula inside its sentence and puts each block
    // picture on lines of its own.
    EXPECT_TRUE(all.startsWith(QStringLiteral("Energy $E=mc^2$ holds.\n"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("\n$$\n\\int_0^1 x\\,dx\n$$\n"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("\n```mermaid\npie\n  \"Dogs\" : 3\n```\n")))
        << all.toStdString();
    EXPECT_TRUE(all.endsWith(QStringLiteral("After."))) << all.toStdString();
    EXPECT_FALSE(all.contains(QChar::ObjectReplacementCharacter));
    // The rich copy holds the sources too, and no object characters.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // The HTML flavour on the clipboard must carry the sources as well, not the object characters.
    ASSERT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->html().contains(QStringLiteral("E=mc^2")));
    EXPECT_FALSE(data->html().contains(QChar::ObjectReplacementCharacter));
}

TEST_F(PictureView, EveryPictureHasAnAccessibleName) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    // There are three children, one per picture, in document order. The formulas are named by
    // their sources, and the diagram by a "Mermaid diagram:" label followed by "pie", not by its
    // full source.
    ASSERT_EQ(accessible->childCount(), 3);
    const QString names[] = {"E=mc^2", "\\int_0^1 x\\,dx", "Mermaid diagram: pie"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* child = accessible->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->role(), QAccessible::Graphic);
        EXPECT_EQ(child->text(QAccessible::Name), names[i]);
        EXPECT_EQ(child->parent(), accessible);
        EXPECT_EQ(accessible->indexOfChild(child), i);
        // The rectangle must not be empty for the childAt check below to have a point to test.
        EXPECT_FALSE(child->rect().isEmpty());
        // The child answers for the point in its middle.
        EXPECT_EQ(accessible->childAt(child->rect().center().x(), child->rect().center().y()), child) << i;
    }
    // The text reads as the view shows it, each picture an embedded object in its place.
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    // Unlike copying, the accessible text keeps one object replacement character for each picture.
    const QString all = text->text(0, text->characterCount());
    EXPECT_TRUE(all.startsWith(QString("Energy ") + QChar::ObjectReplacementCharacter + " holds."))
        << all.toStdString();
    EXPECT_EQ(all.count(QChar::ObjectReplacementCharacter), 3);

    // New content, new children.
    StyledText plain;
    plain.append(QStringLiteral("no pictures"), TextAttributes{});
    // Replacing the content must rebuild the children; text without pictures leaves none.
    view.setStyledText(plain);
    EXPECT_EQ(accessible->childCount(), 0);
}

TEST_F(PictureView, FindReachesPicturesThroughTheirSourceAndFramesThem) {
    const std::vector<PictureAt> pictures = picturesOf(*view.document());
    ASSERT_EQ(pictures.size(), 3u);
    // The find bar works on the bare view, with no window around it.
    FindBar bar(view);
    bar.open();
    struct Case {
        const char* query;
        int matches;
        std::vector<int> framed;  // indexes into `pictures`
    };
    // "e" has no capital, so it matches in any case. The display formula's source has no "e", so
    // only the inline formula and the diagram are framed. framedPictures holds the positions of
    // the framed pictures.
    const Case cases[] = {
        {"mc^2", 1, {0}},   // an inline formula
        {"\\int", 1, {1}},  // a display formula's command
        {"dogs", 1, {2}},   // a diagram's label, in any case
        {"DOGS", 0, {}},    // a capital: exact case
        {"e", 5, {0, 2}},   // "Energy" twice, "After" once, and two sources
        {"holds", 1, {}},   // plain text frames nothing
    };
    for (const Case& c : cases) {
        bar.field().setText(QString::fromLatin1(c.query));
        EXPECT_EQ(bar.matchCount(), c.matches) << c.query;
        // Turns picture indexes into document positions so they can be compared with
        // framedPictures.
        std::vector<int> framed;
        for (const int index : c.framed) {
            framed.push_back(pictures[static_cast<std::size_t>(index)].position);
        }
        EXPECT_EQ(view.framedPictures(), framed) << c.query;
    }
    // Matches stand in document order, text and pictures mixed; stepping reaches each picture.
    bar.field().setText(QStringLiteral("e"));
    int pictureMatches = 0;
    // Stepping forward matchCount times visits each match once. The cursor lands on a picture's
    // position exactly twice, once for the inline formula and once for the diagram.
    for (int i = 0; i < bar.matchCount(); ++i) {
        bar.step(true);
        pictureMatches += view.textCursor().position() == pictures[0].position ||
                          view.textCursor().position() == pictures[2].position;
    }
    EXPECT_EQ(pictureMatches, 2);
    // currentMatch counts from zero, so the count text shows it plus one.
    EXPECT_EQ(bar.countText(), QStringLiteral("%1 of 5").arg(bar.currentMatch() + 1));

    // The frame is drawn around the picture, in the find colour.
    bar.field().setText(QStringLiteral("dogs"));
    // pictureRect is in viewport coordinates. The pixel sampled 3 above the top centre lies on the
    // frame, and its colour must be strongly red and low in blue.
    const QRect shown = view.pictureRect(pictures[2].position);
    ASSERT_FALSE(shown.isEmpty());
    const QImage grabbed = view.viewport()->grab().toImage();
    const QColor edge = grabbed.pixelColor(shown.center().x(), shown.top() - 3);
    EXPECT_GT(edge.red(), 200) << edge.name().toStdString();
    EXPECT_LT(edge.blue(), 120) << edge.name().toStdString();

    // Closing the bar must clear every frame.
    bar.close();
    EXPECT_TRUE(view.framedPictures().empty());
}

// The window with the library's own pictures.
using WindowPictures = testing::WindowTest;

TEST_F(WindowPictures, CopyingAFormulaYieldsItsSourceAndFindFindsIt) {
    open("# Formulas\n\nThe area is $\\pi r^2$ exactly.\n\n$$\n\\sum_{k=1}^n k\n$$\n");
    // The document holds two pictures: the inline area formula and the display sum.
    ASSERT_EQ(picturesOf(*window.textView().document()).size(), 2u);
    window.textView().setFocus();
    // Ctrl+A and Ctrl+C go through the view's own key handling; the copied text must hold both
    // formulas' sources in their dollar forms.
    QTest::keyClick(&window.textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&window.textView(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("The area is $\\pi r^2$ exactly."))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("$$\n\\sum_{k=1}^n k\n$$"))) << copied.toStdString();

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window.findBar().isVisible());
    // "sum_" occurs only in the display formula's source, so there is one match and one framed
    // picture.
    QTest::keyClicks(&window.findBar().field(), QStringLiteral("sum_"));
    EXPECT_EQ(window.findBar().countText(), QStringLiteral("1 of 1"));
    EXPECT_EQ(window.textView().framedPictures().size(), 1u);
}

TEST_F(WindowPictures, SavingAShownImageReloadsTheDocument) {
    ASSERT_TRUE(dir.isValid());
    // The image lives in a subfolder and is referenced by a relative path from the document.
    const QString image = dir.filePath(QStringLiteral("pictures/square.png"));
    std::filesystem::create_directories(dir.filePath(QStringLiteral("pictures")).toStdString());
    // Truncates and rewrites the image in place, at the same path.
    auto write = [&](const QByteArray& bytes) {
        std::ofstream(image.toStdString(), std::ios::binary | std::ios::trunc) << bytes.toStdString();
    };
    write(pngOf(Qt::red, 30, 20));
    open("# Image\n\n![A red square](pictures/square.png)\n");
    // Reads the width of the image stored on the first picture's format, or 0 when there is none.
    // The widths 30, 50 and 70 tell the three saved versions apart.
    auto shownWidth = [&] {
        const std::vector<PictureAt> shown = picturesOf(*window.textView().document());
        return shown.empty() ? 0 : shown.front().format.property(pictureImage).value<QImage>().width();
    };
    ASSERT_EQ(shownWidth(), 30);
    // Watched beside the document.
    const QStringList watched = window.documentWatcher().watchedPaths();
    EXPECT_TRUE(std::any_of(watched.begin(), watched.end(), [](const QString& p) {
        return p.endsWith(QStringLiteral("pictures/square.png"));
    })) << watched.join(' ').toStdString();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window.textView());
    ASSERT_EQ(accessible->childCount(), 1);
    // The picture's accessible name comes from its alt text.
    EXPECT_EQ(accessible->child(0)->text(QAccessible::Name), QStringLiteral("A red square"));

    // Rewriting the image in place must trigger a reload, seen as the shown width changing to 50.
    write(pngOf(Qt::blue, 50, 20));
    EXPECT_TRUE(waitFor([&] { return shownWidth() == 50; }));

    // Saved again by writing a new file and renaming it over the old one.
    const QString fresh = dir.filePath(QStringLiteral("pictures/.square.png.new"));
    // Once the new file is renamed over the old one, the watched path names a different file; the
    // reload must still follow and show the width of 70.
    std::ofstream(fresh.toStdString(), std::ios::binary) << pngOf(Qt::green, 70, 20).toStdString();
    std::filesystem::rename(fresh.toStdString(), image.toStdString());
    EXPECT_TRUE(waitFor([&] { return shownWidth() == 70; }));
}

}  // namespace
}  // namespace tavi::app
