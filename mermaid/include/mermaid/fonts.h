// Fonts for text measurement, loaded once and shared read-only between threads.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mermaid {

struct FontContext;  // defined inside the renderer; immutable once loaded

// Loads the given font files (the first face of each; the first file is the main face).
// An error names the file that could not be read or parsed.
std::expected<std::shared_ptr<const FontContext>, std::string> load_fonts(std::span<const std::string> files);

// The font file fontconfig would draw `family` with, if any.
std::optional<std::string> font_file_for_family(std::string_view family);

}  // namespace mermaid
