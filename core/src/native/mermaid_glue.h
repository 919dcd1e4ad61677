// The preview's glue to the Mermaid renderer: configuration, ids, fonts and messages.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavi::native {

// Theme colours for the dark appearance, in the order of kDarkPalette.
struct Palette {
    std::array<std::uint32_t, 9> colours{};
    std::uint8_t theme = 0;  // 0 default, 1 dark, 2 base with the colours as theme variables
};

inline constexpr Palette kDarkPalette{
    {0x202020, 0x303030, 0xe6e6e6, 0x888888, 0xc0c0c0, 0x262626, 0x303030, 0x7dbbff, 0xffffff}, 2};

// The renderer's site configuration, keys in a fixed order.
std::string mermaid_config_json(bool dark, const std::optional<Palette>& palette);

std::expected<std::string, std::string> mermaid_svg_with_palette(
    std::string_view source, bool dark, const std::optional<Palette>& palette,
    std::chrono::steady_clock::time_point deadline);

// The id prefix the next diagram of this process would get, for tests.
std::uint64_t next_diagram_number();

// Where the diagram font context is loaded from: `file`, or where it does not exist and `resolve_family`
// is set, the face fontconfig resolves for the diagram family.
struct DiagramFontSource {
    std::string file = "/System/Library/Fonts/Hiragino Sans GB.ttc";
    bool resolve_family = true;
};

// Replaces the font source; takes effect only before the process's first diagram loads its fonts, and
// tells whether it did. For tests that run in a process of their own.
bool set_diagram_font_source(DiagramFontSource source);

}  // namespace tavi::native
