// What the highlighter benchmarks share: where the sources are, reading a file, starting a helper
// process with pipes, running registered benchmarks with their repetitions interleaved, and
// collecting one figure per repetition by engine and sample.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

std::filesystem::path source_dir();
std::string read_file(const std::filesystem::path& path);
double median(std::vector<double> values);

// A process started with its stdout (and, when asked, its stdin) on pipes; waited for when it
// goes. `running()` is false when it could not be started.
class Child {
  public:
    Child(std::vector<std::string> command, bool with_input);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return from_ != nullptr; }
    std::FILE* input() { return to_; }
    std::FILE* output() { return from_; }
    // Closes both pipes and gives whether the process exited with status 0.
    bool finish();

  private:
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

// Collects `figure(run)` of every repetition as values[sample][engine], from benchmarks named
// "<engine>/<sample>", and prints the usual console report.
class FigureReporter : public benchmark::ConsoleReporter {
  public:
    using Figure = std::function<bool(const Run& run, double& value)>;
    explicit FigureReporter(Figure figure) : figure_(std::move(figure)) {}

    std::map<std::string, std::map<std::string, std::vector<double>>> values;

    void ReportRuns(const std::vector<Run>& runs) override;

  private:
    Figure figure_;
};

// Registers `engine/sample` for every engine and sample, each repetition a single manually timed
// iteration, then runs them with their repetitions interleaved in random order (5 unless the
// command line says otherwise).
void run_interleaved(
    int argc, char** argv, const std::vector<std::string>& engines, const std::vector<std::string>& samples,
    const std::function<void(benchmark::State&, std::size_t engine, std::size_t sample)>& body,
    benchmark::BenchmarkReporter& reporter);

}  // namespace bench
