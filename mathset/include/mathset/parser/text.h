// The text-mode lexer for the raw bodies of \text, \mbox and \intertext.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>

#include "mathset/error.h"
#include "mathset/parser/ast.h"

namespace mathset {

// Parses a math span found inside text; the second argument is the nesting budget left for it.
using NestedMathParser = std::function<std::expected<MathNode, ParseError>(std::string_view, std::size_t)>;
// Builds the error reported when the text nests deeper than its budget.
using NestingError = std::function<ParseError()>;

std::expected<TextRun, ParseError> lex_body(std::string_view body, std::size_t budget,
                                            const NestedMathParser& parse_math, const NestingError& too_deep);

}  // namespace mathset
