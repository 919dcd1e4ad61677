// The stop flag of one render job, shared by the controller, the library callback and the renderer.
#pragma once

#include <expected>
#include <memory>
#include <mutex>

#include "host/error.h"

namespace tavi {

class PreviewCancellation {
  public:
    PreviewCancellation() = default;
    PreviewCancellation(const PreviewCancellation&) = delete;
    PreviewCancellation& operator=(const PreviewCancellation&) = delete;

    // Fails with the user-cancelled error once the flag is stopped.
    std::expected<void, PreviewError> check() const;

    // A stopped flag never comes back: every job gets a fresh one, so identity tells jobs apart.
    void markStopped();
    bool isStopped() const;

  private:
    mutable std::mutex lock_;
    bool stopped_ = false;
};

using PreviewCancellationRef = std::shared_ptr<PreviewCancellation>;

}  // namespace tavi
