/*
 * Classifies names for the parser: operator_limits looks a name up in two fixed tables,
 * bare_identifier turns a few bare words into math nodes, and the superscript functions map
 * superscript characters to plain atoms.
 */
#include "mathset/parser/lexicon.h"

#include <utility>

namespace mathset::lexicon {

namespace {

constexpr std::string_view kNoLimits[] = {
    "ln",  "lg",  "sin", "cos",  "tan",  "cot",  "sec",  "csc",    "log",    "exp",    "dim", "ker",
    "deg", "lcm", "arg", "sinh", "cosh", "tanh", "coth", "arcsin", "arccos", "arctan", "hom",
};
// Operators whose limits go above and below in display style.
constexpr std::string_view kLimits[] = {
    "coprod",   "bigcup",    "bigcap", "bigvee", "bigsqcup", "bigwedge", "bigoplus",
    "biguplus", "bigotimes", "max",    "min",    "sup",      "inf",      "det",
    "gcd",      "Pr",        "limsup", "liminf", "injlim",   "projlim",
};

// Superscript characters and the character each stands for.
constexpr std::pair<char32_t, char32_t> kSuperscripts[] = {
    {U'²', U'2'}, {U'³', U'3'},          {U'¹', U'1'}, {U'ʰ', U'h'}, {U'ʲ', U'j'}, {U'ʳ', U'r'}, {U'ʷ', U'w'},
    {U'ʸ', U'y'}, {U'ˡ', U'l'},          {U'ˢ', U's'}, {U'ˣ', U'x'}, {U'ᵃ', U'a'}, {U'ᵇ', U'b'}, {U'ᵈ', U'd'},
    {U'ᵉ', U'e'}, {U'ᵍ', U'g'},          {U'ᵏ', U'k'}, {U'ᵐ', U'm'}, {U'ᵒ', U'o'}, {U'ᵖ', U'p'}, {U'ᵗ', U't'},
    {U'ᵘ', U'u'}, {U'ᵛ', U'v'},          {U'ᶜ', U'c'}, {U'ᶠ', U'f'}, {U'ᶻ', U'z'}, {U'⁰', U'0'}, {U'ⁱ', U'i'},
    {U'⁴', U'4'}, {U'⁵', U'5'},          {U'⁶', U'6'}, {U'⁷', U'7'}, {U'⁸', U'8'}, {U'⁹', U'9'}, {U'⁻', U'-'},
    {U'ⁿ', U'n'}, {U'\U000107A5', U'q'},
};

}  // namespace

// kNoLimits is searched before kLimits; a name in neither table gives NotOperator.
Limits operator_limits(std::string_view name) {
    for (auto n : kNoLimits) {
        if (n == name) {
            return Limits::NoLimits;
        }
    }
    for (auto n : kLimits) {
        if (n == name) {
            return Limits::Limits;
        }
    }
    return Limits::NotOperator;
}

// zeta becomes a symbol, and "otherwise" becomes upright text only when in_cases is set. Operator
// names become Op nodes whose flag records whether limits go above and below; any other word gives
// nullopt.
std::optional<MathNode> bare_identifier(std::string_view word, bool in_cases) {
    if (word == "zeta") {
        return MathNode(node::Symbol{"zeta"});
    }
    if (in_cases && word == "otherwise") {
        return MathNode(node::Text{TextRun::plain("otherwise"), TextStyle::Text});
    }
    switch (operator_limits(word)) {
        case Limits::NoLimits:
            return MathNode(node::Op{std::string(word), false});
        case Limits::Limits:
            return MathNode(node::Op{std::string(word), true});
        case Limits::NotOperator:
            break;
    }
    return std::nullopt;
}

bool is_superscript_char(char32_t ch) {
    for (auto [s, _] : kSuperscripts) {
        if (s == ch) {
            return true;
        }
    }
    return false;
}

// The minus sign becomes a binary atom, so it is spaced as an operator, and other table entries
// become ordinary atoms of their plain character. A character not in the table comes back
// unchanged as an ordinary atom.
node::Atom superscript_atom(char32_t ch) {
    for (auto [s, plain] : kSuperscripts) {
        if (s == ch) {
            return {plain, plain == U'-' ? AtomKind::Bin : AtomKind::Ord};
        }
    }
    return {ch, AtomKind::Ord};
}

}  // namespace mathset::lexicon
