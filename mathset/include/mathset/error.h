// The typesetter's error values. Every failure is one of these; `display` is the text a caller shows,
// `diagnostic` names the variant and its payload (for example `Font(MissingGlyph { ch: 'x' })`) so that
// callers can tell failures apart without matching on message text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mathset {

struct ParseError {
    enum class Kind : std::uint8_t {
        TrailingBackslash,
        Unsupported,
        Unknown,
        Malformed,
        UnmatchedDelimiter,
        RowBreakOutside,
    };
    Kind kind = Kind::Malformed;
    std::string text;  // payload of Unsupported, Unknown and Malformed; empty otherwise

    static ParseError trailing_backslash() { return {Kind::TrailingBackslash, {}}; }
    static ParseError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
    static ParseError unknown(std::string t) { return {Kind::Unknown, std::move(t)}; }
    static ParseError malformed(std::string t) { return {Kind::Malformed, std::move(t)}; }
    static ParseError unmatched_delimiter() { return {Kind::UnmatchedDelimiter, {}}; }
    static ParseError row_break_outside() { return {Kind::RowBreakOutside, {}}; }

    std::string display() const;
    std::string diagnostic() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

struct FontError {
    enum class Kind : std::uint8_t { InvalidFace, MissingGlyph };
    Kind kind = Kind::InvalidFace;
    char32_t ch = 0;  // payload of MissingGlyph

    static FontError invalid_face() { return {Kind::InvalidFace, 0}; }
    static FontError missing_glyph(char32_t c) { return {Kind::MissingGlyph, c}; }

    std::string display() const;
    std::string diagnostic() const;
    friend bool operator==(const FontError&, const FontError&) = default;
};

struct Error {
    enum class Kind : std::uint8_t { Parse, Font, Unsupported, Malformed, InvalidOption };
    Kind kind = Kind::Malformed;
    ParseError parse;  // set for Kind::Parse
    FontError font;    // set for Kind::Font
    std::string what;  // payload of Unsupported, Malformed and InvalidOption

    Error() = default;
    // A parse or font failure converts into the general error unchanged.
    Error(ParseError e) : kind(Kind::Parse), parse(std::move(e)) {}
    Error(FontError e) : kind(Kind::Font), font(e) {}

    static Error unsupported(std::string w) { return make(Kind::Unsupported, std::move(w)); }
    static Error malformed(std::string w) { return make(Kind::Malformed, std::move(w)); }
    static Error invalid_option(std::string w) { return make(Kind::InvalidOption, std::move(w)); }

    std::string display() const;
    std::string diagnostic() const;
    friend bool operator==(const Error&, const Error&) = default;

  private:
    static Error make(Kind k, std::string w) {
        Error e;
        e.kind = k;
        e.what = std::move(w);
        return e;
    }
};

// Debug-style quoting used by the diagnostic forms: "text" and 'c' with backslash escapes.
std::string debug_quote(std::string_view text);
std::string debug_quote(char32_t ch);

}  // namespace mathset
