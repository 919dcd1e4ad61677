// Lines per second on real files, ours against shiki (same grammar collection, same dark theme),
// both engines timed in the same run with their repetitions interleaved in random order, in CPU
// time (our thread's; the node process's, its helper threads included), then the ratios of the
// medians and of the fastest runs (lines per second).
//   highlight_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
// shiki runs in one node process (bench/highlight/shiki_timer.mjs) that answers timing requests;
// without node its benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "generated_sources.h"
#include "highlight/highlight.h"

namespace {

struct Sample {
    const char* label;
    const char* language;
    std::filesystem::path path;
};

// CPU time: on a busy machine the time a run waits for a core is not the engine's.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::filesystem::path node_modules() {
    const char* dir = std::getenv("TAVI_NODE_MODULES");
    return dir != nullptr ? dir : TAVI_NODE_MODULES;
}

std::filesystem::path write_generated(const char* name, const std::string& text) {
    const auto dir = std::filesystem::temp_directory_path() / "tavi_highlight_bench";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const std::vector<Sample>& samples() {
    static const std::vector<Sample> list = [] {
        const auto modules = node_modules();
        return std::vector<Sample>{
            {"jquery.js", "javascript", modules / "jquery" / "dist" / "jquery.js"},
            {"lib.dom.d.ts", "typescript", modules / "typescript" / "lib" / "lib.dom.d.ts"},
            {"bootstrap.css", "css", modules / "bootstrap" / "dist" / "css" / "bootstrap.css"},
            {"_pydecimal.py", "python", "/usr/lib/python3.11/_pydecimal.py"},
            {"generated.sql", "sql", write_generated("generated.sql", bench::generated_sql())},
            {"generated.md", "markdown", write_generated("generated.md", bench::generated_markdown())},
        };
    }();
    return list;
}

std::vector<std::string_view> lines_of(const std::string& text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        lines.push_back(std::string_view(text).substr(start, end - start));
        start = end;
    }
    return lines;
}

// The node process that times shiki: requests on its stdin, answers on its stdout.
class ShikiTimer {
  public:
    static ShikiTimer& instance() {
        static ShikiTimer timer;
        return timer;
    }
    bool ready() const { return ready_; }

    // Seconds shiki took for the file, or a negative number when it failed.
    double time(const Sample& sample) {
        if (!ready_) {
            return -1;
        }
        std::fprintf(node_.input(), "%s\t%s\n", sample.language, sample.path.c_str());
        std::fflush(node_.input());
        char answer[256];
        if (std::fgets(answer, sizeof answer, node_.output()) == nullptr) {
            return -1;
        }
        return std::strtod(answer, nullptr);
    }

  private:
    ShikiTimer()
        : node_({"node", (bench::source_dir() / "bench" / "highlight" / "shiki_timer.mjs").string()}, true) {
        char line[64];
        ready_ = node_.running() && node_.input() != nullptr &&
                 std::fgets(line, sizeof line, node_.output()) != nullptr &&
                 std::string_view(line) == "ready\n";
        if (!ready_) {
            std::fprintf(stderr, "shiki did not start: no comparison\n");
        }
    }

    bench::Child node_;
    bool ready_ = false;
};

void ours(benchmark::State& state, const Sample& sample) {
    const std::string text = bench::read_file(sample.path);
    const auto lines = lines_of(text);
    const auto syntax = highlight::find_syntax(sample.language);
    if (lines.empty() || !syntax) {
        state.SkipWithError("no file or no syntax");
        return;
    }
    auto run = [&] {
        std::size_t spans = 0;
        highlight::LineHighlighter highlighter(*syntax, true);
        for (std::string_view line : lines) {
            auto result = highlighter.highlight_line(line);
            spans += result ? result->size() : 0;
        }
        return spans;
    };
    static std::map<std::string, bool> warmed;
    if (!warmed[sample.label]) {
        benchmark::DoNotOptimize(run());  // every state the file reaches compiled outside the timing
        warmed[sample.label] = true;
    }
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        benchmark::DoNotOptimize(run());
        state.SetIterationTime(thread_cpu_seconds() - start);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
}

void shiki(benchmark::State& state, const Sample& sample) {
    ShikiTimer& timer = ShikiTimer::instance();
    if (!timer.ready()) {
        state.SkipWithError("node or shiki not available");
        return;
    }
    static std::map<std::string, bool> warmed;
    if (!warmed[sample.label]) {
        if (timer.time(sample) < 0) {
            state.SkipWithError("shiki failed");
            return;
        }
        warmed[sample.label] = true;
    }
    for (auto _ : state) {
        const double seconds = timer.time(sample);
        if (seconds <= 0) {
            state.SkipWithError("shiki failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["lines"] = static_cast<double>(lines_of(bench::read_file(sample.path)).size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> labels;
    for (const Sample& sample : samples()) {
        labels.push_back(sample.label);
    }
    // Lines per second of every repetition.
    bench::FigureReporter reporter([](const benchmark::BenchmarkReporter::Run& run, double& value) {
        auto lines = run.counters.find("lines");
        if (lines == run.counters.end() || run.real_accumulated_time <= 0) {
            return false;
        }
        value = lines->second.value * static_cast<double>(run.iterations) / run.real_accumulated_time;
        return true;
    });
    bench::run_interleaved(
        argc, argv, {"ours", "shiki"}, labels,
        [](benchmark::State& state, std::size_t engine, std::size_t sample) {
            (engine == 0 ? ours : shiki)(state, samples()[sample]);
        },
        reporter);

    // On a busy machine the fastest run of each engine is the steadier figure; both are shown.
    std::printf("\n%-16s %14s %14s %8s %14s %14s %8s\n", "file", "ours median", "shiki median", "ratio",
                "ours best", "shiki best", "ratio");
    for (const Sample& sample : samples()) {
        auto& engines = reporter.values[sample.label];
        if (engines["ours"].empty() || engines["shiki"].empty()) {
            continue;
        }
        const double ours_median = bench::median(engines["ours"]);
        const double shiki_median = bench::median(engines["shiki"]);
        const double ours_best = *std::max_element(engines["ours"].begin(), engines["ours"].end());
        const double shiki_best = *std::max_element(engines["shiki"].begin(), engines["shiki"].end());
        std::printf("%-16s %14.0f %14.0f %7.2fx %14.0f %14.0f %7.2fx\n", sample.label, ours_median,
                    shiki_median, ours_median / shiki_median, ours_best, shiki_best, ours_best / shiki_best);
    }
    return 0;
}
