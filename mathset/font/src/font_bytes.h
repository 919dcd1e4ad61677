// Bounds-checked big-endian reads over a span of font bytes. Every read that would leave the span
// returns nothing, so table readers stay safe on truncated or hostile data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace mathset::font_bytes {

using Bytes = std::span<const std::uint8_t>;

inline std::optional<std::uint16_t> u16(Bytes b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

inline std::optional<std::int16_t> i16(Bytes b, std::size_t at) {
    auto v = u16(b, at);
    if (!v) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(*v);
}

inline std::optional<std::uint32_t> u32(Bytes b, std::size_t at) {
    auto hi = u16(b, at);
    auto lo = u16(b, at + 2);
    if (!hi || !lo) {
        return std::nullopt;
    }
    return (std::uint32_t{*hi} << 16) | *lo;
}

// The bytes from `at` to the end, or nothing when `at` lies past the end.
inline std::optional<Bytes> from(Bytes b, std::size_t at) {
    if (at > b.size()) {
        return std::nullopt;
    }
    return b.subspan(at);
}

// Follows a 16-bit offset stored at `at` (relative to the start of `b`); 0 counts as absent.
inline std::optional<Bytes> follow16(Bytes b, std::size_t at) {
    auto off = u16(b, at);
    if (!off || *off == 0) {
        return std::nullopt;
    }
    return from(b, *off);
}

}  // namespace mathset::font_bytes
