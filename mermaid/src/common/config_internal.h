// Applying JSON configuration text on top of a configuration (site configuration, init directives).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "mermaid/config.h"

namespace mermaid {

// Overlays the keys present in `json` on `config`. With `lenient`, JavaScript-style single quotes and
// unquoted keys are accepted, as init directives are often written that way.
std::expected<void, std::string> apply_config_json(Config& config, std::string_view json, bool lenient);

}  // namespace mermaid
