/*
 * Runs submitted jobs one at a time, in order, on a single background thread. shutdown stops
 * intake, drops jobs still waiting, lets the running job finish and joins the thread; jobs
 * submitted after that are ignored.
 */
#include "host/controller/render_queue.h"

#include <utility>

namespace tavi {

RenderQueue::RenderQueue() : thread_([this] { run(); }) {}

RenderQueue::~RenderQueue() {
    shutdown();
}

void RenderQueue::submit(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void RenderQueue::shutdown() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RenderQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(lock_);
            // The predicate absorbs spurious wakeups, and stopping takes precedence over waiting
            // jobs.
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

RenderQueue& sharedRenderQueue() {
    static RenderQueue queue;
    return queue;
}

}  // namespace tavi
