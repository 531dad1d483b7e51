#include "model/arena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Chunks are aligned to their own size, so a block finds its chunk by masking its
// address. A block too large for a chunk gets a chunk of its own, a multiple of
// the size, with the block starting in its first CHUNK bytes all the same.
constexpr size_t CHUNK = 256 * 1024;

struct ChunkHead {
    size_t live;  // blocks handed out and not yet given back
    size_t used;  // bytes from the chunk's start, this head included
    size_t size;
};
constexpr size_t HEAD = (sizeof(ChunkHead) + 15) & ~size_t{15};

ChunkHead* filling = nullptr;  // the chunk blocks are taken from

ChunkHead* chunk_of(void* block) {
    return reinterpret_cast<ChunkHead*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{CHUNK} - 1));
}

ChunkHead* new_chunk(size_t size) {
    void* memory = std::aligned_alloc(CHUNK, size);
    if (!memory) std::abort();
    return new (memory) ChunkHead{0, HEAD, size};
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
        std::free(chunk);
}
