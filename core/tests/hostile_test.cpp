// Inputs built to be slow or deep must end quickly with the right payload.
#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"

namespace tavi {
namespace {

using testing::brief;
using testing::payload;

TEST(Hostile, DeepAndRepetitiveInputs) {
    EXPECT_EQ(brief(std::string(10'000, '>') + " x"), "error:Markdown nesting exceeds the preview budget.");
    EXPECT_TRUE(brief(std::string(100'000, '[')).starts_with("paragraph | text:[[[["));
    EXPECT_EQ(brief(std::string(100'000, '*')), "rule");
    EXPECT_EQ(brief(std::string(100'000, '*') + "a"),
              "paragraph | text:" + std::string(100'000, '*') + "a | paragraph_end");
    EXPECT_EQ(brief(std::string(kMaxDocumentBytes, '`')), "code_start | text | code_end");
    EXPECT_EQ(brief("a " + std::string(kMaxDocumentBytes - 2, '`')),
              "paragraph | text:a " + std::string(kMaxDocumentBytes - 2, '`') + " | paragraph_end");
    std::string dollars;
    while (dollars.size() < kMaxDocumentBytes - 2)
        dollars += "${";
    EXPECT_TRUE(brief(dollars).starts_with("paragraph | text:${${"));
    std::string nested_links;
    for (int i = 0; i < 50'000; ++i)
        nested_links += "[a](";
    EXPECT_TRUE(brief(nested_links).starts_with("paragraph"));
}

TEST(Hostile, ContentBudgetTruncates) {
    std::string paragraphs;
    for (int i = 0; i < 30'000; ++i)
        paragraphs += "w\n\n";
    EXPECT_TRUE(brief(paragraphs)
                    .ends_with("paragraph_end | paragraph | text:" + std::string(kTruncatedNote) +
                               " | paragraph_end"));
}

TEST(Hostile, ThreadsConvertAtOnce) {
    // Every inline extension, formulas and a highlighted block, on eight threads at once: parses share no
    // state that one of them could change under another. (A diagram's drawing answers to a wall-clock
    // deadline, which a busy machine may miss; it is left out.)
    const std::string document =
        "---\nt: 1\n---\n# Title\n\n- [x] a $x$\n- b\n\n| a | b |\n|---|---|\n| $y$ | **z** |\n\n> "
        "[!NOTE]\n> n[^1]\n\n"
        "[^1]: f\n\n```python\nprint(1)\n```\n\n~~gone~~ :tada: www.example.com ~a~ *b ~~c* d~~\n";
    const std::string expected = payload(document);
    std::vector<std::thread> threads;
    std::vector<int> matches(8, 0);
    for (std::size_t t = 0; t < matches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                matches[t] += payload(document) == expected;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int m : matches)
        EXPECT_EQ(m, 25);
}

}  // namespace
}  // namespace tavi
