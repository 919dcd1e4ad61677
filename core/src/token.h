// One element of the preview's token stream.
#pragma once

#include <array>
#include <cstddef>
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
    // Pictures only: what was drawn (a formula's TeX, a diagram's Mermaid text) and, for a diagram,
    // the type it declares, so that a reader can copy, find and read aloud what the picture shows.
    std::string source;
    std::string diagram;
};

// A token whose text lives elsewhere (in the parsed document, a highlighter span, a literal) for as
// long as it is being pushed.
struct TokenView {
    const char* kind = "";
    std::string_view text;
    std::optional<double> value;
    std::optional<Rgb> color;
    std::string_view source;
    std::string_view diagram;
};

inline TokenView view_of(const Token& token) {
    return TokenView{.kind = token.kind,
                     .text = token.text,
                     .value = token.value,
                     .color = token.color,
                     .source = token.source,
                     .diagram = token.diagram};
}

// The payload bytes a token's strings take, as the content budget counts them.
inline std::size_t string_bytes(const TokenView& token) {
    return token.text.size() + token.source.size() + token.diagram.size();
}

}  // namespace tavi
