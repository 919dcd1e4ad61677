/*
 * Finds the icon outlines compiled into the renderer and recognises icon references in label text.
 * match_icon_reference splits a reference such as "fa:fa-car" into prefix and name, and find_icon
 * maps the prefix to a style letter and binary-searches the generated table.
 */
#include "icons.h"

#include <algorithm>

namespace mermaid {

namespace {

struct IconEntry {
    char style;  // 'b' brands, 'r' regular, 's' solid
    std::string_view name;
    double width, height;
    int outline;
};

#include "fa_icons.inc"

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::optional<IconOutline> lookup(char style, std::string_view name) {
    // Orders by style letter, then by name; kIcons must be sorted the same way for lower_bound to
    // find entries.
    auto less = [](const IconEntry& e, std::pair<char, std::string_view> key) {
        return e.style != key.first ? e.style < key.first : e.name < key.second;
    };
    const IconEntry* it =
        std::lower_bound(std::begin(kIcons), std::end(kIcons), std::pair{style, name}, less);
    if (it == std::end(kIcons) || it->style != style || it->name != name)
        return std::nullopt;
    // The entry's outline index selects its path from kOutlines.
    return IconOutline{it->width, it->height, kOutlines[it->outline]};
}

}  // namespace

std::optional<IconOutline> find_icon(std::string_view prefix, std::string_view name) {
    if (prefix == "fab")
        return lookup('b', name);
    if (prefix == "far")
        return lookup('r', name);
    // Any other prefix, "fa" and "fas" included, tries solid, then regular, then brands; the first
    // match wins.
    for (char style : {'s', 'r', 'b'})
        if (auto icon = lookup(style, name))
            return icon;
    return std::nullopt;
}

std::size_t match_icon_reference(std::string_view text, std::string_view& prefix, std::string_view& name) {
    // fa, or fa and one style letter, then ":fa-" and the name.
    std::size_t colon =
        text.starts_with("fa:")                                                                           ? 2
        : text.size() > 3 && text.starts_with("fa") && text[2] >= 'a' && text[2] <= 'z' && text[3] == ':' ? 3
                                                                                                          : 0;
    // For "fa:fa-car" the colon is at 2, the three characters after it are "fa-", the name scan
    // starts at 6 and stops at 9; prefix "fa", name "car", length 9.
    if (colon == 0 || text.substr(colon + 1, 3) != "fa-")
        return 0;
    std::size_t end = colon + 4;
    while (end < text.size() && is_name_char(text[end]))
        ++end;
    // "fa:fa-" with no name characters is no reference.
    if (end == colon + 4)
        return 0;
    prefix = text.substr(0, colon);
    name = text.substr(colon + 4, end - colon - 4);
    return end;
}

}  // namespace mermaid
