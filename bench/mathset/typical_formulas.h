// A few hundred typical formulas of documents: scripts, fractions, roots, operators with limits,
// environments, text, colours and font styles. Shared by the typesetter's benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace mathset_bench {

// Substitutes each number from 1 to 12 for every 'N' in each of the 25 templates, giving 300
// formulas ordered by number first and then by template, so each template appears twelve times
// with growing numbers.
inline std::vector<std::string> typical_formulas() {
    // Each 'N' marks where the number goes, including inside text and factorials, e.g. with n = 3
    // "\\binom{N}{k} = \\frac{N!}{k!(N-k)!}" becomes "\\binom{3}{k} = \\frac{3!}{k!(3-k)!}".
    static const char* const templates[] = {
        "x^{N} + y^{N} = z^{N}",
        "\\frac{-b \\pm \\sqrt{b^2 - 4ac}}{N a}",
        "\\sum_{i=1}^{N} i^2 = \\frac{n(n+1)(2n+1)}{6}",
        "\\int_0^{N} e^{-x^2}\\,dx",
        "\\lim_{x \\to N} \\frac{\\sin x}{x}",
        "\\begin{pmatrix} a_{N} & b \\\\ c & d \\end{pmatrix}",
        "\\begin{aligned} f(x) &= (x+N)^2 \\\\ &= x^2 + 2Nx + N^2 \\end{aligned}",
        "\\begin{cases} N & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}",
        "\\left( \\frac{a}{b} \\right)^{N}",
        "E = mc^2 + N",
        "\\alpha + \\beta_{N} \\leq \\gamma^{2} \\cdot \\delta",
        "\\mathbb{R}^{N} \\to \\mathcal{L}(V, W)",
        "\\text{the area is } \\pi r^{N}",
        "\\textcolor{red}{x_{N}} + \\colorbox{yellow}{y}",
        "\\hat{x}_{N} = \\bar{y} + \\vec{v} \\cdot \\tilde{w}",
        "P(A \\mid B) = \\frac{P(B \\mid A) P(A)}{P(B)} + N",
        "\\nabla \\times \\mathbf{E} = -\\frac{\\partial \\mathbf{B}}{\\partial t} N",
        "\\prod_{k=1}^{N} (1 + x_k)",
        "f'(x) = \\lim_{h \\to 0} \\frac{f(x+h) - f(x)}{h} + N",
        "\\binom{N}{k} = \\frac{N!}{k!(N-k)!}",
        "\\|x\\|_2 = \\sqrt{\\sum_i x_i^2} \\leq N",
        "\\sin^2\\theta + \\cos^2\\theta = N",
        "a_{ij} = \\begin{bmatrix} 1 & 2 \\\\ 3 & N \\end{bmatrix}",
        "\\oint_C \\vec{F} \\cdot d\\vec{r} = N",
        "\\overbrace{a + \\cdots + a}^{N \\text{ times}}",
    };
    std::vector<std::string> out;
    for (int n = 1; n <= 12; ++n) {
        for (const char* t : templates) {
            std::string s = t;
            // The next search starts at at + 1, and the inserted digits hold no 'N', so a
            // two-digit number cannot trigger a second replacement; e.g. with n = 12 the "N"
            // becomes "12" and the search resumes at the '2'.
            for (std::size_t at = s.find('N'); at != std::string::npos; at = s.find('N', at + 1)) {
                s.replace(at, 1, std::to_string(n));
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

// Counts every formula of every iteration and reports the time per formula.
inline void count_formulas(benchmark::State& state, std::size_t formulas) {
    // Items are iterations times formulas, so the reported items per second means formulas per
    // second when each iteration handles the whole list of `formulas`.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(formulas));
    state.counters["formulas"] = static_cast<double>(formulas);
    // The value is the total formula count; kIsRate divides it by the elapsed time and kInvert
    // turns that rate into seconds per formula, e.g. 100 iterations of 300 formulas in 3 s gives 3
    // / 30000 = 100 µs.
    state.counters["time_per_formula"] =
        benchmark::Counter(static_cast<double>(state.iterations() * formulas),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace mathset_bench
