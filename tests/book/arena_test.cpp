#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/arena.h"

namespace {

// Blocks of every size a book asks for, and some far past a chunk, keep their bytes
// while others come and go around them, and each is aligned as asked.
TEST(Arena, BlocksKeepTheirBytesWhileOthersComeAndGo) {
    struct Taken {
        char* bytes;
        size_t size;
        char fill;
    };
    const size_t sizes[] = {1, 2, 11, 40, 167, 255, 4096, 200 * 1024, 256 * 1024, 3 * 1024 * 1024 + 5};
    const size_t aligns[] = {1, 8, 16};
    std::vector<Taken> taken;
    for (int round = 0; round < 3000; ++round) {
        const size_t size = sizes[static_cast<size_t>(round) % std::size(sizes)];
        const size_t align = aligns[static_cast<size_t>(round) % std::size(aligns)];
        auto* bytes = static_cast<char*>(arena_take(size, align));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % align, 0u) << size;
        const char fill = static_cast<char>(round);
        std::memset(bytes, fill, size);
        taken.push_back({bytes, size, fill});
        if (round % 3 == 2) {  // every third block goes back at once, from the middle
            Taken gone = taken[taken.size() / 2];
            taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(taken.size() / 2));
            arena_give_back(gone.bytes);
        }
    }
    for (const Taken& t : taken) {
        ASSERT_EQ(std::string(t.bytes, t.size), std::string(t.size, t.fill)) << t.size;
        arena_give_back(t.bytes);
    }
    arena_give_back(nullptr);
}

size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A text edited over and over takes a new block each time; the chunks its old blocks
// filled go back, so the edits cost no more memory than a chunk or two.
TEST(Arena, ChunksOfBlocksGivenBackAreFreed) {
    ArenaBlock text = ArenaBlock::of_size(100);
    const size_t before = heap_in_use();
    for (int edit = 0; edit < 100000; ++edit) {  // ten megabytes of blocks in all
        ArenaBlock edited = ArenaBlock::of_size(100);
        std::memcpy(edited.get(), text.get(), 100);
        edited[static_cast<size_t>(edit % 100)] = 'x';
        text = std::move(edited);
    }
    EXPECT_LT(heap_in_use(), before + 2 * 1024 * 1024);
}

}  // namespace
