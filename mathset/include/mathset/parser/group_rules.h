// Token rewrites applied before parsing: bracket groups, old-style font switches ({\bf x}) and the
// infix words \over and \choose.
#pragma once

#include "mathset/parser/token.h"

namespace mathset::group_rules {

Tokens apply(Tokens tokens);
// pass 0 rewrites \over into \frac, pass 1 \choose into \binom.
Tokens convert_infix(Tokens tokens, int pass);

}  // namespace mathset::group_rules
