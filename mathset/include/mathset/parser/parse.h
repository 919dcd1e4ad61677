// TeX math source to a syntax tree.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "mathset/color.h"
#include "mathset/error.h"
#include "mathset/parser/ast.h"

namespace mathset {

struct ParseOptions {
    std::uint64_t max_depth = 32;   // largest number of depth-counting frames open at once
    bool ascii_relations = false;   // != <= >= become neq leq geq
    bool bare_identifiers = false;  // letter runs such as sin, zeta, otherwise are looked up
    bool unicode_names = false;     // · ⋅ × Γ α π ∞ ≠ ≤ ≥ become named symbols
    bool prime_symbol = false;      // ' becomes the symbol prime instead of the atom U+2032
};

struct ParseResult {
    MathNode node;
    ColorTable colors;  // the built-in colours plus every \definecolor of the formula
};

std::expected<MathNode, ParseError> parse(std::string_view source);
std::expected<ParseResult, ParseError> parse_with_options(std::string_view source,
                                                          const ParseOptions& options);

}  // namespace mathset
