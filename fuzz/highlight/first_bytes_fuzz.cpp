// Where a pattern's match may begin, read from its source without compiling it, must never rule out
// a place where Oniguruma finds a match: a set of patterns leaves a pattern uncompiled on that
// reading. The input is a pattern, a NUL byte, then a text (valid UTF-8, as lines are).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "first_bytes.h"
#include "onig_regex.h"

namespace {

bool valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        if (length == 0 || pos + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        pos += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos || nul > 200 || size - nul > 201) {
        return 0;
    }
    const std::string_view pattern = input.substr(0, nul);
    const std::string_view text = input.substr(nul + 1);
    if (!valid_utf8(pattern) || !valid_utf8(text)) {
        return 0;
    }
    const highlight::FirstBytes set = highlight::first_bytes(pattern);
    const highlight::Regex regex(pattern);
    if (!regex.valid()) {
        return 0;
    }
    highlight::SearchScratch scratch;
    scratch.new_text();
    for (int start = 0; start <= static_cast<int>(text.size()); ++start) {
        const highlight::ScanResult found = highlight::scan(regex, text, start, scratch);
        if (found.index < 0) {
            continue;
        }
        const int at = found.captures[0].start;
        const bool allowed = set.anywhere || (at < static_cast<int>(text.size()) &&
                                              set.has(static_cast<unsigned char>(text[at])));
        if (!allowed) {
            std::fprintf(stderr, "pattern matches at %d where its reading says it cannot begin\n", at);
            std::abort();
        }
    }
    return 0;
}
