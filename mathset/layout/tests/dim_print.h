// Lengths print as decimals in failure messages.
#pragma once

#include <ostream>

#include "mathset/dim.h"

namespace mathset {

inline void PrintTo(const Dim& d, std::ostream* os) { *os << to_dec_string(d); }

}  // namespace mathset
