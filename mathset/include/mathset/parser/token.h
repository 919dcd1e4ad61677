// The scanner's tokens and the tokenizer that turns formula source into them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "mathset/error.h"

namespace mathset {

struct Token {
    enum class Kind : std::uint8_t {
        Char,
        Command,
        BeginGroup,
        EndGroup,
        Superscript,
        Subscript,
        AlignTab,
        MathShift,
        DisplayShift,
        Space,
    };
    Kind kind = Kind::Char;
    char32_t ch = 0;   // for Char
    std::string text;  // command name (no backslash)

    static Token of_char(char32_t c) { return {Kind::Char, c, {}}; }
    static Token command(std::string name) { return {Kind::Command, 0, std::move(name)}; }
    static Token of(Kind k) { return {k, 0, {}}; }

    bool is_char(char32_t c) const { return kind == Kind::Char && ch == c; }
    bool is_command(std::string_view name) const { return kind == Kind::Command && text == name; }
    // What error messages print for the token: char:x, cmd:foo, {, }, ^, _, &, $, $$, space.
    std::string display() const;
    friend bool operator==(const Token&, const Token&) = default;
};

using Tokens = std::vector<Token>;

// Trims the source, keeping the one space of a final control space "\ ".
std::string preprocess(std::string_view source);

std::expected<Tokens, ParseError> tokenize(std::string_view text);

}  // namespace mathset
