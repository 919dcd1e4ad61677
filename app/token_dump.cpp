#include "token_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "tavi_quick_look.h"

namespace tavi::app {

int dump_tokens(const char* path, bool dark) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tavi-preview: cannot read %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    // The whole file goes to the library whatever its size: the size limit is the library's.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "tavi-preview: cannot read %s\n", path);
        return 2;
    }
    const char* payload = tavi_preview_create(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                              dark, nullptr, nullptr);
    const std::string_view text(payload);
    std::fwrite(text.data(), 1, text.size(), stdout);
    const bool failed = text.starts_with("{\"error\":");
    tavi_preview_free(payload);
    return std::fflush(stdout) == 0 && !failed ? 0 : 1;
}

}  // namespace tavi::app
