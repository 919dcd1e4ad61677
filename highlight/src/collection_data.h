// The compiled-in grammar collection and themes: each grammar in its packed form and each theme in
// its flat form, read where they lie, described by tables the build generates.
#pragma once

#include <cstddef>

namespace highlight::data {

struct PackedGrammar {
    const char* name;
    const char* scope;
    const char* aliases;     // space-separated
    const char* file_types;  // space-separated
    const char* inject_to;   // space-separated scope names; non-empty for injection-only grammars
    std::size_t offset;      // on a 4-byte boundary
    std::size_t size;
};

struct PackedTheme {
    const char* name;
    std::size_t offset;
    std::size_t size;
};

const unsigned char* blob();
std::size_t blob_size();

extern const PackedGrammar kGrammars[];
extern const std::size_t kGrammarCount;
extern const PackedTheme kThemes[];
extern const std::size_t kThemeCount;

}  // namespace highlight::data
