// `ssty` alternates from a hand-built GSUB: only alternate substitutions of the ssty feature count
// (also behind extension lookups), entries come out sorted, and the first entry for a glyph wins.
#include <gtest/gtest.h>

#include <algorithm>

#include "byte_writer.h"
#include "mathset/font/math_font.h"
#include "mathset/font/script_alternates.h"

namespace mathset {
namespace {

using test::ByteWriter;

// Alternate substitution format 1 at the writer's end: coverage (format 1 glyph list or, when
// `range_start` is set, one format 2 range) and one alternate set per covered glyph.
void alternate_subtable(ByteWriter& w, const std::vector<std::uint16_t>& glyphs,
                        const std::vector<std::vector<std::uint16_t>>& sets, bool as_range) {
    const std::size_t base = w.here();
    w.u16(1);
    const std::size_t coverage = w.slot();
    w.u16(static_cast<std::uint16_t>(sets.size()));
    std::vector<std::size_t> set_slots;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        set_slots.push_back(w.slot());
    }
    w.patch(coverage, base);
    if (as_range) {
        w.u16(2).u16(1).u16(glyphs.front()).u16(glyphs.back()).u16(0);
    } else {
        w.u16(1).u16(static_cast<std::uint16_t>(glyphs.size()));
        for (auto g : glyphs) {
            w.u16(g);
        }
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        w.patch(set_slots[i], base);
        w.u16(static_cast<std::uint16_t>(sets[i].size()));
        for (auto g : sets[i]) {
            w.u16(g);
        }
    }
}

// Features: liga -> lookup 0; ssty -> lookups 1, 2, 3 (and 1 again).
// Lookup 0: alternates for glyph 10 (not ssty, ignored).
// Lookup 1: alternates for glyphs 20..23 as a coverage range; glyph 23's set is empty.
// Lookup 2: an extension lookup wrapping alternates for glyphs 5 and 20 (20 is already taken).
// Lookup 3: a single substitution of glyph 7 (not an alternate substitution, ignored).
std::vector<std::uint8_t> sample_gsub() {
    ByteWriter w;
    w.u16(1).u16(0).u16(0);
    const std::size_t features_slot = w.slot();
    const std::size_t lookups_slot = w.slot();

    w.patch(features_slot, 0);
    const std::size_t features = w.here();
    w.u16(2);
    w.tag("liga");
    const std::size_t liga = w.slot();
    w.tag("ssty");
    const std::size_t ssty = w.slot();
    w.patch(liga, features);
    w.u16(0).u16(1).u16(0);
    w.patch(ssty, features);
    w.u16(0).u16(4).u16(1).u16(2).u16(3).u16(1);

    w.patch(lookups_slot, 0);
    const std::size_t lookups = w.here();
    w.u16(4);
    std::size_t lookup_slots[4];
    for (auto& s : lookup_slots) {
        s = w.slot();
    }
    auto lookup_header = [&](int index, std::uint16_t type) {
        w.patch(lookup_slots[index], lookups);
        const std::size_t base = w.here();
        w.u16(type).u16(0).u16(1);
        const std::size_t sub = w.slot();
        w.patch(sub, base);
    };
    lookup_header(0, 3);
    alternate_subtable(w, {10}, {{99}}, false);
    lookup_header(1, 3);
    alternate_subtable(w, {20, 21, 22, 23}, {{120, 220}, {121}, {122, 222, 322}, {}}, true);
    lookup_header(2, 7);
    const std::size_t ext = w.here();
    w.u16(1).u16(3).u32(8);
    EXPECT_EQ(w.here() - ext, 8u);
    alternate_subtable(w, {5, 20}, {{105, 205}, {999}}, false);
    lookup_header(3, 1);
    const std::size_t single = w.here();
    w.u16(1);
    const std::size_t cov = w.slot();
    w.u16(100);
    w.patch(cov, single);
    w.u16(1).u16(1).u16(7);
    return w.bytes;
}

TEST(ScriptAlternates, ReadsSstyAlternatesSortedFirstWins) {
    const auto entries = read_script_alternates(sample_gsub());
    const std::vector<ScriptAlternateEntry> expected{
        {1, 105, 1, 205, 5},
        {1, 120, 1, 220, 20},
        {1, 121, 0, 0, 21},
        {1, 122, 1, 222, 22},
    };
    EXPECT_EQ(entries, expected);
    ASSERT_NE(find_script_alternate(entries, 21), nullptr);
    EXPECT_EQ(find_script_alternate(entries, 21)->script, 121);
    EXPECT_EQ(find_script_alternate(entries, 10), nullptr);
    EXPECT_EQ(find_script_alternate(entries, 23), nullptr);
    EXPECT_EQ(find_script_alternate({}, 5), nullptr);
}

TEST(ScriptAlternates, TruncatedTablesNeverReadOutOfBounds) {
    const auto whole = sample_gsub();
    const auto full = read_script_alternates(whole);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::vector<std::uint8_t> copy(whole.begin(),
                                             whole.begin() + static_cast<std::ptrdiff_t>(length));
        const auto entries = read_script_alternates(copy);
        EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return a.base < b.base; }));
        for (const auto& e : entries) {
            // A truncated table may lose a scriptscript form, never invent a glyph.
            auto* f = find_script_alternate(full, e.base);
            ASSERT_NE(f, nullptr) << length;
            EXPECT_EQ(e.script, f->script) << length;
            EXPECT_TRUE(e.has_scriptscript == 0 || e.scriptscript == f->scriptscript) << length;
        }
    }
    EXPECT_TRUE(read_script_alternates({}).empty());
}

TEST(ScriptAlternates, PackagedStixHasNoSstyFeature) {
    // The npm package's font keeps only the ccmp and locl features, so script styles use the base
    // glyphs. Should a later package restore ssty, this test tells us to look at the layout again.
    auto font = MathFont::stix_two_math();
    ASSERT_TRUE(font.has_value());
    EXPECT_TRUE(font->script_alternates().empty());
}

}  // namespace
}  // namespace mathset
