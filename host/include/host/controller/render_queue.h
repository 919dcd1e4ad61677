// One serial background queue: a single worker thread running jobs first in, first out.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavi {

class RenderQueue {
  public:
    RenderQueue();
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    void submit(std::function<void()> job);

    // Drops the jobs still waiting and waits for the running one; later submissions are dropped.
    // Programs call it before their main queue goes away, so no job posts into a dead queue.
    void shutdown();

  private:
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// The queue every preview controller of the process renders on, so previews are made one at a time.
RenderQueue& sharedRenderQueue();

}  // namespace tavi
