// The per-conversion budget: owns the token list, polls cancellation, watches the clock and caps
// tokens, text and pictures. Every token enters the stream through push().
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavi_quick_look.h"
#include "token.h"

namespace tavi {

class EventsWriter;

// A message that stops the conversion, or nothing.
using Status = std::expected<void, std::string>;

inline constexpr std::chrono::seconds kTimeLimit{8};
inline constexpr std::size_t kMaxTokens = 30'000;
inline constexpr std::uint64_t kMaxTextBytes = 20'971'520;  // 20 MiB

inline constexpr std::string_view kCancelledMessage = "Preview cancelled.";
inline constexpr std::string_view kTimeMessage = "Preview exceeded its time budget.";
inline constexpr std::string_view kContentMessage = "Preview exceeds its content budget.";
inline constexpr std::string_view kTruncatedNote =
    "Preview truncated: the rest of this document exceeds the preview budget.";

// Picture requests per conversion; identical formulas are drawn once and count once.
inline constexpr std::uint64_t kMaxPictures = 1'024;

class Budget {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // The clock a budget reads by default: coarse but cheap, since it is read for every event and token.
    static Clock::time_point coarse_now();

    Budget(tavi_preview_is_cancelled_fn is_cancelled, void* context, bool dark, Now now = &coarse_now);

    Status check();
    Status push(Token token);
    Status push(const TokenView& token);
    // Colours a code block line by line into code_start, text..., code_end.
    Status code(std::string_view source, std::string_view language, bool dark);
    // A picture token for a formula or diagram, or the reason the request was declined. A formula the
    // conversion already asked for gets the first answer again, without counting as a new request.
    std::expected<Token, std::string> image(std::string_view source, bool display, bool diagram, bool dark);

    // The stream's open containers, each by the kind that closes it: whoever pushes a start token
    // notes the end it owes, and pushing that end settles it.
    void opened(const char* end_kind) { open_.push_back(end_kind); }
    void closed() {
        if (!open_.empty()) {
            open_.pop_back();
        }
    }
    // Whether a message is one of the limits after which the preview shows what it has (content and
    // time) rather than failing.
    static bool truncates(std::string_view message);
    // Ends a stream that ran out of budget: closes the open containers and adds a paragraph saying
    // that the rest is missing. These few tokens are owed to what is already there and pass no limit.
    void truncate();

    bool dark() const { return dark_; }
    std::vector<Token>& tokens() { return tokens_; }
    std::vector<Token> take_tokens() { return std::move(tokens_); }
    // From now on tokens go straight into the payload instead of the list.
    void stream_to(EventsWriter* writer) { writer_ = writer; }

    std::uint64_t text_bytes() const { return text_bytes_; }
    std::uint64_t pixels() const { return pixels_; }
    std::uint64_t pictures() const { return pictures_; }
    void add_pixels(std::uint64_t pixels) { pixels_ += pixels; }
    void reserve(std::size_t tokens) {
        if (writer_ == nullptr) {
            tokens_.reserve(std::min(tokens, kMaxTokens));
        }
    }

  private:
    Status admit(std::size_t text_bytes);
    void append(const TokenView& token);
    std::expected<Token, std::string> draw(std::string_view source, bool display, bool diagram, bool dark);

    std::vector<Token> tokens_;
    EventsWriter* writer_ = nullptr;
    std::size_t count_ = 0;
    Clock::time_point started_;
    Now now_;
    tavi_preview_is_cancelled_fn is_cancelled_;
    void* context_;
    bool dark_;
    std::uint64_t text_bytes_ = 0;
    std::uint64_t pixels_ = 0;
    std::uint64_t pictures_ = 0;
    std::vector<const char*> open_;
    // Answers to formula requests, by display flag and source.
    std::unordered_map<std::string, std::expected<Token, std::string>> formulas_;
};

}  // namespace tavi
