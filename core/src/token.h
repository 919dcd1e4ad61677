// One element of the preview's token stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavi {

using Rgb = std::array<std::uint8_t, 3>;

struct Token {
    const char* kind = "";  // one of the names in token_kinds.h; never built at run time
    std::string text;
    std::optional<double> value;
    std::optional<Rgb> color;
};

// A token whose text lives elsewhere (in the parsed document, a highlighter span, a literal) for as
// long as it is being pushed.
struct TokenView {
    const char* kind = "";
    std::string_view text;
    std::optional<double> value;
    std::optional<Rgb> color;
};

inline TokenView view_of(const Token& token) {
    return TokenView{.kind = token.kind, .text = token.text, .value = token.value, .color = token.color};
}

}  // namespace tavi
