// Theme rule ranking: which rule colours a scope path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstddef>
#include <cstring>

#include "packed_theme.h"
#include "theme.h"

namespace highlight {
namespace {

// Adapts a vector to the ScopePathView that Theme::match reads, with index 0 as the innermost
// scope. The helper below fills it in reverse of the order it is written.
struct Path final : ScopePathView {
    std::vector<std::string> names;  // innermost first
    std::size_t size() const override { return names.size(); }
    std::string_view at(std::size_t i) const override { return names[i]; }
};

// `outer_to_inner` like "source.css meta.rule constant.other.color".
Color match(const Theme& theme, const std::string& outer_to_inner) {
    // Each space-separated name is inserted at the front, so "source.css meta.rule
    // constant.other.color" becomes {"constant.other.color", "meta.rule", "source.css"}, innermost
    // first, as Path expects.
    Path path;
    std::size_t start = 0;
    while (start <= outer_to_inner.size()) {
        const std::size_t space = outer_to_inner.find(' ', start);
        // On the last name `space` is npos, so `space - start` is still huge and substr takes the
        // rest of the string.
        path.names.insert(path.names.begin(), outer_to_inner.substr(start, space - start));
        // Breaking here ends the loop after the last name. The `start <= size()` test only stops
        // it early when the text ends in a space, after an empty final name has been added.
        if (space == std::string::npos) {
            break;
        }
        start = space + 1;
    }
    return theme.match(path);
}

// Every rule has its own foreground, so the colour a path gets tells which rule won. The rules
// pair up to exercise depth, selector lists, parent paths, the ">" child, rule order, a missing
// foreground and bad colour text.
const char* const kTheme = R"json({
  "colors": {"editor.foreground": "#F8F8F2"},
  "tokenColors": [
    {"scope": "string", "settings": {"foreground": "#111111"}},
    {"scope": "string.quoted", "settings": {"foreground": "#222222"}},
    {"scope": ["constant.other", "support.type"], "settings": {"foreground": "#333333"}},
    {"scope": "source.css constant.other.color", "settings": {"foreground": "#444444"}},
    {"scope": "meta.rule constant.other", "settings": {"foreground": "#555555"}},
    {"scope": "source > keyword", "settings": {"foreground": "#666666"}},
    {"scope": "keyword", "settings": {"foreground": "#777777"}},
    {"scope": ",keyword.control,keyword.operator,", "settings": {"foreground": "#888888"}},
    {"scope": "keyword.operator", "settings": {"foreground": "#999999"}},
    {"scope": "comment", "settings": {"fontStyle": "italic"}},
    {"scope": "markup.bold", "settings": {"foreground": "#abc"}},
    {"scope": "markup.italic", "settings": {"foreground": "not a colour"}}
  ]
})json";

TEST(Theme, RanksRulesLikeTheReferenceEngine) {
    auto theme = Theme::parse(kTheme);
    ASSERT_TRUE(theme.has_value()) << theme.error();
    EXPECT_EQ(theme->default_foreground(), 0xF8F8F2u);  // the editor foreground colours plain text
    const struct {
        const char* path;
        Color expected;
    } cases[] = {
        {"source.js string.quoted.double", 0x222222},  // deeper scope match wins
        {"source.js string.unquoted", 0x111111},
        {"source.js constant.other.color", 0x333333},             // comma/array lists
        {"source.css meta.rule constant.other.color", 0x444444},  // deeper selector beats parent path
        {"source.scss meta.rule constant.other", 0x555555},
        {"source.js support.type.builtin", 0x333333},
        {"source.js keyword.other", 0x666666},  // ">" child: the keyword's parent is "source"
        {"source.js meta.block keyword.other", 0x777777},
        {"source.js keyword.control", 0x888888},   // leading and trailing commas are ignored
        {"source.js keyword.operator", 0x999999},  // the later rule for the same selector wins
        {"source.js comment.line", kNoColor},      // a rule without foreground sets none
        {"source.js markup.bold", 0xAABBCC},       // short form
        {"source.js markup.italic", kNoColor},     // an invalid colour is ignored
        {"source.js entity.name", kNoColor},
    };
    // The path is streamed with each failure so a broken case can be told apart from the others.
    for (const auto& c : cases) {
        EXPECT_EQ(match(*theme, c.path), c.expected) << c.path;
    }
}

// This theme keeps its rules under "settings" rather than "tokenColors". Its first rule has no
// scope, and its foreground must become the default text colour.
TEST(Theme, ScopelessRuleSetsTheDefault) {
    auto theme = Theme::parse(R"json({"settings": [{"settings": {"foreground": "#323232"}},
                                       {"scope": "string", "settings": {"foreground": "#183691"}}]})json");
    ASSERT_TRUE(theme.has_value());
    EXPECT_EQ(theme->default_foreground(), 0x323232u);
    EXPECT_EQ(match(*theme, "source.c string"), 0x183691u);
}

TEST(Theme, RejectsWhatIsNotATheme) {
    // An empty text, a top-level array, an object with no rule list, and a rule list that is a
    // number must each fail to parse.
    for (const char* text : {"", "[]", "{}", "{\"settings\": 3}"}) {
        EXPECT_FALSE(Theme::parse(text).has_value()) << text;
    }
}

// The flat form is what the build compiles in: read back in place it must colour as the parsed
// theme does, and damaged bytes must be refused rather than read out of bounds.
TEST(Theme, FlatFormReadInPlaceColoursAlike) {
    auto parsed = Theme::parse(kTheme);
    ASSERT_TRUE(parsed.has_value());
    // The flat form is read in place, so it is copied into a local string that stays alive for as
    // long as `opened` is used.
    const std::string bytes(parsed->packed());
    auto opened = Theme::open(bytes);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->default_foreground(), parsed->default_foreground());
    // These paths cover a scoped win, a parent-path win, the ">" child, a missing foreground and
    // no match at all, plus an outer scope not used above.
    for (const char* path : {"source.js string.quoted.double", "source.css meta.rule constant.other.color",
                             "source.js keyword.other", "source.js meta.block keyword.other",
                             "source.js comment.line", "source.js entity.name", "text.md markup.bold"}) {
        EXPECT_EQ(match(*opened, path), match(*parsed, path)) << path;
    }
}

TEST(Theme, DamagedFlatFormIsRefused) {
    using namespace packed_theme;
    auto parsed = Theme::parse(kTheme);
    ASSERT_TRUE(parsed.has_value());
    const std::string bytes(parsed->packed());
    // Every seventh prefix shorter than the whole blob, starting from empty, must be refused, not
    // read past its end.
    for (std::size_t size = 0; size < bytes.size(); size += 7) {
        EXPECT_FALSE(Theme::open(bytes.substr(0, size)).has_value()) << size;
    }
    Header header;
    // The header is copied out with memcpy so the test never reads it through a possibly
    // misaligned pointer into the string.
    std::memcpy(&header, bytes.data(), sizeof header);
    // With at least one rule and one parent, the rule and parent offsets computed below point
    // inside the blob.
    ASSERT_GT(header.rule_count, 0u);
    ASSERT_GT(header.parent_count, 0u);
    // The flat form is laid out as the header, then node_count Nodes, then rule_count Rules, then
    // the parent entries, which begin with a Text.
    const std::size_t rules = sizeof(Header) + header.node_count * sizeof(Node);
    const std::size_t parents = rules + header.rule_count * sizeof(Rule);
    const struct {
        const char* what;
        std::size_t at;
    } fields[] = {
        {"magic", offsetof(Header, magic)},
        {"node count", offsetof(Header, node_count)},
        {"text size", offsetof(Header, text_size)},
        {"first child", sizeof(Header) + offsetof(Node, first_child)},
        {"rule count", sizeof(Header) + offsetof(Node, rule_count)},
        {"name", sizeof(Header) + offsetof(Node, name) + offsetof(Text, offset)},
        {"first parent", rules + offsetof(Rule, first_parent)},
        {"parent text", parents + offsetof(Text, size)},
    };
    for (const auto& field : fields) {
        std::string damaged = bytes;
        // Each field gets a fresh copy of the good bytes, so only one value is damaged at a time.
        // The large count or offset must make open refuse the blob.
        const std::uint32_t wild = 0xFFFFFFF0u;
        std::memcpy(damaged.data() + field.at, &wild, sizeof wild);
        EXPECT_FALSE(Theme::open(damaged).has_value()) << field.what;
    }
}

TEST(Theme, Colours) {
    // Eight digits drop the last pair, three digits double each digit, and text without "#", with
    // five digits or with non-hex digits gives no colour.
    EXPECT_EQ(parse_color("#a71d5d"), 0xA71D5Du);
    EXPECT_EQ(parse_color("#6272A4FF"), 0x6272A4u);
    EXPECT_EQ(parse_color("#fff"), 0xFFFFFFu);
    EXPECT_FALSE(parse_color("a71d5d").has_value());
    EXPECT_FALSE(parse_color("#12345").has_value());
    EXPECT_FALSE(parse_color("#gg0000").has_value());
}

}  // namespace
}  // namespace highlight
