// Single glyphs: the character map, script-size alternates, metrics scaled to the style, and the
// fallback font for characters the math font lacks.
#include <string>

#include "engine.h"
#include "mathset/style_map.h"
#include "mathset/symbols.h"

namespace mathset {

bool is_italicisable(char32_t ch) {
    return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') || (ch >= U'\u03B1' && ch <= U'\u03C9') ||
           ch == U'\u03D1' || ch == U'\u03D5' || ch == U'\u03D6' || ch == U'\u03F0' || ch == U'\u03F1' ||
           ch == U'\u03F5';
}

char32_t math_italic(char32_t ch) {
    return is_italicisable(ch) ? styled_char(ch, TextStyle::It) : ch;
}

std::expected<char32_t, Error> symbol_char(std::string_view name) {
    if (auto entry = lookup(name)) {
        if (auto ch = single_glyph(*entry)) {
            return *ch;
        }
    }
    return std::unexpected(Error::unsupported("symbol \\" + std::string(name)));
}

std::expected<MathBox, Error> Engine::glyph_id(char32_t ch, std::uint16_t glyph, MathStyle style) {
    if (is_script(style) || is_scriptscript(style)) {
        if (const ScriptAlternateEntry* alt = font_.script_alternate(glyph)) {
            if (is_script(style) && alt->has_script != 0) {
                glyph = alt->script;
            } else if (is_scriptscript(style) && alt->has_scriptscript != 0) {
                glyph = alt->scriptscript;
            }
        }
    }
    auto metrics = font_.metrics_for(ch, glyph);
    if (!metrics) {
        return std::unexpected(metrics.error());
    }
    const Dim k = params_.scale(style);
    MathBox box(content::Glyph{k, nullptr, ch, glyph}, metrics->advance * k, metrics->height * k,
                metrics->depth * k);
    box.italic = font_.italic_correction(glyph).value_or(Dim{}) * k;
    return box;
}

std::expected<MathBox, Error> Engine::styled_glyph(char32_t ch, TextStyle text_style, MathStyle style) {
    if (auto glyph = font_.glyph_for_char(ch)) {
        return glyph_id(ch, *glyph, style);
    }
    if (fallback_ == nullptr) {
        return std::unexpected(FontError::missing_glyph(ch));
    }
    auto found = fallback_->glyph(ch, text_style);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (!*found || (*found)->units_per_em == 0) {
        return std::unexpected(FontError::missing_glyph(ch));
    }
    const FallbackGlyph& g = **found;
    // The outline is in the other font's units and is drawn like a math-font outline, so its scale
    // converts between the two units per em; the extents are in em already and take the style's scale.
    const Dim k = params_.scale(style);
    const Dim f =
        k * Dim::from_i64(font_.units_per_em()) / Dim::from_i64(static_cast<std::int64_t>(g.units_per_em));
    if (!g.outline || g.outline->empty()) {
        return kern_box(g.advance * k);
    }
    return MathBox(content::Glyph{f, g.outline, ch, 0}, g.advance * k, g.height * k, g.depth * k);
}

}  // namespace mathset
