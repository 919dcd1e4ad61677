// System-font glyphs for characters the math font lacks: the outline pen, the face reader, the
// candidate order and the per-formula cache and budgets, against a small database of Debian's fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>

#include "mathset/font/math_font.h"
#include "mathset/layout/layout.h"
#include "mathset/parser/parse.h"
#include "native/font_database.h"
#include "native/math_fallback.h"
#include "native/native.h"
#include "native/outline.h"

namespace tavi::native {
namespace {

using mathset::TextStyle;

// Fixed system paths; the third is a collection file whose second face is read by index 1.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Skips the whole test when any listed file is absent, because GTEST_SKIP returns from the test
// body.
#define REQUIRE_FONTS(...)                                                     \
    for (const char* file : {__VA_ARGS__}) {                                   \
        if (!std::filesystem::exists(file))                                    \
            GTEST_SKIP() << file << " is missing (scripts/setup installs it)"; \
    }

// One family per face, an empty PostScript name, and face index 0 unless given.
FaceInfo face(std::string family, std::uint16_t weight, FaceStyle style, std::string file,
              std::uint32_t index = 0) {
    return FaceInfo{.families = {std::move(family)},
                    .postscript_name = "",
                    .weight = weight,
                    .style = style,
                    .file = std::move(file),
                    .index = index};
}

// Families map to one face whatever the request; every query is counted.
class FakeDatabase final : public FontDatabase {
  public:
    // Faces indexed by FaceId. A family may map to an id past the end of faces, as 7 does below,
    // to stand for a face the database does not know.
    std::vector<FaceInfo> faces;
    std::map<std::string, FaceId, std::less<>> families;
    // Mutable so the const query can count. Every call counts, hits and misses alike, which lets
    // tests tell how many searches ran.
    mutable int queries = 0;

    // The request's weight and style are ignored: a family always gives its one face.
    std::optional<FaceId> query(std::string_view family, const FaceRequest&) const override {
        ++queries;
        const auto found = families.find(family);
        return found == families.end() ? std::nullopt : std::optional<FaceId>(found->second);
    }
    std::size_t face_count() const override { return faces.size(); }
    // Out-of-range ids give nullptr, which is how face 7 is unknown.
    const FaceInfo* face(FaceId id) const override { return id < faces.size() ? &faces[id] : nullptr; }
};

MathFallback fallback_over(std::shared_ptr<const FakeDatabase> db) {
    // The lambda holds the shared pointer, so the fake stays alive while the fallback runs and the
    // test can still read its query count.
    return MathFallback([db] { return std::shared_ptr<const FontDatabase>(db); });
}

// Reads a glyph straight from the file, bypassing MathFallback, to get the expected outline text
// and its byte size.
std::string outline_text(const char* file, char32_t ch, std::uint32_t index = 0) {
    const auto bytes = FontFile::map(file);
    const auto glyph = outline(bytes->bytes(), index, ch);
    return glyph ? *glyph->outline : std::string("<none>");
}

std::string message_of(const mathset::Error& error) {
    return error.diagnostic();
}

// The diagnostic every fallback budget failure is expected to give, whether it is the byte budgets
// or the cache.
const std::string kBudgetDiagnostic = "Unsupported { what: \"公式字体回退超过本次排版预算\" }";

TEST(OutlinePen, WritesThreeDecimalsAndASpaceAfterEveryCoordinate) {
    Outline pen;
    pen.move_to(12, -3.5f);
    pen.line_to(40, -3.5f);
    pen.close();
    // Each coordinate is written with three decimals and one trailing space, and Z follows with no
    // space of its own.
    EXPECT_EQ(pen.text(), "M12.000 -3.500 L40.000 -3.500 Z");

    Outline curves;
    curves.move_to(0.0004f, 1.0006f);
    curves.quad_to(1, 2, 3, 4);
    curves.curve_to(-1, -2.25f, 100000, 0.125f, 5, 6);
    curves.close();
    curves.move_to(7, 8);
    // Values are rounded, so 1.0006 gives 1.001, and no contour is closed before the final move.
    EXPECT_EQ(
        curves.text(),
        "M0.000 1.001 Q1.000 2.000 3.000 4.000 C-1.000 -2.250 100000.000 0.125 5.000 6.000 ZM7.000 8.000 ");
    EXPECT_TRUE(curves.valid());
}

// Once a non-finite coordinate arrives, that command and every later one are dropped and valid()
// stays false. The text keeps only what came before.
TEST(OutlinePen, GivesUpOnNonFiniteCoordinatesAndPastTheLimit) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        Outline pen;
        pen.move_to(1, 2);
        pen.curve_to(1, 2, 3, value, 5, 6);
        pen.line_to(9, 9);
        EXPECT_FALSE(pen.valid()) << value;
        EXPECT_EQ(pen.text(), "M1.000 2.000 ") << value;
    }

    // Commands are written while the text holds at most 65,280 bytes; the next one ends the outline.
    Outline long_path;
    long_path.move_to(0, 0);
    // A command is accepted while the text is within kOutlineTextLimit, so the last one written
    // can overshoot by at most one 19-byte "L1000.000 1000.000 ".
    while (long_path.text().size() <= kOutlineTextLimit) {
        long_path.line_to(1000, 1000);
    }
    ASSERT_TRUE(long_path.valid());
    const std::size_t reached = long_path.text().size();
    EXPECT_LE(reached, kOutlineTextLimit + std::string_view("L1000.000 1000.000 ").size());
    // Past the limit, even a close writes nothing and marks the outline invalid.
    long_path.close();
    EXPECT_FALSE(long_path.valid());
    EXPECT_EQ(long_path.text().size(), reached);
}

TEST(OutlineReader, GlyphsOfASystemFont) {
    REQUIRE_FONTS(kSans, kMicroHei);
    const auto sans = FontFile::map(kSans);
    ASSERT_NE(sans, nullptr);

    const auto a = outline(sans->bytes(), 0, U'A');
    ASSERT_TRUE(a);
    // The sizes are exact ratios over the face's 2048 units per em, so A advances 1401/2048 em.
    EXPECT_EQ(a->units_per_em, 2048u);
    EXPECT_EQ(a->advance, mathset::Dim::ratio(1401, 2048));
    EXPECT_EQ(a->height, mathset::Dim::ratio(1493, 2048));
    EXPECT_TRUE(a->depth.is_zero());
    // Whole commands only, each coordinate with three decimals and a space; every contour closed.
    EXPECT_TRUE(std::regex_match(*a->outline, std::regex("(M(-?[0-9]+\\.[0-9]{3} ){2}"
                                                         "([LQC](-?[0-9]+\\.[0-9]{3} )+)+Z)+")))
        << *a->outline;

    const auto y = outline(sans->bytes(), 0, U'y');
    ASSERT_TRUE(y);
    // The descender of y gives a positive depth, while A has none.
    EXPECT_EQ(mathset::cmp(y->depth, mathset::Dim{}), mathset::Ordering::Greater);

    // Blank glyphs count only for white space.
    for (char32_t space : {U' ', U'\u00A0'}) {
        const auto blank = outline(sans->bytes(), 0, space);
        ASSERT_TRUE(blank) << static_cast<unsigned>(space);
        EXPECT_EQ(*blank->outline, "");
        EXPECT_EQ(blank->advance, mathset::Dim::ratio(651, 2048));
        EXPECT_TRUE(blank->height.is_zero() && blank->depth.is_zero());
    }
    EXPECT_FALSE(outline(sans->bytes(), 0, U'\u200B'));  // zero width space: blank, not white space
    EXPECT_FALSE(outline(sans->bytes(), 0, U'中'));      // not in the character map
    EXPECT_FALSE(outline(sans->bytes(), 1, U'A'));       // no such face
    // An eight-byte header with no tables behind it must fail, not read past the end.
    const std::uint8_t junk[] = {0, 1, 0, 0, 0, 9, 9, 9};
    EXPECT_FALSE(outline(junk, 0, U'A'));
    EXPECT_FALSE(outline(std::span<const std::uint8_t>(), 0, U'A'));

    // The second face of a collection.
    const auto hei = FontFile::map(kMicroHei);
    ASSERT_NE(hei, nullptr);
    // Face 1 of the collection is its second face.
    const auto mono = outline(hei->bytes(), 1, U'中');
    ASSERT_TRUE(mono);
    EXPECT_TRUE(mono->outline->starts_with("M"));
}

TEST(OutlineReader, FacesKeptOpenGiveTheSameGlyphs) {
    REQUIRE_FONTS(kSans, kSansBold, kMicroHei);
    // More faces than are kept open, visited twice in turn, with a file mapped anew in between.
    const std::pair<const char*, std::uint32_t> faces[] = {{kSans, 0},     {kSansBold, 0}, {kMicroHei, 0},
                                                           {kMicroHei, 1}, {kSans, 0},     {kSansBold, 0}};
    std::vector<std::shared_ptr<const FontFile>> files;
    for (const auto& [path, index] : faces)
        files.push_back(FontFile::map(path));
    for (int round = 0; round < 2; ++round) {
        // In the second round entry 4 is a new mapping of the same path, so a face kept open for
        // the old mapping must not stand in for it unchecked.
        if (round == 1)
            files[4] = FontFile::map(kSans);
        for (std::size_t i = 0; i < files.size(); ++i) {
            for (char32_t ch : {U'g', U'中', U' '}) {
                const auto kept = outline(files[i], faces[i].second, ch);
                const auto fresh = outline(files[i]->bytes(), faces[i].second, ch);
                ASSERT_EQ(kept.has_value(), fresh.has_value()) << i << " " << static_cast<unsigned>(ch);
                if (kept) {
                    EXPECT_EQ(*kept->outline, *fresh->outline);
                    EXPECT_EQ(kept->advance, fresh->advance);
                }
            }
        }
    }
    // A null file gives no glyph.
    EXPECT_FALSE(outline(std::shared_ptr<const FontFile>(), 0, U'A'));
}

TEST(FallbackCandidates, RequestsFollowTheTextStyle) {
    struct Case {
        TextStyle style;
        std::uint16_t weight;
        bool italic;
        std::string_view family;
    };
    // Bold styles (Bf, BoldSymbol, Pmb) ask for weight 700, It alone asks for italic, and
    // everything else asks for 400 upright. Only Sf and Tt change the first family, from serif.
    const Case cases[] = {
        {TextStyle::Rm, 400, false, kSerif},     {TextStyle::Bf, 700, false, kSerif},
        {TextStyle::It, 400, true, kSerif},      {TextStyle::Sf, 400, false, kSansSerif},
        {TextStyle::Tt, 400, false, kMonospace}, {TextStyle::BoldSymbol, 700, false, kSerif},
        {TextStyle::Pmb, 700, false, kSerif},    {TextStyle::Text, 400, false, kSerif},
        {TextStyle::Frak, 400, false, kSerif},
    };
    for (const auto& c : cases) {
        const FaceRequest request = face_request(c.style);
        EXPECT_EQ(request.weight, c.weight) << mathset::name_of(c.style);
        EXPECT_EQ(request.italic, c.italic) << mathset::name_of(c.style);
        EXPECT_EQ(first_family(c.style), c.family) << mathset::name_of(c.style);
    }
}

TEST(FallbackCandidates, ExactWeightSortsBeforeExactStyleThenFamilyOrder) {
    FakeDatabase db;
    db.faces = {
        face("Serif", 400, FaceStyle::Normal, kSans), face("SimSun", 700, FaceStyle::Normal, kSansBold),
        face("Songti SC", 700, FaceStyle::Italic, kSansBold), face("Walked", 400, FaceStyle::Italic, kSans)};
    // The families are looked up in family order. Face 3 is named by none, so only the database
    // walk can add it.
    db.families = {{"serif", 0}, {"SimSun", 1}, {"Songti SC", 2}, {"Hiragino Sans GB", 7}};
    struct Case {
        TextStyle style;
        std::vector<FaceId> order;
    };
    // Face 7 is named by a family but unknown to the database: it goes last.
    const Case cases[] = {
        {TextStyle::Rm, {0, 1, 2, 7}},
        {TextStyle::Bf, {1, 2, 0, 7}},
        {TextStyle::It, {3, 0, 2, 1, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(candidate_faces(db, c.style), c.order) << mathset::name_of(c.style);
    }
}

TEST(FallbackCandidates, TheDatabaseWalkStopsAtSixtyFourMatchingFaces) {
    FakeDatabase db;
    // Faces with id % 3 == 2 have weight 700, so for Rm two in every three match.
    for (int i = 0; i < 100; ++i) {
        // Every third face has another weight and is passed over without counting.
        db.faces.push_back(face("F" + std::to_string(i), i % 3 == 2 ? 700 : 400, FaceStyle::Normal, kSans));
    }
    db.families = {{"serif", 4}};
    const auto order = candidate_faces(db, TextStyle::Rm);
    std::vector<FaceId> expected = {4};
    std::size_t matching = 0;
    // The 64 counted faces include face 4, which is already first through the serif family. The
    // last one counted is id 94, so ids 95 to 99 are never reached.
    for (FaceId id = 0; matching < 64; ++id) {
        if (id % 3 != 2) {
            ++matching;
            if (id != 4)
                expected.push_back(id);
        }
    }
    EXPECT_EQ(order, expected);
}

TEST(FallbackCandidates, LastResortFacesAreRecognised) {
    struct Case {
        std::vector<std::string> families;
        std::string postscript;
        bool last_resort;
    };
    // Letter case is ignored, in families and in the PostScript name alike, but the words must be
    // joined: "Last Resort" and "Last-Resort" do not count.
    const Case cases[] = {
        {{"LastResort"}, "", true},
        {{"Sans", "LASTRESORT Fonts"}, "", true},
        {{"Sans"}, "LastResort-Regular", true},
        {{"Last Resort"}, "Last-Resort", false},
        {{"Sans"}, "Sans-Bold", false},
    };
    for (const auto& c : cases) {
        FaceInfo info{.families = c.families, .postscript_name = c.postscript};
        EXPECT_EQ(is_last_resort(info), c.last_resort) << c.families.front() << " / " << c.postscript;
    }
}

TEST(MathFallback, TakesTheFirstUsableCandidate) {
    REQUIRE_FONTS(kSans, kSansBold);
    const std::string regular = outline_text(kSans, U'A');
    const std::string bold = outline_text(kSansBold, U'A');
    // Face 0 below uses the bold file, so if the last-resort face were taken for Rm this
    // difference would show.
    ASSERT_NE(regular, bold);

    auto db = std::make_shared<FakeDatabase>();
    // The serif face of weight 400 comes first in family order, the bold one of a later family first by
    // weight for bold styles; a last-resort face and an unreadable file are passed over.
    db->faces = {face("LastResort", 400, FaceStyle::Normal, kSansBold),
                 face("Plain", 400, FaceStyle::Normal, "/nonexistent/font.ttf"),
                 face("Plain", 400, FaceStyle::Normal, kSans),
                 face("Heavy", 700, FaceStyle::Normal, kSansBold)};
    // For Rm the order is 0, 1, 2, 3. Face 0 is last resort and face 1 cannot be read, so face 2
    // gives the regular outline. For Bf, face 3 leads by exact weight.
    db->families = {{"serif", 0}, {"SimSun", 1}, {"Songti SC", 2}, {"Noto Serif CJK SC", 3}};
    const auto fallback = fallback_over(db);
    const std::pair<TextStyle, const std::string*> cases[] = {{TextStyle::Rm, &regular},
                                                              {TextStyle::Bf, &bold},
                                                              {TextStyle::Text, &regular},
                                                              {TextStyle::Pmb, &bold}};
    for (const auto& [style, expected] : cases) {
        const auto found = fallback.glyph(U'A', style);
        ASSERT_TRUE(found && *found) << mathset::name_of(style);
        EXPECT_EQ(*(*found)->outline, *expected) << mathset::name_of(style);
    }

    // No face has the character: nothing, not an error.
    const auto missing = fallback.glyph(U'\uE000', TextStyle::Rm);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

// A null database means no candidates, so every lookup finds nothing, without an error.
TEST(MathFallback, WithoutAnyFontNothingIsFound) {
    const MathFallback fallback([] { return std::shared_ptr<const FontDatabase>(); });
    const auto found = fallback.glyph(U'中', TextStyle::Text);
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

// The single face answers for serif and, through the fake, for nothing else.
std::shared_ptr<FakeDatabase> one_face(const char* file) {
    auto db = std::make_shared<FakeDatabase>();
    db->faces = {face("Only", 400, FaceStyle::Normal, file)};
    db->families = {{"serif", 0}};
    return db;
}

TEST(MathFallback, EachCharacterAndStyleIsSearchedOncePerFormula) {
    REQUIRE_FONTS(kMicroHei);
    auto db = one_face(kMicroHei);
    const MathFallback fallback = fallback_over(db);
    const auto font = mathset::MathFont::stix_two_math();
    ASSERT_TRUE(font);
    // One ideograph written 100 times in one \text, so every use after the first should come from
    // the formula's cache.
    std::string source = "\\text{";
    for (int i = 0; i < 100; ++i)
        source += "中";
    source += "}";
    const auto tree = mathset::parse(source);
    ASSERT_TRUE(tree);
    const auto box = mathset::layout_with_glyph_fallback(*tree, *font, mathset::MathStyle::Text,
                                                         mathset::Dim::from_i64(12), &fallback);
    ASSERT_TRUE(box) << box.error().diagnostic();

    const std::uint64_t length = outline_text(kMicroHei, U'中').size();
    // One search asks for the first family and then each entry of kFallbackFamilies, and no later
    // use queries again.
    EXPECT_EQ(db->queries, 1 + static_cast<int>(std::size(kFallbackFamilies)));  // one search
    // A new glyph costs its outline length plus 240 bytes, charged once.
    EXPECT_EQ(fallback.new_bytes(), length + 240);
    // Each use costs the outline length plus 128 bytes, charged even when the glyph is cached.
    EXPECT_EQ(fallback.use_bytes(), 100 * (length + 128));  // every use counts
}

TEST(MathFallback, HandedOutOutlinesStopAtFourMebibytes) {
    REQUIRE_FONTS(kMicroHei);
    auto db = one_face(kMicroHei);
    const MathFallback fallback = fallback_over(db);
    const std::uint64_t cost = outline_text(kMicroHei, U'中').size() + 128;
    // 4 MiB is 4,194,304 bytes. With per-use cost c, floor(4,194,304 / c) uses fit and the next
    // one fails.
    const std::uint64_t allowed = 4'194'304 / cost;
    for (std::uint64_t i = 0; i < allowed; ++i) {
        const auto found = fallback.glyph(U'中', TextStyle::Text);
        ASSERT_TRUE(found && *found) << i;
    }
    const auto over = fallback.glyph(U'中', TextStyle::Text);
    ASSERT_FALSE(over);
    EXPECT_EQ(message_of(over.error()), kBudgetDiagnostic);
    // All these lookups share the single search of one base query plus the fallback families.
    EXPECT_EQ(db->queries, 8);  // one search for all of them
    // Characters that no font has stay free.
    EXPECT_TRUE(fallback.glyph(U'\uE000', TextStyle::Text));
    EXPECT_TRUE(fallback.glyph(U'\uE000', TextStyle::Text));
}

TEST(MathFallback, NewOutlinesStopAtTwoMebibytes) {
    REQUIRE_FONTS(kMicroHei);
    auto db = one_face(kMicroHei);
    const MathFallback fallback = fallback_over(db);
    // Dense ideographs, each new: the lookup that takes the sum past 2 MiB fails, the ones before it
    // do not.
    std::uint64_t total = 0;
    // The loop walks down from U+9F98, and each ideograph found is new and adds its outline length
    // plus 240 to the running total.
    for (char32_t ch = U'\u9F98'; ch > U'\u4E00'; --ch) {
        const auto found = fallback.glyph(ch, TextStyle::Text);
        if (!found) {
            EXPECT_EQ(message_of(found.error()), kBudgetDiagnostic);
            const auto bytes = FontFile::map(kMicroHei);
            const std::uint64_t cost = outline(bytes->bytes(), 0, ch)->outline->size() + 240;
            EXPECT_LE(total, 2'097'152u);
            EXPECT_GT(total + cost, 2'097'152u);
            // The failing lookup's cost is already in new_bytes, so the total sits just past
            // 2,097,152 bytes.
            EXPECT_EQ(fallback.new_bytes(), total + cost);
            return;
        }
        if (*found) {
            // Characters the face lacks add nothing, matching how the budget charges.
            total += (*found)->outline->size() + 240;
        }
    }
    FAIL() << "the ideographs stayed within 2 MiB (" << total << " bytes)";
}

TEST(MathFallback, TheCacheHoldsAtMost1024Characters) {
    REQUIRE_FONTS(kSans);
    auto db = one_face(kSans);
    const MathFallback fallback = fallback_over(db);
    // Private-use characters: every lookup is a search that finds nothing.
    for (char32_t ch = 0xE000; ch < 0xE000 + 1'024; ++ch) {
        const auto found = fallback.glyph(ch, TextStyle::Rm);
        ASSERT_TRUE(found) << static_cast<unsigned>(ch);
    }
    const auto again = fallback.glyph(0xE000, TextStyle::Rm);
    // A repeated key is answered from the cache even though the cache is full.
    EXPECT_TRUE(again && !*again);  // already known
    // The cache is keyed by character and style, so the same character under Bf is a new entry.
    // With no room left, it fails with the budget diagnostic.
    const auto another = fallback.glyph(0xE000, TextStyle::Bf);
    ASSERT_FALSE(another);
    EXPECT_EQ(message_of(another.error()), kBudgetDiagnostic);
}

}  // namespace
}  // namespace tavi::native
