// Bare URLs, "www." links and emoji shortcodes, as GitHub reads them.
#include <gtest/gtest.h>

#include "emoji.h"
#include "test_support.h"

namespace tavi {
namespace {

using testing::brief;
using testing::Case;
using testing::expect_all;

// Expected strings list the tokens joined by " | ". A token with text is written kind:text, and a
// value appears as kind=value, as in "table=1.0:-" and "heading=1.0".
TEST(Autolinks, BareUrlsAndWwwLinks) {
    const Case cases[] = {
        {"see https://example.com/a?b=1 now",
         "paragraph | text:see  | link:https://example.com/a?b=1 | text:https://example.com/a?b=1 | link_end "
         "| "
         "text: now | paragraph_end"},
        {"www.example.com",
         "paragraph | link:http://www.example.com | text:www.example.com | link_end | paragraph_end"},
        // Trailing punctuation stays outside; balanced parentheses stay inside.
        {"Go to https://x.org/a.",
         "paragraph | text:Go to  | link:https://x.org/a | text:https://x.org/a | link_end | "
         "text:. | paragraph_end"},
        {"(www.x.org/a_(b))",
         "paragraph | text:( | link:http://www.x.org/a_(b) | text:www.x.org/a_(b) | link_end | "
         "text:) | paragraph_end"},
        {"https://x.org/?q=1&amp;",
         "paragraph | link:https://x.org/?q=1 | text:https://x.org/?q=1 | link_end | "
         "text:& | paragraph_end"},
        {"mail me@example.com.",
         "paragraph | text:mail  | link:mailto:me@example.com | text:me@example.com | "
         "link_end | text:. | paragraph_end"},
        {"<https://x.org>", "paragraph | link:https://x.org | text:https://x.org | link_end | paragraph_end"},
        // Not links: code, link text, a scheme without a host, "www" without a dot.
        {"`https://x.org`", "paragraph | inline_code:https://x.org | paragraph_end"},
        {"```\nhttps://x.org\n```", "code_start | text:https://x.org\n | code_end"},
        {"[https://a.org](https://b.org)",
         "paragraph | link:https://b.org | text:https://a.org | link_end | paragraph_end"},
        {"http:// and www", "paragraph | text:http:// and www | paragraph_end"},
        {"| u |\n|---|\n| www.x.org |",
         "table=1.0:- | table_head | cell | text:u | cell_end | table_head_end | row | cell | "
         "link:http://www.x.org | "
         "text:www.x.org | link_end | cell_end | row_end | table_end"},
    };
    expect_all(cases);
}

// Shortcodes need no surrounding spaces, as "done:white_check_mark:!" shows. In "::smile::" only
// the inner :smile: is replaced, leaving one bare colon on each side. The emoji joins the
// surrounding text token instead of forming its own.
TEST(Emoji, ShortcodesBecomeTheirEmoji) {
    const Case cases[] = {
        {":smile: :+1: :tada:", "paragraph | text:😄 👍 🎉 | paragraph_end"},
        {"done:white_check_mark:!", "paragraph | text:done✅! | paragraph_end"},
        {"::smile::", "paragraph | text::😄: | paragraph_end"},
        {"# :rocket: Launch", "heading=1.0 | text:🚀 Launch | heading_end"},
        {"[:star:](u)", "paragraph | link:u | text:⭐ | link_end | paragraph_end"},
        {"*:-1:*", "paragraph | emphasis | text:👎 | emphasis_end | paragraph_end"},
        // Unknown names, upper case and spaces stay as written.
        {":nosuchemoji: :SMILE: : smile: :smile",
         "paragraph | text::nosuchemoji: :SMILE: : smile: :smile | paragraph_end"},
        {"10:30:45", "paragraph | text:10:30:45 | paragraph_end"},
        // Not in code, link destinations, URLs or formulas.
        {"`:smile:`", "paragraph | inline_code::smile: | paragraph_end"},
        {"```\n:smile:\n```", "code_start | text::smile:\n | code_end"},
        {"[a](http://x/:smile:)", "paragraph | link:http://x/:smile: | text:a | link_end | paragraph_end"},
        {"https://x.org/:smile:/a",
         "paragraph | link:https://x.org/:smile:/a | text:https://x.org/:smile:/a | "
         "link_end | paragraph_end"},
        {"$\\frac{:smile:}$", "paragraph | inline_code:$\\frac{:smile:}$ | paragraph_end"},
        {"a <span title=\":smile:\">",
         "paragraph | text:a  | literal:<span title=\":smile:\"> | paragraph_end"},
    };
    expect_all(cases);
}

// Several names may map to the same emoji: laughing and satisfied both give "😆", and thumbsup
// matches the :+1: result above.
TEST(Emoji, TheListIsGitHubs) {
    // Names with aliases, flags and skin-tone-free forms from the package the table is built from.
    const std::pair<std::string_view, std::string_view> known[] = {
        {"laughing", "😆"}, {"satisfied", "😆"}, {"thumbsup", "👍"},   {"100", "💯"},
        {"t-rex", "🦖"}, {"cn", "🇨🇳"},       {"heart", "❤️"},
    };
    // ASSERT_TRUE ends the test at the first name missing from the table, so *found is never read
    // from an empty result.
    for (const auto& [name, emoji] : known) {
        const auto found = emoji_for(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(*found, emoji) << name;
    }
    // Lookup is by exact name without colons. An empty name, a trailing colon and a capital letter
    // all miss.
    for (const std::string_view name : {"", "smile:", "Smile", "octocat", "zzz_not_there"}) {
        EXPECT_FALSE(emoji_for(name)) << name;
    }
}

}  // namespace
}  // namespace tavi
