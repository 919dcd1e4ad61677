// A preview opened cold: the CPU time (user and system, the loader's work included) of a whole new
// process, ours against the cmark-gfm command on the same document, the two run alternately in every
// iteration so that the machine's load falls on both alike.
//   bench_cold_start [--benchmark_filter=...] [--benchmark_repetitions=N]
// Counters: ours_ms and peer_ms per run, and ratio = ours / peer. The snapshot cases compare the
// showcase's first window screen with an empty document's, so the ratio's excess over 1 is what the
// content costs (ours_ms - peer_ms is that cost in milliseconds).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path source_dir() {
    const char* dir = std::getenv("TAVI_SOURCE_DIR");
    return dir != nullptr ? dir : TAVI_SOURCE_DIR;
}

// A folder of the run's own, removed when the program ends.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavi-cold-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::filesystem::path scratch() {
    static const ScratchFolder folder;
    return folder.path().empty() ? std::filesystem::path(".") : folder.path();
}

std::string write_file(const std::string& name, const std::string& text) {
    const auto path = scratch() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Runs the command with its output thrown away; the child's CPU seconds, or a negative number when it
// could not run or failed.
double child_cpu_seconds(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void compare(benchmark::State& state, const std::vector<std::string>& ours,
             const std::vector<std::string>& peer) {
    double ours_total = 0;
    double peer_total = 0;
    for (auto _ : state) {
        const double a = child_cpu_seconds(ours);
        const double b = child_cpu_seconds(peer);
        if (a < 0 || b < 0) {
            state.SkipWithError("a command failed");
            return;
        }
        ours_total += a;
        peer_total += b;
        state.SetIterationTime(a);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_total / runs * 1e3;
    state.counters["peer_ms"] = peer_total / runs * 1e3;
    state.counters["ratio"] = peer_total > 0 ? ours_total / peer_total : 0;
}

const std::string one_line = "# A one-line document with *emphasis*\n";

// tavi-preview --tokens against `cmark-gfm` (HTML with the same extensions) on a one-line document.
void BM_TokensOneLine(benchmark::State& state) {
    const std::string file = write_file("one-line.md", one_line);
    compare(state, {TAVI_PREVIEW_PROGRAM, "--tokens", file},
            {TAVI_CMARK_GFM, "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist", file});
}
BENCHMARK(BM_TokensOneLine)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same for the showcase, whose formulas and diagrams load the picture module.
void BM_TokensShowcase(benchmark::State& state) {
    const std::string file = (source_dir() / "examples/showcase.md").string();
    compare(state, {TAVI_PREVIEW_PROGRAM, "--tokens", file},
            {TAVI_CMARK_GFM, "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist", file});
}
BENCHMARK(BM_TokensShowcase)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first window screen (760 x 640) of the showcase against an empty document's, offscreen.
void BM_FirstScreenShowcaseOverEmpty(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string empty = write_file("empty.md", "");
    const std::string png = (scratch() / "screen.png").string();
    const std::string showcase = (source_dir() / "examples/showcase.md").string();
    compare(state, {TAVI_PREVIEW_PROGRAM, "--snapshot", png, "--height", "640", "--light", showcase},
            {TAVI_PREVIEW_PROGRAM, "--snapshot", png, "--height", "640", "--light", empty});
}
BENCHMARK(BM_FirstScreenShowcaseOverEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
