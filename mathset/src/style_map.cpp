/*
 * Maps a character to its styled form for a TextStyle. blocks_for gives each style the starting
 * code points of its Latin, digit and Greek runs in the mathematical alphanumeric range, along
 * with a table of letters whose styled forms sit elsewhere. styled_char classifies the character
 * and applies the matching run. Latin letters consult the hole table first and otherwise add an
 * offset. Digits add their value, and Greek letters and symbols go through greek_offset. A
 * character class without a run in the chosen style is returned unchanged.
 */
#include "mathset/style_map.h"

#include <utility>

namespace mathset {

namespace {

// One letter whose styled form is a fixed code point instead of base plus offset.
struct Hole {
    char32_t from;
    char32_t to;
};

// Letters whose styled form lives in the Letterlike Symbols block instead of the alphanumeric block.
constexpr Hole kItalicHoles[] = {{U'h', 0x210E}};
constexpr Hole kScriptHoles[] = {{U'B', 0x212C}, {U'E', 0x2130}, {U'F', 0x2131}, {U'H', 0x210B},
                                 {U'I', 0x2110}, {U'L', 0x2112}, {U'M', 0x2133}, {U'R', 0x211B},
                                 {U'e', 0x212F}, {U'g', 0x210A}, {U'o', 0x2134}};
constexpr Hole kFrakturHoles[] = {
    {U'C', 0x212D}, {U'H', 0x210C}, {U'I', 0x2111}, {U'R', 0x211C}, {U'Z', 0x2128}};
constexpr Hole kDoubleStruckHoles[] = {{U'C', 0x2102}, {U'H', 0x210D}, {U'N', 0x2115}, {U'P', 0x2119},
                                       {U'Q', 0x211A}, {U'R', 0x211D}, {U'Z', 0x2124}};

char32_t latin_plain(char32_t ch, char32_t base) {
    if (ch >= U'A' && ch <= U'Z') {
        // Capitals take the first 26 slots and lower case the next 26. With base 0x1D400, 'B'
        // gives 0x1D401 and 'b' gives 0x1D400 + 26 + 1 = 0x1D41B. Callers pass only ASCII letters.
        return base + (ch - U'A');
    }
    return base + 26 + (ch - U'a');
}

char32_t latin_with(char32_t ch, char32_t base, const Hole* holes, std::size_t n) {
    // Holes are checked before the offset, so under italic 'h' yields 0x210E instead of base + 26
    // + 7.
    for (std::size_t i = 0; i < n; ++i) {
        if (holes[i].from == ch) {
            return holes[i].to;
        }
    }
    return latin_plain(ch, base);
}

// Offset of a Greek letter or Greek-like symbol inside a 58-character mathematical Greek block, or -1.
// with_epsilon says whether the style maps the lunate epsilon (italic does not).
int greek_offset(char32_t ch, bool symbols, bool with_epsilon) {
    // Capitals give offsets 0 to 24 and lower case gives 26 to 50. Slots 25 and 51 to 57 are used
    // only by the symbol cases below.
    if (ch >= 0x0391 && ch <= 0x03A9) {
        return static_cast<int>(ch - 0x0391);
    }
    if (ch >= 0x03B1 && ch <= 0x03C9) {
        return 26 + static_cast<int>(ch - 0x03B1);
    }
    // Without symbols, only the two letter ranges map.
    if (!symbols) {
        return -1;
    }
    switch (ch) {
        case 0x03F4:  // capital theta symbol
            return 17;
        case 0x2207:  // nabla
            return 25;
        case 0x2202:  // partial differential
            return 51;
        case 0x03F5:  // lunate epsilon
            return with_epsilon ? 52 : -1;
        case 0x03D1:  // theta symbol
            return 53;
        case 0x03F0:  // kappa symbol
            return 54;
        case 0x03D5:  // phi symbol
            return 55;
        case 0x03F1:  // rho symbol
            return 56;
        case 0x03D6:  // pi symbol
            return 57;
        default:
            return -1;
    }
}

// A base of 0 leaves that class of characters unchanged. greek_symbols and epsilon are passed on
// to greek_offset.
struct StyleBlocks {
    char32_t latin = 0;  // 0: unchanged
    const Hole* holes = nullptr;
    std::size_t hole_count = 0;
    char32_t digits = 0;
    char32_t greek = 0;
    bool greek_symbols = false;
    bool epsilon = false;
};

// Takes the hole count from the array's length. Styles built here have no Greek run.
template <std::size_t N>
constexpr StyleBlocks with_holes(char32_t latin, const Hole (&holes)[N], char32_t digits) {
    return {latin, holes, N, digits, 0, false, false};
}

StyleBlocks blocks_for(TextStyle style) {
    switch (style) {
        case TextStyle::Bf:
            // Bf and BoldSymbol share a digit run and map Greek symbols including lunate epsilon.
            // They differ in their Latin and Greek bases.
            return {0x1D400, nullptr, 0, 0x1D7CE, 0x1D6A8, true, true};
        case TextStyle::It:
            return {0x1D434, kItalicHoles, 1, 0, 0x1D6E2, true, false};
        case TextStyle::Sf:
            return {0x1D5A0, nullptr, 0, 0x1D7E2, 0, false, false};
        case TextStyle::Tt:
            return {0x1D670, nullptr, 0, 0x1D7F6, 0, false, false};
        case TextStyle::Bb:
            return with_holes(0x1D538, kDoubleStruckHoles, 0x1D7D8);
        case TextStyle::Cal:
        // Cal and Scr share one set of blocks, so they produce identical characters.
        case TextStyle::Scr:
            return with_holes(0x1D49C, kScriptHoles, 0);
        case TextStyle::Frak:
            return with_holes(0x1D504, kFrakturHoles, 0);
        case TextStyle::BoldSymbol:
            return {0x1D468, nullptr, 0, 0x1D7CE, 0x1D71C, true, true};
        default:
            // Any other style gets all-zero blocks, and every character comes back unchanged.
            return {};
    }
}

}  // namespace

char32_t styled_char(char32_t ch, TextStyle style) {
    StyleBlocks b = blocks_for(style);
    bool is_latin = (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z');
    if (is_latin) {
        // Example for It with 'x': there is no hole, so the result is 0x1D434 + 26 + 23 = 0x1D465.
        return b.latin ? latin_with(ch, b.latin, b.holes, b.hole_count) : ch;
    }
    if (ch >= U'0' && ch <= U'9') {
        // Example for Bf with '7': 0x1D7CE + 7 = 0x1D7D5.
        return b.digits ? b.digits + (ch - U'0') : ch;
    }
    // Only Bf, It and BoldSymbol have a Greek base. Example for Bf with alpha (0x03B1): offset 26
    // gives 0x1D6C2.
    if (b.greek) {
        int off = greek_offset(ch, b.greek_symbols, b.epsilon);
        if (off >= 0) {
            return b.greek + static_cast<char32_t>(off);
        }
    }
    return ch;
}

}  // namespace mathset
