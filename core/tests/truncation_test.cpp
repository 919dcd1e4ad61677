// Running out of tokens, payload bytes or time keeps what was converted, closes what is open and ends
// with a note; cancellation still fails the preview.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"
#include "token_kinds.h"

namespace tavi {
namespace {

using testing::brief;
using testing::nesting_fault;
using testing::payload;

const std::string kNote = "paragraph | text:" + std::string(kTruncatedNote) + " | paragraph_end";

std::expected<std::vector<Token>, std::string> convert(std::string_view markdown, Budget& budget) {
    return preview(reinterpret_cast<const std::uint8_t*>(markdown.data()), markdown.size(), budget);
}

std::expected<std::vector<Token>, std::string> convert(std::string_view markdown) {
    Budget budget(nullptr, nullptr, false);
    return convert(markdown, budget);
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The last `count` tokens of a brief view.
std::string tail(const std::string& view, int count) {
    std::size_t at = view.size();
    for (int i = 0; i < count && at != std::string::npos; ++i)
        at = at == 0 ? std::string::npos : view.rfind(" | ", at - 1);
    return at == std::string::npos ? view : view.substr(at + 3);
}

TEST(Truncation, ByTokenCountInsideNestedContainers) {
    // quote, list, then five tokens per item: the 30,000th token is the text of an item whose emphasis
    // can no longer be closed by the stream itself.
    const auto tokens = convert(repeated("> - *a*\n", 20'000));
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(nesting_fault(*tokens), "");
    EXPECT_EQ(
        tail(brief(tokens), 11),
        "item_end | item | emphasis | text:a | emphasis_end | item_end | list_end | quote_end | " + kNote);
    EXPECT_EQ(tokens->size(), kMaxTokens + 4 + 3);
}

TEST(Truncation, ExactlyTheTokenLimitNeedsNoNote) {
    const std::string exact = repeated("w\n\n", 10'000);  // 30,000 tokens
    const auto whole = convert(exact);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), kMaxTokens);
    EXPECT_EQ(tail(brief(whole), 1), "paragraph_end");
    const auto over = convert(exact + "***");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->size(), kMaxTokens + 3);
    EXPECT_EQ(tail(brief(over), 4), "paragraph_end | " + kNote);
}

TEST(Truncation, ByPayloadBytes) {
    // One reference with a 100 KB destination, used 250 times: every link token carries it.
    const std::string url = "/" + std::string(100'000, 'u');
    const auto tokens = convert("# *Links*\n\n- > " + repeated("[r] ", 250) + "\n\n[r]: " + url + "\n");
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(nesting_fault(*tokens), "");
    std::uint64_t bytes = 0;
    std::size_t links = 0;
    for (const auto& token : *tokens) {
        bytes += token.text.size();
        links += std::string_view(token.kind) == kind::link;
    }
    EXPECT_EQ(links, kMaxTextBytes / (url.size() + 2));
    EXPECT_LE(bytes, kMaxTextBytes + kTruncatedNote.size());
    const std::string view = brief(tokens);
    EXPECT_TRUE(
        view.starts_with("heading=1.0 | emphasis | text:Links | emphasis_end | heading_end | list=-1.0"));
    EXPECT_EQ(tail(view, 7), "paragraph_end | quote_end | item_end | list_end | " + kNote);
}

// A clock that moves one millisecond every time it is read.
Budget::Clock::time_point ticking_now() {
    static thread_local Budget::Clock::time_point now{};
    now += std::chrono::milliseconds(1);
    return now;
}

TEST(Truncation, ByTime) {
    Budget budget(nullptr, nullptr, false, &ticking_now);
    const auto tokens = convert("---\nk: v\n---\n" + repeated("> 1. **bold** `code`\n", 4'000), budget);
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(nesting_fault(*tokens), "");
    // Far fewer tokens than the document holds: the clock stopped it, not the token count.
    EXPECT_LT(tokens->size(), 8'000u);
    const std::string view = brief(tokens);
    EXPECT_TRUE(view.starts_with("code_start:yaml | text:k: v\n | code_end | quote | list=1.0 | item"))
        << view.substr(0, 200);
    EXPECT_EQ(tail(view, 6), "item_end | list_end | quote_end | " + kNote);
}

TEST(Truncation, TimeRunningOutInsideACodeBlockClosesIt) {
    Budget budget(nullptr, nullptr, false, &ticking_now);
    const auto tokens = convert("> ```python\n" + repeated("> x = 1\n", 5'000) + "> ```\n", budget);
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(nesting_fault(*tokens), "");
    EXPECT_EQ(tail(brief(tokens), 5), "code_end | quote_end | " + kNote);
}

bool after_100_calls(void* context) {
    return ++*static_cast<int*>(context) > 100;
}

TEST(Truncation, CancellationAndInputErrorsStayFinal) {
    int calls = 0;
    Budget budget(&after_100_calls, &calls, false);
    EXPECT_EQ(brief(convert(repeated("> - a\n", 1'000), budget)), "error:Preview cancelled.");
    EXPECT_EQ(brief(std::string(kMaxDocumentBytes + 1, 'a')),
              "error:Quick Look supports Markdown files up to 1 MiB.");
    EXPECT_EQ(brief("\xFF"), "error:Unsupported Markdown encoding.");
}

TEST(Truncation, TheStreamedPayloadEndsTheSameWay) {
    const std::string document = repeated("> - *a*\n", 12'000);
    char* streamed = preview_payload(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(),
                                     false, nullptr, nullptr);
    EXPECT_EQ(std::string_view(streamed), payload(document));
    EXPECT_TRUE(std::string_view(streamed).ends_with(
        R"({"kind":"quote_end"},{"kind":"paragraph"},{"kind":"text","text":"Preview truncated: the rest of this document exceeds the preview budget."},{"kind":"paragraph_end"}]})"));
    std::free(streamed);
}

}  // namespace
}  // namespace tavi
