// Macros defined inside a formula: \newcommand, \renewcommand, \providecommand and \def, with
// arguments, expanded before parsing. Expansion is bounded so hostile definitions cannot hang or explode.
#pragma once

#include <cstddef>
#include <expected>

#include "mathset/error.h"
#include "mathset/parser/token.h"

namespace mathset {

struct MacroLimits {
    std::size_t max_depth = 32;       // a macro's body expanding another, and so on
    std::size_t max_tokens = 65'536;  // tokens produced by all expansions together
    std::size_t max_expansions = 4'096;
};

// The tokens with every definition removed and every use of a defined macro replaced by its body.
std::expected<Tokens, ParseError> expand_macros(Tokens tokens, const MacroLimits& limits = {});

}  // namespace mathset
