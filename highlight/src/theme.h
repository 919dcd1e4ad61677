// A colour theme in the TextMate/editor JSON form, resolved to foreground colours per scope path the
// way the reference engine ranks its rules: the deepest matching scope segment first, then the
// parent-scope selector that is more specific, then the later rule.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace highlight {

// 0xRRGGBB; kNoColor means "not set by this rule".
using Color = std::uint32_t;
inline constexpr Color kNoColor = 0xFFFFFFFFu;

// A scope path from the innermost scope outwards, as the matcher walks it.
struct ScopePathView {
    virtual ~ScopePathView() = default;
    virtual std::size_t size() const = 0;
    // 0 is the innermost scope.
    virtual std::string_view at(std::size_t i) const = 0;
};

// A theme is kept in a flat form (see packed_theme.h): parsing JSON builds it, and the build packs
// the compiled-in themes so that they are read in place.
class Theme {
  public:
    static std::expected<Theme, std::string> parse(std::string_view json);
    // The flat form, checked; `bytes` must outlive the theme.
    static std::expected<Theme, std::string> open(std::string_view bytes);

    std::string_view packed() const { return owned_.empty() ? view_ : std::string_view(owned_); }

    Color default_foreground() const { return default_foreground_; }
    // The foreground a rule gives the innermost scope of the path, or kNoColor when no rule sets one.
    Color match(const ScopePathView& path) const;

  private:
    std::string owned_;
    std::string_view view_;
    Color default_foreground_ = 0;
};

// Parses "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa"; the alpha is dropped.
std::expected<Color, std::string> parse_color(std::string_view text);

}  // namespace highlight
