// Formulas through the whole picture path: 64 formulas of a document (half inline, half display), each
// parsed, laid out, written as SVG, rasterised, encoded as PNG and as base64. One benchmark runs the
// path as the preview does (the budget's image operation); the others time each stage alone over the
// same formulas, with the previous stages done beforehand. Prints the time per formula of each and the
// stages' shares of their sum, from the fastest repetition (run with --benchmark_repetitions=5 on a busy
// machine). A last benchmark shows what the system-font fallback adds to a formula with Chinese text.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "budget.h"
#include "mathset/font/math_font.h"
#include "mathset/layout/layout.h"
#include "mathset/parser/parse.h"
#include "mathset/svg/render_svg.h"
#include "native/math_fallback.h"
#include "native/native.h"
#include "picture.h"
#include "quick_look_model.h"
#include "rasterize.h"

namespace {

struct Formula {
    std::string source;
    bool display;
};

const std::vector<Formula>& formulas() {
    static const std::vector<Formula> list = [] {
        const char* const inline_sources[] = {
            "x",
            "E = mc^2",
            "\\alpha + \\beta = \\gamma",
            "\\sqrt{x^2 + y^2}",
            "\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}",
            "e^{i\\pi} + 1 = 0",
            "a_i",
            "f(x)",
            "\\mathbb{R}^n",
            "O(n \\log n)",
            "x \\in [0, 1]",
            "\\lim_{n \\to \\infty} a_n",
            "\\hat{\\theta}",
            "\\|v\\|_2",
            "p \\Rightarrow q",
            "\\binom{n}{k}",
        };
        const char* const display_sources[] = {
            "\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}",
            "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}\\begin{pmatrix} x \\\\ y \\end{pmatrix} = "
            "\\begin{pmatrix} ax + by \\\\ cx + dy \\end{pmatrix}",
            "f(x) = \\begin{cases} x^2 & x \\ge 0 \\\\ -x & x < 0 \\end{cases}",
            "\\sum_{k=1}^{n} k^2 = \\frac{n(n+1)(2n+1)}{6}",
            "\\frac{\\partial u}{\\partial t} = \\alpha \\nabla^2 u",
            "\\left( \\frac{a}{b} \\right)^{2} + \\left[ \\frac{c}{d} \\right]",
            "\\prod_{p \\text{ prime}} \\frac{1}{1 - p^{-s}} = \\zeta(s)",
            "\\oint_C \\mathbf{F} \\cdot d\\mathbf{r} = \\iint_S (\\nabla \\times \\mathbf{F}) \\cdot "
            "d\\mathbf{S}",
            "x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}",
            "\\begin{aligned} a &= b + c \\\\ d &= e + f \\end{aligned}",
            "\\overline{z_1 z_2} = \\overline{z_1}\\,\\overline{z_2}",
            "\\mathcal{L}\\{f\\}(s) = \\int_0^\\infty f(t) e^{-st}\\,dt",
            "P(A \\mid B) = \\frac{P(B \\mid A) P(A)}{P(B)}",
            "\\sqrt[3]{\\frac{x^3 + 1}{x - 1}}",
            "\\underbrace{1 + 2 + \\cdots + n}_{n \\text{ terms}}",
            "\\det(A - \\lambda I) = 0",
        };
        std::vector<Formula> all;
        for (int round = 0; round < 2; ++round) {
            for (const char* s : inline_sources)
                all.push_back({s, false});
            for (const char* s : display_sources)
                all.push_back({s, true});
        }
        return all;
    }();
    return list;
}

constexpr mathset::Color kInk{30, 30, 35};

const mathset::MathFont& font() {
    static const mathset::MathFont f = *mathset::MathFont::stix_two_math();
    return f;
}

std::vector<mathset::MathNode> parsed() {
    std::vector<mathset::MathNode> trees;
    for (const auto& f : formulas())
        trees.push_back(*mathset::parse(f.source));
    return trees;
}

std::vector<mathset::MathBox> laid_out() {
    std::vector<mathset::MathBox> boxes;
    const auto trees = parsed();
    for (std::size_t i = 0; i < trees.size(); ++i) {
        const tavi::native::MathFallback fallback;
        boxes.push_back(*mathset::layout_with_glyph_fallback(
            trees[i], font(), formulas()[i].display ? mathset::MathStyle::Display : mathset::MathStyle::Text,
            mathset::Dim::from_i64(12), &fallback));
    }
    return boxes;
}

std::vector<std::string> svgs() {
    std::vector<std::string> out;
    for (const auto& box : laid_out())
        out.push_back(*mathset::render_svg(box, font(), {mathset::Dim::from_i64(12), kInk}));
    return out;
}

void per_formula(benchmark::State& state) {
    state.counters["per_formula"] =
        benchmark::Counter(static_cast<double>(state.iterations() * formulas().size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The preview's own path, from the source text to the picture token. The list holds every formula
// twice and a conversion draws a repeated formula once, so each request gets a budget of its own.
void BM_WholePath(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& f : formulas()) {
            tavi::Budget budget(nullptr, nullptr, false);
            auto token = budget.image(f.source, f.display, false, false);
            if (!token) {
                state.SkipWithError(token.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(token->text.data());
        }
    }
    per_formula(state);
}

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& f : formulas()) {
            auto tree = mathset::parse(f.source);
            benchmark::DoNotOptimize(&tree);
        }
    }
    per_formula(state);
}

void BM_Layout(benchmark::State& state) {
    const auto trees = parsed();
    for (auto _ : state) {
        for (std::size_t i = 0; i < trees.size(); ++i) {
            const tavi::native::MathFallback fallback;
            auto box = mathset::layout_with_glyph_fallback(
                trees[i], font(),
                formulas()[i].display ? mathset::MathStyle::Display : mathset::MathStyle::Text,
                mathset::Dim::from_i64(12), &fallback);
            benchmark::DoNotOptimize(&box);
        }
    }
    per_formula(state);
}

void BM_Svg(benchmark::State& state) {
    const auto boxes = laid_out();
    for (auto _ : state) {
        for (const auto& box : boxes) {
            auto svg = mathset::render_svg(box, font(), {mathset::Dim::from_i64(12), kInk});
            benchmark::DoNotOptimize(svg->data());
        }
    }
    per_formula(state);
}

void BM_SvgParse(benchmark::State& state) {
    const auto texts = svgs();
    for (auto _ : state) {
        for (const auto& svg : texts) {
            auto picture = tavi::parse_svg(svg);
            benchmark::DoNotOptimize(&picture);
        }
    }
    per_formula(state);
}

// Parsing, drawing and PNG encoding from a fresh SVG each time: librsvg does part of its work on the
// first drawing of a parsed document, so drawing alone is this minus BM_SvgParse.
void BM_SvgToPng(benchmark::State& state) {
    const auto texts = svgs();
    for (auto _ : state) {
        for (const auto& svg : texts) {
            const auto picture = tavi::parse_svg(svg);
            const auto size = tavi::picture_size(picture->width(), picture->height());
            auto png = picture->render_png(size.scale, size.width, size.height);
            benchmark::DoNotOptimize(png->data());
        }
    }
    per_formula(state);
}

void BM_Base64(benchmark::State& state) {
    std::vector<std::string> pngs;
    for (const auto& svg : svgs()) {
        const auto picture = *tavi::parse_svg(svg);
        const auto size = tavi::picture_size(picture.width(), picture.height());
        pngs.push_back(*picture.render_png(size.scale, size.width, size.height));
    }
    for (auto _ : state) {
        for (const auto& png : pngs) {
            auto text = tavi::base64_encode(png);
            benchmark::DoNotOptimize(text.data());
        }
    }
    per_formula(state);
}

// One formula whose Chinese text the math font lacks: a fresh fallback searches the system fonts for
// each character, as every formula does.
void BM_ChineseTextFormula(benchmark::State& state) {
    for (auto _ : state) {
        auto svg = tavi::native::math_svg("\\text{速度} v = \\frac{\\text{距离}}{\\text{时间}}", false,
                                          {30, 30, 35});
        if (!svg) {
            state.SkipWithError(svg.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(svg->svg.data());
    }
}

// A document of lecture notes: 1,000 different formulas, nine in ten inline in prose and one in ten on
// a line of its own, converted as the preview converts a file. The whole conversion must stay well inside the
// 8-second budget; the counter is the time per formula.
const std::string& lecture_notes() {
    static const std::string doc = [] {
        std::string out = "# Notes\n\n";
        const auto& list = formulas();
        for (int i = 0; i < 1'000; ++i) {
            // The list holds 16 inline formulas, then 16 display formulas.
            const auto index = static_cast<std::size_t>(i % 10 == 9 ? 16 + (i / 10) % 16 : i % 16);
            const Formula& f = list[index];
            const std::string source = f.source + " + c_{" + std::to_string(i) + "}";
            out += f.display ? "Hence\n\n$$" + source + "$$\n\n" : "By $" + source + "$ we see that.\n\n";
        }
        return out;
    }();
    return doc;
}

// The budget's clock for this benchmark: the thread's CPU time, so that a machine busy with other work
// measures the conversion instead of cutting it short at eight seconds of waiting.
tavi::Budget::Clock::time_point thread_cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return tavi::Budget::Clock::time_point(std::chrono::duration_cast<tavi::Budget::Clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

void BM_ThousandFormulaDocument(benchmark::State& state) {
    const std::string& doc = lecture_notes();
    for (auto _ : state) {
        tavi::Budget budget(nullptr, nullptr, false, &thread_cpu_now);
        const auto tokens =
            tavi::preview(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size(), budget);
        std::size_t pictures = 0;
        for (const auto& token : *tokens) {
            const std::string_view kind = token.kind;
            pictures += kind == "raster" || kind == "block_raster";
        }
        state.counters["drawn"] = static_cast<double>(pictures);
    }
    state.counters["per_formula"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 1'000),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WholePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandFormulaDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvgToPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChineseTextFormula)->Unit(benchmark::kMillisecond);

class ShareReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const auto counter = run.counters.find("per_formula");
            if (counter == run.counters.end()) {
                continue;
            }
            const double seconds = counter->second.value;
            const auto [it, inserted] = fastest_.emplace(run.run_name.function_name, seconds);
            if (!inserted && seconds < it->second) {
                it->second = seconds;
            }
        }
    }

    void print_shares() const {
        if (const auto notes = fastest_.find("BM_ThousandFormulaDocument"); notes != fastest_.end()) {
            std::printf("\n1,000-formula document: %.2f s (%.1f us per formula; the budget is 8 s)\n",
                        notes->second * 1'000, notes->second * 1e6);
        }
        static const char* const kNeeded[] = {"BM_Parse",    "BM_Layout",   "BM_Svg",
                                              "BM_SvgParse", "BM_SvgToPng", "BM_Base64"};
        for (const char* name : kNeeded) {
            if (!fastest_.contains(name))
                return;
        }
        const auto at = [&](const char* name) { return fastest_.at(name); };
        const std::pair<const char*, double> stages[] = {
            {"parse", at("BM_Parse")},
            {"layout", at("BM_Layout")},
            {"SVG writing", at("BM_Svg")},
            {"SVG parsing", at("BM_SvgParse")},
            {"drawing and PNG", at("BM_SvgToPng") - at("BM_SvgParse")},
            {"base64", at("BM_Base64")},
        };
        double sum = 0;
        for (const auto& stage : stages)
            sum += stage.second;
        std::printf("\nper formula (fastest run)      us    share\n");
        for (const auto& [name, seconds] : stages) {
            std::printf("  %-24s %8.1f  %5.1f %%\n", name, seconds * 1e6, 100.0 * seconds / sum);
        }
        std::printf("  %-24s %8.1f\n", "stages summed", sum * 1e6);
        if (const auto whole = fastest_.find("BM_WholePath"); whole != fastest_.end()) {
            std::printf("  %-24s %8.1f\n", "whole path", whole->second * 1e6);
        }
    }

  private:
    std::map<std::string, double> fastest_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_shares();
    benchmark::Shutdown();
    return 0;
}
