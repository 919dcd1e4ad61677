// "$…$" and "$$…$$" formulas as a cmark-gfm inline syntax extension.
//
// A formula becomes a built-in code node whose user data marks it as inline or display math: table
// cells only accept built-in inline node types, so a node type of our own would vanish there.
#pragma once

#include <cmark-gfm.h>

struct cmark_syntax_extension;

namespace tavi {

enum class MathKind { none, inline_math, display_math };

// A fresh extension for one parser; release it with cmark_syntax_extension_free after the parser.
cmark_syntax_extension* make_math_extension();

MathKind math_kind(cmark_node* node);

}  // namespace tavi
