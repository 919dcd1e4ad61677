// Fuzzes grammars themselves: the input starts with a grammar's size in four bytes (little
// endian), then the grammar (JSON text or the packed form), then lines to colour with it. Whatever the
// grammar says (includes in cycles, missing rules, captures with patterns, damaged tables), loading it and
// colouring must end without a fault, with tokens that cover each line in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collection.h"
#include "grammar.h"
#include "raw_grammar.h"
#include "tokenizer.h"

namespace {

constexpr std::string_view kOther = R"json({"scopeName": "source.other", "patterns": [
    {"include": "#word"}, {"begin": "\\{", "end": "\\}", "patterns": [{"include": "$base"}]}],
    "repository": {"word": {"match": "\\w+", "name": "word"}}})json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::size_t grammar_size =
        data[0] | (data[1] << 8) | (data[2] << 16) | (std::size_t{data[3]} << 24);
    const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (grammar_size > input.size()) {
        return 0;
    }
    const std::string grammar_bytes(input.substr(0, grammar_size));
    auto raw = highlight::RawGrammar::open(grammar_bytes);
    if (!raw) {
        return 0;
    }
    const std::string scope((*raw)->scope_name());
    const highlight::Registry registry(
        [&](std::string_view wanted) -> std::optional<std::string> {
            if (wanted == scope) {
                return grammar_bytes;
            }
            if (wanted == "source.other") {
                return std::string(kOther);
            }
            return std::nullopt;
        },
        [](std::string_view) { return std::vector<std::string>{"source.other"}; });
    auto grammar = registry.grammar(scope);
    if (!grammar) {
        return 0;
    }
    highlight::Tokenizer tokenizer(**grammar, highlight::collection_theme(false));
    std::string_view body = input.substr(grammar_size);
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('\n'), body.size() - 1) + 1;
        const std::string_view line = body.substr(0, end);
        body.remove_prefix(end);
        auto tokens = tokenizer.tokenize_line(line);
        if (!tokens) {
            continue;
        }
        int covered = 0;
        for (const auto& token : *tokens) {
            if (token.start != covered || token.end < token.start) {
                std::abort();
            }
            covered = token.end;
        }
        if (static_cast<std::size_t>(covered) != line.size()) {
            std::abort();
        }
    }
    return 0;
}
