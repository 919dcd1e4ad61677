// A colour theme in the TextMate/editor JSON form, resolved to foreground colours per scope path the
// way the reference engine ranks its rules: the deepest matching scope segment first, then the
// parent-scope selector that is more specific, then the later rule.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

class Theme {
  public:
    static std::expected<Theme, std::string> parse(std::string_view json);

    Color default_foreground() const { return default_foreground_; }
    // The foreground a rule gives the innermost scope of the path, or kNoColor when no rule sets one.
    Color match(const ScopePathView& path) const;

    struct Rule {
        int scope_depth = 0;
        std::vector<std::string> parent_scopes;  // innermost first
        Color foreground = kNoColor;
    };
    struct Node {
        Rule main;
        std::vector<Rule> with_parents;
        std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
        // main and with_parents in the order they are tried
        std::vector<const Rule*> ranked;
    };

  private:
    Color default_foreground_ = 0;
    std::shared_ptr<Node> root_;
};

// Parses "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa"; the alpha is dropped.
std::expected<Color, std::string> parse_color(std::string_view text);

}  // namespace highlight
