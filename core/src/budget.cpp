#include "budget.h"

#include <time.h>

namespace tavi {

Budget::Clock::time_point Budget::coarse_now() {
    // Millisecond-grained and served from memory on Linux; the limit is eight seconds.
    timespec ts{};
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
    if (now_() - started_ > kTimeLimit) {
        return std::unexpected(std::string(kTimeMessage));
    }
    return {};
}

Status Budget::push(Token token) {
    if (auto ok = check(); !ok) {
        return ok;
    }
    // The sum stays raised even when this push fails.
    text_bytes_ += token.text.size();
    if (tokens_.size() >= kMaxTokens || text_bytes_ > kMaxTextBytes) {
        return std::unexpected(std::string(kContentMessage));
    }
    tokens_.push_back(std::move(token));
    return {};
}

}  // namespace tavi
