/*
 * Builds layout parameters from a font's MATH constants and derives per-style sizes from them.
 * from_font converts each length constant to em by walking a table of member pointers in
 * MathConstant order, copies the three percentages as raw integers, and fails when the font lacks
 * MATH constants. scale, em and mu then derive sizes for a style from those stored values.
 */
#include "mathset/font/math_params.h"

#include <array>

namespace mathset {

namespace {

// The length fields in MathConstant order (the three percentages follow them in the table).
constexpr std::array<Dim MathParams::*, 42> kLengthFields{
    &MathParams::axis_height,
    &MathParams::accent_base_height,
    &MathParams::flattened_accent_base_height,
    &MathParams::fraction_rule_thickness,
    &MathParams::fraction_numerator_shift_up,
    &MathParams::fraction_numerator_display_style_shift_up,
    &MathParams::fraction_denominator_shift_down,
    &MathParams::fraction_denominator_display_style_shift_down,
    &MathParams::fraction_numerator_gap_min,
    &MathParams::fraction_num_display_style_gap_min,
    &MathParams::fraction_denominator_gap_min,
    &MathParams::fraction_denom_display_style_gap_min,
    &MathParams::superscript_shift_up,
    &MathParams::superscript_shift_up_cramped,
    &MathParams::subscript_shift_down,
    &MathParams::subscript_top_max,
    &MathParams::subscript_baseline_drop_min,
    &MathParams::superscript_bottom_min,
    &MathParams::superscript_bottom_max_with_subscript,
    &MathParams::superscript_baseline_drop_max,
    &MathParams::sub_superscript_gap_min,
    &MathParams::space_after_script,
    &MathParams::stack_top_shift_up,
    &MathParams::stack_bottom_shift_down,
    &MathParams::stack_gap_min,
    &MathParams::radical_vertical_gap,
    &MathParams::radical_display_style_vertical_gap,
    &MathParams::radical_rule_thickness,
    &MathParams::radical_extra_ascender,
    &MathParams::radical_kern_before_degree,
    &MathParams::radical_kern_after_degree,
    &MathParams::overbar_vertical_gap,
    &MathParams::overbar_rule_thickness,
    &MathParams::overbar_extra_ascender,
    &MathParams::underbar_vertical_gap,
    &MathParams::underbar_rule_thickness,
    &MathParams::underbar_extra_descender,
    &MathParams::upper_limit_gap_min,
    &MathParams::upper_limit_baseline_rise_min,
    &MathParams::lower_limit_gap_min,
    &MathParams::lower_limit_baseline_drop_min,
    &MathParams::display_operator_min_height,
};

// DisplayOperatorMinHeight must be the last length constant and kLengthFields must hold exactly
// one member per constant up to it; a mismatch in that count stops the build.
static_assert(static_cast<std::size_t>(MathConstant::DisplayOperatorMinHeight) + 1 == kLengthFields.size());

}  // namespace

std::expected<MathParams, Error> MathParams::from_font(const MathFont& font) {
    const auto& table = font.math_table();
    // Fails both when the font has no MATH table and when the table has no constants subtable.
    const auto constants = table ? table->constants() : std::nullopt;
    if (!constants) {
        return std::unexpected(Error::unsupported("OpenType MATH table"));
    }
    MathParams p;
    p.units_per_em = font.units_per_em();
    // Without an sxHeight field the x-height is taken as half an em.
    p.x_height = font.x_height() ? font.to_em(*font.x_height()) : Dim::ratio(1, 2);
    p.base_em = Dim::from_i64(1);
    // Index i names the same MathConstant in kLengthFields and in the constants, so constant i
    // lands in the member that pointer i names.
    for (std::size_t i = 0; i < kLengthFields.size(); ++i) {
        p.*kLengthFields[i] = font.to_em((*constants)[i]);
    }
    // The percentages stay raw numbers rather than em lengths.
    p.radical_degree_bottom_raise_percent =
        static_cast<std::int16_t>(math_constant(*constants, MathConstant::RadicalDegreeBottomRaisePercent));
    p.script_percent_scale_down =
        static_cast<std::int16_t>(math_constant(*constants, MathConstant::ScriptPercentScaleDown));
    p.script_script_percent_scale_down =
        static_cast<std::int16_t>(math_constant(*constants, MathConstant::ScriptScriptPercentScaleDown));
    return p;
}

// Scriptscript is checked before script; a script_percent_scale_down of 70 gives 70/100 for script
// styles, and any other style gets 1.
Dim MathParams::scale(MathStyle style) const {
    if (is_scriptscript(style)) {
        return Dim::ratio(script_script_percent_scale_down, 100);
    }
    if (is_script(style)) {
        return Dim::ratio(script_percent_scale_down, 100);
    }
    return Dim::from_i64(1);
}

Dim MathParams::em(MathStyle style) const {
    return base_em * scale(style);
}

// An em is 18 mu, so an em of 1 gives a mu of 1/18.
Dim MathParams::mu(MathStyle style) const {
    return em(style) / Dim::from_i64(18);
}

}  // namespace mathset
