// Time per formula for parse over a few hundred typical formulas of documents: scripts, fractions,
// roots, operators with limits, environments, text, colours and font styles.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mathset/parser/parse.h"
#include "typical_formulas.h"

namespace {

std::vector<std::string> formulas() {
    return mathset_bench::typical_formulas();
}

void BM_ParseTypicalFormulas(benchmark::State& state) {
    const std::vector<std::string> sources = formulas();
    for (auto _ : state) {
        for (const auto& s : sources) {
            auto r = mathset::parse(s);
            if (!r) {
                state.SkipWithError(("formula does not parse: " + s).c_str());
                return;
            }
            benchmark::DoNotOptimize(r);
        }
    }
    mathset_bench::count_formulas(state, sources.size());
}
BENCHMARK(BM_ParseTypicalFormulas)->Unit(benchmark::kMillisecond);

void BM_ParseAndPrintGold(benchmark::State& state) {
    const std::vector<std::string> sources = formulas();
    for (auto _ : state) {
        for (const auto& s : sources) {
            auto r = mathset::parse(s);
            benchmark::DoNotOptimize(r->gold());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sources.size()));
}
BENCHMARK(BM_ParseAndPrintGold)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
