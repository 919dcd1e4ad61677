// Cost of loading the embedded math font and of the per-glyph questions the layout asks.
#include <benchmark/benchmark.h>

#include "mathset/font/math_font.h"
#include "mathset/font/math_params.h"

namespace {

// The font is loaded on the first call and copied into a function-local static, so every benchmark
// but BM_LoadFont times only the queries, never the loading.
const mathset::MathFont& font() {
    static const mathset::MathFont f = *mathset::MathFont::stix_two_math();
    return f;
}

// A fresh font is made in every iteration, so the time covers all the work of stix_two_math().
void BM_LoadFont(benchmark::State& state) {
    for (auto _ : state) {
        auto f = mathset::MathFont::stix_two_math();
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_LoadFont)->Unit(benchmark::kMicrosecond);

void BM_Params(benchmark::State& state) {
    for (auto _ : state) {
        auto p = mathset::MathParams::from_font(font());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_Params);

// Character map, metrics and italic correction of the printable ASCII range.
void BM_GlyphMetrics(benchmark::State& state) {
    for (auto _ : state) {
        // The range runs from '!' to '~', all 94 printable non-space ASCII characters, and it
        // matches the item count reported below.
        for (char32_t ch = U'!'; ch <= U'~'; ++ch) {
            auto g = font().glyph_for_char(ch);
            auto m = font().metrics_for(ch, *g);
            auto i = font().italic_correction(*g);
            benchmark::DoNotOptimize(m);
            benchmark::DoNotOptimize(i);
        }
    }
    // U'~' - U'!' + 1 = 126 - 33 + 1 = 94 characters per iteration, each with three queries.
    state.SetItemsProcessed(state.iterations() * (U'~' - U'!' + 1));
}
BENCHMARK(BM_GlyphMetrics);

void BM_DelimiterVariants(benchmark::State& state) {
    // Both glyph ids are looked up once, before the timed loop, so the loop measures only the
    // variant list and the assembly parts.
    const std::uint16_t paren = *font().glyph_for_char(U'(');
    const std::uint16_t brace = *font().glyph_for_char(U'\u23DE');
    for (auto _ : state) {
        auto v = font().variants(paren, false);
        auto p = font().horizontal_assembly_parts(brace);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_DelimiterVariants);

}  // namespace
