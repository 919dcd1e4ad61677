/*
 * Implements the helpers the highlighter benchmarks share: finding the source tree, reading a file
 * whole and taking a median. It also starts a child process on pipes with posix_spawnp, files each
 * repetition's figure by sample and engine, and registers every engine/sample pair to run
 * interleaved. A Child is used by writing input(), reading output(), then calling finish(), which
 * the destructor also calls.
 */
#include "bench_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace bench {

std::filesystem::path source_dir() {
    // The environment variable, when set, overrides the directory fixed at build time.
    const char* dir = std::getenv("TAVI_SOURCE_DIR");
    return dir != nullptr ? dir : TAVI_SOURCE_DIR;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sorts its own copy and, for an even count, averages the middle two, so {1, 3, 5, 7} gives 4.
// Needs at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Child::Child(std::vector<std::string> command, bool with_input) {
    int in[2] = {-1, -1};
    int out[2];
    if ((with_input && pipe(in) != 0) || pipe(out) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (with_input) {
        // In the child, the input pipe's read end becomes stdin and the output pipe's write end
        // becomes stdout. The parent's ends are closed there, so the child sees end of file once
        // the parent closes its input.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (with_input) {
        close(in[0]);
    }
    close(out[1]);
    // On a failed spawn the parent's own ends are closed too and from_ stays null, so running()
    // reports false.
    if (spawned != 0) {
        if (with_input) {
            close(in[1]);
        }
        close(out[0]);
        pid_ = -1;
        return;
    }
    to_ = with_input ? fdopen(in[1], "w") : nullptr;
    from_ = fdopen(out[0], "r");
}

// Closing the input first lets a child that reads to end of file finish. Status starts at 1, so an
// unstarted child, a failed wait or a second call all report false.
bool Child::finish() {
    if (to_ != nullptr) {
        std::fclose(to_);
        to_ = nullptr;
    }
    if (from_ != nullptr) {
        std::fclose(from_);
        from_ = nullptr;
    }
    int status = 1;
    if (pid_ > 0 && waitpid(pid_, &status, 0) != pid_) {
        status = 1;
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Child::~Child() {
    finish();
}

void FigureReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        double value = 0;
        if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0 ||
            !figure_(run, value)) {
            continue;
        }
        // Splits at the first slash, so a run named "a/b" is filed under values["b"]["a"].
        const std::string name = run.run_name.function_name;  // "<engine>/<sample>"
        const std::size_t slash = name.find('/');
        values[name.substr(slash + 1)][name.substr(0, slash)].push_back(value);
    }
    ConsoleReporter::ReportRuns(runs);
}

void run_interleaved(int argc, char** argv, const std::vector<std::string>& engines,
                     const std::vector<std::string>& samples,
                     const std::function<void(benchmark::State&, std::size_t, std::size_t)>& body,
                     benchmark::BenchmarkReporter& reporter) {
    for (std::size_t s = 0; s < samples.size(); ++s) {
        for (std::size_t e = 0; e < engines.size(); ++e) {
            const std::string name = engines[e] + "/" + samples[s];
            // body is captured by reference, which holds because every benchmark runs before this
            // function returns.
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&body, e, s](benchmark::State& state) { body(state, e, s); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    // Later flags win, so the command line can change these.
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                            const_cast<char*>("--benchmark_repetitions=5")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace bench
