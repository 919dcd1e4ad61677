#include "parse_arena.h"

#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "markdown_parser.h"

namespace tavi {
namespace {

TEST(ParseArena, BlocksAreReusedByCapacityAndKeepContentsWhenGrown) {
    ParseArena arena;
    void* a = arena.allocate(40);
    arena.release(a);
    EXPECT_EQ(arena.allocate(48), a) << "a freed block of the same size class is taken again";

    // Growing across the small/large boundary keeps the bytes; shrinking keeps the block.
    char* grown = static_cast<char*>(arena.allocate(10));
    std::memcpy(grown, "0123456789", 10);
    for (std::size_t size : {100, 1000, 5000, 100'000}) {
        grown = static_cast<char*>(arena.resize(grown, size));
        ASSERT_EQ(std::string(grown, 10), "0123456789") << size;
        grown[size - 1] = 'x';  // the whole block is writable (ASan would object otherwise)
    }
    EXPECT_EQ(arena.resize(grown, 50), grown);

    // Large blocks released out of order unlink cleanly.
    std::vector<void*> large;
    for (int i = 0; i < 5; ++i) {
        large.push_back(arena.allocate(4096 + static_cast<std::size_t>(i)));
    }
    arena.release(large[2]);
    arena.release(large[0]);
    arena.release(large[4]);
    arena.release(nullptr);
}

TEST(ParseArena, TheLastBlockGrowsWhereItLiesWithoutTouchingItsNeighbours) {
    ParseArena arena;
    auto* before = static_cast<char*>(arena.allocate(64));
    std::memset(before, 'b', 64);
    auto* last = static_cast<char*>(arena.allocate(20));
    std::memcpy(last, "0123456789", 10);
    for (std::size_t size : {40, 200, 1024}) {
        EXPECT_EQ(arena.resize(last, size), last) << size;
        std::memset(last + 10, 'x', size - 10);  // the whole block is its own
    }
    EXPECT_EQ(std::string(last, 10), "0123456789");
    // A block cut after it must not overlap it.
    auto* after = static_cast<char*>(arena.allocate(32));
    std::memset(after, 'a', 32);
    EXPECT_GE(after, last + 1024);
    EXPECT_EQ(std::count(last + 10, last + 1024, 'x'), 1014);
    // No longer the last: it moves, its bytes with it; past the small sizes it becomes a large block.
    auto* moved = static_cast<char*>(arena.resize(last, 1025));
    EXPECT_NE(moved, last);
    EXPECT_EQ(std::string(moved, 10), "0123456789");
    EXPECT_EQ(std::count(before, before + 64, 'b'), 64);
    EXPECT_EQ(std::count(after, after + 32, 'a'), 32);

    // Near a chunk's end the last block moves to the next chunk instead; over a few chunks some do.
    std::vector<char*> blocks;
    for (int i = 0; i < 400; ++i) {
        const auto size = static_cast<std::size_t>(480 + i * 37 % 512);
        blocks.push_back(static_cast<char*>(arena.allocate(size)));
        std::memset(blocks.back(), 'a' + i % 26, size);
        blocks.back() = static_cast<char*>(arena.resize(blocks.back(), 1024));
        std::memset(blocks.back() + size, 'z', 1024 - size);
    }
    for (int i = 0; i < 400; ++i) {
        const auto size = static_cast<std::size_t>(480 + i * 37 % 512);
        EXPECT_EQ(std::count(blocks[i], blocks[i] + size, 'a' + i % 26), static_cast<long>(size)) << i;
        EXPECT_EQ(std::count(blocks[i] + size, blocks[i] + 1024, 'z'), static_cast<long>(1024 - size)) << i;
    }
}

TEST(ParseArena, GrownLargeBlocksKeepTheirBytesAndTheirPlaceInTheList) {
    // Large blocks grow where the system lets them or move; either way the arena must still find each
    // one, to free it with the arena (LeakSanitizer reports one it lost) or when released on its own.
    for (std::size_t grown_index : {0, 1, 2}) {
        for (bool release_first : {false, true}) {
            ParseArena arena;
            std::vector<char*> blocks;
            for (int i = 0; i < 3; ++i) {
                blocks.push_back(static_cast<char*>(arena.allocate(2000)));
                std::memset(blocks.back(), 'a' + i, 2000);
            }
            std::size_t size = 2000;
            for (int step = 0; step < 6; ++step) {
                size *= 4;
                blocks[grown_index] = static_cast<char*>(arena.resize(blocks[grown_index], size));
                blocks[grown_index][size - 1] = 'z';  // the whole block is writable
                (void)arena.allocate(3000);           // something after it, so that it has to move
            }
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                const char fill = static_cast<char>('a' + i);
                EXPECT_EQ(std::count(blocks[i], blocks[i] + 2000, fill), 2000) << grown_index << " " << i;
            }
            if (release_first) {
                arena.release(blocks[grown_index]);
                arena.release(blocks[(grown_index + 1) % 3]);
            }
        }
    }
}

TEST(ParseArena, AWatchedBlockTellsOnceWhenReleased) {
    for (std::size_t size : {48, 5000}) {
        ParseArena arena;
        int released = 0;
        arena.set_release_watch([](void* count) { ++*static_cast<int*>(count); }, &released);
        void* watched = arena.allocate(size);
        void* other = arena.allocate(size);
        arena.watch(watched);
        watched = arena.resize(watched, size * 2);  // the mark moves with the contents
        EXPECT_EQ(released, 0) << size;
        arena.release(other);
        EXPECT_EQ(released, 0) << size;
        arena.release(watched);
        EXPECT_EQ(released, 1) << size;
        arena.release(arena.allocate(size * 2));  // a block reused in its place is not marked
        EXPECT_EQ(released, 1) << size;
    }
}

TEST(ParseArena, ParserAllocatorZeroesAndServesTheCurrentArena) {
    ParseArena arena;
    const CurrentArena current(&arena);
    cmark_mem* mem = ParseArena::allocator();
    for (std::size_t size : {1, 16, 17, 1024, 1025, 70'000}) {
        auto* bytes = static_cast<unsigned char*>(mem->calloc(1, size));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<long>(size)) << size;
        std::memset(bytes, 0xAB, size);
        mem->free(bytes);
    }
    // A reused block comes back zeroed through calloc.
    auto* again = static_cast<unsigned char*>(mem->calloc(4, 4));
    EXPECT_EQ(std::count(again, again + 16, 0), 16);
}

TEST(ParseArena, ZeroedBlocksAreZeroInChunksThatAnEarlierDocumentUsed) {
    // The first arena dirties more than a chunk and gives its chunks back for the next one on the thread.
    for (int document = 0; document < 3; ++document) {
        ParseArena arena;
        const CurrentArena current(&arena);
        cmark_mem* mem = ParseArena::allocator();
        for (int i = 0; i < 600; ++i) {
            const std::size_t size = 16 + static_cast<std::size_t>(i % 40) * 24;
            auto* bytes = static_cast<unsigned char*>(mem->calloc(1, size));
            ASSERT_EQ(std::count(bytes, bytes + size, 0), static_cast<long>(size)) << document << " " << i;
            std::memset(bytes, 0xAB, size);
            if (i % 3 == 0) {
                mem->free(bytes);
            }
        }
    }
}

TEST(ParseArena, DocumentsOneAfterAnotherAndNestedOnOneThread) {
    // Each document's tree lives in its own arena; an inner document must not disturb the outer one.
    const MarkdownDocument outer("# Title\n\nSome *text* and a [link](u).\n");
    {
        const MarkdownDocument inner("> quote\n\n- a\n- b\n");
        EXPECT_EQ(cmark_node_get_type(cmark_node_first_child(inner.root())), CMARK_NODE_BLOCK_QUOTE);
    }
    cmark_node* heading = cmark_node_first_child(outer.root());
    ASSERT_EQ(cmark_node_get_type(heading), CMARK_NODE_HEADING);
    // Reading a link's address makes the parser copy it, through the outer document's arena.
    cmark_node* paragraph = cmark_node_next(heading);
    cmark_node* link = cmark_node_last_child(paragraph);
    link = cmark_node_previous(link);
    ASSERT_EQ(cmark_node_get_type(link), CMARK_NODE_LINK);
    EXPECT_STREQ(cmark_node_get_url(link), "u");
    EXPECT_EQ(node_literal(cmark_node_first_child(heading)), "Title");
}

}  // namespace
}  // namespace tavi
