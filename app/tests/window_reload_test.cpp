// Live reload in the real window: saves, renames over the file, deletion and return are followed on
// their own, and the reader stays on the block they were reading.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include "view/preview_window.h"
#include "window_fixture.h"

namespace tavi::app {
namespace {

// Truncates and writes in binary, so the file holds exactly `text`; each test relies on the
// window's watcher noticing this write.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using testing::waitFor;

// fillers(0, 2) gives "Filler paragraph 0.\n\nFiller paragraph 1.\n\n"; each paragraph becomes its
// own block, so a block's text is, for example, "Filler paragraph 40.".
std::string fillers(int from, int to, const std::string& word = "Filler") {
    std::string text;
    for (int i = from; i < to; ++i) {
        text += word + " paragraph " + std::to_string(i) + ".\n\n";
    }
    return text;
}

class WindowReload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("notes.md")).toStdString();
        // Eighty paragraphs in a 400-pixel-high window make a document taller than the view, so
        // every test can scroll.
        write(path, "# Notes\n\n" + fillers(0, 80));
        window.resize(760, 400);
        window.show();
        bool done = false;
        window.controller().preparePreviewOfFile(QUrl::fromLocalFile(QString::fromStdString(path)),
                                                 [&](std::optional<PreviewError>) { done = true; });
        // Tests start only after the first preview has finished.
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    bool shows(const QString& text) { return window.textView().document()->toPlainText().contains(text); }

    QString topBlock() { return window.textView().readingPosition().blockText; }

    void scrollTo(const QString& text) {
        // The block is found by its text, so the text must be unique in the document.
        const QTextBlock block = window.textView().document()->find(text).block();
        ASSERT_TRUE(block.isValid());
        // Setting the scroll bar to the block's top brings that block to the top of the view; the
        // assertion checks that it did.
        window.textView().verticalScrollBar()->setValue(
            static_cast<int>(window.textView().document()->documentLayout()->blockBoundingRect(block).top()));
        ASSERT_EQ(topBlock(), text);
    }

    QTemporaryDir dir;
    std::string path;
    PreviewWindow window{false};
};

TEST_F(WindowReload, ASaveAboveTheReaderKeepsTheirBlockAtTheTop) {
    scrollTo(QStringLiteral("Filler paragraph 40."));
    // A new paragraph is inserted above the reader and paragraph 10 changes, so everything after
    // it moves down one block.
    write(path, "# Notes\n\nA new opening paragraph.\n\n" + fillers(0, 10) + "Changed paragraph 10.\n\n" +
                    fillers(11, 80));
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Changed paragraph 10.")); }));
    EXPECT_EQ(topBlock(), QStringLiteral("Filler paragraph 40."));
    // The changed stretch is marked: from the new opening to the changed paragraph.
    const auto& changed = window.textView().changedBlocks();
    ASSERT_FALSE(changed.empty());
    const QTextDocument& document = *window.textView().document();
    // The changed run starts at the inserted paragraph and ends at the changed one.
    EXPECT_EQ(document.findBlockByNumber(changed.front()).text(), QStringLiteral("A new opening paragraph."));
    EXPECT_EQ(document.findBlockByNumber(changed.back()).text(), QStringLiteral("Changed paragraph 10."));
}

TEST_F(WindowReload, TheEndStaysInViewAndRenamesOverTheFileAreFollowed) {
    QScrollBar* bar = window.textView().verticalScrollBar();
    bar->setValue(bar->maximum());
    // Writing a temporary file and renaming it over the path replaces the watched file with a new
    // one.
    const std::string saved = dir.filePath(QStringLiteral("notes.md.tmp")).toStdString();
    write(saved, "# Notes\n\n" + fillers(0, 80) + "A closing paragraph.\n");
    std::filesystem::rename(saved, path);
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("A closing paragraph.")); }));
    // The reader was at the end and the document grew, so the view must still be at the new
    // maximum.
    EXPECT_EQ(bar->value(), bar->maximum());

    // The renamed file is the one watched now.
    write(path, "# Notes\n\nOnly this.\n");
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Only this.")); }));
}

TEST_F(WindowReload, ADeletedFileShowsAnErrorAndComesBack) {
    scrollTo(QStringLiteral("Filler paragraph 30."));
    // The file is removed while the reader is at paragraph 30.
    std::filesystem::remove(path);
    ASSERT_TRUE(waitFor([&] { return !shows(QStringLiteral("Filler paragraph 30.")); }));
    // After deletion the view still shows text, not an empty document.
    EXPECT_FALSE(window.textView().document()->toPlainText().isEmpty());
    write(path, "# Notes\n\n" + fillers(0, 80));
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Filler paragraph 30.")); }));
    // Once the file returns, the reader is back at the same block.
    EXPECT_EQ(topBlock(), QStringLiteral("Filler paragraph 30."));
}

}  // namespace
}  // namespace tavi::app
