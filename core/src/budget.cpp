/*
 * Implements the budget's checks and the one path that counted tokens take. check polls the
 * cancellation callback first, then compares the time since construction with kTimeLimit, reading
 * both from the injected clock. admit runs check and then counts tokens and text bytes. Both push
 * overloads pass admit before they hand the token to the writer set by stream_to or store it in
 * the list, while truncate goes straight through append.
 */
#include "budget.h"

#include <time.h>

#include "json_writer.h"
#include "token_kinds.h"

namespace tavi {

Budget::Clock::time_point Budget::coarse_now() {
    // Millisecond-grained and served from memory on Linux; the limit is eight seconds.
    timespec ts{};
    // A failing call falls back to the standard clock's own reading.
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) {
        return Clock::now();
    }
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

Budget::Budget(tavi_preview_is_cancelled_fn is_cancelled, void* context, bool dark, Now now)
    : started_(now()), now_(now), is_cancelled_(is_cancelled), context_(context), dark_(dark) {}

Status Budget::check() {
    // Cancellation first: a cancelled job that also ran out of time reports the cancellation.
    if (is_cancelled_ != nullptr && is_cancelled_(context_)) {
        return std::unexpected(std::string(kCancelledMessage));
    }
    // started_ was read from the same clock at construction, and the test is strict, so exactly
    // eight seconds still passes.
    if (now_() - started_ > kTimeLimit) {
        return std::unexpected(std::string(kTimeMessage));
    }
    return {};
}

Status Budget::admit(std::size_t text_bytes) {
    if (auto ok = check(); !ok) {
        return ok;
    }
    // The sum stays raised even when this push fails.
    text_bytes_ += text_bytes;
    // The count is tested before it grows, so at most kMaxTokens tokens get in: at 29,999 a push
    // passes and the next one fails.
    if (count_ >= kMaxTokens || text_bytes_ > kMaxTextBytes) {
        return std::unexpected(std::string(kContentMessage));
    }
    ++count_;
    return {};
}

void Budget::append(const TokenView& token) {
    if (writer_ != nullptr) {
        writer_->token(token);
    } else {
        // Each viewed string is copied into an owning Token, so the stored list does not depend on
        // the viewed buffers.
        tokens_.push_back(Token{.kind = token.kind,
                                .text = std::string(token.text),
                                .value = token.value,
                                .color = token.color,
                                .source = std::string(token.source),
                                .diagram = std::string(token.diagram)});
    }
}

Status Budget::push(Token token) {
    if (auto ok = admit(string_bytes(view_of(token))); !ok) {
        return ok;
    }
    if (writer_ != nullptr) {
        writer_->token(view_of(token));
    } else {
        tokens_.push_back(std::move(token));
    }
    return {};
}

Status Budget::push(const TokenView& token) {
    if (auto ok = admit(string_bytes(token)); !ok) {
        return ok;
    }
    append(token);
    return {};
}

bool Budget::truncates(std::string_view message) {
    return message == kContentMessage || message == kTimeMessage;
}

void Budget::truncate() {
    // open_ is a stack, so ends come out innermost first and nest correctly.
    while (!open_.empty()) {
        append(TokenView{.kind = open_.back()});
        open_.pop_back();
    }
    append(TokenView{.kind = kind::paragraph});
    append(TokenView{.kind = kind::text, .text = kTruncatedNote});
    append(TokenView{.kind = kind::paragraph_end});
}

}  // namespace tavi
