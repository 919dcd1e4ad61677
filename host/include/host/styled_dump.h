// A readable listing of styled text, one run per line, for debugging and review.
#pragma once

#include <string>

#include "host/styled_text.h"

namespace tavi {

std::string dumpStyledText(const StyledText& text);

}  // namespace tavi
