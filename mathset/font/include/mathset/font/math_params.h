// The typographic constants of the math font in em, as the layout uses them, and the per-style scale.
#pragma once

#include <cstdint>
#include <expected>

#include "mathset/dim.h"
#include "mathset/error.h"
#include "mathset/font/math_font.h"
#include "mathset/font/math_style.h"

namespace mathset {

struct MathParams {
    Dim x_height;
    // The em itself (always 1); named so because em(style) below is the scaled em.
    Dim base_em;
    Dim axis_height;
    Dim accent_base_height;
    Dim flattened_accent_base_height;
    Dim fraction_rule_thickness;
    Dim fraction_numerator_shift_up;
    Dim fraction_numerator_display_style_shift_up;
    Dim fraction_denominator_shift_down;
    Dim fraction_denominator_display_style_shift_down;
    Dim fraction_numerator_gap_min;
    Dim fraction_num_display_style_gap_min;
    Dim fraction_denominator_gap_min;
    Dim fraction_denom_display_style_gap_min;
    Dim superscript_shift_up;
    Dim superscript_shift_up_cramped;
    Dim subscript_shift_down;
    Dim subscript_top_max;
    Dim subscript_baseline_drop_min;
    Dim superscript_bottom_min;
    Dim superscript_bottom_max_with_subscript;
    Dim superscript_baseline_drop_max;
    Dim sub_superscript_gap_min;
    Dim space_after_script;
    Dim stack_top_shift_up;
    Dim stack_bottom_shift_down;
    Dim stack_gap_min;
    Dim radical_vertical_gap;
    Dim radical_display_style_vertical_gap;
    Dim radical_rule_thickness;
    Dim radical_extra_ascender;
    Dim radical_kern_before_degree;
    Dim radical_kern_after_degree;
    Dim overbar_vertical_gap;
    Dim overbar_rule_thickness;
    Dim overbar_extra_ascender;
    Dim underbar_vertical_gap;
    Dim underbar_rule_thickness;
    Dim underbar_extra_descender;
    Dim upper_limit_gap_min;
    Dim upper_limit_baseline_rise_min;
    Dim lower_limit_gap_min;
    Dim lower_limit_baseline_drop_min;
    Dim display_operator_min_height;
    std::int16_t radical_degree_bottom_raise_percent = 0;
    std::int16_t script_percent_scale_down = 0;
    std::int16_t script_script_percent_scale_down = 0;
    std::uint16_t units_per_em = 0;

    // Fails with Unsupported "OpenType MATH table" when the font has no MATH table or no constants.
    static std::expected<MathParams, Error> from_font(const MathFont& font);

    // 1 in display and text styles, the font's script or scriptscript percentage otherwise.
    Dim scale(MathStyle style) const;
    Dim em(MathStyle style) const;  // base_em × scale
    Dim mu(MathStyle style) const;  // one eighteenth of em
};

}  // namespace mathset
