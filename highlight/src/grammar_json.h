// A TextMate grammar's JSON text turned into the packed form (packed_grammar.h). Used by the build
// to pack the collection, and on load for grammars given as JSON text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace highlight {

// Nesting deeper than a fixed limit is refused, as is a grammar without a scope name. Empty
// match, begin, end and while patterns count as absent, as editors read these files.
std::expected<std::string, std::string> pack_grammar(std::string_view json);

}  // namespace highlight
