// Several threads typesetting and drawing at once, sharing the font and the outline cache, write what
// one thread alone writes.
#include <gtest/gtest.h>

#include <thread>

#include "mathset/parser/parse.h"
#include "svg_fixture.h"

namespace mathset {
namespace {

using namespace fixture;

// The formulas cover scripts, fractions, roots, big operators, integrals, delimiters around a
// matrix, braces, accents, colour, boxes and cases, so many glyphs go through the shared cache.
const char* const kFormulas[] = {
    R"(x^2 + y^2 = z^2)",
    R"(\frac{a+b}{\sqrt[3]{c_{n+1}}})",
    R"(\sum_{k=0}^{\infty} \frac{(-1)^k}{2k+1} = \frac{\pi}{4})",
    R"(\int_0^1 e^{-t^2}\,dt)",
    R"(\left( \begin{matrix} \alpha & \beta \\ \gamma & \delta \end{matrix} \right))",
    R"(\overbrace{a+b+c}^{n} \cdot \widehat{xyz})",
    R"(\color{red}{\boxed{E=mc^2}} \colorbox{yellow}{q})",
    R"(\begin{cases} 0 & x < 0 \\ \Gamma(x) & \text{otherwise} \end{cases})",
};

// A formula that fails to parse, lay out or render is reported and left out, so the vectors
// compared below come out shorter.
std::vector<std::string> render_all(MathStyle style) {
    std::vector<std::string> out;
    for (const char* tex : kFormulas) {
        auto node = parse(tex);
        if (!node) {
            ADD_FAILURE() << tex << ": " << node.error().display();
            continue;
        }
        auto box = try_lay(*node, style);
        if (!box) {
            ADD_FAILURE() << tex << ": " << box.error().display();
            continue;
        }
        auto svg = render_svg(*box, stix(), {});
        if (!svg) {
            ADD_FAILURE() << tex << ": " << svg.error().display();
            continue;
        }
        out.push_back(std::move(*svg));
    }
    return out;
}

TEST(SvgThreads, ConcurrentRenderingMatchesOneThread) {
    // The threads run first, so that they also fill the shared cache together.
    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    // Even threads use display style and odd ones text. Each thread repeats the set three times
    // and keeps only its last round.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            const MathStyle style = t % 2 == 0 ? MathStyle::Display : MathStyle::Text;
            for (int round = 0; round < 3; ++round) {
                results[t] = render_all(style);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    // The single-thread references are rendered only after every thread has joined, when the cache
    // is already filled.
    const std::vector<std::string> display = render_all(MathStyle::Display);
    const std::vector<std::string> text = render_all(MathStyle::Text);
    // Only the display set's length is checked; a short text set still shows up as a mismatch with
    // the odd threads.
    ASSERT_EQ(display.size(), std::size(kFormulas));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], t % 2 == 0 ? display : text) << "thread " << t;
    }
}

}  // namespace
}  // namespace mathset
