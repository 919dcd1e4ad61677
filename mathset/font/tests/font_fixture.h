// Shared helpers of the font tests: the embedded font's bytes, a HarfBuzz view of them as an
// independent oracle, and small patches of the sfnt table directory.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "embedded_font.h"

namespace mathset::test {

inline std::vector<std::uint8_t> font_bytes() {
    auto s = embedded_stix_two_math();
    return {s.begin(), s.end()};
}

inline std::uint32_t tag_of(const char (&t)[5]) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}

inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

struct TableRecord {
    std::size_t record;  // position of the directory entry
    std::size_t offset;
    std::size_t length;
};

// The directory entry of a table in an sfnt file.
inline std::optional<TableRecord> find_table(std::span<const std::uint8_t> font, const char (&tag)[5]) {
    const std::size_t count = (std::size_t{font[4]} << 8) | font[5];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 12 + 16 * i;
        if (get32(font, rec) == tag_of(tag)) {
            return TableRecord{rec, get32(font, rec + 8), get32(font, rec + 12)};
        }
    }
    return std::nullopt;
}

// Renames a table so that readers no longer find it.
inline void hide_table(std::vector<std::uint8_t>& font, const char (&tag)[5]) {
    auto t = find_table(font, tag);
    if (t) {
        font[t->record + 3] = 'X';
    }
}

// HarfBuzz's reading of the same bytes, at a scale of one unit per font unit.
class HbFont {
  public:
    HbFont() {
        auto s = embedded_stix_two_math();
        blob_ = hb_blob_create(reinterpret_cast<const char*>(s.data()), static_cast<unsigned>(s.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face_ = hb_face_create(blob_, 0);
        font_ = hb_font_create(face_);
    }
    ~HbFont() {
        hb_font_destroy(font_);
        hb_face_destroy(face_);
        hb_blob_destroy(blob_);
    }
    HbFont(const HbFont&) = delete;
    HbFont& operator=(const HbFont&) = delete;

    hb_font_t* font() const { return font_; }
    hb_face_t* face() const { return face_; }

    std::uint16_t glyph(char32_t ch) const {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(font_, ch, &g);
        return static_cast<std::uint16_t>(g);
    }

    std::vector<std::uint16_t> variants(std::uint16_t glyph, bool horizontal) const {
        hb_ot_math_glyph_variant_t v[64];
        unsigned count = 64;
        hb_ot_math_get_glyph_variants(font_, glyph, horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_TTB, 0,
                                      &count, v);
        std::vector<std::uint16_t> out;
        for (unsigned i = 0; i < count; ++i) {
            out.push_back(static_cast<std::uint16_t>(v[i].glyph));
        }
        return out;
    }

    std::vector<hb_ot_math_glyph_part_t> assembly(std::uint16_t glyph, bool horizontal) const {
        hb_ot_math_glyph_part_t parts[64];
        unsigned count = 64;
        hb_ot_math_get_glyph_assembly(font_, glyph, horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_TTB, 0,
                                      &count, parts, nullptr);
        return {parts, parts + count};
    }

  private:
    hb_blob_t* blob_ = nullptr;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
};

}  // namespace mathset::test
