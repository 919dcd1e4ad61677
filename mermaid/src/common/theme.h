// The colours and font of one render, resolved from the configuration and its theme.
#pragma once

#include <array>
#include <string>

#include "mermaid/config.h"

namespace mermaid {

struct Theme {
    std::string font_family;
    double font_size = 16;
    bool dark = false;
    std::string name;  // the theme the colours come from: "default", "dark", "base", ...

    // The theme's own colours, for types that derive their palettes from them.
    std::string primary, secondary, tertiary, primary_border, primary_text;

    std::string background, text, title;
    std::string node_fill, node_stroke, node_text;
    std::string line, edge_label_bg, edge_label_text;
    std::string cluster_fill, cluster_stroke, cluster_text;

    std::string actor_fill, actor_stroke, actor_text, actor_line;
    std::string signal, signal_text;
    std::string note_fill, note_stroke, note_text;
    std::string label_box_fill, label_box_stroke, label_text, loop_text, loop_line;
    std::string activation_fill, activation_stroke;
    std::string number_fill, number_text;

    std::array<std::string, 12> pie{};
    std::string pie_stroke, pie_outer_stroke, pie_title, pie_section_text, pie_legend_text;
    double pie_opacity = 0.7;
    double pie_stroke_width = 2, pie_outer_stroke_width = 2;
};

Theme resolve_theme(const Config& config);

}  // namespace mermaid
