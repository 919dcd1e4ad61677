// The Markdown parse answers to the budget: shapes that make the parser slow end with the time
// message, a cancelled parse stops at once, and parses on other threads go on meanwhile.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "budget.h"
#include "quick_look_model.h"
#include "test_support.h"

namespace tavi {
namespace {

using namespace std::chrono_literals;
using testing::brief;
using Clock = Budget::Clock;

// Repeats `unit` as often as fits the document limit.
std::string fill(std::string_view unit) {
    std::string text;
    text.reserve(kMaxDocumentBytes);
    while (text.size() + unit.size() <= kMaxDocumentBytes) {
        text += unit;
    }
    return text;
}

// A table whose header and delimiter rows have as many columns as fit the limit.
std::string wide_table() {
    const std::size_t columns = (kMaxDocumentBytes - 4) / 4;
    std::string header = "|";
    std::string rule = "|";
    for (std::size_t i = 0; i < columns; ++i) {
        header += "a|";
        rule += "-|";
    }
    return header + "\n" + rule + "\n";
}

// Shapes the parser takes quadratic time over: unclosed processing instructions, CDATA sections and
// declarations, and a very wide table.
struct Hostile {
    const char* name;
    std::string markdown;
};

std::vector<Hostile> hostile_documents() {
    return {{"processing instructions", fill("a<?")},
            {"CDATA sections", fill("a<![CDATA[")},
            {"declarations", fill("a<!A")},
            {"wide table", wide_table()}};
}

// A clock forty times as fast as the real one: the eight-second budget lasts 200 ms.
constexpr int kSpeedUp = 40;
Clock::time_point fast_now() {
    static const Clock::time_point start = Clock::now();
    return start + (Clock::now() - start) * kSpeedUp;
}

std::string truncated_only() {
    return "paragraph | text:" + std::string(kTruncatedNote) + " | paragraph_end";
}

std::expected<std::vector<Token>, std::string> convert(const std::string& markdown, Budget& budget) {
    return preview(reinterpret_cast<const std::uint8_t*>(markdown.data()), markdown.size(), budget);
}

TEST(ParseBound, SlowShapesEndWithTheTimeMessageWithinTheBudget) {
    for (const auto& hostile : hostile_documents()) {
        Budget budget(nullptr, nullptr, false, &fast_now);
        const auto started = Clock::now();
        const auto result = convert(hostile.markdown, budget);
        const auto took = Clock::now() - started;
        EXPECT_EQ(brief(result), truncated_only()) << hostile.name;
        // The budget is 200 ms of real time here; the margin allows for a loaded, instrumented build.
        EXPECT_LT(took, 200ms + 400ms) << hostile.name;
    }
}

struct CancelAt {
    std::atomic<bool> requested{false};
};

bool cancel_requested(void* context) {
    return static_cast<CancelAt*>(context)->requested.load();
}

// CPU time a thread has used: on a loaded machine the wall clock also counts the time the thread
// waits for a core, which says nothing about how soon the parse looks at the request.
std::chrono::nanoseconds cpu_time(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TEST(ParseBound, CancellationStopsASlowParseAtOnce) {
    for (const auto& hostile : hostile_documents()) {
        CancelAt cancel;
        std::string result;
        std::chrono::nanoseconds returned_at{};
        std::thread worker([&] {
            Budget budget(&cancel_requested, &cancel, false);
            result = brief(convert(hostile.markdown, budget));
            returned_at = cpu_time(CLOCK_THREAD_CPUTIME_ID);
        });
        clockid_t worker_clock{};
        ASSERT_EQ(pthread_getcpuclockid(worker.native_handle(), &worker_clock), 0);
        std::this_thread::sleep_for(100ms);
        const auto requested_at = cpu_time(worker_clock);
        cancel.requested = true;
        worker.join();
        EXPECT_EQ(result, "error:" + std::string(kCancelledMessage)) << hostile.name;
        EXPECT_LT(returned_at - requested_at, 50ms) << hostile.name;
    }
}

TEST(ParseBound, OtherThreadsAreNotHeldUpBySlowParses) {
    CancelAt cancel;
    std::vector<std::thread> slow;
    for (const auto& hostile : hostile_documents()) {
        slow.emplace_back([&cancel, markdown = hostile.markdown] {
            Budget budget(&cancel_requested, &cancel, false);
            EXPECT_EQ(brief(convert(markdown, budget)), "error:" + std::string(kCancelledMessage));
        });
    }
    std::this_thread::sleep_for(50ms);
    // Every inline extension at work, while the slow parses are inside the parser.
    const std::string document =
        "# hi\n\n~~gone~~ ~one~ ~~~three~~~ :tada: www.example.com $x^2$ *a ~~b* c~~ | x\n\n"
        "| a | ~~b~~ |\n|---|---|\n| :+1: | https://example.org |\n";
    const std::string expected = testing::payload(document);
    for (int i = 0; i < 20; ++i) {
        const auto started = Clock::now();
        EXPECT_EQ(brief("# hi"), "heading=1.0 | text:hi | heading_end");
        EXPECT_LT(Clock::now() - started, 500ms);
        EXPECT_EQ(testing::payload(document), expected);
    }
    cancel.requested = true;
    for (auto& thread : slow) {
        thread.join();
    }
}

TEST(ParseBound, TildesPairAsOnTheirOwn) {
    const testing::Case cases[] = {
        {"~~a~~ ~b~",
         "paragraph | strike | text:a | strike_end | text:  | strike | text:b | strike_end | "
         "paragraph_end"},
        {"x ~~~a~~~", "paragraph | text:x ~~~a~~~ | paragraph_end"},
        {"~~a~ b", "paragraph | text:~~a~ b | paragraph_end"},
        {"~~a *b~~ c*", "paragraph | strike | text:a *b | strike_end | text: c* | paragraph_end"},
        {"*a ~~b* c~~", "paragraph | emphasis | text:a ~~b | emphasis_end | text: c~~ | paragraph_end"},
        {"**~~a~~**", "paragraph | strong | strike | text:a | strike_end | strong_end | paragraph_end"},
    };
    testing::expect_all(cases);
}

}  // namespace
}  // namespace tavi
