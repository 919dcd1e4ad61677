// Layout of typical formula trees, built directly, with the shared embedded font.
#include <benchmark/benchmark.h>

#include "mathset/layout/layout.h"

namespace {

using namespace mathset;

// Puts a node on the heap as the owning child pointer that the node types hold.
Box bx(MathNode n) {
    return std::make_unique<MathNode>(std::move(n));
}
MathNode atom(char32_t ch, AtomKind k = AtomKind::Ord) {
    return node::Atom{ch, k};
}
// Each character is classed by itself: '+' as Bin, '=' as Rel, anything else as Ord; e.g. "bb+4ac"
// gives six atoms with only the third one Bin.
MathNode row(std::u32string_view text) {
    node::Row r;
    for (char32_t c : text) {
        const AtomKind k = c == U'+' ? AtomKind::Bin : c == U'=' ? AtomKind::Rel : AtomKind::Ord;
        r.items.push_back(atom(c, k));
    }
    return r;
}

// A quadratic formula, a display sum, a matrix and nested fractions.
std::vector<MathNode> formulas() {
    std::vector<MathNode> out;
    node::Row quadratic;
    quadratic.items.push_back(atom(U'x'));
    quadratic.items.push_back(atom(U'=', AtomKind::Rel));
    node::Row num;
    num.items.push_back(atom(U'-', AtomKind::Ord));
    num.items.push_back(atom(U'b'));
    num.items.push_back(atom(U'\u00B1', AtomKind::Bin));
    // The root starts with an empty body that the next line replaces; back() is the Sqrt just
    // pushed, so the std::get there always finds a Sqrt.
    num.items.push_back(node::Sqrt{bx(MathNode(node::Row{})), nullptr});
    std::get<node::Sqrt>(num.items.back().v).body = bx(row(U"bb+4ac"));
    quadratic.items.push_back(node::Frac{bx(MathNode(std::move(num))), bx(row(U"2a")), FracStyle::Frac});
    out.push_back(std::move(quadratic));
    out.push_back(node::Sum{bx(row(U"i=1")), bx(atom(U'n'))});
    node::Environment m;
    m.env = EnvKind::PMatrix;
    // Builds a 3 by 3 matrix whose cells are 'a' with a two-digit row-then-column subscript, e.g.
    // r = 1, c = 2 gives a with subscript "23".
    for (int r = 0; r < 3; ++r) {
        EnvRow er;
        for (int c = 0; c < 3; ++c) {
            er.cells.push_back(
                node::Sub{bx(atom(U'a')), bx(row(std::u32string{char32_t(U'1' + r), char32_t(U'1' + c)}))});
        }
        m.rows.push_back(std::move(er));
    }
    out.push_back(std::move(m));
    // Each pass makes the previous tree the denominator of 1 over it, so after six passes x sits
    // six fractions deep.
    MathNode nested = atom(U'x');
    for (int i = 0; i < 6; ++i) {
        nested = node::Frac{bx(atom(U'1')), bx(std::move(nested)), FracStyle::Frac};
    }
    out.push_back(std::move(nested));
    return out;
}

void BM_Layout(benchmark::State& state) {
    // The font and the four trees are made before the timed loop, so only layout is measured.
    static const MathFont font = *MathFont::stix_two_math();
    const auto trees = formulas();
    for (auto _ : state) {
        for (const MathNode& t : trees) {
            auto b = layout_with_glyph_fallback(t, font, MathStyle::Display, Dim::from_i64(12), nullptr);
            benchmark::DoNotOptimize(b);
        }
    }
    // Four trees per iteration, so items are iterations × 4.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trees.size()));
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMicrosecond);

}  // namespace
