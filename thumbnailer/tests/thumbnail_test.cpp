/*
 * Tests the thumbnailer's size parsing, its turning of a file manager's input into a local file
 * URL, the drawing scale, and drawing and writing pictures. A global test environment of
 * QApplication type is registered for the process. Drawing tests write Markdown into a per-test
 * temporary folder through the fixture and judge pixels by lightness thresholds. One test compares
 * the thumbnail at page size with the window's own snapshot pixel by pixel.
 */
#include "thumbnail.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QTemporaryDir>

#include "qt_environment.h"
#include "view/preview_window.h"
#include "view/snapshot.h"

namespace tavi::thumbnailer {
namespace {

// gtest takes ownership of the environment; registering it at static initialisation puts it in
// place before any test runs.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new testing::QtEnvironment<QApplication>);

TEST(ThumbnailSize, AcceptsWholeNumbersWithinRange) {
    struct Case {
        std::string_view text;
        std::optional<int> size;
    };
    // 0 and 4097 fall just outside the range. "-5" parses but is below 1, "12px" leaves characters
    // unread, and a leading space or empty text is not a number.
    const std::vector<Case> cases = {
        {"128", 128},           {"1", 1},
        {"4096", 4096},         {"0", std::nullopt},
        {"4097", std::nullopt}, {"-5", std::nullopt},
        {"12px", std::nullopt}, {"", std::nullopt},
        {" 64", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSize(c.text), c.size) << c.text;
    }
}

TEST(ThumbnailInput, PathsAndLocalUrisBecomeLocalFiles) {
    struct Case {
        QString input;
        QString path;
    };
    // A path with no "//" after its first colon is never parsed as a URI, so "#" stays in the name
    // and "odd:name.md" is a relative path. Percent escapes in URIs are decoded, the host may be
    // localhost, and the scheme's case does not matter.
    const std::vector<Case> cases = {
        {"/tmp/notes.md", "/tmp/notes.md"},
        {"/tmp/with space/a#b.md", "/tmp/with space/a#b.md"},
        {"notes/a.md", QDir::current().absoluteFilePath("notes/a.md")},
        {"file:///tmp/with%20space/caf%C3%A9.md", QString::fromUtf8("/tmp/with space/café.md")},
        {"file://localhost/tmp/a.md", "/tmp/a.md"},
        {"FILE:///tmp/a.md", "/tmp/a.md"},
        {"file:///tmp/a%23b.md", "/tmp/a#b.md"},
        {"odd:name.md", QDir::current().absoluteFilePath("odd:name.md")},
    };
    for (const auto& c : cases) {
        const auto url = documentUrl(c.input);
        ASSERT_TRUE(url) << c.input.toStdString() << ": " << url.error();
        EXPECT_TRUE(url->isLocalFile()) << c.input.toStdString();
        EXPECT_EQ(url->toLocalFile(), c.path) << c.input.toStdString();
    }
}

TEST(ThumbnailInput, RefusesWhatIsNotALocalFile) {
    for (const QString input : {"", "sftp://host/a.md", "https://example.com/a.md",
                                "file://otherhost/tmp/a.md", "file://", "smb://server/share/a.md"}) {
        EXPECT_FALSE(documentUrl(input)) << input.toStdString();
    }
}

TEST(ThumbnailScale, DrawsFinerOnlyForSizesAboveThePage) {
    // 128 / 760 is below 1, so the page is drawn at one pixel a point; 1520 / 760 gives 2.0.
    EXPECT_EQ(drawingScale(128), 1.0);
    EXPECT_EQ(drawingScale(pageSide), 1.0);
    EXPECT_DOUBLE_EQ(drawingScale(1520), 2.0);
}

class ThumbnailRender : public ::testing::Test {
  protected:
    // Written as binary so the bytes reach the file unchanged; the stream is a temporary, so the
    // file is closed before the URL is used.
    QUrl document(const std::string& name, const std::string& text) {
        const QString path = folder_.filePath(QString::fromStdString(name));
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return QUrl::fromLocalFile(path);
    }
    QTemporaryDir folder_;
};

// Lightness runs from 0 to 255.
bool isDark(QRgb pixel) {
    return QColor(pixel).lightness() < 100;
}

TEST_F(ThumbnailRender, DrawsTheTopOfTheDocumentOnALightPage) {
    std::string text = "# Start of the document\n\n";
    for (int i = 0; i < 200; ++i) {
        text += "Paragraph " + std::to_string(i) + " of a long document.\n\n";
    }
    const QUrl url = document("long.md", text);
    // All three sizes are below pageSide, so each page is drawn at scale 1 and scaled down.
    for (const int size : {128, 256, 512}) {
        const auto picture = renderThumbnail(url, size);
        ASSERT_TRUE(picture) << picture.error().description;
        EXPECT_EQ(picture->size(), QSize(size, size));
        // Light page: its corners are the background.
        for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, size - 1)}) {
            EXPECT_GT(QColor(picture->pixel(corner)).lightness(), 230) << size;
        }
        // The heading is drawn near the top, and text fills the page down to its bottom edge.
        auto inkInRows = [&](int from, int to) {
            for (int y = from; y < to; ++y) {
                for (int x = 0; x < size; ++x) {
                    // A pixel counts as ink when its lightness is below 160.
                    if (QColor(picture->pixel(x, y)).lightness() < 160) {
                        return true;
                    }
                }
            }
            return false;
        };
        // For 256 these are rows 0 to 31 and 224 to 255; 200 paragraphs reach well past the page's
        // bottom.
        EXPECT_TRUE(inkInRows(0, size / 8)) << size;
        EXPECT_TRUE(inkInRows(size * 7 / 8, size)) << size;
    }
}

TEST_F(ThumbnailRender, DrawsPicturesOfTheDocument) {
    // A black picture wider than the page: it fills the thumbnail's top rows across.
    QImage black(1400, 600, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(folder_.filePath("black.png")));
    const auto picture = renderThumbnail(document("picture.md", "![black](black.png)\n"), 256);
    ASSERT_TRUE(picture) << picture.error().description;
    // At 256 pixels each thumbnail pixel is about 2.97 points, so (128, 40) lies about 380 points
    // across and 119 down.
    EXPECT_TRUE(isDark(picture->pixel(128, 40)));
}

// The page is drawn without the window's widgets, and must look as the window does: the window (no
// scroll bars, no focus) at the page's size is drawn through the text view as file managers once got it.
TEST_F(ThumbnailRender, IsWhatTheWindowShows) {
    const QUrl url = document("features.md",
                              "# Features\n\nA paragraph with `inline code`, **bold** and a [link](x.md).\n\n"
                              "> A quote\n\n- one\n- two\n  - nested\n\n"
                              "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                              "```cpp\nint main() { return 0; }\n```\n\n"
                              "<details open><summary>Open</summary>\n\nShown inside.\n\n</details>\n\n"
                              "<details><summary>Closed</summary>\n\nHidden inside.\n\n</details>\n\n"
                              "---\n\nThe end $x^2$.\n");
    const auto page = renderThumbnail(url, pageSide);
    ASSERT_TRUE(page) << page.error().description;

    app::PreviewWindow window(false);
    window.textView().setFocusPolicy(Qt::NoFocus);
    window.textView().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.textView().setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The snapshot is taken at the page's size so its pixels line up with the thumbnail's.
    const auto shown = app::renderSnapshot(window, url, {pageSide, pageSide, false});
    ASSERT_TRUE(shown) << shown.error().description;
    // Converted so both pictures share the thumbnail's RGB32 format.
    const QImage expected = shown->convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), page->size());
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QColor a = expected.pixelColor(x, y);
            const QColor b = page->pixelColor(x, y);
            // A pixel counts as differing when any channel is more than 8 out of 255 apart.
            differing += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                   std::abs(a.blue() - b.blue())}) > 8;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(ThumbnailRender, FailsForWhatCannotBeRead) {
    // A missing file fails in the POSIX domain and a folder as notRegularFile; main maps both to
    // exit status 2.
    const auto missing = renderThumbnail(QUrl::fromLocalFile(folder_.filePath("missing.md")), 128);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, posixErrorDomain);
    const auto folder = renderThumbnail(QUrl::fromLocalFile(folder_.path()), 128);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, notRegularFile);
}

TEST_F(ThumbnailRender, WritesThePictureWhole) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString output = folder_.filePath("out.png");
    ASSERT_TRUE(writePng(image, output));
    EXPECT_EQ(QImage(output).size(), QSize(16, 16));
    // With no such folder the save file cannot open, so nothing is written.
    EXPECT_FALSE(writePng(image, folder_.filePath("no/such/folder/out.png")));
    // No temporary file is left beside the picture.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.png"});
}

}  // namespace
}  // namespace tavi::thumbnailer
