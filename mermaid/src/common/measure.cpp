/*
 * Measures text for layout and loads the font that the measurement uses. load_fonts builds a
 * FontContext from a font file; a Measurer then shapes each line with HarfBuzz on that context,
 * or, with no font, adds up estimate_advance per code point. font_file_for_family asks fontconfig
 * which file serves a family. FontContext owns its HarfBuzz handles and frees them when destroyed,
 * so load_fonts can return early on failure without freeing anything itself.
 */
#include "measure.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <mutex>
#include <string>
#include <vector>

#include "util.h"

namespace mermaid {

// Frees in reverse order of creation; any handle may still be null when loading stopped early.
FontContext::~FontContext() {
    if (font)
        hb_font_destroy(font);
    if (face)
        hb_face_destroy(face);
    if (blob)
        hb_blob_destroy(blob);
}

namespace {

// Code points in these ranges are given a full em.
bool is_wide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) ||
           (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

// Tests run in order, so a wide character is never reached by the later cases. Example: "Hi" is
// 0.7 + 0.3 = 1.0 em, 16 px at size 16.
double estimate_advance(char32_t cp) {
    if (is_wide(cp))
        return 1.0;
    if (cp == ' ')
        return 0.32;
    if (cp == 'i' || cp == 'l' || cp == 'j' || cp == '.' || cp == ',' || cp == '\'' || cp == '|' ||
        cp == ':' || cp == ';' || cp == '!')
        return 0.3;
    if (cp == 'm' || cp == 'w' || cp == 'M' || cp == 'W')
        return 0.9;
    if (cp >= 'A' && cp <= 'Z')
        return 0.7;
    if (cp >= '0' && cp <= '9')
        return 0.64;
    if (cp < 0x80)
        return 0.6;
    return 0.65;
}

double Measurer::width(std::string_view text, double size, bool bold) const {
    double em = 0;
    if (fonts_ == nullptr || fonts_->font == nullptr) {
        for (std::size_t pos = 0; pos < text.size();)
            em += estimate_advance(next_code_point(text, pos));
    } else {
        hb_buffer_t* buf = hb_buffer_create();
        // The whole line goes in as one run, and HarfBuzz guesses its direction, script and
        // language from the text.
        hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(fonts_->font, buf, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        double units = 0;
        for (unsigned i = 0; i < count; ++i) {
            // Glyph 0 means the face has no glyph for the character. Its cluster is the byte
            // offset of its source text, so next_code_point decodes the missing character from
            // there.
            if (info[i].codepoint == 0) {
                // The rasteriser falls back to another face for this character; estimate its width.
                std::size_t at = info[i].cluster;
                em += estimate_advance(next_code_point(text, at));
            } else {
                // Advances are in font units, since the font's scale equals upem; the sum is
                // divided by upem below to give em.
                units += pos[i].x_advance;
            }
        }
        hb_buffer_destroy(buf);
        em += units / fonts_->upem;
    }
    // Bold faces run up to about 14% wider than the regular one (DejaVu Sans Bold against Book); erring
    // wide keeps bold titles inside their frames.
    return em * size * (bold ? 1.15 : 1.0);
}

double Measurer::baseline_offset(double size) const {
    if (fonts_ == nullptr)
        return 0.35 * size;
    // The line box spans ascender above the baseline to descender below, so its centre sits
    // (ascender - descender) / 2 above the baseline. The defaults 0.9 and 0.2 give 0.35 em, the
    // same figure used when no font is given.
    return (fonts_->ascender - fonts_->descender) / 2 * size;
}

std::expected<std::shared_ptr<const FontContext>, std::string> load_fonts(
    std::span<const std::string> files) {
    // Only the first file is loaded; any others are ignored.
    if (files.empty())
        return std::unexpected(std::string("no font file given"));
    auto ctx = std::make_shared<FontContext>();
    const std::string& path = files.front();
    ctx->blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (ctx->blob == nullptr)
        return std::unexpected("cannot read font file " + path);
    ctx->face = hb_face_create(ctx->blob, 0);
    // A face with no glyphs is refused; ctx and the blob it holds are freed when the shared_ptr
    // goes out of scope.
    if (hb_face_get_glyph_count(ctx->face) == 0)
        return std::unexpected("not a font file: " + path);
    ctx->upem = hb_face_get_upem(ctx->face);
    ctx->font = hb_font_create(ctx->face);
    hb_font_extents_t ext{};
    // If HarfBuzz gives no extents, or upem is 0, the default ascender and descender stay.
    if (hb_font_get_h_extents(ctx->font, &ext) && ctx->upem > 0) {
        // hb_font_create scales to upem, so extents are in font units here.
        ctx->ascender = ext.ascender / ctx->upem;
        // HarfBuzz reports the descender as negative below the baseline; it is negated to match
        // the positive convention.
        ctx->descender = -ext.descender / ctx->upem;
    }
    // The font cannot be changed after this, before it is handed out as const.
    hb_font_make_immutable(ctx->font);
    return std::shared_ptr<const FontContext>(std::move(ctx));
}

std::optional<std::string> font_file_for_family(std::string_view family) {
    // fontconfig's configuration is process-wide; one lookup at a time.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!FcInit())
        return std::nullopt;
    std::string name(family);
    // The family string is parsed as a fontconfig name, so a style after a colon also takes part
    // in the match.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (pattern == nullptr)
        return std::nullopt;
    // Configuration and default substitutions fill in the pattern, so FcFontMatch returns the
    // closest installed font, which need not be the family asked for.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::optional<std::string> file;
    if (match != nullptr) {
        FcChar8* path = nullptr;
        // The path belongs to `match`, so it is copied into `file` before `match` is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

}  // namespace mermaid
