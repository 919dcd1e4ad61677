// Defects of the compiled-in data cannot be caused by input; they stop the program with a message.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace mathset {

[[noreturn]] inline void internal_check_failed(const char* what) {
    std::fprintf(stderr, "mathset: internal check failed: %s\n", what);
    std::abort();
}

}  // namespace mathset
