// The parser's word lists: named operators, bare identifiers and superscript characters.
#pragma once

#include <optional>
#include <string_view>

#include "mathset/parser/ast.h"

namespace mathset::lexicon {

enum class Limits : std::uint8_t { NoLimits, Limits, NotOperator };

Limits operator_limits(std::string_view name);

// For a run of ASCII letters written without a backslash (only with the bare-identifier option).
std::optional<MathNode> bare_identifier(std::string_view word, bool in_cases);

bool is_superscript_char(char32_t ch);
// The atom a superscript character stands for (⁻ is the binary minus).
node::Atom superscript_atom(char32_t ch);

}  // namespace mathset::lexicon
