// Time per chart, text to SVG: a 30-task gantt chart, a 40-node mindmap and a 30-commit git graph with
// measured text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mermaid/render.h"

namespace {

// Every sixth task opens a section; i % 7 == 3 adds crit and i % 5 == 1 adds done; t0 starts at a
// fixed date for 3 days, multiples of 4 wait for the two tasks before them for 2 days, and the
// rest follow the previous task for 1 + i % 4 days, e.g. t4 is "after t3 t2, 2d" and t5 is "after
// t4, 2d".
std::string gantt(int tasks) {
    // Sections of chained tasks over weekdays only, some depending on two others, as project plans read.
    std::string s = "gantt\n  title Release plan\n  dateFormat YYYY-MM-DD\n  excludes weekends\n";
    for (int i = 0; i < tasks; ++i) {
        if (i % 6 == 0)
            s += "  section Phase " + std::to_string(i / 6 + 1) + "\n";
        s += "  Task number " + std::to_string(i) + " :";
        if (i % 7 == 3)
            s += "crit, ";
        if (i % 5 == 1)
            s += "done, ";
        s += "t" + std::to_string(i) + ", ";
        if (i == 0)
            s += "2024-01-01, 3d\n";
        else if (i % 4 == 0 && i >= 2)
            s += "after t" + std::to_string(i - 1) + " t" + std::to_string(i - 2) + ", 2d\n";
        else
            s += "after t" + std::to_string(i - 1) + ", " + std::to_string(1 + i % 4) + "d\n";
    }
    return s;
}

// made counts the lines written, root included; a full branch is one branch line, three topics and
// notes under the first two, six nodes in all, so 40 nodes give six full branches plus a seventh
// with one topic and its note.
std::string mindmap(int nodes) {
    // Five branches under the root, each two levels deep.
    std::string s = "mindmap\n  root((Project ideas))\n";
    int made = 1;
    for (int b = 0; made < nodes; ++b) {
        s += "    Branch " + std::to_string(b) + "\n";
        ++made;
        for (int c = 0; c < 3 && made < nodes; ++c, ++made) {
            s += "      Topic " + std::to_string(b) + "." + std::to_string(c) + "\n";
            if (made + 1 < nodes && c < 2) {
                s += "        A longer note on topic " + std::to_string(b) + "." + std::to_string(c) + "\n";
                ++made;
            }
        }
    }
    return s;
}

// Per feature: a develop commit, up to two named feature commits and a merge back into develop,
// plus a tagged merge of develop into main after every second feature (v1, v2, ...); the merge
// back is always written, so 30 commits end with made at 31.
std::string gitgraph(int commits) {
    // A develop branch beside main with feature branches that start, grow and merge back, some tagged.
    std::string s = "gitGraph\n  commit id: \"init\"\n  branch develop\n";
    int made = 1, feature = 0;
    while (made < commits) {
        std::string name = "feature-" + std::to_string(++feature);
        s += "  checkout develop\n  commit\n  branch " + name + "\n";
        made += 1;
        for (int k = 0; k < 2 && made < commits; ++k, ++made)
            s += "  commit id: \"" + name + "-" + std::to_string(k) + "\"\n";
        s += "  checkout develop\n  merge " + name + "\n";
        ++made;
        if (feature % 2 == 0 && made < commits) {
            s += "  checkout main\n  merge develop tag: \"v" + std::to_string(feature / 2) + "\"\n";
            ++made;
        }
    }
    return s;
}

// Loaded once; a missing font file or a failed load leaves the context null.
std::shared_ptr<const mermaid::FontContext> measured_fonts() {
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

// One config per benchmark and a new request per iteration; the first failed render stops the
// benchmark and reports the described error.
void draw_chart(benchmark::State& state, const std::string& text) {
    mermaid::Config config;
    config.font_family = "Hiragino Sans GB";
    for (auto _ : state) {
        mermaid::Request r;
        r.text = text;
        r.config = &config;
        r.id_prefix = "bench-0";
        r.fonts = measured_fonts().get();
        // A fixed "now", 19740 days after the system clock's epoch, so anything drawn from the
        // current time comes out the same in every run.
        r.now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 19740));
        r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto out = mermaid::render(r);
        if (!out) {
            state.SkipWithError(mermaid::describe(out.error()).c_str());
            return;
        }
        // Passing the output's data pointer keeps the render from being optimised away.
        benchmark::DoNotOptimize(out->data());
    }
}

void BM_GanttSvg(benchmark::State& state) {
    draw_chart(state, gantt(30));
}
BENCHMARK(BM_GanttSvg)->Unit(benchmark::kMillisecond);

void BM_MindmapSvg(benchmark::State& state) {
    draw_chart(state, mindmap(40));
}
BENCHMARK(BM_MindmapSvg)->Unit(benchmark::kMillisecond);

void BM_GitGraphSvg(benchmark::State& state) {
    draw_chart(state, gitgraph(30));
}
BENCHMARK(BM_GitGraphSvg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
