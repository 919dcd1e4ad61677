// Readings that pattern sets rely on to compile and search less, checked against Oniguruma: where a
// pattern's match may begin, read from its source without compiling it, never rules out a place
// where a match begins (a set leaves a pattern uncompiled on that reading); the last place where a
// match may begin, read from the bytes it needs later in the line, is never before one that
// Oniguruma finds (a set leaves the pattern out of its search past that place); and on ASCII text a
// pattern compiled with ASCII-only POSIX brackets, \w, \d, \s and \b finds exactly what the Unicode
// one finds. The input is a pattern, a NUL byte, then a text (valid UTF-8, as lines are).
#include <oniguruma.h>

#include <array>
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

OnigRegex compile(std::string_view pattern, OnigOptionType options) {
    OnigRegex regex = nullptr;
    OnigErrorInfo info;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    if (onig_new(&regex, begin, begin + pattern.size(), options | ONIG_OPTION_CAPTURE_GROUP,
                 ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info) != ONIG_NORMAL) {
        return nullptr;
    }
    return regex;
}

// Every search from every start, with the whole region, the same under both compilations.
void check_ascii_form(std::string_view pattern, std::string_view text) {
    for (const char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            return;
        }
    }
    OnigRegex unicode = compile(pattern, ONIG_OPTION_NONE);
    OnigRegex ascii = compile(pattern, ONIG_OPTION_POSIX_IS_ASCII);
    if ((unicode == nullptr) != (ascii == nullptr)) {
        std::fprintf(stderr, "the pattern compiles in one form only\n");
        std::abort();
    }
    OnigMatchParam* param = onig_new_match_param();
    onig_initialize_match_param(param);
    onig_set_retry_limit_in_search_of_match_param(param, 100000);
    OnigRegion* first = onig_region_new();
    OnigRegion* second = onig_region_new();
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = str + text.size();
    for (std::size_t start = 0; unicode != nullptr && start <= text.size(); ++start) {
        const int a =
            onig_search_with_param(unicode, str, end, str + start, end, first, ONIG_OPTION_NONE, param);
        const int b =
            onig_search_with_param(ascii, str, end, str + start, end, second, ONIG_OPTION_NONE, param);
        if (a < ONIG_MISMATCH || b < ONIG_MISMATCH) {
            break;  // gave up on retries
        }
        bool same = a == b && (a < 0 || first->num_regs == second->num_regs);
        for (int g = 0; same && a >= 0 && g < first->num_regs; ++g) {
            same = first->beg[g] == second->beg[g] && first->end[g] == second->end[g];
        }
        if (!same) {
            std::fprintf(stderr, "the ASCII form finds otherwise from %zu\n", start);
            std::abort();
        }
    }
    onig_region_free(first, 1);
    onig_region_free(second, 1);
    onig_free_match_param(param);
    if (unicode != nullptr) {
        onig_free(unicode);
    }
    if (ascii != nullptr) {
        onig_free(ascii);
    }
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
    check_ascii_form(pattern, text);
    const highlight::PatternStart set = highlight::first_bytes(pattern);
    const highlight::Regex regex(pattern);
    if (!regex.valid()) {
        return 0;
    }
    std::array<int, 256> last;
    last.fill(-1);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        last[static_cast<unsigned char>(text[pos])] = static_cast<int>(pos);
    }
    const int latest = set.latest(last);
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
        if (at > latest) {
            std::fprintf(stderr, "pattern matches at %d, past %d where its reading says it may last begin\n",
                         at, latest);
            std::abort();
        }
    }
    return 0;
}
