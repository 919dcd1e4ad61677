// Time per diagram, Mermaid text to SVG (parse, layout, drawing), for the class, state and ER types at
// the sizes found in real documents.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mermaid/render.h"

namespace {

// Every class has the same five members; class i from 1 on links to parent (i - 1) / 3 with the
// arrow chosen by i % 4, and every fifth link is labelled, e.g. i = 5 gives "C1 *-- C5 : uses".
std::string class_diagram(int classes) {
    // A hierarchy with members, methods, a few kinds of relation, cardinalities and labels.
    std::string s = "classDiagram\n";
    for (int i = 0; i < classes; ++i) {
        s += "  class C" + std::to_string(i) + " {\n    +String name" + std::to_string(i) +
             "\n    -int count\n    +List~int~ items\n    +update(int value) bool\n    +reset()$\n  }\n";
        if (i == 0)
            continue;
        int parent = (i - 1) / 3;
        const char* kinds[] = {" <|-- ", " *-- ", " o-- ", " --> "};
        s += "  C" + std::to_string(parent) + kinds[i % 4] + "C" + std::to_string(i);
        if (i % 5 == 0)
            s += " : uses";
        s += "\n";
    }
    s += "  C3 \"1\" --> \"*\" C7 : holds\n  <<interface>> C1\n";
    return s;
}

// With 20 states the chain runs S0 to S14 (i + 1 < 15, so the last edge is S13 to S14), S14 leads
// into Busy, and Busy holds B0 to B4, 15 + 5 = 20 states besides Busy itself.
std::string state_diagram(int states) {
    // A chain of states with labelled transitions, one composite state holding five of them.
    std::string s = "stateDiagram-v2\n  [*] --> S0\n";
    for (int i = 0; i + 1 < states - 5; ++i)
        s += "  S" + std::to_string(i) + " --> S" + std::to_string(i + 1) + " : step " + std::to_string(i) +
             "\n";
    s += "  S" + std::to_string(states - 6) + " --> Busy\n  state Busy {\n    [*] --> B0\n";
    for (int i = 0; i < 4; ++i)
        s += "    B" + std::to_string(i) + " --> B" + std::to_string(i + 1) + "\n";
    s += "    B4 --> [*]\n  }\n  Busy --> S0 : again\n  Busy --> [*]\n  S2 --> S5 : skip\n";
    return s;
}

// Entity i from 1 on joins entity (i - 1) / 2 with the cardinality chosen by i % 4, so 10 entities
// give 9 relations; each entity has the same four attributes.
std::string er_diagram(int entities) {
    std::string s = "erDiagram\n";
    const char* cards[] = {"||--o{", "|o--|{", "}|..|{", "||--||"};
    for (int i = 0; i < entities; ++i) {
        s += "  E" + std::to_string(i) +
             " {\n    int id PK\n    string name\n    int owner FK \"the owner\"\n"
             "    date created\n  }\n";
        if (i > 0)
            s += "  E" + std::to_string((i - 1) / 2) + " " + cards[i % 4] + " E" + std::to_string(i) +
                 " : has\n";
    }
    return s;
}

// Loaded once per process; if no file is found or loading fails, requests get a null font context.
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

// The config lives across iterations while the request is rebuilt with a fresh ten-second deadline
// each time; on the first failure the benchmark stops and reports the described error.
void run(benchmark::State& state, const std::string& text) {
    mermaid::Config config;
    config.font_family = "Hiragino Sans GB";
    for (auto _ : state) {
        mermaid::Request r;
        r.text = text;
        r.config = &config;
        r.id_prefix = "bench-0";
        r.fonts = fonts().get();
        r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto out = mermaid::render(r);
        if (!out) {
            state.SkipWithError(mermaid::describe(out.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
}

void BM_ClassDiagramSvg(benchmark::State& state) {
    run(state, class_diagram(20));
}
BENCHMARK(BM_ClassDiagramSvg)->Unit(benchmark::kMillisecond);

void BM_StateDiagramSvg(benchmark::State& state) {
    run(state, state_diagram(20));
}
BENCHMARK(BM_StateDiagramSvg)->Unit(benchmark::kMillisecond);

void BM_ErDiagramSvg(benchmark::State& state) {
    run(state, er_diagram(10));
}
BENCHMARK(BM_ErDiagramSvg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
