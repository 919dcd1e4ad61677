// Emoji shortcodes (":smile:") and the emoji they stand for, GitHub's list of names.
#pragma once

#include <optional>
#include <string_view>

namespace tavi {

// The emoji for a shortcode name without its colons, or nothing for a name that is not on the list.
std::optional<std::string_view> emoji_for(std::string_view name);

// Whether c may stand inside a shortcode name.
constexpr bool is_shortcode_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

}  // namespace tavi
