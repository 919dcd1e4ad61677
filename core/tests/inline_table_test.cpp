// cmark-gfm's table of inline special characters is one array for the whole process. Parses on other
// threads read it all the time, so no parse may write it: the characters are set once for the process.
// The library writes the table through one exported function, which this test binary provides in its
// place to see what each call would write before passing it on.
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm/parser.h>
#include <cmark-gfm/syntax_extension.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "test_support.h"

namespace {

std::atomic<long> table_calls = 0;
std::atomic<long> table_writes = 0;

}  // namespace

extern "C" void cmark_manage_extensions_special_characters(cmark_parser* parser, int add) {
    using Manage = void (*)(cmark_parser*, int);
    static const auto library = reinterpret_cast<Manage>(dlsym(RTLD_NEXT, __func__));
    if (library == nullptr) {
        std::abort();
    }
    ++table_calls;
    for (cmark_llist* e = parser->inline_syntax_extensions; e != nullptr; e = e->next) {
        const auto* extension = static_cast<const cmark_syntax_extension*>(e->data);
        for (const cmark_llist* c = extension->special_inline_chars; c != nullptr; c = c->next)
            ++table_writes;
    }
    library(parser, add);
}

namespace tavi {
namespace {

TEST(InlineTable, ParsesLeaveTheSharedCharacterTableAlone) {
    // Tildes paired, left open and dropped, and the last of them in the document's last block, where
    // nothing of the document follows before the parser is done with inlines.
    const testing::Case cases[] = {
        {"~~a~~", "paragraph | strike | text:a | strike_end | paragraph_end"},
        {"a ~~b", "paragraph | text:a ~~b | paragraph_end"},
        {"~a~ ~~b", "paragraph | strike | text:a | strike_end | text: ~~b | paragraph_end"},
        {"*a ~~b* c~~", "paragraph | emphasis | text:a ~~b | emphasis_end | text: c~~ | paragraph_end"},
        {"[~~a](u) b~~", "paragraph | link:u | text:~~a | link_end | text: b~~ | paragraph_end"},
        {"# ~x~\n\n~~y",
         "heading=1.0 | strike | text:x | strike_end | heading_end | paragraph | text:~~y | "
         "paragraph_end"},
        {"| a |\n|---|\n| ~~b~~ c~ |",
         "table=1.0:- | table_head | cell | text:a | cell_end | table_head_end | row | cell | strike | "
         "text:b | "
         "strike_end | text: c~ | cell_end | row_end | table_end"},
        {"a[^1]\n\n[^1]: ~~f",
         "paragraph | text:a | footnote_ref:1 | paragraph_end | footnote:1 | paragraph | text:~~f | "
         "paragraph_end | footnote_end"},
    };
    (void)testing::brief("~~warm~~");  // the characters are switched on for good by the first parse
    for (const testing::Case& c : cases) {
        const long calls = table_calls;
        const long writes = table_writes;
        EXPECT_EQ(testing::brief(c.markdown), c.tokens) << "markdown: " << c.markdown;
        EXPECT_GE(table_calls - calls, 2) << "the library's calls are seen";
        EXPECT_EQ(table_writes - writes, 0) << "markdown: " << c.markdown;
    }
}

}  // namespace
}  // namespace tavi
