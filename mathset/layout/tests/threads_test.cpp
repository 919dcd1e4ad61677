// One font shared by several threads laying out at once: same results as one thread alone.
#include <gtest/gtest.h>

#include <thread>

#include "layout_fixture.h"
#include "mathset/layout/layout.h"

namespace mathset {
namespace {

using namespace fixture;

// Builds six trees that cover a fraction with a nested root, a sub and superscript, a big
// operator, a wide accent, stretchy parentheses around a display fraction, and a three by three
// bracketed matrix.
std::vector<MathNode> formulas() {
    std::vector<MathNode> out;
    out.push_back(node::Frac{bx(atom(U'a')), bx(MathNode(node::Sqrt{bx(atom(U'x')), bx(atom(U'3'))})),
                             FracStyle::Frac});
    out.push_back(node::SubSup{bx(atom(U'x')), bx(atom(U'i')), bx(atom(U'2'))});
    out.push_back(node::Sum{bx(atom(U'i')), bx(atom(U'n'))});
    out.push_back(node::Accent{bx(atom(U'x')), AccentKind::WideHat});
    out.push_back(
        node::Delimited{Delimiter::of_char(U'('), Delimiter::of_char(U')'),
                        bx(MathNode(node::Frac{bx(atom(U'1')), bx(atom(U'2')), FracStyle::DFrac}))});
    node::Environment m;
    m.env = EnvKind::BMatrix;
    for (int r = 0; r < 3; ++r) {
        EnvRow row;
        for (int c = 0; c < 3; ++c) {
            // Cell letters run row by row from 'a': row r, column c gets 'a' + 3r + c, so row 1,
            // column 2 is 'f' and the last cell is 'i'.
            row.cells.push_back(atom(static_cast<char32_t>(U'a' + r * 3 + c)));
        }
        m.rows.push_back(std::move(row));
    }
    out.push_back(std::move(m));
    return out;
}

std::vector<Dim> measure(const MathFont& font, const std::vector<MathNode>& trees) {
    std::vector<Dim> out;
    // Five rounds of six trees in three styles give 90 layouts, each appending width, height and
    // depth, so a call with no failures returns 270 values; a failed layout is reported and
    // skipped, which leaves the vector shorter.
    for (int round = 0; round < 5; ++round) {
        for (const MathNode& t : trees) {
            for (MathStyle s : {MathStyle::Display, MathStyle::Text, MathStyle::Script}) {
                auto b = layout_with_glyph_fallback(t, font, s, Dim::from_i64(12), nullptr);
                if (!b) {
                    ADD_FAILURE() << b.error().display();
                    continue;
                }
                out.insert(out.end(), {b->width, b->height, b->depth});
            }
        }
    }
    return out;
}

TEST(LayoutThreads, SharedFontGivesTheSameBoxes) {
    const std::vector<MathNode> trees = formulas();
    const MathFont font = *MathFont::stix_two_math();
    // Each thread writes only its own element; the vector is sized before the threads start and
    // never resized, so the element references the lambdas capture stay valid.
    std::vector<std::vector<Dim>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&] { r = measure(font, trees); });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The serial reference is computed on the main thread after every join, and each threaded
    // result must match it value for value and in order.
    const auto expected = measure(font, trees);
    for (const auto& r : results) {
        EXPECT_EQ(r, expected);
    }
}

}  // namespace
}  // namespace mathset
