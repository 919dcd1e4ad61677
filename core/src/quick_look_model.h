// The conversion from a document's bytes to the token stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "budget.h"
#include "tavi_quick_look.h"
#include "token.h"

namespace tavi {

inline constexpr std::size_t kMaxDocumentBytes = 1'048'576;
inline constexpr int kMaxDepth = 64;
// Wider tables are shown as their source.
inline constexpr int kMaxTableColumns = 32;

inline constexpr std::string_view kTooLargeMessage = "Quick Look supports Markdown files up to 1 MiB.";
inline constexpr std::string_view kNestingMessage = "Markdown nesting exceeds the preview budget.";

std::expected<std::vector<Token>, std::string> preview(const std::uint8_t* bytes, std::size_t length,
                                                       bool dark, tavi_preview_is_cancelled_fn is_cancelled,
                                                       void* context);

// The same conversion on a budget the caller made (tests use it to control the clock).
std::expected<std::vector<Token>, std::string> preview(const std::uint8_t* bytes, std::size_t length,
                                                       Budget& budget);

// The payload the C entry hands over: the events, or the message that stopped the conversion; malloc'd
// and NUL-terminated. Tokens are written out as they are made rather than kept.
char* preview_payload(const std::uint8_t* bytes, std::size_t length, bool dark,
                      tavi_preview_is_cancelled_fn is_cancelled, void* context);

}  // namespace tavi
