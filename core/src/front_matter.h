// Splits a leading YAML front-matter block ("---" ... "---" or "...") from the Markdown after it.
#pragma once

#include <optional>
#include <string_view>

namespace tavi {

struct FrontMatter {
    std::string_view yaml;      // the lines between the fences, line feeds included
    std::string_view markdown;  // everything after the closing line's line feed
};

// Nothing when the text does not open with a front-matter block that is closed.
std::optional<FrontMatter> split_front_matter(std::string_view text);

}  // namespace tavi
