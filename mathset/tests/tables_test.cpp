/*
 * Checks the compiled-in tables the parser and layout consult against fixed expectations. These
 * cover the symbol table's size and counts per kind, lookup by query, and command-name extraction.
 * They also cover resolving a name to a symbol or an error, atom classes, styled character mapping
 * and lexicon word lookups. Any edit to the tables' data has to be matched here: the counts and
 * first entry are asserted exactly.
 */
#include <gtest/gtest.h>

#include "mathset/atoms.h"
#include "mathset/parser/lexicon.h"
#include "mathset/style_map.h"
#include "mathset/symbols.h"

namespace mathset {
namespace {

// Entries are counted by the integer value of their kind, so this assumes kind takes only the
// values 0 to 3; the four counts 430 + 45 + 11 + 7 add up to the 493 entries.
TEST(SymbolTable, ShapeOfTheCompiledInData) {
    const auto& t = symbol_table();
    ASSERT_EQ(t.size(), 493u);
    int counts[4] = {};
    for (const auto& e : t) {
        ++counts[static_cast<int>(e.kind)];
    }
    EXPECT_EQ(counts[0], 430);
    EXPECT_EQ(counts[1], 45);
    EXPECT_EQ(counts[2], 11);
    EXPECT_EQ(counts[3], 7);
    EXPECT_EQ(t.front().latex, "\\alpha");
    EXPECT_EQ(t.front().description, "Greek Alphabet (Lowercase/Uppercase)");
}

// A query may carry or omit the leading backslash and may have surrounding spaces, and the entry's
// LaTeX form can include a template such as "\\hat{}". command_name trims spaces, drops the
// backslash and stops the name at a non-letter ("\\alpha_0" gives "alpha"). It keeps a single
// symbol after a backslash, and returns a lone backslash unchanged.
TEST(SymbolTable, LookupPasses) {
    struct Case {
        const char* query;
        const char* latex;
    } cases[] = {
        {"alpha", "\\alpha"},
        {"aleph", "\\aleph"},
        {"sum", "\\sum"},
        {"\\sum", "\\sum"},
        {"langle", "\\langle"},
        {"int", "\\int"},
        {"%", "\\%"},
        {"hat", "\\hat{}"},
        {" \\{ ", "\\{"},
        {"[", "["},
        {"lim", "\\lim_{{} \\to {}}"},
    };
    for (const auto& c : cases) {
        auto e = lookup(c.query);
        ASSERT_TRUE(e.has_value()) << c.query;
        EXPECT_EQ(e->latex, c.latex) << c.query;
    }
    EXPECT_FALSE(lookup("foo").has_value());
    EXPECT_EQ(command_name("  \\alpha_0 "), "alpha");
    EXPECT_EQ(command_name("\\{"), "{");
    EXPECT_EQ(command_name("x"), "x");
    EXPECT_EQ(command_name("\\"), "\\");
}

// Aliases resolve to one spelling: le to leq, owns to ni. Commands listed but not drawn as symbols
// give "unsupported", and anything else gives "unknown command".
TEST(SymbolTable, SymbolOrUnknown) {
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"le", "(symbol leq)"},
        {"dots", "(symbol ldots)"},
        {"ne", "(symbol neq)"},
        {"Xi", "(symbol Xi)"},
        {"owns", "(symbol ni)"},
        {"alpha", "(symbol alpha)"},
        {"widehat", "unsupported: \\widehat"},
        {"frac", "unsupported: \\frac"},
        {"foo", "unknown command: \\foo"},
    };
    for (const auto& c : cases) {
        auto r = parse_symbol_or_unknown(c.name);
        EXPECT_EQ(r ? r->gold() : r.error().display(), c.want) << c.name;
    }
}

// Command names and single characters are classified by the same function; ":" is Ord, while
// "colon" and ";" are Punct.
TEST(AtomClasses, NamesAndCharacters) {
    EXPECT_EQ(symbol_atom_kind("cdots"), AtomKind::Inner);
    EXPECT_EQ(symbol_atom_kind("ldots"), AtomKind::Inner);
    EXPECT_EQ(symbol_atom_kind("colon"), AtomKind::Punct);
    EXPECT_EQ(symbol_atom_kind("lim"), AtomKind::Op);
    EXPECT_EQ(symbol_atom_kind("langle"), AtomKind::Open);
    EXPECT_EQ(symbol_atom_kind("rVert"), AtomKind::Close);
    EXPECT_EQ(symbol_atom_kind("times"), AtomKind::Bin);
    EXPECT_EQ(symbol_atom_kind("Vvdash"), AtomKind::Rel);
    EXPECT_EQ(symbol_atom_kind("alpha"), AtomKind::Ord);
    EXPECT_EQ(symbol_atom_kind(":"), AtomKind::Ord);
    EXPECT_EQ(symbol_atom_kind("("), AtomKind::Open);
    EXPECT_EQ(symbol_atom_kind(";"), AtomKind::Punct);
    EXPECT_EQ(symbol_atom_kind("="), AtomKind::Rel);
}

// Characters a style does not cover come back unchanged. Examples are digits in It, Greek in Sf,
// everything in Rm and Pmb, and "+" in Bf. Some letters map to code points far from their
// neighbours': 'h' in It gives 0x210E, while 'a' in It gives 0x1D44E.
TEST(AlphabetMap, Styles) {
    struct Case {
        char32_t ch;
        TextStyle style;
        char32_t want;
    } cases[] = {
        {U'h', TextStyle::It, 0x210E},
        {U'R', TextStyle::Bb, 0x211D},
        {U'0', TextStyle::It, U'0'},
        {0x0391, TextStyle::Sf, 0x0391},
        {U'e', TextStyle::Cal, 0x212F},
        {U'A', TextStyle::Bf, 0x1D400},
        {U'z', TextStyle::Bf, 0x1D433},
        {U'7', TextStyle::Bf, 0x1D7D5},
        {U'a', TextStyle::It, 0x1D44E},
        {0x03B1, TextStyle::It, 0x1D6FC},
        {0x03C2, TextStyle::Bf, 0x1D6D3},
        {0x03F5, TextStyle::It, 0x03F5},
        {0x03F5, TextStyle::Bf, 0x1D6DC},
        {0x2202, TextStyle::BoldSymbol, 0x1D74F},
        {0x2207, TextStyle::It, 0x1D6FB},
        {U'A', TextStyle::Sf, 0x1D5A0},
        {U'1', TextStyle::Tt, 0x1D7F7},
        {U'x', TextStyle::Tt, 0x1D6A1},
        {U'C', TextStyle::Frak, 0x212D},
        {U'a', TextStyle::Frak, 0x1D51E},
        {U'B', TextStyle::Scr, 0x212C},
        {U'A', TextStyle::Cal, 0x1D49C},
        {U'3', TextStyle::Bb, 0x1D7DB},
        {U'a', TextStyle::BoldSymbol, 0x1D482},
        {0x03A9, TextStyle::BoldSymbol, 0x1D734},
        {U'a', TextStyle::Rm, U'a'},
        {U'a', TextStyle::Pmb, U'a'},
        {U'+', TextStyle::Bf, U'+'},
        {0x03D1, TextStyle::Bf, 0x1D6DD},
        {0x03F4, TextStyle::It, 0x1D6F3},
    };
    // Both sides are cast to uint32_t so gtest prints numbers; on a mismatch the input is printed
    // in hex with the style's name.
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(styled_char(c.ch, c.style)), static_cast<std::uint32_t>(c.want))
            << std::hex << static_cast<std::uint32_t>(c.ch) << " " << name_of(c.style);
    }
}

// operator_limits tells apart operators that take limits (max, bigcup), operators that don't
// (sin), and non-operators. bare_identifier's second argument gates plain words: "otherwise"
// becomes text only when it is true, while Greek and operator names resolve either way.
TEST(Lexicon, Words) {
    EXPECT_EQ(lexicon::operator_limits("max"), lexicon::Limits::Limits);
    EXPECT_EQ(lexicon::operator_limits("sin"), lexicon::Limits::NoLimits);
    EXPECT_EQ(lexicon::operator_limits("bigcup"), lexicon::Limits::Limits);
    EXPECT_EQ(lexicon::operator_limits("foo"), lexicon::Limits::NotOperator);
    EXPECT_EQ(lexicon::bare_identifier("zeta", false)->gold(), "(symbol zeta)");
    EXPECT_EQ(lexicon::bare_identifier("otherwise", true)->gold(), R"~((text text "otherwise"))~");
    EXPECT_FALSE(lexicon::bare_identifier("otherwise", false).has_value());
    EXPECT_EQ(lexicon::bare_identifier("sin", false)->gold(), "(op sin)");
    EXPECT_TRUE(lexicon::is_superscript_char(0x107A5));
    EXPECT_FALSE(lexicon::is_superscript_char(U'2'));
    EXPECT_EQ(lexicon::superscript_atom(U'⁻').kind, AtomKind::Bin);
}

}  // namespace
}  // namespace mathset
