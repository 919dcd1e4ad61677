// The spacing class (TeX atom type) of a named symbol or delimiter.
#pragma once

#include <string_view>

#include "mathset/parser/ast.h"

namespace mathset {

// Every name not in the table is Ord.
AtomKind symbol_atom_kind(std::string_view name);

}  // namespace mathset
