// Self-contained readers and tree rules shared by the parser and its command table.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "mathset/dim.h"
#include "mathset/error.h"
#include "mathset/parser/ast.h"

namespace mathset {

bool is_delimiter_name(std::string_view name);
// The characters that stand for themselves as delimiters: ( ) / < > [ ] |
bool is_delim_char(char32_t c);
std::expected<Delimiter, ParseError> delim_from_text(std::string_view text);
std::expected<std::vector<ColSpec>, ParseError> parse_colspec(std::string_view text);
// A TeX dimension such as "2.5pt" or "-3mu", in em.
std::expected<Dim, ParseError> parse_tex_dim(std::string_view text);

// Rebuilds a parsed argument under a font style (\mathbf and friends) without recursion.
MathNode apply_text_style(MathNode node, TextStyle style);
// Joins adjacent Text items of one style inside a Row; a single remaining item replaces the Row.
MathNode collapse_text(MathNode node);

// Label, NoNumber, Space, or a Row of only such nodes.
bool is_empty_node(const MathNode& node);
// Moves \tag, \nonumber and \label out of an environment cell into the row's number and labels.
MathNode peel_row_meta(MathNode node, EqNumber& number, std::vector<std::string>& labels);
EnvRow finish_env_row(std::vector<MathNode> cells, std::vector<std::string> labels, EqNumber number);

}  // namespace mathset
