#include <gtest/gtest.h>
#include <malloc.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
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

long resident_kb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A large book's room is taken ahead of its reading: the blocks cut from it keep their bytes
// through the end of the reading and after it, blocks given back meanwhile take nothing with
// them, and the room the reading did not need goes back to the system at its end.
TEST(Arena, RoomTakenAheadOfALargeBook) {
    const long before = resident_kb();
    arena_expect(size_t(64) << 20);
    struct Taken {
        char* bytes;
        size_t size;
        char fill;
    };
    std::vector<Taken> taken;
    const auto take = [&](int i) {
        const size_t size = 40 + static_cast<size_t>(i) % 200;
        auto* bytes = static_cast<char*>(arena_take(size, 1));
        std::memset(bytes, static_cast<char>(i), size);
        taken.push_back({bytes, size, static_cast<char>(i)});
    };
    for (int i = 0; i < 20000; ++i) take(i);  // about 3 MB
    for (size_t i = 0; i < 5000; ++i) arena_give_back(std::exchange(taken[i].bytes, nullptr));
    arena_expected();
    for (int i = 20000; i < 22000; ++i) take(i);
    EXPECT_LT(resident_kb() - before, 24 * 1024) << "the 64 MB taken ahead went back but for what was used";
    for (const Taken& t : taken) {
        if (!t.bytes) continue;
        ASSERT_EQ(std::string(t.bytes, t.size), std::string(t.size, t.fill)) << t.size;
        arena_give_back(t.bytes);
    }
    arena_expected();  // safe to repeat
}

}  // namespace
