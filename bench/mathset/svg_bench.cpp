// Time per formula for the whole typesetter — parse, layout and SVG — over the typical formulas, and,
// when node is installed, MathJax 3's TeX-to-SVG over the same formulas in the same run, with the
// ratio of the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mathset/layout/layout.h"
#include "mathset/parser/parse.h"
#include "mathset/svg/render_svg.h"
#include "typical_formulas.h"

namespace {

// Loaded on the first call and then shared by every layout and render call after it.
const mathset::MathFont& font() {
    static const mathset::MathFont f = *mathset::MathFont::stix_two_math();
    return f;
}

// One formula from source to SVG text in display style, as the preview draws a display formula.
std::optional<std::string> typeset(const std::string& tex) {
    // A failure at parse, layout or SVG returns nullopt, so a caller cannot tell which step
    // failed.
    auto node = mathset::parse(tex);
    if (!node) {
        return std::nullopt;
    }
    auto box = mathset::layout_with_glyph_fallback(*node, font(), mathset::MathStyle::Display,
                                                   mathset::Dim::from_i64(12), nullptr);
    if (!box) {
        return std::nullopt;
    }
    auto svg = mathset::render_svg(*box, font(), {});
    if (!svg) {
        return std::nullopt;
    }
    return std::move(*svg);
}

// One iteration typesets every formula; the first one that fails is named in the skip message and
// ends the benchmark.
void BM_TypesetTypicalFormulas(benchmark::State& state) {
    const std::vector<std::string> sources = mathset_bench::typical_formulas();
    for (auto _ : state) {
        for (const auto& s : sources) {
            auto svg = typeset(s);
            if (!svg) {
                state.SkipWithError(("formula does not typeset: " + s).c_str());
                return;
            }
            benchmark::DoNotOptimize(svg);
        }
    }
    mathset_bench::count_formulas(state, sources.size());
}
BENCHMARK(BM_TypesetTypicalFormulas)->Unit(benchmark::kMillisecond);

// The SVG writer alone, on boxes laid out once.
void BM_WriteSvgOfTypicalFormulas(benchmark::State& state) {
    // Parsing and layout happen before the timed loop, so only render_svg is measured.
    std::vector<mathset::MathBox> boxes;
    for (const auto& s : mathset_bench::typical_formulas()) {
        auto node = mathset::parse(s);
        auto box = mathset::layout_with_glyph_fallback(*node, font(), mathset::MathStyle::Display,
                                                       mathset::Dim::from_i64(12), nullptr);
        boxes.push_back(std::move(*box));
    }
    for (auto _ : state) {
        for (const auto& b : boxes) {
            benchmark::DoNotOptimize(mathset::render_svg(b, font(), {}));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(boxes.size()));
}
BENCHMARK(BM_WriteSvgOfTypicalFormulas)->Unit(benchmark::kMillisecond);

// Timed with steady_clock, which is wall time, outside the benchmark library: 5 rounds over 300
// formulas taking 1,500 ms give 1 ms per formula.
double mathset_ms_per_formula(const std::vector<std::string>& sources, int rounds) {
    for (const auto& s : sources) {
        benchmark::DoNotOptimize(typeset(s));  // warm: font and outline cache, as MathJax's warm-up
    }
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const auto& s : sources) {
            benchmark::DoNotOptimize(typeset(s));
        }
    }
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    return ms.count() / (rounds * static_cast<double>(sources.size()));
}

// MathJax's time per formula from the node script, or none when node or the script fails.
std::optional<double> mathjax_ms_per_formula(const std::vector<std::string>& sources, int rounds) {
    // mkstemp replaces the XXXXXX with a unique name and creates the file; the list is then
    // written through a separate stream, one formula per line.
    char path[] = "/tmp/mathset-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return std::nullopt;
    }
    {
        std::ofstream out(path);
        for (const auto& s : sources) {
            out << s << '\n';
        }
    }
    // MATHSET_MATHJAX_SCRIPT is a string literal joined by concatenation, so the command is node
    // '<script>' '<list>' <rounds>, with stderr discarded.
    const std::string command = "node '" MATHSET_MATHJAX_SCRIPT "' '" + std::string(path) + "' " +
                                std::to_string(rounds) + " 2>/dev/null";
    std::optional<double> result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            double ms = 0;
            // Only lines beginning with ms_per_formula count, and the last such line wins.
            if (std::sscanf(line, "ms_per_formula %lf", &ms) == 1) {
                result = ms;
            }
        }
        // A nonzero exit status discards any figure already read.
        if (pclose(pipe) != 0) {
            result.reset();
        }
    }
    // The file is removed only after node has finished reading it.
    std::remove(path);
    close(fd);
    return result;
}

void compare_with_mathjax() {
    // A shell check for node on the PATH; without it, the MathJax run is not tried.
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        std::printf("\nnode not found: no comparison with MathJax\n");
        return;
    }
    const std::vector<std::string> sources = mathset_bench::typical_formulas();
    // Ours runs 5 rounds and MathJax 3, but both results are averages per formula, so the two can
    // be compared.
    const double ours = mathset_ms_per_formula(sources, 5);
    const auto theirs = mathjax_ms_per_formula(sources, 3);
    std::printf("\nparse + layout + SVG over %zu formulas, display style\n", sources.size());
    std::printf("  mathset       %.4f ms per formula\n", ours);
    if (!theirs) {
        std::printf("  MathJax 3     failed to run (%s)\n", MATHSET_MATHJAX_SCRIPT);
        return;
    }
    std::printf("  MathJax 3     %.4f ms per formula\n", *theirs);
    // MathJax's time over ours: 2 ms against 0.5 ms prints 4.0.
    std::printf("  mathset is %.1f times as fast\n", *theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the registered benchmarks whatever --benchmark_filter selects.
    compare_with_mathjax();
    return 0;
}
