// Converts about 1 MiB of text-only Markdown (prose, lists, tables, links, emphasis) to the token
// payload, and in the same run has cmark-gfm parse and render the same bytes to HTML with the same
// extensions. Prints both throughputs and their ratio, from the fastest repetition of each by CPU time
// (run with --benchmark_repetitions=5 on a busy machine).
//
// Ordinary documents too: the showcase and real READMEs, the first conversion in a fresh process (the
// process-wide tables, fonts and grammars built on the way) and the following ones.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tavi_quick_look.h"

namespace {

std::string make_document() {
    static const char* const kWords[] = {"preview",  "render", "quickly", "the",     "document",
                                         "with",     "tokens", "budget",  "a",       "of",
                                         "markdown", "table",  "safe",    "offline", "and"};
    std::string doc;
    unsigned seed = 7;
    auto word = [&] {
        // Linear congruential step modulo 2^32, with bits 16 and up choosing among the 15 words.
        // From seed 7 the first step gives 3,429,651,764; shifted right by 16 that is 52,332, and
        // 52,332 % 15 = 12, so the first word is kWords[12].
        seed = seed * 1103515245u + 12345u;
        return std::string(kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)]);
    };
    for (int section = 0; doc.size() < 1'000'000; ++section) {
        doc += "## Section " + std::to_string(section) + "\n\n";
        // Mostly prose, as real documents are: the token budget allows about one token per 35 bytes.
        for (int p = 0; p < 5; ++p) {
            for (int w = 0; w < 220; ++w) {
                const std::string next = word();
                // Words 40, 90, 140 and 190 of each paragraph become emphasis, strong emphasis, a
                // link and a code span, so every paragraph holds four inline spans among 216 plain
                // words.
                if (w == 40)
                    doc += "*" + next + "* ";
                else if (w == 90)
                    doc += "**" + next + "** ";
                else if (w == 140)
                    doc += "[" + next + "](https://example.com/" + next + ") ";
                else if (w == 190)
                    doc += "`" + next + "` ";
                else
                    doc += next + " ";
            }
            doc += "\n\n";
        }
        for (int i = 0; i < 3; ++i)
            doc += "- " + word() + " " + word() + " " + word() + "\n";
        doc += "\n1. " + word() + "\n2. " + word() + "\n\n";
        doc += "| a | b | c |\n|---|:-:|--:|\n";
        for (int r = 0; r < 2; ++r)
            doc += "| " + word() + " | " + word() + " | " + word() + " |\n";
        doc += "\n> " + word() + " " + word() + "\n\n";
    }
    // Only a last section that crosses 1 MiB is trimmed, and the cut can fall inside any
    // construct. Both converters meet that partial construct at the very end of the input.
    if (doc.size() > 1'048'576)
        doc.resize(1'048'576);
    return doc;
}

const std::string& document() {
    // Built on the first call and kept for the process, so BM_TaviTokens, BM_CmarkGfmHtml and
    // print_ratio all use the same bytes. The build happens before any timed loop starts.
    static const std::string doc = make_document();
    return doc;
}

void BM_TaviTokens(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        const char* payload = tavi_preview_create(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(),
                                                  false, nullptr, nullptr);
        // Bytes 2 and 3 of the payload serve as the success test; any other payload is passed on
        // as the error message.
        if (payload[2] != 'e' || payload[3] != 'v') {
            state.SkipWithError(payload);
        }
        benchmark::DoNotOptimize(payload);
        tavi_preview_free(payload);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_CmarkGfmHtml(benchmark::State& state) {
    const std::string& doc = document();
    cmark_gfm_core_extensions_ensure_registered();
    for (auto _ : state) {
        // A fresh parser with footnotes and the four extensions is made each iteration, so parser
        // setup is timed just as the tokens side converts from scratch.
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
        for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        }
        cmark_parser_feed(parser, doc.data(), doc.size());
        cmark_node* root = cmark_parser_finish(parser);
        char* html = cmark_render_html(root, CMARK_OPT_FOOTNOTES, cmark_parser_get_syntax_extensions(parser));
        benchmark::DoNotOptimize(html);
        // The HTML, the tree and the parser are freed every iteration, so memory does not grow
        // over the run and freeing is timed on both sides.
        std::free(html);
        cmark_node_free(root);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

bool convert(const std::string& doc) {
    const char* payload = tavi_preview_create(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), false,
                                              nullptr, nullptr);
    const bool converted = payload[2] == 'e' && payload[3] == 'v';
    tavi_preview_free(payload);
    return converted;
}

// Each iteration converts the document once in a child of a process that has not converted anything.
void BM_TaviFirstConversion(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        // The pipe carries one double from the child: its conversion time, or -1 when the
        // conversion failed.
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        // Each conversion runs in a copy of this process. Whatever tables it builds vanish with
        // the child, so the parent stays as cold for the next iteration as it was for this one.
        const pid_t child = fork();
        if (child == 0) {
            const auto started = std::chrono::steady_clock::now();
            double seconds = convert(doc) ? 0.0 : -1.0;
            if (seconds == 0.0)
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            (void)!write(channel[1], &seconds, sizeof seconds);
            // _exit ends the child without running exit handlers or static destructors, which
            // belong to the parent's benchmark state.
            _exit(0);
        }
        // The parent closes its copy of the write end. If the child dies without writing, read
        // then sees end of file and returns instead of blocking.
        close(channel[1]);
        double seconds = -1.0;
        const bool answered = read(channel[0], &seconds, sizeof seconds) == sizeof seconds;
        close(channel[0]);
        waitpid(child, nullptr, 0);
        if (!answered || seconds < 0.0) {
            state.SkipWithError("the conversion failed");
            return;
        }
        // Under UseManualTime only this figure counts, so the cost of fork, pipe and exit stays
        // out of the result.
        state.SetIterationTime(seconds);
    }
}

// Repeats conversions within this one process. After the first, the process-wide tables already
// exist, so the figures show the cost of later conversions.
void BM_TaviConversion(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        if (!convert(doc)) {
            state.SkipWithError("the conversion failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// The showcase and a few READMEs nobody here wrote, where the machine has them.
const bool ordinary_documents_registered = [] {
    const std::string source = TAVI_SOURCE_DIR;
    const std::pair<const char*, std::string> files[] = {
        {"showcase", source + "/examples/showcase.md"},
        {"nodejs_readme", "/usr/share/doc/nodejs/README.md"},
        {"libxml2_readme", "/usr/share/doc/libxml2/README.md"},
        {"tm_grammars_readme", source + "/node_modules/tm-grammars/README.md"},
    };
    std::vector<std::pair<std::string, std::string>> documents;
    for (const auto& [name, path] : files) {
        // A file that cannot be opened is skipped, so a machine without it registers nothing under
        // that name.
        std::ifstream in(path, std::ios::binary);
        if (in)
            documents.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The first conversions run before any other benchmark has converted anything in this process.
    for (const auto& [name, doc] : documents) {
        // This initializer is defined before the BENCHMARK lines, so these registrations come
        // first, and benchmarks run in registration order. Five fixed iterations mean five forked
        // children per repetition.
        benchmark::RegisterBenchmark(("BM_TaviFirstConversion/" + name).c_str(), BM_TaviFirstConversion, doc)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& [name, doc] : documents) {
        benchmark::RegisterBenchmark(("BM_TaviConversion/" + name).c_str(), BM_TaviConversion, doc)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

BENCHMARK(BM_TaviTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmarkGfmHtml)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            // Per-iteration CPU time in the benchmark's unit, which is milliseconds for both
            // benchmarks print_ratio reads; the map keeps the smallest value per function name.
            const double ms = run.GetAdjustedCPUTime();
            const auto [it, inserted] = seconds_.emplace(name, ms);
            if (!inserted && ms < it->second) {
                it->second = ms;
            }
        }
    }
    // Throughput is MiB over seconds: a 1,048,576-byte document whose fastest run takes 50 ms
    // gives 1.0 / 0.05 = 20 MiB/s. The ratio divides time by time, so a value above 1 means the
    // tokens side is slower. Nothing is printed if either benchmark did not run.
    void print_ratio() const {
        const auto ours = seconds_.find("BM_TaviTokens");
        const auto theirs = seconds_.find("BM_CmarkGfmHtml");
        if (ours == seconds_.end() || theirs == seconds_.end())
            return;
        const double mib = static_cast<double>(document().size()) / 1048576.0;
        std::printf(
            "\ntokens:          %.1f MiB/s\ncmark-gfm HTML:  %.1f MiB/s\nratio (ours / cmark-gfm HTML time): "
            "%.2f\n",
            mib / (ours->second / 1e3), mib / (theirs->second / 1e3), ours->second / theirs->second);
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio();
    benchmark::Shutdown();
    return 0;
}
