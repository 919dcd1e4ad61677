// Time per diagram: Mermaid text to SVG alone, SVG to PNG alone, and the preview's whole picture path
// (text -> SVG -> parse -> draw at twice the size -> PNG -> base64 token).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "mermaid/render.h"

#ifdef MERMAID_BENCH_PICTURES
#include "budget.h"
#include "native/mermaid_glue.h"
#include "picture.h"
#endif

namespace {

// Node i hangs under node (i - 1) / 2, a binary tree with nodes - 1 edges; every fifth edge is
// labelled, and each multiple of 7 also gets a dotted link to node i / 3, e.g. i = 7 gives parent
// 3 and a dotted link to n2.
std::string flowchart(int nodes) {
    // A layered graph with a few cross links and labels, like hand-written process diagrams.
    std::string s = "flowchart TD\n";
    for (int i = 1; i < nodes; ++i) {
        int parent = (i - 1) / 2;
        s += "  n" + std::to_string(parent) + "[Step " + std::to_string(parent) + "] -->";
        if (i % 5 == 0)
            s += "|branch " + std::to_string(i) + "|";
        s += " n" + std::to_string(i) + "[Step " + std::to_string(i) + "]\n";
        if (i % 7 == 0 && i > 3)
            s += "  n" + std::to_string(i) + " -.-> n" + std::to_string(i / 3) + "\n";
    }
    return s;
}

// The four messages cycle A to B, B to C, C to B, B to A; a note follows at i = 5, 15, 25, so 30
// messages carry three notes.
std::string sequence(int messages) {
    std::string s =
        "sequenceDiagram\n  participant A as Browser\n  participant B as Server\n  participant C as "
        "Database\n";
    for (int i = 0; i < messages; ++i) {
        const char* pairs[] = {"A->>B", "B->>C", "C-->>B", "B-->>A"};
        s += std::string("  ") + pairs[i % 4] + ": message number " + std::to_string(i) + "\n";
        if (i % 10 == 5)
            s += "  Note over A,B: checkpoint " + std::to_string(i) + "\n";
    }
    return s;
}

const std::string kPie =
    "pie showData\n  title Languages\n  \"C++\" : 45\n  \"Rust\" : 25\n  \"Go\" : 15\n  \"Other\" : 15\n";

// Loaded once per process; when the family has no font file or loading fails, the context stays
// null and every request goes without fonts.
std::shared_ptr<const mermaid::FontContext> fonts() {
    static std::shared_ptr<const mermaid::FontContext> ctx = [] {
        std::shared_ptr<const mermaid::FontContext> out;
        if (auto file = mermaid::font_file_for_family("Hiragino Sans GB")) {
            std::vector<std::string> files{*file};
            if (auto loaded = mermaid::load_fonts(files))
                out = *loaded;
        }
        return out;
    }();
    return ctx;
}

// The config is built once; each call gets a fresh ten-second deadline, and an empty string stands
// for a failed render.
std::string render_svg(const std::string& text) {
    static const mermaid::Config config = [] {
        mermaid::Config c;
        c.font_family = "Hiragino Sans GB";
        return c;
    }();
    mermaid::Request r;
    r.text = text;
    r.config = &config;
    r.id_prefix = "bench-0";
    r.fonts = fonts().get();
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto out = mermaid::render(r);
    return out ? *out : std::string();
}

void BM_FlowchartSvg(benchmark::State& state) {
    std::string text = flowchart(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(render_svg(text));
}
// Each Arg reaches flowchart through state.range(0): 10, 50 and 200 nodes.
BENCHMARK(BM_FlowchartSvg)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

#ifdef MERMAID_BENCH_PICTURES

// The SVG to PNG steps alone, on SVG made once.
void rasterise_only(benchmark::State& state, const std::string& text) {
    // The SVG is made once before the loop, so each iteration times only the SVG to PNG work with
    // a Budget of its own.
    const std::string svg = render_svg(text);
    for (auto _ : state) {
        tavi::Budget budget(nullptr, nullptr, false);
        auto token = tavi::picture_from_svg(budget, svg, true, 0.0);
        if (!token)
            state.SkipWithError(token.error().c_str());
        benchmark::DoNotOptimize(token);
    }
}

// Everything the preview does for one mermaid block, in light (0) or dark (1) appearance.
void whole_path(benchmark::State& state, const std::string& text, bool dark) {
    // Each iteration starts from the Mermaid text with a new Budget, so every step from parsing to
    // the token is timed.
    for (auto _ : state) {
        tavi::Budget budget(nullptr, nullptr, dark);
        auto token = budget.image(text, true, true, dark);
        if (!token)
            state.SkipWithError(token.error().c_str());
        benchmark::DoNotOptimize(token);
    }
}

// Uses the same three flowchart sizes as the SVG-only case, so the two results can be set side by
// side.
void BM_FlowchartRasterise(benchmark::State& state) {
    rasterise_only(state, flowchart(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_FlowchartRasterise)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_FlowchartPicture(benchmark::State& state) {
    whole_path(state, flowchart(static_cast<int>(state.range(0))), false);
}
BENCHMARK(BM_FlowchartPicture)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_FlowchartPictureDark(benchmark::State& state) {
    // The dark appearance is measured only at 10 nodes.
    whole_path(state, flowchart(10), true);
}
BENCHMARK(BM_FlowchartPictureDark)->Unit(benchmark::kMillisecond);

void BM_SequencePicture(benchmark::State& state) {
    whole_path(state, sequence(30), false);
}
BENCHMARK(BM_SequencePicture)->Unit(benchmark::kMillisecond);

void BM_PiePicture(benchmark::State& state) {
    whole_path(state, kPie, false);
}
BENCHMARK(BM_PiePicture)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
