// One element of the preview's token stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tavi {

using Rgb = std::array<std::uint8_t, 3>;

struct Token {
    const char* kind = "";  // one of the names in token_kinds.h; never built at run time
    std::string text;
    std::optional<double> value;
    std::optional<Rgb> color;
};

}  // namespace tavi
