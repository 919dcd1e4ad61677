// The first block in a fresh process: looking the language up, opening its grammar and the theme,
// compiling the patterns the block reaches and colouring it, in CPU time of a new process per run,
// ours against shiki (a new node process per run that loads shiki with the one language), the
// repetitions interleaved in random order. The process start itself is left out on both sides.
//   highlight_cold_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//   highlight_cold_bench --first-block LANGUAGE FILE   (the child: prints its CPU seconds)
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "highlight/highlight.h"

namespace {

// Path of this executable, set in main from /proc/self/exe before any benchmark runs; ours()
// starts it again with --first-block, so every timed run happens in a new process.
std::string self_path;

// CPU time of the whole process with all its threads, not just the calling thread, so any work the
// highlighter does on other threads in the child is counted too.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The child: everything the first block of a language costs, in this process's CPU time.
int first_block(const char* language, const char* file) {
    const std::string text = bench::read_file(file);
    // The clock starts only after the file is read, so reading it is left out, while everything
    // find_syntax and the highlight_line calls do falls inside the figure.
    const double before = process_cpu_seconds();
    const auto syntax = highlight::find_syntax(language);
    if (!syntax) {
        return 1;
    }
    highlight::LineHighlighter highlighter(*syntax, true);
    std::size_t spans = 0;
    // Splits on '\n' and keeps the newline in each line; a last line without one runs to the end
    // of the text, so "a\nb" is highlighted as "a\n" and then "b".
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        auto result = highlighter.highlight_line(std::string_view(text).substr(start, end - start));
        spans += result ? result->size() : 0;
        start = end;
    }
    const double used = process_cpu_seconds() - before;
    // One line, "seconds spans"; the parent's strtod stops at the space, so it takes only the
    // seconds.
    std::printf("%.9f %zu\n", used, spans);
    // A run with no spans at all exits with 1 even though its seconds were already printed.
    return spans > 0 ? 0 : 1;
}

// Runs a command and gives the first number it prints, or nothing when it fails.
std::optional<double> seconds_from(std::vector<std::string> command) {
    bench::Child child(std::move(command), false);
    if (!child.running()) {
        return std::nullopt;
    }
    std::string answer;
    char buffer[256];
    std::size_t got = 0;
    // The child's output is read to end of file before finish() is called, so the whole answer is
    // collected first.
    while ((got = std::fread(buffer, 1, sizeof buffer, child.output())) > 0) {
        answer.append(buffer, got);
    }
    if (!child.finish()) {
        return std::nullopt;
    }
    // strtod reads only the leading number; output that does not start with a number gives 0.
    return std::strtod(answer.c_str(), nullptr);
}

// One small source per language; main writes text to path, and both engines read that file.
struct Block {
    const char* label;
    const char* language;
    const char* text;
    std::filesystem::path path;
};

// Returns a non-const reference because main fills in each path after the static list is built;
// every path starts empty ({}).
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

// Each iteration starts this executable as a child and records the CPU seconds it reports, so the
// process start and the file read stay outside the time.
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

// Same shape as ours, with a new node process per iteration running shiki_first.mjs on the same
// file; any failure, node missing included, ends this benchmark with the skip message.
void shiki(benchmark::State& state, const Block& block) {
    const std::string script = (bench::source_dir() / "bench" / "highlight" / "shiki_first.mjs").string();
    for (auto _ : state) {
        const auto seconds = seconds_from({"node", script, block.language, block.path.string()});
        if (!seconds) {
            state.SkipWithError("node or shiki not available");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode needs exactly three arguments after the program name; any other call runs the
    // benchmarks.
    if (argc == 4 && std::string_view(argv[1]) == "--first-block") {
        return first_block(argv[2], argv[3]);
    }
    // canonical resolves the /proc link to the executable's real path, which the children are
    // started with.
    self_path = std::filesystem::canonical("/proc/self/exe").string();
    const auto dir = std::filesystem::temp_directory_path() / "tavi_highlight_cold_bench";
    std::filesystem::create_directories(dir);
    std::vector<std::string> labels;
    for (Block& block : blocks()) {
        // Files are named block.<label>, for example block.python, in one temp folder, and they
        // are rewritten on every run.
        block.path = dir / (std::string("block.") + block.label);
        std::ofstream(block.path, std::ios::binary) << block.text;
        labels.push_back(block.label);
    }
    // Seconds of every repetition.
    bench::FigureReporter reporter([](const benchmark::BenchmarkReporter::Run& run, double& value) {
        // Average seconds per iteration over the run: 0.06 s over 3 iterations gives 0.02 s.
        value = run.real_accumulated_time / static_cast<double>(run.iterations);
        return true;
    });
    bench::run_interleaved(
        argc, argv, {"ours", "shiki"}, labels,
        [](benchmark::State& state, std::size_t engine, std::size_t block) {
            (engine == 0 ? ours : shiki)(state, blocks()[block]);
        },
        reporter);

    std::printf("\nCPU time of the first block in a fresh process (median of the runs)\n");
    std::printf("%-12s %12s %12s %10s\n", "block", "ours ms", "shiki ms", "speed-up");
    for (const Block& block : blocks()) {
        auto& engines = reporter.values[block.label];
        // A block with no figures of ours is left out; one without shiki figures still prints,
        // with dashes.
        if (engines["ours"].empty()) {
            continue;
        }
        const double ours_ms = bench::median(engines["ours"]) * 1e3;
        if (engines["shiki"].empty()) {
            std::printf("%-12s %12.2f %12s %10s\n", block.label, ours_ms, "-", "-");
            continue;
        }
        const double shiki_ms = bench::median(engines["shiki"]) * 1e3;
        // The speed-up is shiki over ours, so above 1 means ours is faster: 30 ms against 12 ms
        // prints 2.5x.
        std::printf("%-12s %12.2f %12.2f %9.1fx\n", block.label, ours_ms, shiki_ms, shiki_ms / ours_ms);
    }
    return 0;
}
