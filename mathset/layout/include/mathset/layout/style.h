// Style changes of the layout: the style of scripts and the cramped variant of a style.
#pragma once

#include "mathset/font/math_style.h"

namespace mathset {

// Superscripts and subscripts: D, T -> S; D', T' -> S'; S, SS -> SS; S', SS' -> SS'.
inline constexpr MathStyle sup_style(MathStyle s) {
    switch (s) {
        case MathStyle::Display:
        case MathStyle::Text:
            return MathStyle::Script;
        case MathStyle::DisplayCramped:
        case MathStyle::TextCramped:
            return MathStyle::ScriptCramped;
        case MathStyle::Script:
        case MathStyle::ScriptScript:
            return MathStyle::ScriptScript;
        default:
            return MathStyle::ScriptScriptCramped;
    }
}

inline constexpr MathStyle cramped(MathStyle s) {
    return static_cast<MathStyle>(style_code(s) | 1);
}

inline constexpr bool is_display(MathStyle s) {
    return style_code(s) <= 1;
}
// Display and text styles, where negative spacing entries apply.
inline constexpr bool is_text_or_display(MathStyle s) {
    return style_code(s) <= 3;
}

}  // namespace mathset
