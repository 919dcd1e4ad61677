// The layout engine of one call: the font and its parameters, the explicit work loop and the
// per-node rules that turn finished children into a box.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "mathset/font/math_params.h"
#include "mathset/layout/layout.h"
#include "mathset/layout/numbering.h"

namespace mathset {

// A finished child: its box and its spacing class (none for spaces, labels, struts and the like).
struct Item {
    MathBox box;
    std::optional<AtomKind> cls;
};

// A planned child: the node and the style to lay it out in.
struct ChildJob {
    const MathNode* node = nullptr;
    MathStyle style = MathStyle::Display;
};

struct Work {
    enum class Kind : std::uint8_t { Visit, Finish };
    Kind kind = Kind::Visit;
    const MathNode* node = nullptr;
    std::uint32_t depth = 0;
    std::size_t count = 0;  // children to collect, for Finish
    MathStyle style = MathStyle::Display;
};

class Engine {
  public:
    Engine(const MathFont& font, MathParams params, const Dim& em_size_pt, const GlyphFallback* fallback);

    std::expected<MathBox, Error> run(const MathNode& root, MathStyle style, std::uint32_t limit);

    // The next finished child of the node being finished, in planning order.
    std::expected<Item, Error> take_item();
    std::expected<MathBox, Error> take_box();

    // A node synthesised during planning; it lives as long as the engine.
    const MathNode* push_owned(MathNode node);
    // One node becomes a borrowed job, several (or none) one owned Row; always in display style.
    ChildJob push_row_job(const std::vector<const MathNode*>& nodes);

    // A glyph box for a character in a text style, with script alternates and the fallback font.
    std::expected<MathBox, Error> styled_glyph(char32_t ch, TextStyle text_style, MathStyle style);
    // The same for a known glyph id of the math font.
    std::expected<MathBox, Error> glyph_id(char32_t ch, std::uint16_t glyph, MathStyle style);

    // The next entry of the numbering pass, for a numbered row or environment; none past the end.
    std::optional<std::string> take_number();
    const NumberingState& numbering() const { return numbering_; }
    NumberingState& numbering() { return numbering_; }
    // The row followed by its number one em later, on the row's baseline or raised by `raise`. A row
    // numbered by a \tag shows the tag's laid-out body (math in it stays math) instead of the text.
    std::expected<MathBox, Error> attach_number(MathBox box, const std::optional<std::string>& number,
                                                MathStyle style, const Dim& raise = Dim{},
                                                std::optional<MathBox> tag = std::nullopt);
    // The space between a row `row_width` wide and its number: a quad, or on a line of known width as
    // much as puts the number at the line's right end with the row centred.
    Dim number_gap(const Dim& row_width, const Dim& label_width, MathStyle style) const;
    // A numbered environment whose rows are `width` wide, moved right so that they stand centred on a
    // line of known width.
    MathBox centre_numbered(MathBox env, const Dim& width) const;
    // A tag body in parentheses, unless starred.
    std::expected<MathBox, Error> tag_label(MathBox body, bool star, MathStyle style);

    // The width of the line a display formula is set on, in em (0 when unknown), and the node that
    // fills the line: the formula, or the one item of a formula that is a row of one.
    void set_line(const Dim& width, const MathNode& root);
    const MathFont& font() const { return font_; }
    const MathParams& params() const { return params_; }
    const Dim& em_size_pt() const { return em_size_pt_; }
    // 5pt in em: how much shorter than the content a delimiter may be.
    const Dim& delimiter_shortfall() const { return delimiter_shortfall_; }
    // Baseline distance and minimum gap between the lines of \substack.
    const Dim& substack_line_distance() const { return substack_line_distance_; }
    const Dim& substack_min_gap() const { return substack_min_gap_; }

    // Superscript and subscript placed beside a base (either may be absent).
    // With sup_in_place the superscript keeps the base's baseline (the font's primes).
    Item attach_scripts_to_box(Item base, std::optional<AtomKind> cls, std::optional<MathBox> sub,
                               std::optional<MathBox> sup, MathStyle style, bool sup_in_place = false);
    // Limits centred above and below a base that keeps its own vertical position; class Op.
    Item attach_limits(MathBox base, std::optional<MathBox> upper, std::optional<MathBox> lower,
                       MathStyle style);
    // The same with the limits centred on `centre` (from the base's left end) instead of the base.
    Item attach_limits_at(MathBox base, std::optional<MathBox> upper, std::optional<MathBox> lower,
                          MathStyle style, const Dim& centre);
    // The smallest vertical size variant of ch whose total reaches `target`, else the largest.
    std::expected<MathBox, Error> sized_glyph(char32_t ch, const Dim& target, MathStyle style);
    // sized_glyph, then, when no variant reaches `target`, the glyph's vertical assembly if it is
    // taller: delimiters and radical signs around bodies taller than the largest variant.
    std::expected<MathBox, Error> tall_glyph(char32_t ch, const Dim& target, MathStyle style);

    // Upright text: glyphs in roman, a space as 4 mu; class Ord.
    std::expected<Item, Error> text_run(std::string_view text, MathStyle style);

    // Delimiters: the total size they must reach around a body, and the sized glyph (Empty for ".").
    Dim delimiter_target(const Dim& height, const Dim& depth, const Dim& axis) const;
    // The size \big (and \Big, \bigg, \Bigg) asks of its delimiter.
    Dim big_target(DelimSize size, MathStyle style) const;
    std::expected<MathBox, Error> delim_box(const Delimiter& delim, const Dim& target, MathStyle style);
    // A single math-font glyph grown to `width` with horizontal variants or its assembly; with `exact`
    // the assembly comes first when it can be fitted to the width exactly.
    std::expected<MathBox, Error> stretch_h(MathBox glyph, const Dim& width, MathStyle style,
                                            bool exact = false);

  private:
    std::expected<std::vector<ChildJob>, Error> plan(const MathNode& node, MathStyle style);
    std::expected<Item, Error> finish_delimited(const node::Delimited& delimited, MathStyle style);
    std::expected<Item, Error> finish_big(const node::Big& big, MathStyle style);
    std::expected<Item, Error> finish_accent(const MathNode& node, const node::Accent& accent,
                                             MathStyle style);
    std::expected<Item, Error> finish_cancel_to(MathStyle style);
    // \overbrace or \underbrace over (under) a laid-out body.
    std::expected<Item, Error> brace_item(MathBox body, bool over, MathStyle style);
    std::expected<Item, Error> finish_color(const MathNode& node, MathStyle style);
    std::expected<Item, Error> finish_text(const node::Text& text, MathStyle style);
    std::expected<Item, Error> finish_lim(const node::Lim& lim, MathStyle style);
    std::expected<Item, Error> finish_op(const node::Op& op, MathStyle style);
    std::expected<Item, Error> finish_over_under(const node::OverUnder& over_under, MathStyle style);
    std::expected<Item, Error> finish_ref(const node::Ref& ref, MathStyle style);
    std::expected<std::vector<ChildJob>, Error> plan_environment(const node::Environment& env,
                                                                 MathStyle style);
    std::expected<Item, Error> finish_environment(const node::Environment& env, MathStyle style);
    // The laid-out tag bodies of a numbered environment's rows (planned after everything else), by row,
    // each already in parentheses unless starred; taken off the end of the finished children.
    std::expected<std::vector<std::optional<MathBox>>, Error> take_row_tags(const node::Environment& env);
    std::expected<Item, Error> finish_substack(const node::Substack& substack, MathStyle style);
    // Environment helpers.
    // TeX's environment lengths are points of its 10 pt font: a tenth of an em each, whatever the size.
    static Dim pt(std::int64_t points) { return Dim::ratio(points, 10); }
    MathBox center_amsmath_stack(std::vector<MathBox> rows, const std::vector<Dim>& gaps,
                                 MathStyle style) const;
    std::expected<MathBox, Error> wrap_amsmath_stack(MathBox stack, std::optional<char32_t> left,
                                                     std::optional<char32_t> right, MathStyle style);
    std::expected<Item, Error> finish_tag(const node::Tag& tag, MathStyle style);
    // The first accent character the fonts can set, or none.
    std::expected<std::optional<MathBox>, Error> accent_glyph(std::span<const char32_t> candidates,
                                                              MathStyle style);
    std::optional<Dim> top_accent(std::optional<std::uint16_t> glyph, MathStyle style) const;
    std::expected<Item, Error> finish_scripts(const MathNode& node, MathStyle style);
    std::expected<Item, Error> finish_frac(const node::Frac& frac, MathStyle style);
    std::expected<Item, Error> finish_sqrt(const node::Sqrt& sqrt, MathStyle style);
    std::expected<Item, Error> finish_integral(const node::Integral& integral, MathStyle style);
    // Sum and Prod: the sign, with limits above and below in display style, else as scripts.
    std::expected<Item, Error> large_op(char32_t ch, bool has_lower, bool has_upper, MathStyle style,
                                        bool stacked);
    // An operator sign centred on the axis with its limits stacked above and below.
    Item stack_limits(MathBox glyph, std::optional<MathBox> upper, std::optional<MathBox> lower,
                      MathStyle style);
    // Pops the optional upper and lower limit boxes planned for an operator, in planning order.
    std::expected<std::pair<std::optional<MathBox>, std::optional<MathBox>>, Error> take_limits(
        bool has_upper, bool has_lower);
    std::expected<Item, Error> finish(const MathNode& node, MathStyle style);
    std::expected<Item, Error> finish_row(const node::Row& row, MathStyle style);
    // The spaced row of finished items, each with the node it came from.
    Item finish_row_items(std::vector<Item> items, const std::vector<const MathNode*>& nodes,
                          MathStyle style);

    const MathFont& font_;
    MathParams params_;
    Dim em_size_pt_;
    Dim delimiter_shortfall_;
    Dim substack_line_distance_;
    Dim substack_min_gap_;
    const GlyphFallback* fallback_;

    Dim line_width_;  // for the node being finished: 0 unless it is the line's owner
    Dim line_width_given_;
    const MathNode* line_owner_ = nullptr;
    NumberingState numbering_;
    std::size_t number_cursor_ = 0;
    std::vector<Item> children_;
    std::size_t cursor_ = 0;
    std::deque<MathNode> arena_;  // a deque keeps the nodes in place as it grows
};

// Small box builders shared by the rules.
MathBox kern_box(const Dim& amount);
MathBox rule_box(const Dim& width, const Dim& height, const Dim& depth);
// An Overlay whose extent covers every child at its shift.
MathBox overlay(std::vector<MathBox> children);
// Moves the superscript and subscript shifts apart so that the scripts keep their minimum gap and, for
// a glyph base, the superscript's bottom is not too low.
void enforce_paired_script_constraints(const MathBox& sup, const MathBox& sub, const Dim& k, bool glyph_base,
                                       const MathParams& p, Dim& sup_shift, Dim& sub_shift);
bool is_less(const Dim& a, const Dim& b);
// Whether an operator's limits go above and below it: \limits always, \nolimits never, otherwise
// in display style for operators that take limits there.
bool limits_stacked(LimitsMode mode, bool display_limits, MathStyle style);
// Whether a superscript is only primes (', '', \prime): those are set at the base's size, unraised.
bool is_prime_sup(const MathNode* sup);
MathBox pad_box(MathBox box, const Dim& p);
MathBox frame_wrap(MathBox box, const Dim& thickness, std::optional<Color> color);
MathBox back_color_wrap(MathBox box, const Color& color);
// The stroke lines of \cancel (rising), \bcancel (falling) or both, over a body's extent.
std::vector<MathBox> cancel_lines(const MathBox& body, AccentKind kind, const Dim& thickness);

// ch in the mathematical italic alphabet for Latin and lower-case Greek letters; otherwise unchanged.
char32_t math_italic(char32_t ch);
bool is_italicisable(char32_t ch);
// The one character of a named symbol, or Unsupported "symbol \name".
std::expected<char32_t, Error> symbol_char(std::string_view name);

}  // namespace mathset
