// Memory for one parsed document. While an arena is current on a thread, every allocation the Markdown
// parser makes for its tree comes from it; dropping the arena returns the whole tree at once instead of
// freeing node by node. Freed small blocks are reused, so hostile input costs no more than it would
// under the system allocator.
#pragma once

#include <array>
#include <cstddef>

struct cmark_mem;

namespace tavi {

class ParseArena {
  public:
    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena();

    // The parser's allocator: it serves the arena current on the calling thread.
    static cmark_mem* allocator();
    // The arena current on this thread, if any.
    static ParseArena* current();

    // While set, every allocation the parser asks for calls `poll` first. The function may leave the
    // parse with longjmp: everything the parser holds lives in the arena, which goes as a whole. Our own
    // code that the parser calls back holds a PollPause, so that no jump crosses its frames.
    using Poll = void (*)(void* context);
    void set_poll(Poll poll, void* context) {
        poll_ = poll;
        poll_context_ = context;
    }
    void poll() {
        if (poll_ != nullptr && paused_ == 0) {
            poll_(poll_context_);
        }
    }

    void* allocate(std::size_t bytes);  // uninitialised
    // Zero-filled: memory fresh from the system already is, only reused memory is cleared.
    void* allocate_zeroed(std::size_t bytes);
    // The last block handed out grows where it lies while its chunk has room; others move.
    void* resize(void* block, std::size_t bytes);
    void release(void* block);

    // A block marked with `watch` calls the release watch when it is released (not when the arena goes).
    using ReleaseWatch = void (*)(void* context);
    void set_release_watch(ReleaseWatch watch, void* context) {
        release_watch_ = watch;
        release_watch_context_ = context;
    }
    void watch(void* block);

  private:
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kSmallLimit = 1024;

    struct Large;
    struct Chunk;

    void* allocate_small(std::size_t capacity);
    void* allocate_large(std::size_t bytes, bool zeroed);
    void* resize_large(Large* large, std::size_t bytes);

    std::array<void*, kSmallLimit / kGrain + 1> free_{};  // reusable small blocks by size class
    Chunk* chunks_ = nullptr;
    char* bump_ = nullptr;
    char* bump_end_ = nullptr;
    // From here to bump_end_ the current chunk is still as the system gave it: zero.
    char* zero_from_ = nullptr;
    Large* large_ = nullptr;
    Poll poll_ = nullptr;
    void* poll_context_ = nullptr;
    ReleaseWatch release_watch_ = nullptr;
    void* release_watch_context_ = nullptr;
    int paused_ = 0;

    friend class PollPause;
};

// Holds off the current arena's poll for the scope's lifetime.
class PollPause {
  public:
    PollPause() : arena_(ParseArena::current()) {
        if (arena_ != nullptr) {
            ++arena_->paused_;
        }
    }
    PollPause(const PollPause&) = delete;
    PollPause& operator=(const PollPause&) = delete;
    ~PollPause() {
        if (arena_ != nullptr) {
            --arena_->paused_;
        }
    }

  private:
    ParseArena* arena_;
};

// Makes an arena current on this thread for the scope's lifetime.
class CurrentArena {
  public:
    explicit CurrentArena(ParseArena* arena);
    CurrentArena(const CurrentArena&) = delete;
    CurrentArena& operator=(const CurrentArena&) = delete;
    ~CurrentArena();

  private:
    ParseArena* previous_;
};

}  // namespace tavi
