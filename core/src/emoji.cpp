#include "emoji.h"

#include <algorithm>
#include <iterator>

namespace tavi {

namespace {

struct Shortcode {
    std::string_view name;
    std::string_view emoji;
};

// Sorted by name; generated at build time from the pinned gemoji package.
constexpr Shortcode kShortcodes[] = {
#include "emoji_names.inc"
};

static_assert(std::ranges::is_sorted(kShortcodes, {}, &Shortcode::name));

}  // namespace

std::optional<std::string_view> emoji_for(std::string_view name) {
    const auto* it = std::ranges::lower_bound(kShortcodes, name, {}, &Shortcode::name);
    if (it == std::end(kShortcodes) || it->name != name) {
        return std::nullopt;
    }
    return it->emoji;
}

}  // namespace tavi
