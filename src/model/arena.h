// Where the texts and note lines of the book's records live: large chunks, each
// handed out front to back, so that a book of a hundred thousand addresses costs a
// few dozen allocations instead of two for every address, and no allocator header
// or rounding for each of them.
//
// A chunk counts the blocks still in use in it and is given back when the last
// one goes; the room of a block given back is not reused before that (the one
// chunk being filled starts over once it is empty). Blocks come and go with
// whole books, a record or an edited text at a time, so little room is lost.
#pragma once

#include <cstddef>
#include <utility>

// A block of `bytes` aligned to `align` (a power of two no larger than 16). Never
// null: running out of memory ends the program, as a failed new would.
void* arena_take(size_t bytes, size_t align);
// Gives a block back; null is ignored.
void arena_give_back(void* block) noexcept;
// Makes the block of `bytes` hold `more` (at least as many) in place; false, with the block
// unchanged, unless it is the last one taken and its chunk has the room.
bool arena_extend(void* block, size_t bytes, size_t more) noexcept;

// A book of about `bytes` bytes of texts is about to be read: the room for them is taken at
// once, and a thread of its own has the system provide its pages ahead of the reading (which
// would otherwise stop at every new page the texts reach). Ends with arena_expected, which
// gives back what was not needed. Without the means (an old system, no thread), nothing is
// done ahead and the arena works as always.
void arena_expect(size_t bytes);
void arena_expected();

// A record's block of bytes (its texts and note lines) owned the way a
// unique_ptr<char[]> would own it, taken from the arena.
class ArenaBlock {
public:
    ArenaBlock() = default;
    // Room for `bytes` bytes, left as it comes.
    static ArenaBlock of_size(size_t bytes) { return ArenaBlock(static_cast<char*>(arena_take(bytes, 1))); }
    ArenaBlock(ArenaBlock&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
    ArenaBlock& operator=(ArenaBlock&& other) noexcept {
        if (this != &other) {
            arena_give_back(bytes_);
            bytes_ = std::exchange(other.bytes_, nullptr);
        }
        return *this;
    }
    ArenaBlock(const ArenaBlock&) = delete;
    ArenaBlock& operator=(const ArenaBlock&) = delete;
    ~ArenaBlock() { arena_give_back(bytes_); }

    char* get() const { return bytes_; }
    // Grows the block of `bytes` to `more` where it lies (see arena_extend).
    bool extend(size_t bytes, size_t more) noexcept { return bytes_ && arena_extend(bytes_, bytes, more); }
    explicit operator bool() const { return bytes_ != nullptr; }
    char& operator[](size_t i) const { return bytes_[i]; }

private:
    explicit ArenaBlock(char* bytes) : bytes_(bytes) {}
    char* bytes_ = nullptr;
};
