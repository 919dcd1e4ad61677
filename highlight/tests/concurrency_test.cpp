// Several threads highlighting at once, the first uses of a grammar included, give the same spans
// as one thread alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "highlight/highlight.h"

namespace highlight {
namespace {

struct Block {
    const char* language;
    const char* text;
};

const Block kBlocks[] = {
    {"json", "{\n  \"a\": [1, true, null],\n  \"b\": \"x\\n\"\n}\n"},
    {"yaml", "a: 1\nb:\n  - c\n  - 'd'\n"},
    {"python", "def f(x):\n    return x * 2  # twice\n"},
    {"c", "int main(void) {\n  return 0; /* ok */\n}\n"},
};

// "text|rrggbb " per span, per line, for the whole block.
std::string render(const Block& block, bool dark) {
    auto syntax = find_syntax(block.language);
    if (!syntax) {
        return "no syntax";
    }
    LineHighlighter highlighter(*syntax, dark);
    std::string out;
    std::string_view rest = block.text;
    while (!rest.empty()) {
        // `find` gives npos when no line feed is left, and the `min` with `size() - 1` then ends
        // the piece at the end of `rest`. For "a\nb", end is 2, giving "a\n"; for the remaining
        // "b", end is min(npos, 0) + 1 = 1.
        const std::size_t end = std::min(rest.find('\n'), rest.size() - 1) + 1;
        auto spans = highlighter.highlight_line(rest.substr(0, end));
        // The prefix is removed before the error check; on an error the render result is the error
        // text itself, so a failing line shows up as a mismatch.
        rest.remove_prefix(end);
        if (!spans) {
            return spans.error();
        }
        for (const Span& s : *spans) {
            char colour[8];
            // Six hex digits plus the terminating null fit the eight-byte buffer.
            std::snprintf(colour, sizeof colour, "%02x%02x%02x", s.color.r, s.color.g, s.color.b);
            out.append(s.text).append("|").append(colour).append(" ");
        }
    }
    return out;
}

TEST(Concurrency, ThreadsGetTheSameSpansAsOneThread) {
    constexpr int kThreads = 6;
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value. Each thread appends only to its own `results[t]`, sized before
        // any thread starts, so the threads share no written container element.
        threads.emplace_back([t, &results] {
            // Each thread starts with a different block so that first uses overlap.
            for (std::size_t i = 0; i < std::size(kBlocks); ++i) {
                // The offset `t` rotates the start block, so different threads make their first
                // request for different languages at about the same time.
                const Block& block = kBlocks[(i + static_cast<std::size_t>(t)) % std::size(kBlocks)];
                // Odd-numbered threads render with the dark appearance, so both appearances are in
                // use concurrently.
                results[static_cast<std::size_t>(t)].push_back(render(block, t % 2 == 1));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The reference renders run on the main thread after every join, one at a time, with the same
    // block order and appearance each thread used.
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < std::size(kBlocks); ++i) {
            const Block& block = kBlocks[(i + static_cast<std::size_t>(t)) % std::size(kBlocks)];
            EXPECT_EQ(results[static_cast<std::size_t>(t)][i], render(block, t % 2 == 1))
                << block.language << " thread " << t;
        }
    }
}

}  // namespace
}  // namespace highlight
