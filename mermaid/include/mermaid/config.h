// The renderer's configuration: theme, appearance, font family and theme variables.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mermaid {

// Settings of one diagram type, as Mermaid names them; unset ones keep the type's own defaults.
struct FlowchartConfig {
    std::string curve;  // "basis", "linear", "step", ...; empty for the default
    std::optional<double> node_spacing, rank_spacing;
};

struct SequenceConfig {
    std::optional<bool> mirror_actors, show_sequence_numbers, wrap;
    std::optional<double> actor_margin;
};

struct PieConfig {
    std::optional<double> text_position;  // the labels' distance from the centre, 0 to 1 of the radius
};

// A setting of one of the chart types, kept as written for the type to read: {"gitGraph", "showBranches",
// "false"}. Keys of a nested object carry its name: "xAxis.showLabel".
struct DiagramSetting {
    std::string type, key, value;
};

struct Config {
    std::string theme = "default";  // "default", "dark", "base", "forest" or "neutral"; else "default"
    bool dark_mode = false;
    std::string font_family = "trebuchet ms, verdana, arial, sans-serif";
    // Colour overrides by Mermaid variable name, in the order given.
    std::vector<std::pair<std::string, std::string>> theme_variables;
    bool wrap = false;  // wrap long texts everywhere, as the "wrap" key asks
    FlowchartConfig flowchart;
    SequenceConfig sequence;
    PieConfig pie;
    // The settings under "gantt", "gitGraph", "xyChart", "mindmap", "timeline", "journey" and
    // "quadrantChart", in the order given; a later one overrides an earlier one of the same name.
    std::vector<DiagramSetting> diagram_settings;
};

// Reads a JSON object with the optional keys "theme", "darkMode", "fontFamily", "themeVariables" (an
// object of strings), "wrap", the objects "flowchart", "sequence" and "pie" with the settings above, and
// the chart types' objects kept as diagram settings.
// Unknown keys are ignored; a value of the wrong type is an error.
std::expected<Config, std::string> parse_config(std::string_view json);

}  // namespace mermaid
