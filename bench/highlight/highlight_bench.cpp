// Lines per second on real files, ours against shiki (same grammar collection, same dark theme),
// both engines timed in the same run with their repetitions interleaved in random order, in CPU
// time (our thread's; the node process's, its helper threads included), then the ratios of the
// medians and of the fastest runs (lines per second).
//   highlight_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
// shiki runs in one node process (bench/highlight/shiki_timer.mjs) that answers timing requests;
// without node its benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generated_sources.h"
#include "highlight/highlight.h"

extern char** environ;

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

std::filesystem::path source_dir() {
    const char* dir = std::getenv("TAVI_SOURCE_DIR");
    return dir != nullptr ? dir : TAVI_SOURCE_DIR;
}

std::filesystem::path node_modules() {
    const char* dir = std::getenv("TAVI_NODE_MODULES");
    return dir != nullptr ? dir : TAVI_NODE_MODULES;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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
    bool ready() const { return to_ != nullptr && from_ != nullptr; }

    // Seconds shiki took for the file, or a negative number when it failed.
    double time(const Sample& sample) {
        if (!ready()) {
            return -1;
        }
        std::fprintf(to_, "%s\t%s\n", sample.language, sample.path.c_str());
        std::fflush(to_);
        char answer[256];
        if (std::fgets(answer, sizeof answer, from_) == nullptr) {
            return -1;
        }
        return std::strtod(answer, nullptr);
    }

    ~ShikiTimer() {
        if (to_ != nullptr) {
            std::fclose(to_);
        }
        if (from_ != nullptr) {
            std::fclose(from_);
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    ShikiTimer(const ShikiTimer&) = delete;
    ShikiTimer& operator=(const ShikiTimer&) = delete;

  private:
    ShikiTimer() {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = (source_dir() / "bench" / "highlight" / "shiki_timer.mjs").string();
        char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), nullptr};
        const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (spawned != 0) {
            close(in[1]);
            close(out[0]);
            pid_ = -1;
            return;
        }
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        char line[64];
        if (from_ == nullptr || std::fgets(line, sizeof line, from_) == nullptr ||
            std::string_view(line) != "ready\n") {
            std::fprintf(stderr, "shiki did not start: no comparison\n");
            if (to_ != nullptr) {
                std::fclose(to_);
            }
            to_ = nullptr;
        }
    }

    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

void ours(benchmark::State& state, const Sample& sample) {
    const std::string text = read(sample.path);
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
    state.counters["lines"] = static_cast<double>(lines_of(read(sample.path)).size());
}

// Collects lines per second of every repetition, per engine and file.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::map<std::string, std::vector<double>>> rates;  // file -> engine -> runs

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto lines = run.counters.find("lines");
            if (run.run_type != Run::RT_Iteration || run.error_occurred || lines == run.counters.end() ||
                run.real_accumulated_time <= 0) {
                continue;
            }
            const std::string name = run.run_name.function_name;  // "<engine>/<file>"
            const std::size_t slash = name.find('/');
            rates[name.substr(slash + 1)][name.substr(0, slash)].push_back(
                lines->second.value * static_cast<double>(run.iterations) / run.real_accumulated_time);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Sample& sample : samples()) {
        for (const auto& [engine, function] : {std::pair{"ours", &ours}, std::pair{"shiki", &shiki}}) {
            const std::string name = std::string(engine) + "/" + sample.label;
            benchmark::RegisterBenchmark(
                name.c_str(), [&sample, function = function](benchmark::State& s) { function(s, sample); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    // Interleaved repetitions unless the command line says otherwise (later flags win).
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                            const_cast<char*>("--benchmark_repetitions=5")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // On a busy machine the fastest run of each engine is the steadier figure; both are shown.
    std::printf("\n%-16s %14s %14s %8s %14s %14s %8s\n", "file", "ours median", "shiki median", "ratio",
                "ours best", "shiki best", "ratio");
    for (const Sample& sample : samples()) {
        auto& engines = reporter.rates[sample.label];
        if (engines["ours"].empty() || engines["shiki"].empty()) {
            continue;
        }
        const double ours_median = median(engines["ours"]);
        const double shiki_median = median(engines["shiki"]);
        const double ours_best = *std::max_element(engines["ours"].begin(), engines["ours"].end());
        const double shiki_best = *std::max_element(engines["shiki"].begin(), engines["shiki"].end());
        std::printf("%-16s %14.0f %14.0f %7.2fx %14.0f %14.0f %7.2fx\n", sample.label, ours_median,
                    shiki_median, ours_median / shiki_median, ours_best, shiki_best, ours_best / shiki_best);
    }
    return 0;
}
