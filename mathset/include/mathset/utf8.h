// Small UTF-8 helpers shared by the scanner, the tables and the text forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mathset {

// Decodes UTF-8; each malformed byte becomes U+FFFD so that no input is rejected.
std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t ch);
std::string utf8(char32_t ch);
std::string utf8(const std::vector<char32_t>& chars);
// Unicode white space (the White_Space property).
bool is_unicode_space(char32_t ch);
std::string_view trim_unicode(std::string_view text);

}  // namespace mathset
