// The renderer's configuration: theme, appearance, font family and theme variables.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mermaid {

struct Config {
    std::string theme = "default";  // "default", "dark" or "base"; anything else falls back to "default"
    bool dark_mode = false;
    std::string font_family = "trebuchet ms, verdana, arial, sans-serif";
    // Colour overrides by Mermaid variable name, in the order given.
    std::vector<std::pair<std::string, std::string>> theme_variables;
};

// Reads a JSON object with the optional keys "theme", "darkMode", "fontFamily" and "themeVariables"
// (an object of strings). Unknown keys are ignored; a value of the wrong type is an error.
std::expected<Config, std::string> parse_config(std::string_view json);

}  // namespace mermaid
