// The packed form of a TextMate grammar: what its JSON file says, as flat tables of 32-bit
// numbers and one pool of text, so that a grammar is ready to use without parsing. The build packs
// every grammar of the collection this way; a grammar given as JSON text is packed on load.
//
// Layout: Header, Rule[rule_count], std::uint32_t pool[pool_size], char text[text_size]. Numbers
// are in the byte order of the machine that packed them (the build machine is the target).
#pragma once

#include <cstdint>

namespace highlight::packed {

inline constexpr std::uint32_t kMagic = 0x31524754;  // "TGR1"
inline constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

// A piece of the text pool; size kAbsent when the field is not in the grammar.
struct Text {
    std::uint32_t offset = 0;
    std::uint32_t size = kAbsent;
};

// A run of pool entries; count kAbsent when the field is not in the grammar.
struct List {
    std::uint32_t offset = 0;
    std::uint32_t count = kAbsent;
};

inline constexpr std::uint32_t kApplyEndPatternLast = 1;

struct Rule {
    Text name, content_name, match, begin, end, while_, include;
    // Capture number and rule index, two entries per capture.
    List captures, begin_captures, end_captures, while_captures;
    List patterns;    // rule indices
    List repository;  // name offset, name size, rule index: three entries each, sorted by name
    std::uint32_t flags = 0;
};

struct Header {
    std::uint32_t magic = kMagic;
    std::uint32_t rule_count = 0;
    std::uint32_t pool_size = 0;
    std::uint32_t text_size = 0;
    Text scope_name;
    Text injection_selector;
    std::uint32_t self = 0;  // the top-level rule: the grammar's patterns under its scope name
    List repository;         // as in Rule
    List injections;         // selector offset, selector size, rule index: three entries each
};

// Read in place from 4-byte boundaries: every part keeps the next one aligned.
static_assert(sizeof(Header) % 4 == 0 && sizeof(Rule) % 4 == 0 && alignof(Rule) == 4);

}  // namespace highlight::packed
