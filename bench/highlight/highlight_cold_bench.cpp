// The first block in a fresh process: looking the language up, opening its grammar and the theme,
// compiling the patterns the block reaches and colouring it, in CPU time of a new process per run,
// ours against shiki (a new node process per run that loads shiki with the one language), the
// repetitions interleaved in random order. The process start itself is left out on both sides.
//   highlight_cold_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//   highlight_cold_bench --first-block LANGUAGE FILE   (the child: prints its CPU seconds)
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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "highlight/highlight.h"

extern char** environ;

namespace {

std::string self_path;

std::filesystem::path source_dir() {
    const char* dir = std::getenv("TAVI_SOURCE_DIR");
    return dir != nullptr ? dir : TAVI_SOURCE_DIR;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The child: everything the first block of a language costs, in this process's CPU time.
int first_block(const char* language, const char* file) {
    const std::string text = read(file);
    const double before = process_cpu_seconds();
    const auto syntax = highlight::find_syntax(language);
    if (!syntax) {
        return 1;
    }
    highlight::LineHighlighter highlighter(*syntax, true);
    std::size_t spans = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        auto result = highlighter.highlight_line(std::string_view(text).substr(start, end - start));
        spans += result ? result->size() : 0;
        start = end;
    }
    const double used = process_cpu_seconds() - before;
    std::printf("%.9f %zu\n", used, spans);
    return spans > 0 ? 0 : 1;
}

// Runs a command and gives the first number it prints, or nothing when it fails.
std::optional<double> seconds_from(std::vector<std::string> command) {
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string answer;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = ::read(out[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 1;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return std::strtod(answer.c_str(), nullptr);
}

struct Block {
    const char* label;
    const char* language;
    const char* text;
    std::filesystem::path path;
};

std::vector<Block>& blocks() {
    static std::vector<Block> list{
        {"javascript",
         "javascript",
         "import { readFile } from 'node:fs/promises';\n"
         "// Reads a file and counts its words.\n"
         "export async function countWords(path) {\n"
         "  const text = await readFile(path, 'utf8');\n"
         "  const words = text.split(/\\s+/).filter(Boolean);\n"
         "  return { path, count: words.length, first: `${words[0] ?? ''}` };\n"
         "}\n"
         "class Counter extends Map { add(k) { this.set(k, (this.get(k) || 0) + 1); return this; } }\n",
         {}},
        {"python",
         "python",
         "import sys\n\n"
         "def count_words(path: str) -> int:\n"
         "    \"\"\"Counts the words of a file.\"\"\"\n"
         "    with open(path, encoding='utf-8') as f:\n"
         "        return sum(len(line.split()) for line in f)  # one pass\n\n"
         "if __name__ == '__main__':\n"
         "    print(f\"{count_words(sys.argv[1]):>8}\")\n",
         {}},
        {"markdown",
         "markdown",
         "# Title\n\nSome *emphasis*, `code` and a [link](https://example.org).\n\n"
         "- one\n- two\n\n> quoted\n",
         {}},
        {"vue",
         "vue",
         "<template>\n  <p :class=\"{ on: active }\">{{ message }}</p>\n</template>\n"
         "<script setup>\nconst message = 'hi';\n</script>\n",
         {}},
    };
    return list;
}

void ours(benchmark::State& state, const Block& block) {
    for (auto _ : state) {
        const auto seconds = seconds_from({self_path, "--first-block", block.language, block.path.string()});
        if (!seconds) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

void shiki(benchmark::State& state, const Block& block) {
    const std::string script = (source_dir() / "bench" / "highlight" / "shiki_first.mjs").string();
    for (auto _ : state) {
        const auto seconds = seconds_from({"node", script, block.language, block.path.string()});
        if (!seconds) {
            state.SkipWithError("node or shiki not available");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

class SecondsReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::map<std::string, std::vector<double>>> seconds;  // block -> engine -> runs

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const std::string name = run.run_name.function_name;  // "<engine>/<block>"
            const std::size_t slash = name.find('/');
            seconds[name.substr(slash + 1)][name.substr(0, slash)].push_back(
                run.real_accumulated_time / static_cast<double>(run.iterations));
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
    if (argc == 4 && std::string_view(argv[1]) == "--first-block") {
        return first_block(argv[2], argv[3]);
    }
    self_path = std::filesystem::canonical("/proc/self/exe").string();
    const auto dir = std::filesystem::temp_directory_path() / "tavi_highlight_cold_bench";
    std::filesystem::create_directories(dir);
    for (Block& block : blocks()) {
        block.path = dir / (std::string("block.") + block.label);
        std::ofstream(block.path, std::ios::binary) << block.text;
        for (const auto& [engine, function] : {std::pair{"ours", &ours}, std::pair{"shiki", &shiki}}) {
            const std::string name = std::string(engine) + "/" + block.label;
            benchmark::RegisterBenchmark(
                name.c_str(), [&block, function = function](benchmark::State& s) { function(s, block); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                            const_cast<char*>("--benchmark_repetitions=5")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nCPU time of the first block in a fresh process (median of the runs)\n");
    std::printf("%-12s %12s %12s %10s\n", "block", "ours ms", "shiki ms", "speed-up");
    for (const Block& block : blocks()) {
        auto& engines = reporter.seconds[block.label];
        if (engines["ours"].empty()) {
            continue;
        }
        const double ours_ms = median(engines["ours"]) * 1e3;
        if (engines["shiki"].empty()) {
            std::printf("%-12s %12.2f %12s %10s\n", block.label, ours_ms, "-", "-");
            continue;
        }
        const double shiki_ms = median(engines["shiki"]) * 1e3;
        std::printf("%-12s %12.2f %12.2f %9.1fx\n", block.label, ours_ms, shiki_ms, shiki_ms / ours_ms);
    }
    return 0;
}
