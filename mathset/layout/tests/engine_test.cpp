// The work loop and the rules it owns: options, nesting limit, rows with inter-atom spacing and italic
// corrections, glyphs with their scale, spaces, struts, phantoms, and the glyph fallback.
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "mathset/font/math_params.h"
#include "mathset/layout/classes.h"
#include "mathset/layout/layout.h"
#include "mathset/layout/style.h"

namespace mathset {

namespace {

using namespace fixture;

// A row of atoms from a string: digits and letters Ord, + Bin, = < Rel, ( Open, ) Close, , Punct.
MathNode atoms(std::u32string_view text) {
    node::Row row;
    for (char32_t ch : text) {
        // Any character the switch does not name, digits and letters included, keeps this Ord
        // default, so "1+2" becomes Ord, Bin, Ord.
        AtomKind k = AtomKind::Ord;
        switch (ch) {
            case U'+':
                k = AtomKind::Bin;
                break;
            case U'=':
            case U'<':
                k = AtomKind::Rel;
                break;
            case U'(':
                k = AtomKind::Open;
                break;
            case U')':
                k = AtomKind::Close;
                break;
            case U',':
                k = AtomKind::Punct;
                break;
            default:
                break;
        }
        row.items.push_back(atom(ch, k));
    }
    return row;
}

GlyphMetrics metrics(char32_t ch) {
    // Both lookups are dereferenced without a check, so callers pass only characters the stix()
    // font covers.
    return *stix().metrics_for(ch, *stix().glyph_for_char(ch));
}

TEST(LayoutEntry, RefusesBadSizes) {
    const MathNode x = atom(U'x');
    // Zero, a negative size and NaN must all be refused with the same message.
    for (const Dim& size : {d(0), d(-1), Dim::make_nan()}) {
        auto r = layout_with_glyph_fallback(x, stix(), MathStyle::Text, size, nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), "invalid option: em_size_pt must be positive");
    }
    // A size as small as 1/100 still passes.
    EXPECT_TRUE(layout_with_glyph_fallback(x, stix(), MathStyle::Text, d(1, 100), nullptr).has_value());
}

TEST(LayoutEntry, FontWithoutMathTable) {
    // Rename the MATH table in a copy of the font.
    std::vector<std::uint8_t> bytes(stix().data().begin(), stix().data().end());
    // In an OpenType file the table count is the big-endian 16-bit value at offset 4. The table
    // records follow at offset 12, 16 bytes each, and each starts with its four-byte tag.
    const std::size_t tables = (std::size_t{bytes[4]} << 8) | bytes[5];
    for (std::size_t i = 0; i < tables; ++i) {
        if (std::equal(bytes.begin() + 12 + 16 * i, bytes.begin() + 16 + 16 * i, "MATH")) {
            // Byte 15 of the record is the tag's last letter, so MATH becomes MATX. The font still
            // loads, but it no longer has a MATH table, so the failure must come from layout
            // rather than from loading.
            bytes[15 + 16 * i] = 'X';
        }
    }
    auto font = MathFont::from_bytes(bytes);
    ASSERT_TRUE(font.has_value());
    auto r = layout_with_glyph_fallback(atom(U'x'), *font, MathStyle::Text, d(12), nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "unsupported: OpenType MATH table");
}

MathNode nested_rows(int wrappers) {
    // Each pass moves the current node into a new one-item row, so the letter ends up exactly
    // wrappers levels deep.
    MathNode n = atom(U'x');
    for (int i = 0; i < wrappers; ++i) {
        node::Row row;
        row.items.push_back(std::move(n));
        n = std::move(row);
    }
    return n;
}

TEST(LayoutEntry, NestingLimit) {
    // 31 wrappers put the letter at depth 31, the deepest level allowed.
    auto ok = try_lay(nested_rows(31));
    ASSERT_TRUE(ok.has_value());
    // The letter is the math italic x, and the row adds its italic correction after it, as
    // ItalicCorrectionAfterLetters checks.
    EXPECT_EQ(ok->width,
              metrics(U'\U0001D465').advance + *stix().italic_correction(metrics(U'\U0001D465').glyph));
    auto deep = try_lay(nested_rows(32));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().display(), "unsupported: tree nests deeper than 32 levels");

    // Ten thousand levels laid out recursively could exhaust a small stack. Getting the same depth
    // error here shows the limit is checked without one call frame per level.
    on_small_stack([] {
        const MathNode huge = nested_rows(10000);
        auto r = try_lay(huge);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), Error::unsupported("tree nests deeper than 32 levels"));
        // A larger limit lays the whole chain out, still without recursion.
        auto all = layout_impl(huge, stix(), MathStyle::Text, 20000, d(12), nullptr);
        EXPECT_TRUE(all.has_value());
    });
}

// The kerns of a laid-out row in mu of its style, in order.
std::vector<Dim> kerns_in_mu(const MathBox& row, MathStyle style) {
    // Every Kern child is collected, italic corrections included, which is why the spacing cases
    // use digits and symbols only. get<content::HBox>() is dereferenced, so the box must be a row.
    std::vector<Dim> out;
    for (const MathBox& child : row.get<content::HBox>()->children) {
        if (const auto* k = child.get<content::Kern>()) {
            // Dividing by the style's mu turns lengths back into mu counts, so a medium space
            // compares equal to d(4).
            out.push_back(k->amount / P().mu(style));
        }
    }
    return out;
}

TEST(LayoutRow, InterAtomSpacing) {
    struct Case {
        std::u32string_view text;
        MathStyle style;
        std::vector<std::int64_t> kerns;  // in mu of the style
    };
    // A Bin between Ords gets 4 mu on each side, a Rel 5 mu on each side and a Punct 3 mu after
    // it, and script styles drop all three. In "1=(2" the kerns fall before and after the equals
    // sign, with none between ( and 2.
    const Case cases[] = {
        {U"1+2", MathStyle::Text, {4, 4}},  {U"1+2", MathStyle::Display, {4, 4}},
        {U"1+2", MathStyle::Script, {}},    {U"1+2", MathStyle::ScriptScriptCramped, {}},
        {U"+1", MathStyle::Text, {}},        // no left operand: ordinary
        {U"1+", MathStyle::Text, {}},        // no right operand
        {U"1+=2", MathStyle::Text, {5, 5}},  // before a relation: ordinary
        {U"1=(2", MathStyle::Text, {5, 5}}, {U"1=(2", MathStyle::TextCramped, {5, 5}},
        {U"1=(2", MathStyle::Script, {}},   {U"(1+2)", MathStyle::Text, {4, 4}},
        {U"(+2)", MathStyle::Text, {}},  // after an opening: ordinary
        {U"1,2", MathStyle::Text, {3}},     {U"1,2", MathStyle::Script, {}},
        {U"1=+2", MathStyle::Text, {5, 5}},  // after a relation the plus is ordinary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " style " + std::to_string(int(c.style)));
        auto box = try_lay(atoms(c.text), c.style);
        ASSERT_TRUE(box.has_value());
        std::vector<Dim> expected;
        for (auto k : c.kerns) {
            expected.push_back(d(k));
        }
        EXPECT_EQ(kerns_in_mu(*box, c.style), expected);
    }
}

TEST(LayoutRow, SpacingTableIsTeXs) {
    // Spot checks of the table against TeX's rules.
    EXPECT_EQ(spacing_entry(AtomKind::Op, AtomKind::Ord), 3);
    EXPECT_EQ(spacing_entry(AtomKind::Inner, AtomKind::Op), 3);
    EXPECT_EQ(spacing_entry(AtomKind::Punct, AtomKind::Rel), -3);
    EXPECT_EQ(spacing_entry(AtomKind::Open, AtomKind::Inner), 0);
    // Ord then Op keeps its thin space even in scriptscript style, while Ord then Inner loses it
    // in script style.
    EXPECT_EQ(spacing_mu(AtomKind::Ord, AtomKind::Op, MathStyle::ScriptScript), 3);
    EXPECT_EQ(spacing_mu(AtomKind::Ord, AtomKind::Inner, MathStyle::Script), 0);
}

TEST(LayoutRow, EmptyRows) {
    // An empty row lays out as an HBox with no children and zero width, height and depth.
    auto empty = try_lay(node::Row{});
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->is<content::HBox>());
    EXPECT_TRUE(empty->get<content::HBox>()->children.empty());
    EXPECT_TRUE(empty->width.is_zero() && empty->height.is_zero() && empty->depth.is_zero());
    // An empty group counts as an ordinary atom: {}+2 spaces the plus as binary.
    node::Row row;
    // The empty group acts as the left operand, so the plus stays binary and gets 4 mu on each
    // side, as in 1+2.
    row.items.push_back(node::Row{});
    row.items.push_back(atom(U'+', AtomKind::Bin));
    row.items.push_back(atom(U'2'));
    EXPECT_EQ(kerns_in_mu(*try_lay(std::move(row)), MathStyle::Text), (std::vector<Dim>{d(4), d(4)}));
}

TEST(LayoutRow, ItalicCorrectionAfterLetters) {
    const auto f = metrics(U'\U0001D453');
    const Dim ic = *stix().italic_correction(f.glyph);
    // With a zero correction the kern check below would prove nothing, so the glyph must have one.
    ASSERT_FALSE(ic.is_zero());
    auto box = try_lay(atoms(U"f1"));
    ASSERT_TRUE(box.has_value());
    const auto& children = box->get<content::HBox>()->children;
    // The children are glyph f, the italic-correction kern, then the digit, and the width is the
    // sum of the three.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].get<content::Glyph>()->ch, U'\U0001D453');
    EXPECT_EQ(children[1].get<content::Kern>()->amount, ic);
    EXPECT_EQ(box->width, f.advance + ic + metrics(U'1').advance);
    // Digits take none, and a letter of another class does not either.
    node::Row rel;
    rel.items.push_back(atom(U'f', AtomKind::Rel));
    rel.items.push_back(atom(U'1'));
    auto r = try_lay(std::move(rel));
    ASSERT_TRUE(r.has_value());
    // kerns_in_mu counts every kern, so a single 5 mu entry (the space after a relation) shows
    // that no italic correction was added.
    EXPECT_EQ(kerns_in_mu(*r, MathStyle::Text), (std::vector<Dim>{d(5)}));
}

TEST(LayoutGlyph, CharactersAndScale) {
    struct Case {
        char32_t in;
        char32_t drawn;
    };
    // Latin letters and lower-case Greek map to math italic, h maps to U+210E, and - and * map to
    // their operator forms. Digits, the capital Gamma and U+03F5 are drawn as typed.
    const Case cases[] = {
        {U'x', U'\U0001D465'},  {U'h', U'\u210E'}, {U'A', U'\U0001D434'}, {U'\u03B1', U'\U0001D6FC'},
        {U'-', U'\u2212'},      {U'*', U'\u2217'}, {U'1', U'1'},          {U'\u0393', U'\u0393'},
        {U'\u03F5', U'\u03F5'},
    };
    // ScriptCramped uses the same 0.7 as script, so cramping does not change size. Scriptscript
    // takes its percentage from the font parameters.
    const std::pair<MathStyle, Dim> styles[] = {
        {MathStyle::Text, d(1)},
        {MathStyle::ScriptCramped, d(7, 10)},
        {MathStyle::ScriptScript, d(P().script_script_percent_scale_down, 100)},
    };
    for (const Case& c : cases) {
        for (auto [style, k] : styles) {
            SCOPED_TRACE(static_cast<std::uint32_t>(c.in));
            auto box = try_lay(atom(c.in), style);
            ASSERT_TRUE(box.has_value());
            const auto* g = box->get<content::Glyph>();
            ASSERT_NE(g, nullptr);
            const auto m = metrics(c.drawn);
            EXPECT_EQ(g->ch, c.drawn);
            EXPECT_EQ(g->glyph, m.glyph);
            EXPECT_EQ(g->scale, k);
            EXPECT_EQ(box->width, m.advance * k);
            EXPECT_EQ(box->height, m.height * k);
            EXPECT_EQ(box->depth, m.depth * k);
            // Every metric is multiplied by the style scale, and a glyph with no italic correction
            // gets zero.
            EXPECT_EQ(box->italic, stix().italic_correction(m.glyph).value_or(Dim{}) * k);
        }
    }
}

TEST(LayoutGlyph, Symbols) {
    auto alpha = try_lay(MathNode(node::Symbol{"alpha"}));
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->get<content::Glyph>()->ch, U'\U0001D6FC');
    auto leq = try_lay(MathNode(node::Symbol{"leq"}));
    ASSERT_TRUE(leq.has_value());
    EXPECT_EQ(leq->get<content::Glyph>()->ch, U'\u2264');
    // A relation symbol spaces like one.
    node::Row row;
    row.items.push_back(atom(U'1'));
    row.items.push_back(node::Symbol{"leq"});
    row.items.push_back(atom(U'2'));
    EXPECT_EQ(kerns_in_mu(*try_lay(std::move(row)), MathStyle::Text), (std::vector<Dim>{d(5), d(5)}));
    // Unknown names fail with an error that names the command, e.g. "symbol \nosuchsymbol".
    for (const char* name : {"nosuchsymbol", "aleph_0"}) {
        auto r = try_lay(MathNode(node::Symbol{name}));
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error(), Error::unsupported(std::string("symbol \\") + name));
    }
}

TEST(LayoutSimple, SpacesStrutsPhantomsAndMarkers) {
    struct Case {
        node::Space space;
        Dim em;  // at scale 1
    };
    // Thin, medium and thick spaces are 3, 4 and 5 eighteenths of an em. A quad is one em, a qquad
    // two, and the control space a third of an em, while HSpace keeps its own length.
    const Case cases[] = {
        {{SpaceKind::Thin, {}}, d(3, 18)},   {{SpaceKind::Medium, {}}, d(4, 18)},
        {{SpaceKind::Thick, {}}, d(5, 18)},  {{SpaceKind::NegThin, {}}, d(-3, 18)},
        {{SpaceKind::Quad, {}}, d(1)},       {{SpaceKind::QQuad, {}}, d(2)},
        {{SpaceKind::Control, {}}, d(1, 3)}, {{SpaceKind::HSpace, d(5, 2)}, d(5, 2)},
    };
    for (const Case& c : cases) {
        for (MathStyle style : {MathStyle::Display, MathStyle::Script}) {
            auto box = try_lay(MathNode(c.space), style);
            ASSERT_TRUE(box.has_value());
            ASSERT_TRUE(box->is<content::Kern>());
            // Widths scale with the style: a thin space in script style is 3/18 × 0.7, about 0.117
            // em.
            EXPECT_EQ(box->width, c.em * P().scale(style)) << int(c.space.kind);
            EXPECT_EQ(box->get<content::Kern>()->amount, box->width);
        }
    }
    auto strut = try_lay(MathNode(node::Strut{d(1), d(1, 2)}), MathStyle::Script);
    ASSERT_TRUE(strut.has_value());
    EXPECT_TRUE(strut->is<content::Empty>());
    EXPECT_TRUE(strut->width.is_zero());
    // The strut's height 1 and depth 1/2 are scaled by script's 0.7 to 0.7 and 0.35, with zero
    // width and nothing drawn.
    EXPECT_EQ(strut->height, d(7, 10));
    EXPECT_EQ(strut->depth, d(7, 20));

    const auto g = metrics(U'\U0001D454');  // italic g has a depth
    // Phantom keeps all three extents of g, VPhantom drops the width, and HPhantom keeps only the
    // width. The result is Empty, so nothing is drawn.
    for (auto [kind, w, h, dp] : {std::tuple{PhantomKind::Phantom, g.advance, g.height, g.depth},
                                  std::tuple{PhantomKind::VPhantom, Dim{}, g.height, g.depth},
                                  std::tuple{PhantomKind::HPhantom, g.advance, Dim{}, Dim{}}}) {
        // The qualification is needed because, inside its own initializer, an unqualified box
        // would name the variable being declared.
        auto box = try_lay(MathNode(node::Phantom{::mathset::box(atom(U'g')), kind}));
        ASSERT_TRUE(box.has_value());
        EXPECT_TRUE(box->is<content::Empty>());
        EXPECT_EQ(box->width, w);
        EXPECT_EQ(box->height, h);
        EXPECT_EQ(box->depth, dp);
    }

    // Labels and \nonumber markers take no room, and a bare hline is refused outside an array.
    EXPECT_TRUE(try_lay(MathNode(node::Label{"a"}))->is<content::Empty>());
    EXPECT_TRUE(try_lay(MathNode(node::NoNumber{}))->is<content::Empty>());
    EXPECT_EQ(try_lay(MathNode(node::HLine{})).error().display(), "unsupported: hline outside array");
}

// A fallback font with a fixed answer, counting its calls.
class FixedFallback : public GlyphFallback {
  public:
    // answer_ is returned on every call, whether it holds a glyph, an empty optional or an error.
    explicit FixedFallback(std::expected<std::optional<FallbackGlyph>, Error> answer)
        : answer_(std::move(answer)) {}
    std::expected<std::optional<FallbackGlyph>, Error> glyph(char32_t ch, TextStyle style) const override {
        // glyph() is const, so the recorders are mutable. Their 0 and Text defaults let a test see
        // whether the fallback was asked at all.
        last_ch = ch;
        last_style = style;
        return answer_;
    }
    mutable char32_t last_ch = 0;
    mutable TextStyle last_style = TextStyle::Text;

  private:
    std::expected<std::optional<FallbackGlyph>, Error> answer_;
};

TEST(LayoutGlyph, FallbackFont) {
    const MathNode zhong = atom(U'\u4E2D');
    auto missing = try_lay(zhong);
    ASSERT_FALSE(missing.has_value());
    // Without a fallback, a character the math font lacks is an error rather than a blank.
    EXPECT_EQ(missing.error(), Error(FontError::missing_glyph(U'\u4E2D')));
    EXPECT_EQ(missing.error().display(), "missing glyph for '\u4E2D'");

    const auto outline = std::make_shared<const std::string>("M0.000 0.000 L100.000 0.000 Z");
    // The fields in the order the assertions use them are outline, advance 1, height 7/8, depth
    // 1/8 and 2048 units per em.
    FixedFallback drawn(FallbackGlyph{outline, d(1), d(7, 8), d(1, 8), 2048});
    auto box = try_lay(zhong, MathStyle::Script, &drawn);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(drawn.last_ch, U'\u4E2D');
    // The fallback is asked for the upright Rm style even though the atom is in script style.
    EXPECT_EQ(drawn.last_style, TextStyle::Rm);
    const auto* g = box->get<content::Glyph>();
    ASSERT_NE(g, nullptr);
    // The glyph id is 0 because the shape comes from the outline, not from the math font.
    EXPECT_EQ(g->glyph, 0);
    EXPECT_EQ(g->outline, outline);
    // The outline scale is the style scale times 1000 over the units per em, 0.7 × 1000/2048 ≈
    // 0.342. Width, height and depth are scaled by 0.7 alone.
    EXPECT_EQ(g->scale, d(7, 10) * d(1000, 2048));
    EXPECT_EQ(box->width, d(7, 10));
    EXPECT_EQ(box->height, d(7, 8) * d(7, 10));
    EXPECT_EQ(box->depth, d(1, 8) * d(7, 10));

    FixedFallback blank(FallbackGlyph{nullptr, d(1, 4), Dim{}, Dim{}, 1000});
    auto space = try_lay(zhong, MathStyle::Text, &blank);
    ASSERT_TRUE(space.has_value());
    // A null outline turns the glyph into a Kern as wide as its advance, a quarter em here.
    EXPECT_TRUE(space->is<content::Kern>());
    EXPECT_EQ(space->width, d(1, 4));

    FixedFallback none(std::optional<FallbackGlyph>{});
    // An empty answer gives the same missing-glyph error as having no fallback at all.
    EXPECT_EQ(try_lay(zhong, MathStyle::Text, &none).error(), Error(FontError::missing_glyph(U'\u4E2D')));
    FixedFallback zero_upem(FallbackGlyph{outline, d(1), d(1), d(0), 0});
    // Zero units per em also ends in the missing-glyph error.
    EXPECT_EQ(try_lay(zhong, MathStyle::Text, &zero_upem).error(),
              Error(FontError::missing_glyph(U'\u4E2D')));
    FixedFallback failing(std::unexpected(Error::malformed("budget")));
    // An error from the fallback is passed through unchanged.
    EXPECT_EQ(try_lay(zhong, MathStyle::Text, &failing).error(), Error::malformed("budget"));
    // Characters the math font has never reach the fallback.
    FixedFallback unused(std::optional<FallbackGlyph>{});
    EXPECT_TRUE(try_lay(atom(U'x'), MathStyle::Text, &unused).has_value());
    // last_ch is still 0, which shows glyph() was never called for x.
    EXPECT_EQ(unused.last_ch, 0u);
}

}  // namespace
}  // namespace mathset
