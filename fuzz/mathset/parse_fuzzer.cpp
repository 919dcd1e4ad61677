// Parses arbitrary bytes as a formula. A successful tree must survive copy, printing and destruction,
// and its copy must print the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mathset/parser/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Formulas in documents are small; larger inputs only slow the search down.
    if (size > 16384) {
        return 0;
    }
    std::string_view source(reinterpret_cast<const char*>(data), size);
    mathset::ParseOptions options;
    if (size > 0 && (data[0] & 1)) {
        options.ascii_relations = options.bare_identifiers = options.unicode_names = options.prime_symbol =
            true;
    }
    auto result = mathset::parse_with_options(source, options);
    if (!result) {
        if (result.error().display().empty()) {
            std::abort();
        }
        return 0;
    }
    std::string gold = result->node.gold();
    mathset::MathNode copy = mathset::clone_node(result->node);
    if (copy.gold() != gold) {
        std::abort();
    }
    return 0;
}
