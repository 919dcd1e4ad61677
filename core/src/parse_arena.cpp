#include "parse_arena.h"

#include <cmark-gfm.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tavi {

// Every block is preceded by its watch mark and its capacity; large blocks also by their links.
struct ParseArena::Large {
    Large* previous;
    Large* next;
    std::size_t watched;
    std::size_t capacity;
};

struct ParseArena::Chunk {
    Chunk* next;
    std::size_t unused;
};

namespace {

constexpr std::size_t kSmallHeader = 16;
static_assert(alignof(std::max_align_t) <= kSmallHeader && 2 * sizeof(std::size_t) <= kSmallHeader);

thread_local ParseArena* current_arena = nullptr;

// Chunks are all one size and a thread keeps a few between documents: returning them to the system
// after every document and faulting fresh pages in for the next costs more than the whole parse. A new
// chunk comes zero-filled from calloc, which leaves memory fresh from the system as it is, so the
// parser's zeroed allocations from it need no clearing.
constexpr std::size_t kChunkBytes = 128 * 1024;
constexpr std::size_t kCachedChunks = 16;

class ChunkCache {
  public:
    ChunkCache() = default;
    ChunkCache(const ChunkCache&) = delete;
    ChunkCache& operator=(const ChunkCache&) = delete;
    ~ChunkCache() {
        while (count_ > 0) {
            std::free(chunks_[--count_]);
        }
    }
    // A chunk, and whether it is all zero.
    std::pair<void*, bool> take() {
        if (count_ > 0) {
            return {chunks_[--count_], false};
        }
        void* chunk = std::calloc(1, kChunkBytes);
        if (chunk == nullptr) {
            std::abort();
        }
        return {chunk, true};
    }
    void give(void* chunk) {
        if (count_ < kCachedChunks) {
            chunks_[count_++] = chunk;
        } else {
            std::free(chunk);
        }
    }

  private:
    std::array<void*, kCachedChunks> chunks_{};
    std::size_t count_ = 0;
};

thread_local ChunkCache chunk_cache;

[[noreturn]] void out_of_memory() {
    std::abort();  // as the parser's own allocator does
}

std::size_t& capacity_of(void* block) {
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - sizeof(std::size_t));
}

std::size_t& watched(void* block) {
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - 2 * sizeof(std::size_t));
}

ParseArena& arena() {
    if (current_arena == nullptr) {
        std::abort();  // a parser allocation outside any document: a programming error
    }
    return *current_arena;
}

void* arena_calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        out_of_memory();
    }
    ParseArena& a = arena();
    a.poll();
    return a.allocate_zeroed(bytes);
}

void* arena_realloc(void* block, std::size_t bytes) {
    ParseArena& a = arena();
    a.poll();
    return a.resize(block, bytes);
}

void arena_free(void* block) {
    arena().release(block);
}

cmark_mem arena_mem{arena_calloc, arena_realloc, arena_free};

}  // namespace

cmark_mem* ParseArena::allocator() {
    return &arena_mem;
}

ParseArena* ParseArena::current() {
    return current_arena;
}

ParseArena::~ParseArena() {
    while (chunks_ != nullptr) {
        Chunk* next = chunks_->next;
        chunk_cache.give(chunks_);
        chunks_ = next;
    }
    while (large_ != nullptr) {
        Large* next = large_->next;
        std::free(large_);
        large_ = next;
    }
}

void* ParseArena::allocate(std::size_t bytes) {
    if (bytes <= kSmallLimit) {
        const std::size_t capacity = bytes == 0 ? kGrain : (bytes + kGrain - 1) / kGrain * kGrain;
        void*& head = free_[capacity / kGrain];
        if (head != nullptr) {
            void* block = head;
            std::memcpy(&head, block, sizeof head);
            return block;
        }
        return allocate_small(capacity);
    }
    return allocate_large(bytes, false);
}

void* ParseArena::allocate_zeroed(std::size_t bytes) {
    if (bytes > kSmallLimit) {
        return allocate_large(bytes, true);
    }
    const std::size_t capacity = bytes == 0 ? kGrain : (bytes + kGrain - 1) / kGrain * kGrain;
    void* block = nullptr;
    if (free_[capacity / kGrain] != nullptr) {
        block = allocate(bytes);
    } else {
        block = allocate_small(capacity);
        if (static_cast<char*>(block) >= zero_from_) {
            return block;  // never written since the system gave it
        }
    }
    std::memset(block, 0, bytes);
    return block;
}

void* ParseArena::allocate_small(std::size_t capacity) {
    const std::size_t need = kSmallHeader + capacity;
    if (static_cast<std::size_t>(bump_end_ - bump_) < need) {
        const auto [memory, zeroed] = chunk_cache.take();
        auto* chunk = static_cast<Chunk*>(memory);
        chunk->next = chunks_;
        chunks_ = chunk;
        bump_ = reinterpret_cast<char*>(chunk + 1);
        bump_end_ = reinterpret_cast<char*>(chunk) + kChunkBytes;
        zero_from_ = zeroed ? bump_ : bump_end_;
    }
    void* block = bump_ + kSmallHeader;
    bump_ += need;
    capacity_of(block) = capacity;
    watched(block) = 0;
    return block;
}

void* ParseArena::allocate_large(std::size_t bytes, bool zeroed) {
    if (bytes > SIZE_MAX - sizeof(Large)) {
        out_of_memory();
    }
    // calloc clears only what it does not take fresh from the system.
    auto* large = static_cast<Large*>(zeroed ? std::calloc(1, sizeof(Large) + bytes)
                                             : std::malloc(sizeof(Large) + bytes));
    if (large == nullptr) {
        out_of_memory();
    }
    large->previous = nullptr;
    large->next = large_;
    if (large_ != nullptr) {
        large_->previous = large;
    }
    large_ = large;
    large->watched = 0;
    large->capacity = bytes;
    return large + 1;
}

void* ParseArena::resize(void* block, std::size_t bytes) {
    if (block == nullptr) {
        return allocate(bytes);
    }
    const std::size_t capacity = capacity_of(block);
    if (bytes <= capacity) {
        return block;
    }
    if (capacity > kSmallLimit) {
        return resize_large(static_cast<Large*>(block) - 1, bytes);
    }
    // The last block cut from the chunk (a buffer being appended to, typically) takes the room after it.
    char* end = static_cast<char*>(block) + capacity;
    if (end == bump_ && bytes <= kSmallLimit) {
        const std::size_t grown_capacity = (bytes + kGrain - 1) / kGrain * kGrain;
        if (static_cast<std::size_t>(bump_end_ - end) >= grown_capacity - capacity) {
            bump_ = static_cast<char*>(block) + grown_capacity;
            capacity_of(block) = grown_capacity;
            return block;
        }
    }
    void* grown = allocate(bytes);
    std::memcpy(grown, block, capacity);
    std::swap(watched(grown), watched(block));  // the mark moves with the contents
    release(block);
    return grown;
}

// A large block has its own allocation, which the system can often grow where it lies; the list that
// holds it follows it if it moves.
void* ParseArena::resize_large(Large* large, std::size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(Large)) {
        out_of_memory();
    }
    auto* grown = static_cast<Large*>(std::realloc(large, sizeof(Large) + bytes));
    if (grown == nullptr) {
        out_of_memory();
    }
    if (grown->previous != nullptr) {
        grown->previous->next = grown;
    } else {
        large_ = grown;
    }
    if (grown->next != nullptr) {
        grown->next->previous = grown;
    }
    grown->capacity = bytes;
    return grown + 1;
}

void ParseArena::watch(void* block) {
    watched(block) = 1;
}

void ParseArena::release(void* block) {
    if (block == nullptr) {
        return;
    }
    if (watched(block) != 0) {
        watched(block) = 0;
        if (release_watch_ != nullptr) {
            release_watch_(release_watch_context_);
        }
    }
    const std::size_t capacity = capacity_of(block);
    if (capacity <= kSmallLimit) {
        void*& head = free_[capacity / kGrain];
        std::memcpy(block, &head, sizeof head);
        head = block;
        return;
    }
    Large* large = static_cast<Large*>(block) - 1;
    if (large->previous != nullptr) {
        large->previous->next = large->next;
    } else {
        large_ = large->next;
    }
    if (large->next != nullptr) {
        large->next->previous = large->previous;
    }
    std::free(large);
}

CurrentArena::CurrentArena(ParseArena* arena) : previous_(current_arena) {
    current_arena = arena;
}

CurrentArena::~CurrentArena() {
    current_arena = previous_;
}

}  // namespace tavi
