// The library's JSON payload decoded into host values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace tavi {

struct PreviewToken {
    std::string kind;
    std::optional<std::string> text;
    std::optional<double> value;
    std::optional<std::vector<std::uint8_t>> color;
    // On pictures: the formula's TeX or the diagram's Mermaid text, and the diagram's declared type.
    std::optional<std::string> source;
    std::optional<std::string> diagram;

    bool operator==(const PreviewToken&) const = default;
};

struct PreviewPayload {
    std::optional<std::vector<PreviewToken>> events;
    std::optional<std::string> error;
};

// Decodes the payload text (without its terminating NUL). Nulls count as absent, unknown keys are
// ignored, and so is a `source` or `diagram` that is not a string; a token without a string `kind`, or
// a `color` element that is not an integer 0-255, fails the whole decode with the decoder's error.
std::expected<PreviewPayload, PreviewError> decodePayload(std::string_view json);

}  // namespace tavi
