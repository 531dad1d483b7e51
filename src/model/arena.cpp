#include "model/arena.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

// Chunks are aligned to their own size, so a block finds its chunk by masking its
// address. A block too large for a chunk gets a chunk of its own, a multiple of
// the size, with the block starting in its first CHUNK bytes all the same.
constexpr size_t CHUNK = 256 * 1024;

struct ChunkHead {
    size_t live;  // blocks handed out and not yet given back
    size_t used;  // bytes from the chunk's start, this head included
    size_t size;
    bool mapped;  // a piece of the room taken ahead: given back to the system, not to malloc
};
constexpr size_t HEAD = (sizeof(ChunkHead) + 15) & ~size_t{15};

ChunkHead* filling = nullptr;  // the chunk blocks are taken from

ChunkHead* chunk_of(void* block) {
    return reinterpret_cast<ChunkHead*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{CHUNK} - 1));
}

// The room taken ahead for a book being read: chunks are cut from its front, while the
// thread that provides its pages works its way from the front to the back.
struct Ahead {
    char* next = nullptr;  // the first chunk not yet cut
    char* end = nullptr;
    char* provide_from = nullptr;  // what the thread provides, fixed while it runs
    char* provide_to = nullptr;
    pthread_t thread{};
    bool providing = false;  // the thread runs
    std::atomic<bool> stop{false};
};
Ahead ahead;

// Pieces of this size are provided at a time, so that a stop is heard soon.
constexpr size_t PROVIDED_AT_A_TIME = size_t{1} << 20;

void* provide_pages(void*) {
    char* const end = ahead.provide_to;
    for (char* at = ahead.provide_from; at < end && !ahead.stop.load(std::memory_order_relaxed); at += PROVIDED_AT_A_TIME) {
        // Asks for the pages as a write would, without writing: the reading may be filling
        // them at the same moment.
        if (madvise(at, std::min<size_t>(PROVIDED_AT_A_TIME, static_cast<size_t>(end - at)), MADV_POPULATE_WRITE) != 0)
            break;
    }
    return nullptr;
}

ChunkHead* new_chunk(size_t size) {
    if (size == CHUNK && ahead.next && ahead.next < ahead.end) {
        char* memory = std::exchange(ahead.next, ahead.next + CHUNK);
        return new (memory) ChunkHead{0, HEAD, size, true};
    }
    void* memory = std::aligned_alloc(CHUNK, size);
    if (!memory) std::abort();
    return new (memory) ChunkHead{0, HEAD, size, false};
}

void release_chunk(ChunkHead* chunk) {
    if (chunk->mapped)
        munmap(chunk, chunk->size);
    else
        std::free(chunk);
}

}  // namespace

void* arena_take(size_t bytes, size_t align) {
    if (bytes == 0) bytes = 1;
    if (filling) {
        const size_t at = (filling->used + align - 1) & ~(align - 1);
        if (at + bytes <= filling->size) {
            filling->used = at + bytes;
            ++filling->live;
            return reinterpret_cast<char*>(filling) + at;
        }
    }
    if (HEAD + bytes > CHUNK) {
        // A chunk of its own, given back with the block; the one being filled stays.
        ChunkHead* own = new_chunk((HEAD + bytes + CHUNK - 1) & ~(CHUNK - 1));
        own->live = 1;
        own->used = own->size;
        return reinterpret_cast<char*>(own) + HEAD;
    }
    if (filling && filling->live == 0)
        filling->used = HEAD;  // a block too large for the rest of it, in an empty chunk
    else
        filling = new_chunk(CHUNK);
    filling->used = HEAD + bytes;
    filling->live = 1;
    return reinterpret_cast<char*>(filling) + HEAD;
}

bool arena_extend(void* block, size_t bytes, size_t more) noexcept {
    ChunkHead* chunk = chunk_of(block);
    if (chunk != filling) return false;
    const size_t at = static_cast<size_t>(static_cast<char*>(block) - reinterpret_cast<char*>(chunk));
    if (at + bytes != chunk->used || at + more > chunk->size) return false;
    chunk->used = at + more;
    return true;
}

void arena_give_back(void* block) noexcept {
    if (!block) return;
    ChunkHead* chunk = chunk_of(block);
    if (--chunk->live != 0) return;
    if (chunk == filling)
        chunk->used = HEAD;
    else
        release_chunk(chunk);
}

void arena_expect(size_t bytes) {
    arena_expected();
    const size_t size = (bytes + CHUNK - 1) & ~(CHUNK - 1);
    if (size < 4 * PROVIDED_AT_A_TIME) return;  // a small book is read before it would help
    // Chunks are aligned to their size: the room is taken larger and its ends given back.
    void* taken = mmap(nullptr, size + CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (taken == MAP_FAILED) return;
    const auto start = reinterpret_cast<uintptr_t>(taken);
    const uintptr_t aligned = (start + CHUNK - 1) & ~(uintptr_t{CHUNK} - 1);
    if (aligned > start) munmap(taken, aligned - start);
    if (const uintptr_t tail = start + size + CHUNK - (aligned + size); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    ahead.next = reinterpret_cast<char*>(aligned);
    ahead.end = ahead.next + size;
    ahead.provide_from = ahead.next;
    ahead.provide_to = ahead.end;
    ahead.stop = false;
    ahead.providing = pthread_create(&ahead.thread, nullptr, provide_pages, nullptr) == 0;
}

void arena_expected() {
    if (!ahead.next) return;
    if (ahead.providing) {
        ahead.stop = true;
        pthread_join(ahead.thread, nullptr);
        ahead.providing = false;
    }
    if (ahead.next < ahead.end) munmap(ahead.next, static_cast<size_t>(ahead.end - ahead.next));
    ahead.next = ahead.end = nullptr;
}
