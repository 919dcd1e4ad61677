/*
 * Looks up a chart type's own settings and theme variables in a Config. Each list is scanned from
 * its end, so the value given last for a key wins. Raw text becomes a bool or a number only when
 * the whole of it parses; anything else reads as unset.
 */
#include "settings.h"

#include <charconv>
#include <cmath>

#include "util.h"

namespace mermaid {

// Only an exact match on both type and key counts. The returned view points into the Config, so it
// is valid only while that Config lives unchanged.
std::optional<std::string_view> setting(const Config& config, std::string_view type, std::string_view key) {
    for (auto it = config.diagram_settings.rbegin(); it != config.diagram_settings.rend(); ++it)
        if (it->type == type && it->key == key)
            return std::string_view(it->value);
    return std::nullopt;
}

std::optional<bool> setting_bool(const Config& config, std::string_view type, std::string_view key) {
    auto v = setting(config, type, key);
    if (v && (*v == "true" || *v == "false"))
        return *v == "true";
    return std::nullopt;
}

std::optional<double> setting_number(const Config& config, std::string_view type, std::string_view key) {
    auto v = setting(config, type, key);
    if (!v)
        return std::nullopt;
    std::string_view text = trim(*v);
    // Examples: "24px" gives 24 and " 24 " gives 24. "24 px" fails, because the space left after
    // removing "px" stops the parse. "1e999" is out of range and is refused. "inf" and "nan" parse
    // but fail the finite check.
    if (text.ends_with("px"))
        text.remove_suffix(2);
    double d = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), d);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<std::string_view> theme_variable(const Config& config, std::string_view name) {
    for (auto it = config.theme_variables.rbegin(); it != config.theme_variables.rend(); ++it)
        if (it->first == name)
            return std::string_view(it->second);
    return std::nullopt;
}

}  // namespace mermaid
