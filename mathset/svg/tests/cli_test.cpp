// The mathset svg command: its output is the library's, its failures are one error line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "mathset/parser/parse.h"
#include "svg_fixture.h"

namespace mathset {
namespace {

using namespace fixture;

// The exit code of the command, or -1 when it could not be started or did not exit normally; out
// holds its standard output only.
struct CommandResult {
    int status = -1;
    std::string out;
};

// Wraps an argument in single quotes for the shell, and each quote inside becomes '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

CommandResult run(const std::vector<std::string>& args) {
    std::string command = MATHSET_CLI;
    for (const std::string& a : args) {
        command += ' ' + quoted(a);
    }
    // Standard error is discarded, so the usage-error cases below compare against empty output.
    command += " 2>/dev/null";
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return r;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        r.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The document the library itself writes for tex, with the same glyph-fallback layout; the input
// must parse and lay out, because each result is dereferenced unchecked.
std::string library_svg(const char* tex, MathStyle style, const SvgOptions& options) {
    auto node = parse(tex);
    auto box = layout_with_glyph_fallback(*node, stix(), style, options.size, nullptr);
    return *render_svg(*box, stix(), options);
}

TEST(SvgCommand, PrintsTheLibrarysDocument) {
    const char* tex = R"(\sum_{i=1}^n \frac{i}{2})";
    SvgOptions big;
    big.size = d(20);
    big.color = Color{0x1e, 0x1e, 0x23};
    struct Case {
        std::vector<std::string> args;
        MathStyle style;
        SvgOptions options;
    };
    const Case cases[] = {
        {{"svg", tex}, MathStyle::Text, {}},
        {{"svg", "--display", tex}, MathStyle::Display, {}},
        {{"svg", "--size", "20", "--color", "#1E1E23", "--display", tex}, MathStyle::Display, big},
    };
    for (const Case& c : cases) {
        // The three cases have 2, 3 and 7 arguments, so the count names the failing one.
        SCOPED_TRACE(c.args.size());
        const CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, library_svg(tex, c.style, c.options));
    }
}

// With --display and no size, the box command must print the em extents the library gives for
// display style at 12 pt, as decimals on one line.
TEST(SvgCommand, BoxPrintsTheExtentInEm) {
    const char* tex = R"(\frac{a}{b_1})";
    auto box = layout_with_glyph_fallback(*parse(tex), stix(), MathStyle::Display, d(12), nullptr);
    const CommandResult r = run({"box", "--display", tex});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, to_dec_string(box->width) + " " + to_dec_string(box->height) + " " +
                         to_dec_string(box->depth) + "\n");
}

// Errors in the formula or in an option value exit with 1 and one line on standard output. Bad
// usage exits with 2 and writes nothing there: no formula, a missing option value, two formulas or
// an unknown flag.
TEST(SvgCommand, ErrorsAreOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"svg", R"(\frac{a})"}, 1, "error: malformed: missing argument\n"},
        {{"svg", "x+\u4E2D"}, 1, "error: missing glyph for '\u4E2D'\n"},
        {{"svg", R"(\nosuchcommand)"}, 1, "error: unknown command: \\nosuchcommand\n"},
        {{"svg", "--size", "0", "x"}, 1, "error: invalid option: size must be a positive number\n"},
        {{"svg", "--size", "big", "x"}, 1, "error: invalid option: size must be a positive number\n"},
        {{"svg", "--color", "red", "x"}, 1, "error: invalid option: color must be #rrggbb\n"},
        {{"svg", "--color", "#12345g", "x"}, 1, "error: invalid option: color must be #rrggbb\n"},
        {{"svg"}, 2, ""},
        {{"svg", "--size"}, 2, ""},
        {{"svg", "a", "b"}, 2, ""},
        {{"svg", "--bold", "x"}, 2, ""},
    };
    for (const Case& c : cases) {
        // The last argument names each case, because the argument counts repeat.
        SCOPED_TRACE(c.args.back());
        const CommandResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
}  // namespace mathset
