/*
 * Builds a MathFont from font bytes, either a caller's buffer copied into the font or the embedded
 * STIX Two Math data, and answers glyph, metric, MATH-table and outline queries over it. Loading
 * reads the fixed head, hhea, maxp and OS/2 values through a short-lived FreeType face. It then
 * wraps the same bytes in an immutable HarfBuzz blob, face and font scaled to units per em, parses
 * the MATH table and collects the ssty alternates from GSUB. Queries after that work from this
 * stored state, and lengths become em through to_em.
 */
#include "mathset/font/math_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <utility>

#include "embedded_font.h"

namespace mathset {

namespace {

// Deleters that let unique_ptr release HarfBuzz objects with their matching destroy calls.
struct HbBlobFree {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct HbFaceFree {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct HbFontFree {
    void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};

// FreeType reads the fixed tables once at load; the face is closed again before the font is shared,
// because FreeType faces may not be used from several threads.
struct FixedTables {
    std::uint16_t units_per_em = 0;
    std::int16_t ascender = 0, descender = 0;
    std::uint16_t glyph_count = 0;
    // Count of long horizontal metric records as hhea gives it; zero makes has_hmtx false at load.
    std::uint16_t long_metrics = 0;
    // Empty when OS/2 is absent or older than version 2.
    std::optional<std::int16_t> x_height;
};

// Returns nothing when FreeType cannot start or cannot open the bytes, when head, hhea or maxp is
// missing, or when units per em is 0, the value that to_em later passes as the denominator.
std::optional<FixedTables> read_fixed_tables(std::span<const std::uint8_t> bytes) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return std::nullopt;
    }
    std::optional<FixedTables> out;
    FT_Face face = nullptr;
    // The memory face reads straight from `bytes` and is closed before returning, so the span only
    // has to outlive this call.
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
        auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
        auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        auto* maxp = static_cast<const TT_MaxProfile*>(FT_Get_Sfnt_Table(face, FT_SFNT_MAXP));
        auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (head != nullptr && head->Units_Per_EM != 0 && hhea != nullptr && maxp != nullptr) {
            FixedTables t;
            t.units_per_em = head->Units_Per_EM;
            t.ascender = hhea->Ascender;
            t.descender = hhea->Descender;
            t.glyph_count = maxp->numGlyphs;
            t.long_metrics = hhea->number_Of_HMetrics;
            // FreeType marks a missing OS/2 table with version 0xFFFF; sxHeight exists from version 2.
            if (os2 != nullptr && os2->version != 0xFFFF && os2->version >= 2) {
                t.x_height = os2->sxHeight;
            }
            out = t;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

// Views a blob's data as bytes; a null or empty blob gives an empty span, which the table readers
// treat as absent.
std::span<const std::uint8_t> blob_bytes(hb_blob_t* blob) {
    unsigned int length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    if (data == nullptr || length == 0) {
        return {};
    }
    return {reinterpret_cast<const std::uint8_t*>(data), length};
}

}  // namespace

struct MathFont::Impl {
    std::vector<std::uint8_t> owned;  // empty when the bytes are the program's static data
    // Points at `owned` or at the embedded data; the HarfBuzz blob and the parsed MATH table view
    // these bytes without copying, so they must stay alive and unmoved for the font's life.
    // `owned` is declared first, so it is destroyed after everything that views it.
    std::span<const std::uint8_t> bytes;
    std::unique_ptr<hb_blob_t, HbBlobFree> blob;
    std::unique_ptr<hb_face_t, HbFaceFree> face;
    std::unique_ptr<hb_font_t, HbFontFree> font;
    std::unique_ptr<hb_blob_t, HbBlobFree> math_blob;
    // Views the bytes of math_blob; being declared after it, it is destroyed before the blob is
    // released.
    std::optional<MathTable> math;
    std::vector<ScriptAlternateEntry> alternates;
    FixedTables fixed;
    bool has_hmtx = false;
};

namespace {

// Size of a table as HarfBuzz sees it; an absent table gives an empty blob and so 0.
std::size_t table_length(hb_face_t* face, hb_tag_t tag) {
    std::unique_ptr<hb_blob_t, HbBlobFree> blob(hb_face_reference_table(face, tag));
    return blob_bytes(blob.get()).size();
}

// Fills `impl` from its `bytes` in order: fixed tables, HarfBuzz objects, presence checks, hmtx,
// MATH, then GSUB. Only an unreadable face or a short head, hhea or maxp fails; a missing MATH or
// GSUB just leaves math empty or alternates empty.
std::expected<std::unique_ptr<MathFont::Impl>, FontError> load(std::unique_ptr<MathFont::Impl> impl) {
    auto fixed = read_fixed_tables(impl->bytes);
    if (!fixed) {
        return std::unexpected(FontError::invalid_face());
    }
    impl->fixed = *fixed;
    // READONLY mode with no destroy callback: the blob borrows impl->bytes and never frees it.
    impl->blob.reset(hb_blob_create(reinterpret_cast<const char*>(impl->bytes.data()),
                                    static_cast<unsigned int>(impl->bytes.size()), HB_MEMORY_MODE_READONLY,
                                    nullptr, nullptr));
    impl->face.reset(hb_face_create(impl->blob.get(), 0));
    hb_face_make_immutable(impl->face.get());
    // FreeType fills in defaults for some absent tables, so their presence is checked here: head and
    // hhea at their full fixed size, maxp at least up to its glyph count.
    if (table_length(impl->face.get(), HB_TAG('h', 'e', 'a', 'd')) < 54 ||
        table_length(impl->face.get(), HB_TAG('h', 'h', 'e', 'a')) < 36 ||
        table_length(impl->face.get(), HB_TAG('m', 'a', 'x', 'p')) < 6) {
        return std::unexpected(FontError::invalid_face());
    }
    impl->font.reset(hb_font_create(impl->face.get()));
    // A scale equal to units per em makes HarfBuzz report advances and extents in font units,
    // which to_em expects.
    hb_font_set_scale(impl->font.get(), impl->fixed.units_per_em, impl->fixed.units_per_em);
    hb_font_make_immutable(impl->font.get());

    std::unique_ptr<hb_blob_t, HbBlobFree> hmtx(
        hb_face_reference_table(impl->face.get(), HB_TAG('h', 'm', 't', 'x')));
    // Four bytes hold one long metric record, an advance and a left side bearing; without them
    // metrics_for reports every glyph as missing.
    impl->has_hmtx = impl->fixed.long_metrics > 0 && blob_bytes(hmtx.get()).size() >= 4;

    impl->math_blob.reset(hb_face_reference_table(impl->face.get(), HB_TAG('M', 'A', 'T', 'H')));
    impl->math = MathTable::parse(blob_bytes(impl->math_blob.get()));

    std::unique_ptr<hb_blob_t, HbBlobFree> gsub(
        hb_face_reference_table(impl->face.get(), HB_TAG('G', 'S', 'U', 'B')));
    // The GSUB blob is released on return; the alternates are plain copied entries and do not
    // depend on it.
    impl->alternates = read_script_alternates(blob_bytes(gsub.get()));
    return impl;
}

}  // namespace

MathFont::MathFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MathFont::MathFont(MathFont&&) noexcept = default;
MathFont& MathFont::operator=(MathFont&&) noexcept = default;
MathFont::~MathFont() = default;

std::expected<MathFont, FontError> MathFont::from_bytes(std::span<const std::uint8_t> bytes) {
    // hb_blob lengths are 32-bit.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) {
        return std::unexpected(FontError::invalid_face());
    }
    auto impl = std::make_unique<Impl>();
    // Copying the caller's bytes keeps the font valid after the caller's buffer goes away; `bytes`
    // then views the vector, whose data does not move when the Impl is later moved by pointer.
    impl->owned.assign(bytes.begin(), bytes.end());
    impl->bytes = impl->owned;
    auto loaded = load(std::move(impl));
    if (!loaded) {
        return std::unexpected(loaded.error());
    }
    return MathFont(std::move(*loaded));
}

// Uses the linked-in data directly, leaving `owned` empty.
std::expected<MathFont, FontError> MathFont::stix_two_math() {
    auto impl = std::make_unique<Impl>();
    impl->bytes = embedded_stix_two_math();
    auto loaded = load(std::move(impl));
    if (!loaded) {
        return std::unexpected(loaded.error());
    }
    return MathFont(std::move(*loaded));
}

std::optional<std::uint16_t> MathFont::glyph_for_char(char32_t ch) const {
    hb_codepoint_t glyph = 0;
    // hb_codepoint_t is 32-bit, so a glyph id that does not fit the 16-bit ids used here counts as
    // unmapped, like a character with no nominal glyph.
    if (!hb_font_get_nominal_glyph(impl_->font.get(), ch, &glyph) || glyph > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(glyph);
}

std::expected<GlyphMetrics, FontError> MathFont::metrics_for(char32_t ch, std::uint16_t glyph) const {
    // Out-of-range glyphs, and every glyph of a font without a usable hmtx, fail with
    // missing_glyph carrying `ch`.
    if (glyph >= impl_->fixed.glyph_count || !impl_->has_hmtx) {
        return std::unexpected(FontError::missing_glyph(ch));
    }
    // The font's scale is its units per em, so HarfBuzz answers in font units.
    const hb_position_t advance = hb_font_get_glyph_h_advance(impl_->font.get(), glyph);
    std::int64_t y_max = 0, y_min = 0;
    hb_glyph_extents_t extents{};
    // HarfBuzz extents put y_bearing at the top of the ink and give height as a negative value, so
    // y_min = y_bearing + height; for example y_bearing 700 and height -720 give y_min -20, a
    // depth of 20 units and a height of 700 units. A glyph without extents keeps both at 0.
    if (hb_font_get_glyph_extents(impl_->font.get(), glyph, &extents)) {
        y_max = extents.y_bearing;
        y_min = std::int64_t{extents.y_bearing} + extents.height;
    }
    GlyphMetrics m;
    m.ch = ch;
    m.glyph = glyph;
    // Negative advances become 0 and ones above 0xFFFF are capped before the em conversion.
    m.advance_units = static_cast<std::uint16_t>(std::clamp<hb_position_t>(advance, 0, 0xFFFF));
    m.advance = to_em(m.advance_units);
    // Height and depth are clamped to be non-negative, while ink_top and ink_bottom keep the
    // signed ink bounds.
    m.height = to_em(std::max<std::int64_t>(0, y_max));
    m.depth = to_em(std::max<std::int64_t>(0, -y_min));
    m.ink_top = to_em(y_max);
    m.ink_bottom = to_em(y_min);
    return m;
}

// Nothing when the font has no MATH table or the glyph has no italics correction entry.
std::optional<Dim> MathFont::italic_correction(std::uint16_t glyph) const {
    if (!impl_->math) {
        return std::nullopt;
    }
    auto v = impl_->math->glyph_value(GlyphInfoTable::ItalicsCorrection, glyph);
    if (!v) {
        return std::nullopt;
    }
    return to_em(*v);
}

// Nothing when the font has no MATH table or the glyph has no top accent attachment entry.
std::optional<Dim> MathFont::top_accent_attachment(std::uint16_t glyph) const {
    if (!impl_->math) {
        return std::nullopt;
    }
    auto v = impl_->math->glyph_value(GlyphInfoTable::TopAccentAttachment, glyph);
    if (!v) {
        return std::nullopt;
    }
    return to_em(*v);
}

// The glyph itself always comes first, followed by the MATH construction's size variants in table
// order; without a construction the result is just {glyph}.
std::vector<std::uint16_t> MathFont::variants(std::uint16_t glyph, bool horizontal) const {
    std::vector<std::uint16_t> out{glyph};
    if (impl_->math) {
        if (auto c = impl_->math->construction(glyph, horizontal)) {
            out.insert(out.end(), c->variants.begin(), c->variants.end());
        }
    }
    return out;
}

// Empty when there is no MATH table, no horizontal construction, or a construction without an
// assembly.
std::vector<Part> MathFont::horizontal_assembly_parts(std::uint16_t glyph) const {
    if (impl_->math) {
        if (auto c = impl_->math->construction(glyph, true)) {
            return std::move(c->parts);
        }
    }
    return {};
}

// Same as horizontal_assembly_parts but reads the vertical construction.
std::vector<Part> MathFont::vertical_assembly_parts(std::uint16_t glyph) const {
    if (impl_->math) {
        if (auto c = impl_->math->construction(glyph, false)) {
            return std::move(c->parts);
        }
    }
    return {};
}

namespace {

// HarfBuzz's draw callbacks forward to the pen; the table is built once and then only read.
hb_draw_funcs_t* pen_funcs() {
    // Function-local static: built once on the first call under the language's thread-safe
    // initialization, and never destroyed. Each lambda captures nothing, so it converts to the C
    // callback type; the draw data handed to hb_font_get_glyph_shape is the OutlinePen.
    static hb_draw_funcs_t* funcs = [] {
        hb_draw_funcs_t* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(
            f,
            [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x, float y, void*) {
                static_cast<OutlinePen*>(pen)->move_to(x, y);
            },
            nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(
            f,
            [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x, float y, void*) {
                static_cast<OutlinePen*>(pen)->line_to(x, y);
            },
            nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(
            f,
            [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x1, float y1, float x, float y, void*) {
                static_cast<OutlinePen*>(pen)->quad_to(x1, y1, x, y);
            },
            nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(
            f,
            [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x1, float y1, float x2, float y2, float x,
               float y, void*) { static_cast<OutlinePen*>(pen)->curve_to(x1, y1, x2, y2, x, y); },
            nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(
            f,
            [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, void*) {
                static_cast<OutlinePen*>(pen)->close();
            },
            nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

}  // namespace

// Returns false only for glyph ids outside the font; any in-range glyph returns true even when
// nothing is drawn.
bool MathFont::draw_outline(std::uint16_t glyph, OutlinePen& pen) const {
    if (glyph >= impl_->fixed.glyph_count) {
        return false;
    }
    hb_font_get_glyph_shape(impl_->font.get(), glyph, pen_funcs(), &pen);
    return true;
}

// Binary search over the sorted alternates built at load; null when the glyph has none.
const ScriptAlternateEntry* MathFont::script_alternate(std::uint16_t glyph) const {
    return find_script_alternate(impl_->alternates, glyph);
}

const std::optional<MathTable>& MathFont::math_table() const {
    return impl_->math;
}
const std::vector<ScriptAlternateEntry>& MathFont::script_alternates() const {
    return impl_->alternates;
}
std::optional<std::int16_t> MathFont::x_height() const {
    return impl_->fixed.x_height;
}
std::uint16_t MathFont::units_per_em() const {
    return impl_->fixed.units_per_em;
}
std::int16_t MathFont::ascender() const {
    return impl_->fixed.ascender;
}
std::int16_t MathFont::descender() const {
    return impl_->fixed.descender;
}
std::uint16_t MathFont::glyph_count() const {
    return impl_->fixed.glyph_count;
}
// The bytes the font was loaded from, either the internal copy or the embedded data.
std::span<const std::uint8_t> MathFont::data() const {
    return impl_->bytes;
}
// Passes units and units per em to Dim::ratio; units per em is nonzero after load, so 500 units at
// 1000 per em gives the ratio 500/1000.
Dim MathFont::to_em(std::int64_t units) const {
    return Dim::ratio(units, impl_->fixed.units_per_em);
}

}  // namespace mathset
