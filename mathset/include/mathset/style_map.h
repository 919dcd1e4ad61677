// The alphabet map: a letter, digit or Greek letter under a font style becomes the matching
// mathematical alphanumeric character.
#pragma once

#include "mathset/parser/ast.h"

namespace mathset {

char32_t styled_char(char32_t ch, TextStyle style);

}  // namespace mathset
