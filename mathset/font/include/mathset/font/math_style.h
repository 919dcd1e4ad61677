// The eight math styles: display, text, script and scriptscript, each also cramped (odd codes).
#pragma once

#include <cstdint>

namespace mathset {

enum class MathStyle : std::uint8_t {
    Display = 0,
    DisplayCramped = 1,
    Text = 2,
    TextCramped = 3,
    Script = 4,
    ScriptCramped = 5,
    ScriptScript = 6,
    ScriptScriptCramped = 7,
};

inline constexpr std::uint8_t style_code(MathStyle s) {
    return static_cast<std::uint8_t>(s);
}
inline constexpr bool is_cramped(MathStyle s) {
    return (style_code(s) & 1) != 0;
}
inline constexpr bool is_script(MathStyle s) {
    return style_code(s) >= 4 && style_code(s) <= 5;
}
inline constexpr bool is_scriptscript(MathStyle s) {
    return style_code(s) >= 6;
}

}  // namespace mathset
