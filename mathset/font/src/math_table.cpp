/*
 * Reads the OpenType MATH table in place: parse keeps a view of the bytes and three subtable
 * offsets, and each query walks from them through the bounds-checked readers in font_bytes.
 * coverage_index maps a glyph to its coverage index and serves both glyph info lookups and variant
 * constructions. Missing or truncated data yields nothing or zero instead of an error, and a
 * construction is returned only when every record it lists is readable.
 */
#include "mathset/font/math_table.h"

#include "font_bytes.h"

namespace mathset {

namespace fb = font_bytes;

namespace {

// Where one MathConstant sits in the MathConstants subtable and whether it is read unsigned.
struct ConstantField {
    std::uint16_t offset;
    bool is_unsigned;
};

// Byte offsets inside MathConstants, in MathConstant order.
constexpr std::array<ConstantField, kMathConstantCount> kConstantFields{{
    {12, false},  {16, false},  {20, false},  {144, false}, {120, false}, {124, false}, {128, false},
    {132, false}, {136, false}, {140, false}, {148, false}, {152, false}, {36, false},  {40, false},
    {24, false},  {28, false},  {32, false},  {44, false},  {56, false},  {48, false},  {52, false},
    {60, false},  {80, false},  {88, false},  {96, false},  {188, false}, {192, false}, {196, false},
    {200, false}, {204, false}, {208, false}, {164, false}, {168, false}, {172, false}, {176, false},
    {180, false}, {184, false}, {64, false},  {68, false},  {72, false},  {76, false},  {6, true},
    {212, false}, {0, false},   {2, false},
}};

// Sizes in bytes of a glyph part record, a variant record (glyph and advance) and a value record
// (value and device offset).
constexpr std::size_t kGlyphPartSize = 10;
constexpr std::size_t kVariantRecordSize = 4;
constexpr std::size_t kValueRecordSize = 4;

}  // namespace

// Returns nothing for an unknown format, an unreadable record, or a glyph that is not covered.
std::optional<std::uint16_t> coverage_index(std::span<const std::uint8_t> coverage, std::uint16_t glyph) {
    auto format = fb::u16(coverage, 0);
    auto count = fb::u16(coverage, 2);
    if (!format || !count) {
        return std::nullopt;
    }
    if (*format == 1) {
        // Sorted glyph array: bisect for the glyph itself.
        std::size_t lo = 0, hi = *count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            auto g = fb::u16(coverage, 4 + 2 * mid);
            if (!g) {
                return std::nullopt;
            }
            if (*g == glyph) {
                return static_cast<std::uint16_t>(mid);
            }
            if (*g < glyph) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return std::nullopt;
    }
    if (*format == 2) {
        // Sorted ranges {start, end, startCoverageIndex}: bisect for the range holding the glyph.
        std::size_t lo = 0, hi = *count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::size_t at = 4 + 6 * mid;
            auto start = fb::u16(coverage, at);
            auto end = fb::u16(coverage, at + 2);
            auto first = fb::u16(coverage, at + 4);
            if (!start || !end || !first) {
                return std::nullopt;
            }
            if (glyph < *start) {
                hi = mid;
            } else if (glyph > *end) {
                lo = mid + 1;
            } else {
                // For example the range {10, 20, 5} gives glyph 13 the index 5 + 3 = 8; a sum
                // above 0xFFFF is rejected rather than wrapped.
                const std::uint32_t index = std::uint32_t{*first} + (glyph - *start);
                if (index > 0xFFFF) {
                    return std::nullopt;
                }
                return static_cast<std::uint16_t>(index);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Only major version 1 is accepted. The table keeps a view, so `bytes` must outlive it; an
// unreadable offset is stored as 0, which every query treats as absent.
std::optional<MathTable> MathTable::parse(std::span<const std::uint8_t> bytes) {
    auto major = fb::u16(bytes, 0);
    if (!major || *major != 1) {
        return std::nullopt;
    }
    MathTable table;
    table.bytes_ = bytes;
    table.constants_ = fb::u16(bytes, 4).value_or(0);
    table.glyph_info_ = fb::u16(bytes, 6).value_or(0);
    table.variants_ = fb::u16(bytes, 8).value_or(0);
    return table;
}

// Fields past the end of the subtable read as 0, so a short subtable gives zeros for its trailing
// constants instead of failing.
std::optional<MathConstants> MathTable::constants() const {
    if (constants_ == 0) {
        return std::nullopt;
    }
    // An offset past the end still yields a table of zeros: every constant "lies beyond the end".
    const auto sub = fb::from(bytes_, constants_).value_or(std::span<const std::uint8_t>{});
    MathConstants out{};
    for (std::size_t i = 0; i < kMathConstantCount; ++i) {
        const auto& field = kConstantFields[i];
        if (field.is_unsigned) {
            out[i] = fb::u16(sub, field.offset).value_or(0);
        } else {
            out[i] = fb::i16(sub, field.offset).value_or(0);
        }
    }
    return out;
}

// `which` is used directly as the byte position of the wanted subtable offset inside the glyph
// info table. The result is the first half of the glyph's value record, whose index must also be
// below the record count.
std::optional<std::int16_t> MathTable::glyph_value(GlyphInfoTable which, std::uint16_t glyph) const {
    if (glyph_info_ == 0) {
        return std::nullopt;
    }
    auto info = fb::from(bytes_, glyph_info_);
    if (!info) {
        return std::nullopt;
    }
    auto sub = fb::follow16(*info, static_cast<std::size_t>(which));
    if (!sub) {
        return std::nullopt;
    }
    auto coverage = fb::follow16(*sub, 0);
    auto count = fb::u16(*sub, 2);
    if (!coverage || !count) {
        return std::nullopt;
    }
    auto index = coverage_index(*coverage, glyph);
    if (!index || *index >= *count) {
        return std::nullopt;
    }
    return fb::i16(*sub, 4 + kValueRecordSize * *index);
}

// 0 when there is no variants subtable or it is too short to hold the overlap.
std::uint16_t MathTable::min_connector_overlap() const {
    if (variants_ == 0) {
        return 0;
    }
    auto variants = fb::from(bytes_, variants_);
    return variants ? fb::u16(*variants, 0).value_or(0) : 0;
}

// Reads the overlap at byte 0, the vertical and horizontal coverage offsets at 2 and 4, their
// construction counts at 6 and 8, and the construction offsets from 10.
std::optional<Construction> MathTable::construction(std::uint16_t glyph, bool horizontal) const {
    if (variants_ == 0) {
        return std::nullopt;
    }
    auto variants = fb::from(bytes_, variants_);
    if (!variants) {
        return std::nullopt;
    }
    auto vert_count = fb::u16(*variants, 6);
    auto horiz_count = fb::u16(*variants, 8);
    if (!vert_count || !horiz_count) {
        return std::nullopt;
    }
    auto coverage = fb::follow16(*variants, horizontal ? 4 : 2);
    if (!coverage) {
        return std::nullopt;
    }
    auto index = coverage_index(*coverage, glyph);
    if (!index || *index >= (horizontal ? *horiz_count : *vert_count)) {
        return std::nullopt;
    }
    // The horizontal construction offsets follow the vertical ones.
    const std::size_t slot = (horizontal ? std::size_t{*vert_count} : 0) + *index;
    // With 3 vertical constructions, horizontal index 1 is slot 4, whose offset sits at byte 10 +
    // 2 * 4 = 18.
    auto record = fb::follow16(*variants, 10 + 2 * slot);
    if (!record) {
        return std::nullopt;
    }
    auto variant_count = fb::u16(*record, 2);
    if (!variant_count) {
        return std::nullopt;
    }
    Construction out;
    out.variants.reserve(*variant_count);
    for (std::size_t i = 0; i < *variant_count; ++i) {
        auto g = fb::u16(*record, 4 + kVariantRecordSize * i);
        auto advance = fb::u16(*record, 4 + kVariantRecordSize * i + 2);
        // The advance is not kept, but an unreadable record still rejects the whole construction.
        if (!g || !advance) {
            return std::nullopt;
        }
        out.variants.push_back(*g);
    }
    auto assembly_offset = fb::u16(*record, 0);
    if (!assembly_offset) {
        return std::nullopt;
    }
    // An assembly offset of 0 means no assembly: parts stays empty while the variants are still
    // returned.
    if (*assembly_offset != 0) {
        auto assembly = fb::from(*record, *assembly_offset);
        if (!assembly) {
            return std::nullopt;
        }
        // The assembly's italics correction (a 4-byte value record) comes first and is not needed.
        auto part_count = fb::u16(*assembly, 4);
        if (!part_count) {
            return std::nullopt;
        }
        out.parts.reserve(*part_count);
        for (std::size_t i = 0; i < *part_count; ++i) {
            const std::size_t at = 6 + kGlyphPartSize * i;
            auto g = fb::u16(*assembly, at);
            auto start = fb::u16(*assembly, at + 2);
            auto end = fb::u16(*assembly, at + 4);
            auto full = fb::u16(*assembly, at + 6);
            auto flags = fb::u16(*assembly, at + 8);
            if (!g || !start || !end || !full || !flags) {
                return std::nullopt;
            }
            // Bit 0 of the part flags marks an extender part.
            out.parts.push_back(Part{*g, *start, *end, *full, (*flags & 1) != 0});
        }
    }
    return out;
}

}  // namespace mathset
