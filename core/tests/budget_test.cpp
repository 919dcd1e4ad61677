/*
 * Exercises Budget, which collects a preview's tokens while enforcing limits on cancellation,
 * elapsed time, token count, payload bytes and picture requests. Its constructor takes a
 * cancellation callback with its context, a flag, and optionally a clock function. Passing
 * fake_now lets a test move time by hand. A refused push or request returns an error message, and
 * in the tests shown it leaves the token list unchanged.
 */
#include "budget.h"

#include <gtest/gtest.h>

#include "token_kinds.h"

namespace tavi {
namespace {

// A clock the tests move by hand.
Budget::Clock::time_point fake_now_value{};
// fake_now_value is a global, so every test that uses this clock resets it first; otherwise one
// test's advance would carry into the next.
Budget::Clock::time_point fake_now() {
    return fake_now_value;
}

bool always(void*) {
    return true;
}

// Returns false on the first poll and true from the second on. The context points to an int that
// counts the polls.
bool second_call(void* context) {
    int& calls = *static_cast<int*>(context);
    return ++calls >= 2;
}

// A null callback never cancels. The cancelled budget is also 9 s past its start, yet it reports
// cancellation, because cancellation is polled before time.
TEST(Budget, CheckPollsCancellationBeforeTime) {
    fake_now_value = {};
    Budget never(nullptr, nullptr, false, &fake_now);
    EXPECT_TRUE(never.check());

    Budget cancelled(&always, nullptr, false, &fake_now);
    fake_now_value += std::chrono::seconds(9);
    EXPECT_EQ(cancelled.check().error(), kCancelledMessage);

    int calls = 0;
    Budget later(&second_call, &calls, false, &fake_now);
    // The first check raises calls to 1 and passes; the second raises it to 2 and cancels.
    EXPECT_TRUE(later.check());
    EXPECT_EQ(later.check().error(), kCancelledMessage);
}

// At exactly 8 s check still passes, and at 8 s plus 1 ns it fails, so the limit is an elapsed
// time strictly above 8 s.
TEST(Budget, TimeLimitIsExclusiveOfEightSeconds) {
    fake_now_value = {};
    Budget budget(nullptr, nullptr, false, &fake_now);
    fake_now_value += std::chrono::seconds(8);
    EXPECT_TRUE(budget.check());
    fake_now_value += std::chrono::nanoseconds(1);
    EXPECT_EQ(budget.check().error(), kTimeMessage);
    EXPECT_EQ(budget.push(Token{.kind = kind::rule}).error(), kTimeMessage);
    EXPECT_TRUE(budget.tokens().empty());
}

// Exactly kMaxTokens pushes fit. The next one is refused with the content message and is not
// stored.
TEST(Budget, TokenCountLimit) {
    Budget budget(nullptr, nullptr, false);
    for (std::size_t i = 0; i < kMaxTokens; ++i) {
        ASSERT_TRUE(budget.push(Token{.kind = kind::rule}));
    }
    EXPECT_EQ(budget.push(Token{.kind = kind::rule}).error(), kContentMessage);
    EXPECT_EQ(budget.tokens().size(), kMaxTokens);
}

// kMaxTextBytes - 1 plus 1 reaches the limit exactly and is accepted. "c" would make kMaxTextBytes
// + 1 and is refused, yet text_bytes still includes its byte.
TEST(Budget, TextBytesLimitCountsRefusedTokensToo) {
    Budget budget(nullptr, nullptr, false);
    ASSERT_TRUE(budget.push(Token{.kind = kind::text, .text = std::string(kMaxTextBytes - 1, 'a')}));
    ASSERT_TRUE(budget.push(Token{.kind = kind::text, .text = "b"}));
    EXPECT_EQ(budget.push(Token{.kind = kind::text, .text = "c"}).error(), kContentMessage);
    EXPECT_EQ(budget.text_bytes(), kMaxTextBytes + 1);
    EXPECT_EQ(budget.tokens().size(), 2u);
}

TEST(Budget, APicturesSourceAndTypeCountAsText) {
    Budget budget(nullptr, nullptr, false);
    // Worked example: kMaxTextBytes - 8, plus text 4, source 4 and diagram 3 (the three fields
    // string_bytes sums), gives kMaxTextBytes + 3, which is over the limit and refused.
    ASSERT_TRUE(budget.push(Token{.kind = kind::text, .text = std::string(kMaxTextBytes - 8, 'a')}));
    const TokenView picture{.kind = kind::block_raster, .text = "iVBO", .source = "pie\n", .diagram = "pie"};
    EXPECT_EQ(budget.push(picture).error(), kContentMessage);
    EXPECT_EQ(budget.text_bytes(), kMaxTextBytes + 3);
}

TEST(Budget, PictureRequestsAreCountedBeforeAnyTestAndRepeatsAreFree) {
    // A thousand requests on a slow build must not turn this into a test of the time budget.
    Budget budget(nullptr, nullptr, false, [] { return Budget::Clock::time_point{}; });
    // An 8,193-byte request is refused at once but still counts as request 1, which is why the
    // loop below starts at 2.
    EXPECT_EQ(budget.image(std::string(8193, 'x'), false, false, false).error(), "enhancement budget");
    // Formulas that do not parse are declined cheaply but count all the same.
    for (int i = 2; i < 1'024; ++i) {
        EXPECT_FALSE(budget.image("\\nosuch" + std::to_string(i), false, false, false)) << i;
    }
    const auto last = budget.image("x", false, false, false);
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(budget.pictures(), 1'024u);
    EXPECT_EQ(budget.image("y", false, false, false).error(), "enhancement budget");
    EXPECT_EQ(budget.image("x", true, false, false).error(), "enhancement budget");
    // A request already answered is answered again without counting.
    const auto again = budget.image(" x\n", false, false, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, last->text);
    // "\\nosuch2" was already asked at i = 2, so both calls return its stored error and neither
    // counts. The two added to 1,024 are "y" and the flagged "x", which were counted before being
    // refused.
    EXPECT_EQ(budget.image("\\nosuch2", false, false, false).error(),
              budget.image("\\nosuch2", false, false, false).error());
    EXPECT_EQ(budget.pictures(), 1'026u);
}

// The cancellation callback is polled on a picture request, and true declines it with the
// cancelled message.
TEST(Budget, PictureRequestMeetingACancelledCheckIsDeclined) {
    Budget budget(&always, nullptr, false);
    EXPECT_EQ(budget.image("x", false, false, false).error(), kCancelledMessage);
}

// An unknown language still yields three tokens: code_start carrying the language name, one text
// token holding the whole body with no colour, and code_end.
TEST(Budget, UnknownLanguageIsOneUncolouredToken) {
    Budget budget(nullptr, nullptr, false);
    ASSERT_TRUE(budget.code("a\nb\n", "unknownlang", false));
    ASSERT_EQ(budget.tokens().size(), 3u);
    EXPECT_STREQ(budget.tokens()[0].kind, kind::code_start);
    EXPECT_EQ(budget.tokens()[0].text, "unknownlang");
    EXPECT_EQ(budget.tokens()[1].text, "a\nb\n");
    EXPECT_FALSE(budget.tokens()[1].color);
    EXPECT_STREQ(budget.tokens()[2].kind, kind::code_end);
}

}  // namespace
}  // namespace tavi
