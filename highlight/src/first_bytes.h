// Where a pattern's match can begin, read from its source without compiling it: the bytes the
// first character of a match may start with. A search that finds such a byte nowhere before a
// better match need not compile the pattern at all.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace highlight {

struct FirstBytes {
    std::array<std::uint64_t, 4> bits{};
    // The pattern may match empty, or its source says more than this reading follows: a match may
    // begin anywhere.
    bool anywhere = true;

    bool has(unsigned char byte) const { return (bits[byte >> 6] >> (byte & 63)) & 1; }
    void add(unsigned char byte) { bits[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
    void add_range(unsigned from, unsigned to);
    void add_all(const FirstBytes& other);

    // The first position in [from, to) where a match may begin, or -1 when there is none.
    int earliest(std::string_view text, int from, int to) const;
};

// Where a pattern's match may begin: its first bytes, and byte sets of which a match needs one
// byte each at or after where it begins (the mandatory parts of the pattern, lookaheads included;
// the most selective few), read even when the match may begin anywhere.
struct PatternStart : FirstBytes {
    std::vector<std::array<std::uint64_t, 4>> required;

    // The last position where a match may begin in a text where byte b last occurs at `last[b]`
    // (-1 for nowhere); INT_MAX when nothing is required.
    int latest(const std::array<int, 256>& last) const;
};

// For an Oniguruma pattern (Ruby syntax, UTF-8). Conservative: a byte that may begin a match is
// always in the set; what the reading does not follow (extended mode, \K, conditionals...) gives
// `anywhere`.
PatternStart first_bytes(std::string_view pattern);

// Moves `pos` from a '[' past its bracket expression; false when this reading does not follow it.
bool skip_bracket(std::string_view pattern, std::size_t& pos);

}  // namespace highlight
