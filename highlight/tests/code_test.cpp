// The budget's code operation with the highlighter linked in: the block and line limits, the
// fallbacks, and the budget checks between lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget.h"
#include "token_kinds.h"

namespace tavi {
namespace {

std::vector<Token> run(std::string_view source, std::string_view language, bool dark = false) {
    Budget budget(nullptr, nullptr, dark);
    EXPECT_TRUE(budget.code(source, language, dark));
    return budget.take_tokens();
}

std::string joined_text(const std::vector<Token>& tokens) {
    std::string out;
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        out += tokens[i].text;
    }
    return out;
}

TEST(Code, KnownLanguageIsColouredSpanBySpan) {
    const std::string source = "def f(x):\n    return 'hi'  # done\n";
    const auto tokens = run(source, "python extra words");
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_STREQ(tokens.front().kind, kind::code_start);
    EXPECT_EQ(tokens.front().text, "python extra words");
    EXPECT_STREQ(tokens.back().kind, kind::code_end);
    EXPECT_EQ(joined_text(tokens), source);
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        EXPECT_STREQ(tokens[i].kind, kind::text);
        EXPECT_TRUE(tokens[i].color.has_value()) << tokens[i].text;
    }
    // InspiredGitHub: "def" is a keyword, the string and the comment have their own colours.
    EXPECT_EQ(tokens[1].text, "def");
    EXPECT_EQ(tokens[1].color, (Rgb{0xa7, 0x1d, 0x5d}));
    bool saw_string = false;
    bool saw_comment = false;
    for (const Token& t : tokens) {
        saw_string =
            saw_string || (t.text.find("hi") != std::string::npos && t.color == Rgb{0x18, 0x36, 0x91});
        saw_comment =
            saw_comment || (t.text.find("done") != std::string::npos && t.color == Rgb{0x96, 0x98, 0x96});
    }
    EXPECT_TRUE(saw_string);
    EXPECT_TRUE(saw_comment);
}

TEST(Code, AppearanceChangesColoursOnly) {
    const std::string source = "let x = 1; // one\nconst y = \"two\";\n";
    const auto light = run(source, "js", false);
    const auto dark = run(source, "js", true);
    ASSERT_EQ(light.size(), dark.size());
    bool differs = false;
    for (std::size_t i = 0; i < light.size(); ++i) {
        EXPECT_STREQ(light[i].kind, dark[i].kind);
        EXPECT_EQ(light[i].text, dark[i].text);
        differs = differs || light[i].color != dark[i].color;
    }
    EXPECT_TRUE(differs);
    // Dracula's editor foreground colours text no rule colours, such as the space after "let".
    EXPECT_EQ(dark[2].text, " ");
    EXPECT_EQ(dark[2].color, (Rgb{0xf8, 0xf8, 0xf2}));
}

TEST(Code, FallbacksStayUncoloured) {
    {
        const auto tokens = run("a\nb\n", "unknownlang");
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_EQ(tokens[1].text, "a\nb\n");
        EXPECT_FALSE(tokens[1].color.has_value());
    }
    {
        const auto tokens = run("", "python");
        ASSERT_EQ(tokens.size(), 2u);  // code_start, code_end
    }
    {
        // One byte over the block limit: one uncoloured token even for a known language.
        std::string big(65'536, 'x');
        big[100] = '\n';
        big += "y";
        const auto tokens = run(big, "python");
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_EQ(tokens[1].text.size(), 65'537u);
        EXPECT_FALSE(tokens[1].color.has_value());
    }
    {
        // A line of 8 193 bytes (line feed included) is uncoloured; its neighbours are coloured.
        const std::string longline = "x = '" + std::string(8'186, 'a') + "'\n";
        ASSERT_EQ(longline.size(), 8'193u);
        const auto tokens = run("a = 1\n" + longline + "b = 2\n", "python");
        std::size_t uncoloured = 0;
        for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
            if (!tokens[i].color) {
                ++uncoloured;
                EXPECT_EQ(tokens[i].text, longline);
            }
        }
        EXPECT_EQ(uncoloured, 1u);
        EXPECT_STREQ(tokens.back().kind, kind::code_end);
        EXPECT_TRUE(tokens[tokens.size() - 2].color.has_value());
    }
    {
        // Text that is not UTF-8 cannot be searched; that line alone falls back.
        const auto tokens = run("a = 1\nb = '\xff'\nc = 3\n", "python");
        std::size_t uncoloured = 0;
        for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
            uncoloured += tokens[i].color ? 0 : 1;
        }
        EXPECT_EQ(uncoloured, 1u);
    }
}

TEST(Code, OneSlowLineFallsBackWithinTheBudget) {
    // Searches of this line backtrack over every open parenthesis after them; unbounded, the line
    // alone takes seconds. It is given up and left uncoloured, and the block still ends inside the
    // budget. (A line of "<a" in a Vue block once did this; the search now leaves out the pattern.)
    const std::string slow = std::string(4'000, '(') + '\n';
    const auto tokens = run(slow + "x\n", "javascript");
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(joined_text(tokens), slow + "x\n");
    std::size_t uncoloured = 0;
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (!tokens[i].color) {
            ++uncoloured;
            EXPECT_EQ(tokens[i].text, slow);
        }
    }
    EXPECT_EQ(uncoloured, 1u);
}

TEST(Code, BudgetIsCheckedBeforeEveryLine) {
    // The callback says stop on its 100th call, well inside the block's 200 lines.
    int calls = 0;
    Budget budget([](void* c) { return ++*static_cast<int*>(c) >= 100; }, &calls, false);
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many += "x = 1\n";
    }
    auto stopped = budget.code(many, "python", false);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kCancelledMessage);
    EXPECT_EQ(calls, 100);
}

Budget::Clock::time_point frozen_now() {
    return {};
}

TEST(Code, SpansCountAgainstTheTokenLimit) {
    // A stream already near the limit: the block's spans push it over.
    Budget budget(nullptr, nullptr, false, &frozen_now);
    for (std::size_t i = 0; i + 10 < kMaxTokens; ++i) {
        ASSERT_TRUE(budget.push(Token{.kind = kind::text, .text = "x"}));
    }
    auto result = budget.code("a = b + c * 1 - d / e\nf = 2\n", "python", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kContentMessage);
}

}  // namespace
}  // namespace tavi
