// Turns a document's bytes into UTF-8 text: a UTF-8 byte-order mark, UTF-16 with a byte-order mark,
// plain UTF-8, or GBK / GB 18030 as the last resort.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavi {

inline constexpr std::string_view kInvalidUtf8Message = "Invalid UTF-8 Markdown.";
inline constexpr std::string_view kInvalidUtf16Message = "Invalid UTF-16 Markdown.";
inline constexpr std::string_view kUnsupportedEncodingMessage = "Unsupported Markdown encoding.";
inline constexpr std::string_view kBinaryMessage = "The file contains binary data.";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

std::expected<std::string, std::string> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian);
std::expected<std::string, std::string> decode_gb18030(std::span<const std::uint8_t> bytes);

// A document's text: the caller's own bytes when they already were UTF-8, else the converted copy.
class DecodedText {
  public:
    explicit DecodedText(std::string_view borrowed) : borrowed_(borrowed) {}
    explicit DecodedText(std::string converted) : converted_(std::move(converted)) {}
    std::string_view text() const { return converted_ ? std::string_view(*converted_) : borrowed_; }

  private:
    std::string_view borrowed_;
    std::optional<std::string> converted_;
};

// The whole decoding step, including the refusal of text that holds a NUL character. UTF-8 input is
// borrowed, not copied: the result must not outlive `bytes`.
std::expected<DecodedText, std::string> decode_document(std::span<const std::uint8_t> bytes);

}  // namespace tavi
