/*
 * Pins the two text forms of Error: display() for users, and diagnostic() as a debug form that
 * names the variant and quotes its payload. ParseError and FontError convert into Error, which
 * records which kind it holds and keeps the inner value for comparison.
 */
#include "mathset/error.h"

#include <gtest/gtest.h>

namespace mathset {
namespace {

TEST(ErrorText, DisplayAndDiagnostic) {
    struct Case {
        Error e;
        const char* display;
        const char* diagnostic;
    } cases[] = {
        {ParseError::trailing_backslash(), "trailing backslash", "Parse(TrailingBackslash)"},
        {ParseError::unsupported("\\widehat"), "unsupported: \\widehat",
         "Parse(Unsupported(\"\\\\widehat\"))"},
        {ParseError::unknown("\\foo"), "unknown command: \\foo", "Parse(Unknown(\"\\\\foo\"))"},
        {ParseError::malformed("unmatched '{'"), "malformed: unmatched '{'",
         "Parse(Malformed(\"unmatched '{'\"))"},
        {ParseError::unmatched_delimiter(), "unmatched delimiter", "Parse(UnmatchedDelimiter)"},
        {ParseError::row_break_outside(), "row break \\\\ outside an environment", "Parse(RowBreakOutside)"},
        {FontError::invalid_face(), "invalid OpenType face", "Font(InvalidFace)"},
        {FontError::missing_glyph(U'x'), "missing glyph for 'x'", "Font(MissingGlyph { ch: 'x' })"},
        {FontError::missing_glyph(U'\''), "missing glyph for '\\''", "Font(MissingGlyph { ch: '\\'' })"},
        {FontError::missing_glyph(U'\u4e2d'), "missing glyph for '\u4e2d'",
         "Font(MissingGlyph { ch: '\u4e2d' })"},
        {Error::unsupported("symbol \\foo"), "unsupported: symbol \\foo",
         "Unsupported { what: \"symbol \\\\foo\" }"},
        {Error::malformed("x\"y"), "malformed: x\"y", "Malformed { what: \"x\\\"y\" }"},
        {Error::invalid_option("size"), "invalid option: size", "InvalidOption { what: \"size\" }"},
    };
    // In diagnostic form, string payloads are double-quoted with backslashes and quotes escaped,
    // so \foo shows as \\foo. Characters are single-quoted, with an apostrophe escaped and a
    // newline shown as \n. Non-ASCII characters such as U+4E2D appear as themselves in both forms.
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.display(), c.display);
        EXPECT_EQ(c.e.diagnostic(), c.diagnostic);
    }
}

TEST(ErrorText, ConversionsKeepTheInnerValue) {
    Error e = ParseError::malformed("empty input");
    // The conversion sets kind to Parse and stores the ParseError unchanged in the parse field, so
    // it still compares equal to a fresh one.
    EXPECT_EQ(e.kind, Error::Kind::Parse);
    EXPECT_EQ(e.parse, ParseError::malformed("empty input"));
    Error f = FontError::missing_glyph(U'\n');
    EXPECT_EQ(f.kind, Error::Kind::Font);
    EXPECT_EQ(f.diagnostic(), "Font(MissingGlyph { ch: '\\n' })");
}

}  // namespace
}  // namespace mathset
