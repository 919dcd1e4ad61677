// A chart type's own settings and theme variables, as the configuration gave them.
#pragma once

#include <optional>
#include <string_view>

#include "mermaid/config.h"

namespace mermaid {

// The last value given for `key` under `type` ("gitGraph", "showBranches"); nothing when unset.
std::optional<std::string_view> setting(const Config& config, std::string_view type, std::string_view key);
// "true" or "false"; nothing for anything else.
std::optional<bool> setting_bool(const Config& config, std::string_view type, std::string_view key);
// A finite number, with an optional "px"; nothing for anything else.
std::optional<double> setting_number(const Config& config, std::string_view type, std::string_view key);
// A theme variable as given, such as "git0" or "xyChart.plotColorPalette".
std::optional<std::string_view> theme_variable(const Config& config, std::string_view name);

}  // namespace mermaid
