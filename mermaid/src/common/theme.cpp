/*
 * Builds the Theme for one render in three layers: a seeded palette chosen by theme name, the
 * configuration's colour overrides, and derived keys that fill only what is still missing.
 * Everything passes through a string map keyed by Mermaid variable names. Resolver wraps that map
 * so that derive never overwrites, which makes the order of the derive calls matter, because later
 * keys copy earlier ones. After derivation, resolve_theme copies selected keys into Theme's fields
 * and separately reads the two pie stroke widths from the raw configuration.
 */
#include "theme.h"

#include <charconv>
#include <map>
#include <optional>

#include "color.h"
#include "util.h"

namespace mermaid {

namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// Replaces the whole map with the named palette, and any unmatched name falls through to the last
// branch. resolve_theme only passes one of five names, so "default" lands in the last branch.
void seed(Vars& v, std::string_view theme) {
    if (theme == "dark") {
        v = {{"background", "#333333"},
             {"primaryColor", "#1f2020"},
             {"secondaryColor", "#2d2d2d"},
             {"tertiaryColor", "#282a36"},
             {"primaryTextColor", "#e0dfdf"},
             {"textColor", "#cccccc"},
             {"lineColor", "#d3d3d3"},
             {"primaryBorderColor", "#cccccc"},
             {"nodeBorder", "#cccccc"},
             {"clusterBkg", "#474949"},
             {"clusterBorder", "rgba(255,255,255,0.25)"},
             {"edgeLabelBackground", "#585858"},
             {"titleColor", "#f9fffe"},
             {"noteBkgColor", "#fff5ad"},
             {"noteTextColor", "#333333"},
             {"noteBorderColor", "#aaaa33"},
             {"activationBkgColor", "#5a5a5a"},
             {"activationBorderColor", "#cccccc"}};
    } else if (theme == "forest") {
        v = {{"background", "#ffffff"},
             {"primaryColor", "#cde498"},
             {"secondaryColor", "#cdffb2"},
             {"tertiaryColor", "#e0f0bf"},
             {"mainBkg", "#cde498"},
             {"textColor", "#000000"},
             {"lineColor", "#000000"},
             {"nodeBorder", "#13540c"},
             {"clusterBkg", "#cdffb2"},
             {"clusterBorder", "#6eaa49"},
             {"titleColor", "#333333"},
             {"edgeLabelBackground", "#e8e8e8"},
             {"actorBorder", "#a4d244"},
             {"actorTextColor", "#000000"},
             {"signalColor", "#333333"},
             {"signalTextColor", "#333333"},
             {"noteBkgColor", "#fff5ad"},
             {"noteBorderColor", "#6eaa49"},
             {"noteTextColor", "#000000"},
             {"activationBorderColor", "#666666"},
             {"activationBkgColor", "#f4f4f4"},
             {"sequenceNumberColor", "#ffffff"}};
    } else if (theme == "neutral") {
        // Greys throughout; the pie slices alternate light and darker so neighbours stay apart.
        v = {{"background", "#ffffff"},
             {"primaryColor", "#eeeeee"},
             {"secondaryColor", "#fcfcfc"},
             {"tertiaryColor", "#eeeeee"},
             {"mainBkg", "#eeeeee"},
             {"primaryTextColor", "#333333"},
             {"textColor", "#333333"},
             {"lineColor", "#666666"},
             {"nodeBorder", "#999999"},
             {"clusterBkg", "#fcfcfc"},
             {"clusterBorder", "#707070"},
             {"titleColor", "#333333"},
             {"edgeLabelBackground", "#ffffff"},
             {"actorBorder", "#d4d4d4"},
             {"actorTextColor", "#333333"},
             {"signalColor", "#333333"},
             {"signalTextColor", "#333333"},
             {"noteBkgColor", "#666666"},
             {"noteBorderColor", "#999999"},
             {"noteTextColor", "#ffffff"},
             {"activationBorderColor", "#666666"},
             {"activationBkgColor", "#f4f4f4"},
             {"sequenceNumberColor", "#ffffff"},
             {"pie1", "#bdbdbd"},
             {"pie2", "#eeeeee"},
             {"pie3", "#9e9e9e"},
             {"pie4", "#dcdcdc"},
             {"pie5", "#aaaaaa"},
             {"pie6", "#f7f7f7"},
             {"pie7", "#8c8c8c"},
             {"pie8", "#d0d0d0"},
             {"pie9", "#b3b3b3"},
             {"pie10", "#e6e6e6"},
             {"pie11", "#999999"},
             {"pie12", "#c8c8c8"}};
    } else if (theme == "base") {
        // Seeds only two keys, so almost every other colour of this theme comes from the
        // derivations in resolve_theme.
        v = {{"background", "#f4f4f4"}, {"primaryColor", "#fff4dd"}};
    } else {
        v = {{"background", "#ffffff"},         {"primaryColor", "#ececff"},
             {"secondaryColor", "#ffffde"},     {"tertiaryColor", "#f9ffec"},
             {"primaryTextColor", "#333333"},   {"textColor", "#333333"},
             {"lineColor", "#333333"},          {"primaryBorderColor", "#ccccff"},
             {"nodeBorder", "#9370db"},         {"clusterBkg", "#ffffde"},
             {"clusterBorder", "#aaaa33"},      {"edgeLabelBackground", "rgba(232,232,232,0.8)"},
             {"titleColor", "#333333"},         {"noteBkgColor", "#fff5ad"},
             {"noteTextColor", "#333333"},      {"noteBorderColor", "#aaaa33"},
             {"activationBkgColor", "#f4f4f4"}, {"activationBorderColor", "#666666"}};
    }
}

// Holds the variable map and whether the page is dark. get returns an empty string for a missing
// key, so a call that copies one key into another can store an empty value.
class Resolver {
  public:
    explicit Resolver(Vars v, bool dark) : v_(std::move(v)), dark_(dark) {}

    std::string get(std::string_view key) const {
        auto it = v_.find(key);
        return it == v_.end() ? std::string() : it->second;
    }
    // Falls back when the key is missing or its value does not parse; the default fallback is a
    // value-initialised Rgb.
    Rgb rgb(std::string_view key, Rgb fallback = {}) const {
        auto c = parse_color(get(key));
        return c ? *c : fallback;
    }
    // First write wins: a key set by the seed, by the configuration or by an earlier derive keeps
    // its value, even when that value is an empty string.
    void derive(std::string_view key, const std::string& value) {
        if (!v_.contains(key))
            v_.emplace(std::string(key), value);
    }
    void derive_from(std::string_view key, std::string_view from) { derive(key, get(from)); }
    // A border differs from its colour only in adjust's last two arguments: -40 and +10 on dark
    // pages, -40 and -10 on light ones.
    Rgb border_of(const Rgb& c) const { return dark_ ? adjust(c, 0, -40, 10) : adjust(c, 0, -40, -10); }

    Vars& vars() { return v_; }

  private:
    Vars v_;
    bool dark_;
};

}  // namespace

Theme resolve_theme(const Config& config) {
    const std::string& asked = config.theme;
    // The requested name is kept only when it is one of the four named palettes; anything else,
    // including an empty name, becomes "default".
    std::string name =
        asked == "dark" || asked == "base" || asked == "forest" || asked == "neutral" ? asked : "default";
    Vars vars;
    seed(vars, name);
    // A configured value replaces the seeded one only when it passes is_safe_style_value and
    // parses as a colour. A rejected value is dropped without error, so the seed or a derivation
    // supplies that key.
    for (const auto& [k, value] : config.theme_variables)
        if (is_safe_style_value(value) && parse_color(value))
            vars[k] = value;
    // dark_mode turns on the dark derivations and the fixed dark pie set even under a light theme
    // name.
    bool dark = config.dark_mode || name == "dark";
    Resolver r(std::move(vars), dark);

    // Derivations follow Mermaid's base theme: each key is computed only when nobody set it.
    Rgb primary = r.rgb("primaryColor", {0xff, 0xf4, 0xdd, 1});
    // primary is read after the overrides, so a configured primaryColor drives secondary and
    // tertiary. The hard fallback applies only when the stored value is missing or does not parse.
    r.derive("secondaryColor", to_css(adjust(primary, -120, 0, 0)));
    r.derive("tertiaryColor", to_css(adjust(primary, 180, 0, 5)));
    r.derive("primaryBorderColor", to_css(r.border_of(primary)));
    // The fallback follows the dark flag, so a dark page without a parsable background still
    // inverts to light text and lines.
    Rgb background = r.rgb("background", dark ? Rgb{0x33, 0x33, 0x33, 1} : Rgb{255, 255, 255, 1});
    r.derive("textColor", to_css(invert(background)));
    r.derive("primaryTextColor", to_css(invert(primary)));
    r.derive("lineColor", to_css(invert(background)));
    // Copies the stored string rather than re-serialising primary, so the exact colour text
    // reaches the node fill.
    r.derive("mainBkg", r.get("primaryColor"));
    r.derive_from("nodeBorder", "primaryBorderColor");
    // Read after its own derive, so tertiary holds the seeded, configured or just-derived value;
    // clusterBorder and the note colours below depend on it.
    Rgb tertiary = r.rgb("tertiaryColor");
    r.derive("clusterBkg", r.get("tertiaryColor"));
    r.derive("clusterBorder", to_css(r.border_of(tertiary)));
    r.derive("edgeLabelBackground", r.get("secondaryColor"));
    r.derive("titleColor", r.get("textColor"));
    r.derive("nodeTextColor", r.get("primaryTextColor"));

    // These sequence keys must come after mainBkg, nodeBorder, primaryTextColor, lineColor and
    // textColor, because they copy whatever those keys hold at this point. Moved earlier, they
    // would store empty copies that later derives could not replace.
    r.derive("actorBkg", r.get("mainBkg"));
    r.derive("actorBorder", r.get("nodeBorder"));
    r.derive("actorTextColor", r.get("primaryTextColor"));
    // Copies actorBorder, which the previous line derives when it is not configured.
    r.derive("actorLineColor", r.get("actorBorder"));
    r.derive("signalColor", r.get("lineColor"));
    r.derive("signalTextColor", r.get("textColor"));
    r.derive("noteBkgColor", r.get("tertiaryColor"));
    r.derive("noteBorderColor", to_css(r.border_of(tertiary)));
    r.derive("noteTextColor", to_css(invert(tertiary)));
    r.derive("labelBoxBkgColor", r.get("actorBkg"));
    r.derive("labelBoxBorderColor", r.get("actorBorder"));
    r.derive("labelTextColor", r.get("actorTextColor"));
    r.derive("loopTextColor", r.get("actorTextColor"));
    r.derive("activationBkgColor", r.get("secondaryColor"));
    r.derive("activationBorderColor", r.get("nodeBorder"));
    // Sequence numbers are drawn on a lineColor fill (number_fill below), so their text takes the
    // inverse of lineColor.
    r.derive("sequenceNumberColor", to_css(invert(r.rgb("lineColor"))));

    // Pie slices step around the colour wheel from the theme's colours. Grey palettes would give
    // slices that cannot be told apart, so they borrow the hue of the node border instead.
    Rgb p = primary, s = r.rgb("secondaryColor"), t = r.rgb("tertiaryColor");
    // Below 0.15 the palette counts as grey. The accent falls back to p, so a missing or
    // unparsable nodeBorder fails the second test and the slices keep the theme's own colours.
    // Dark pages also shift the borrowed colours by -25 in adjust's last argument.
    if (saturation(p) < 0.15) {
        Rgb accent = r.rgb("nodeBorder", p);
        if (saturation(accent) >= 0.15) {
            double l = dark ? -25 : 0;
            p = adjust(accent, 0, 0, l);
            s = adjust(accent, 120, 0, l);
            t = adjust(accent, 240, 0, l);
        }
    }
    // Used only on light pages, since the loop below takes kDarkPies whenever dark is set. Slices
    // 4 to 12 reuse the three base colours with further adjust offsets.
    const Rgb pies[12] = {p,
                          s,
                          adjust(t, 0, 0, dark ? 0 : -40),
                          adjust(p, 0, 0, -10),
                          adjust(s, 0, 0, -30),
                          adjust(t, 0, 0, -20),
                          adjust(p, 60, 0, -20),
                          adjust(p, -60, 0, -40),
                          adjust(p, 120, 0, -40),
                          adjust(p, 60, 0, -40),
                          adjust(p, -90, 0, -40),
                          adjust(p, 120, 0, -30)};
    // On a dark page, colours stepped from the theme's dark greys fade into the background. A fixed set
    // of mid-light hues, each unlike its neighbours (the twelfth included, which meets the first), stands
    // out instead.
    static constexpr std::string_view kDarkPies[12] = {"#5b8def", "#e0a040", "#4fb286", "#d9668a",
                                                       "#8e7cc3", "#3fb6c6", "#c9804a", "#7fae4a",
                                                       "#c76bc0", "#5f9ea0", "#d4b04a", "#b0766c"};
    // derive keeps any seeded or configured pieN, so the neutral theme's twelve seeded greys and
    // any configured pie colours win over both sets.
    for (int i = 0; i < 12; ++i)
        r.derive("pie" + std::to_string(i + 1), dark ? std::string(kDarkPies[i]) : to_css(pies[i]));
    // Strokes follow page darkness unless configured; the section text uses textColor on dark
    // pages and black otherwise.
    r.derive("pieStrokeColor", dark ? "#cccccc" : "#000000");
    r.derive("pieOuterStrokeColor", dark ? "#cccccc" : "#000000");
    r.derive("pieTitleTextColor", r.get("titleColor"));
    r.derive("pieSectionTextColor", dark ? r.get("textColor") : "#000000");
    r.derive("pieLegendTextColor", r.get("textColor"));

    Theme th;
    th.font_family = config.font_family;
    th.dark = dark;
    th.name = name;
    th.primary = r.get("primaryColor");
    th.secondary = r.get("secondaryColor");
    th.tertiary = r.get("tertiaryColor");
    th.primary_border = r.get("primaryBorderColor");
    th.primary_text = r.get("primaryTextColor");
    th.background = r.get("background");
    th.text = r.get("textColor");
    th.title = r.get("titleColor");
    th.node_fill = r.get("mainBkg");
    th.node_stroke = r.get("nodeBorder");
    th.node_text = r.get("nodeTextColor");
    th.line = r.get("lineColor");
    th.edge_label_bg = r.get("edgeLabelBackground");
    th.edge_label_text = r.get("textColor");
    th.cluster_fill = r.get("clusterBkg");
    th.cluster_stroke = r.get("clusterBorder");
    th.cluster_text = r.get("titleColor");
    th.actor_fill = r.get("actorBkg");
    th.actor_stroke = r.get("actorBorder");
    th.actor_text = r.get("actorTextColor");
    th.actor_line = r.get("actorLineColor");
    th.signal = r.get("signalColor");
    th.signal_text = r.get("signalTextColor");
    th.note_fill = r.get("noteBkgColor");
    th.note_stroke = r.get("noteBorderColor");
    th.note_text = r.get("noteTextColor");
    th.label_box_fill = r.get("labelBoxBkgColor");
    th.label_box_stroke = r.get("labelBoxBorderColor");
    th.label_text = r.get("labelTextColor");
    th.loop_text = r.get("loopTextColor");
    th.loop_line = r.get("labelBoxBorderColor");
    th.activation_fill = r.get("activationBkgColor");
    th.activation_stroke = r.get("activationBorderColor");
    th.number_fill = r.get("lineColor");
    th.number_text = r.get("sequenceNumberColor");
    for (int i = 0; i < 12; ++i)
        th.pie[i] = r.get("pie" + std::to_string(i + 1));
    th.pie_stroke = r.get("pieStrokeColor");
    th.pie_outer_stroke = r.get("pieOuterStrokeColor");
    // Widths are read from the raw configuration, since vars holds only the entries that passed
    // the colour filter. " 3px " trims and loses its suffix, giving 3. A value that is not wholly
    // a number, or lies outside 0 to 50, is skipped and the default width stays; the negated test
    // also rejects NaN.
    for (const auto& [k, value] : config.theme_variables) {
        std::string_view v = trim(value);
        if (v.ends_with("px"))
            v.remove_suffix(2);
        double width = 0;
        auto res = std::from_chars(v.data(), v.data() + v.size(), width);
        if (res.ec != std::errc() || res.ptr != v.data() + v.size() || !(width >= 0 && width <= 50))
            continue;
        // Any other key with a numeric value is ignored here.
        if (k == "pieOuterStrokeWidth")
            th.pie_outer_stroke_width = width;
        else if (k == "pieStrokeWidth")
            th.pie_stroke_width = width;
    }
    th.pie_title = r.get("pieTitleTextColor");
    th.pie_section_text = r.get("pieSectionTextColor");
    th.pie_legend_text = r.get("pieLegendTextColor");
    return th;
}

}  // namespace mermaid
