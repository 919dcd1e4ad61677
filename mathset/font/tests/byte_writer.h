// Builds small big-endian font tables by hand for tests.
#pragma once

#include <cstdint>
#include <vector>

namespace mathset::test {

struct ByteWriter {
    std::vector<std::uint8_t> bytes;

    std::size_t here() const { return bytes.size(); }
    ByteWriter& u16(std::uint32_t v) {
        bytes.push_back(std::uint8_t(v >> 8));
        bytes.push_back(std::uint8_t(v));
        return *this;
    }
    ByteWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    ByteWriter& tag(const char (&t)[5]) {
        bytes.insert(bytes.end(), t, t + 4);
        return *this;
    }
    // Writes a 16-bit placeholder and returns its position, for patch().
    std::size_t slot() {
        const std::size_t at = here();
        u16(0);
        return at;
    }
    // Stores the distance from `base` to the current end in a placeholder.
    void patch(std::size_t at, std::size_t base) {
        const std::size_t v = here() - base;
        bytes[at] = std::uint8_t(v >> 8);
        bytes[at + 1] = std::uint8_t(v);
    }
};

}  // namespace mathset::test
