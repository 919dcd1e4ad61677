// Lines per second for large files in several languages, and, when node is installed, shiki on
// the same files in the same run, with the ratio.
//   highlight_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "highlight/highlight.h"

namespace {

const char* const kSamples[] = {"python.py", "javascript.js", "typescript.ts", "cpp.cpp", "rust.rs",
                                "html.html", "markdown.md",   "yaml.yaml",     "sql.sql"};
constexpr int kCopies = 100;  // a few thousand lines per file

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

// The sample repeated into one large file, written where shiki can read it too.
std::filesystem::path large_file(const std::string& sample) {
    const auto dir = std::filesystem::temp_directory_path() / "tavi_highlight_bench";
    std::filesystem::create_directories(dir);
    const auto path = dir / sample;
    std::string body = read(source_dir() / "highlight" / "tests" / "samples" / sample);
    std::string text;
    for (int i = 0; i < kCopies; ++i) {
        text += body;
    }
    std::ofstream(path, std::ios::binary) << text;
    return path;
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

std::map<std::string, double>& our_rates() {
    static std::map<std::string, double> rates;
    return rates;
}

void highlight_file(benchmark::State& state, const std::string& sample) {
    const std::string text = read(large_file(sample));
    const auto lines = lines_of(text);
    const auto syntax = highlight::find_syntax(sample.substr(0, sample.find('.')));
    if (!syntax) {
        state.SkipWithError("no syntax");
        return;
    }
    highlight::LineHighlighter(*syntax, true).highlight_line("x\n");  // grammar compiled outside the timing
    std::size_t spans = 0;
    for (auto _ : state) {
        highlight::LineHighlighter highlighter(*syntax, true);
        for (std::string_view line : lines) {
            auto result = highlighter.highlight_line(line);
            spans += result ? result->size() : 0;
        }
    }
    benchmark::DoNotOptimize(spans);
    state.counters["lines_per_second"] = benchmark::Counter(
        static_cast<double>(lines.size() * state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(lines.size() * state.iterations()));
}

class RateReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("lines_per_second");
            if (it != run.counters.end()) {
                const std::string name = run.benchmark_name();
                // "highlight/<sample>/real_time"
                const std::size_t first = name.find('/') + 1;
                our_rates()[name.substr(first, name.find('/', first) - first)] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// shiki's lines per second for the same files, read from its own timing run.
std::map<std::string, double> shiki_rates() {
    std::map<std::string, double> rates;
    if (std::system("node --version > /dev/null 2>&1") != 0) {
        return rates;
    }
    std::string command =
        "node " + (source_dir() / "highlight" / "tests" / "shiki_colours.mjs").string() + " --time";
    for (const char* sample : kSamples) {
        command += " " + large_file(sample).string();
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return rates;
    }
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) {
        out.append(buf, n);
    }
    pclose(pipe);
    // {"python.py":1234.5,...}
    for (const char* sample : kSamples) {
        std::string key = "\"";
        key.append(sample).append("\":");
        const std::size_t at = out.find(key);
        if (at != std::string::npos) {
            rates[sample] = std::strtod(out.c_str() + at + key.size(), nullptr);
        }
    }
    return rates;
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* sample : kSamples) {
        std::string name = "highlight/";
        name.append(sample);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [sample](benchmark::State& s) { highlight_file(s, sample); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();  // shiki is timed by the wall clock too
    }
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto shiki = shiki_rates();
    if (shiki.empty()) {
        std::printf("node not found: no shiki comparison\n");
        return 0;
    }
    std::printf("\n%-16s %14s %14s %8s\n", "file", "ours lines/s", "shiki lines/s", "ratio");
    for (const auto& [sample, ours] : our_rates()) {
        auto it = shiki.find(sample);
        if (it != shiki.end() && it->second > 0) {
            std::printf("%-16s %14.0f %14.0f %7.1fx\n", sample.c_str(), ours, it->second, ours / it->second);
        }
    }
    return 0;
}
