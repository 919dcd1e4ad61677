#include "gitgraph_colors.h"

#include "common/color.h"
#include "common/settings.h"
#include "common/util.h"

namespace mermaid {

namespace {

Rgb rgb_of(const std::string& css) {
    return parse_color(css).value_or(Rgb{128, 128, 128, 1});
}

void override_with(std::string& out, const Config& config, std::string_view name) {
    if (auto v = theme_variable(config, name); v && is_safe_style_value(*v) && parse_color(*v))
        out = std::string(*v);
}

}  // namespace

GitColors git_colors(const Theme& th, const Config& config) {
    GitColors c;
    const Rgb primary = rgb_of(th.primary);
    if (th.name == "dark" || saturation(primary) < 0.15) {
        // Lanes stepped from grey theme colours could not be told apart: they take the chart colours,
        // which are chosen to stand out from each other on the page.
        for (std::size_t i = 0; i < 8; ++i)
            c.lane[i] = th.pie[i];
    } else if (th.name == "neutral") {
        c.lane[0] = to_css(darken(rgb_of(th.pie[0]), 25));
        for (std::size_t i = 1; i < 8; ++i)
            c.lane[i] = th.pie[i];
    } else {
        // Mermaid's themes step the lanes' lightness twice by 25: from pale theme colours to strong ones.
        const Rgb base[8] = {primary,
                             rgb_of(th.secondary),
                             rgb_of(th.tertiary),
                             adjust(primary, -30, 0, 0),
                             adjust(primary, -60, 0, 0),
                             adjust(primary, -90, 0, 0),
                             adjust(primary, 60, 0, 0),
                             adjust(primary, 120, 0, 0)};
        for (std::size_t i = 0; i < 8; ++i)
            c.lane[i] = to_css(th.dark ? lighten(base[i], 50) : darken(base[i], 50));
    }
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        override_with(c.lane[i], config, "git" + n);
        c.lane_inverse[i] = to_css(invert(rgb_of(c.lane[i])));
        override_with(c.lane_inverse[i], config, "gitInv" + n);
        // Mermaid alternates light and dark label text; what reads on the box decides.
        c.branch_text[i] = readable_on(c.lane[i], th.label_text);
        override_with(c.branch_text[i], config, "gitBranchLabel" + n);
    }
    c.mark = th.primary;
    c.commit_box = th.secondary;
    c.commit_text = readable_on(th.secondary, to_css(invert(rgb_of(th.secondary))));
    c.tag_box = th.primary;
    c.tag_text = readable_on(th.primary, th.primary_text);
    c.tag_border = th.primary_border;
    c.tag_hole = th.text;
    c.branch_line = th.line;
    c.title = th.title;
    override_with(c.commit_text, config, "commitLabelColor");
    override_with(c.commit_box, config, "commitLabelBackground");
    override_with(c.tag_text, config, "tagLabelColor");
    override_with(c.tag_box, config, "tagLabelBackground");
    override_with(c.tag_border, config, "tagLabelBorder");
    return c;
}

}  // namespace mermaid
