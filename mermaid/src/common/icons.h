// Icon outlines compiled into the renderer: Font Awesome's free set, named as Mermaid labels name them
// ("fa:fa-car", "fab:fa-github").
#pragma once

#include <optional>
#include <string_view>

namespace mermaid {

struct IconOutline {
    double width = 0, height = 0;  // the outline's box; its path starts at (0, 0)
    std::string_view path;         // SVG path data
};

// The icon for a prefix ("fa", "fas", "far", "fab", …) and a name without "fa-", if there is one.
// "fa" and the prefixes of styles not in the free set look through solid, regular and brands in turn.
std::optional<IconOutline> find_icon(std::string_view prefix, std::string_view name);

// The length of the icon reference at the start of `text` ("fa:fa-car"), or 0 when there is none.
// Sets `prefix` and `name` to its parts.
std::size_t match_icon_reference(std::string_view text, std::string_view& prefix, std::string_view& name);

}  // namespace mermaid
