// The host against the real preview library, through its C interface only.
#include <gtest/gtest.h>

#include "host/input.h"
#include "renderer_support.h"

namespace tavi {
namespace {

using test::TempFolder;

// With the real library, "hi" produces a paragraph, a text token and a paragraph_end, which render
// as "hi" plus a newline.
TEST(HostLibrary, AParagraphBecomesTokensAndText) {
    TempFolder folder;
    folder.write("doc.md", "hi");
    PreviewCancellation flag;
    auto tokens = PreviewInput::tokens(folder.url("doc.md"), false, flag);
    ASSERT_TRUE(tokens) << tokens.error().description;
    ASSERT_EQ(tokens->size(), 3u);
    EXPECT_EQ((*tokens)[0].kind, "paragraph");
    EXPECT_EQ((*tokens)[1], (PreviewToken{"text", "hi", std::nullopt, std::nullopt}));
    EXPECT_EQ((*tokens)[2].kind, "paragraph_end");
    EXPECT_EQ(test::renderTokens(*tokens).string(), "hi\n");
}

// An empty file gives no tokens, and rendering no tokens shows the empty-document text.
TEST(HostLibrary, AnEmptyDocumentRendersTheEmptyText) {
    TempFolder folder;
    folder.write("empty.md", "");
    PreviewCancellation flag;
    auto tokens = PreviewInput::tokens(folder.url("empty.md"), true, flag);
    ASSERT_TRUE(tokens) << tokens.error().description;
    EXPECT_TRUE(tokens->empty());
    EXPECT_EQ(test::renderTokens(*tokens).string(), "Empty Markdown document");
}

TEST(HostLibrary, LibraryMessagesArriveAsCodeFour) {
    TempFolder folder;
    // The embedded NUL byte makes the library reject the file as binary.
    folder.write("binary.md", QByteArray("a\0b", 3));
    folder.write("odd.md", QByteArray("\xFF\xFE\x00", 3));
    PreviewCancellation flag;
    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c :
         {Case{"binary.md", "The file contains binary data."}, Case{"odd.md", "Invalid UTF-16 Markdown."}}) {
        auto tokens = PreviewInput::tokens(folder.url(c.name), false, flag);
        ASSERT_FALSE(tokens) << c.name;
        // The library's own messages come back unchanged as code 4, the same as an "error" payload
        // from the recording library.
        EXPECT_EQ(tokens.error(), previewError(4, c.message));
    }
}

}  // namespace
}  // namespace tavi
