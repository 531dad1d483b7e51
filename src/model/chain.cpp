#include <algorithm>
#include <cstdlib>
#include <new>

#include "model/book.h"

namespace {

using chain_pool::SLOT_BITS;
constexpr uint32_t BLOCK_SLOTS = uint32_t{1} << SLOT_BITS;

// Slots are free or taken by a bit each. The lowest free slot is always taken first,
// so that the records of a book read in one go lie in memory in the order they were
// read, as their texts do, even when another book was there before (a sort then
// goes through both front to back).
uint32_t capacity = 0;         // slots the blocks hold
uint64_t* free_bits = nullptr;  // bit s of word s / 64: slot s is free
uint32_t lowest_free = 0;      // no slot below is free

void* grown(void* memory, size_t bytes) {
    void* more = std::realloc(memory, bytes);
    // Running out of memory ends the program, as a failed new would.
    if (!more) std::abort();
    return more;
}

void add_block() {
    const size_t blocks = capacity / BLOCK_SLOTS;
    chain_pool::blocks = static_cast<AddressRecord**>(grown(chain_pool::blocks, (blocks + 1) * sizeof(AddressRecord*)));
    chain_pool::blocks[blocks] = static_cast<AddressRecord*>(grown(nullptr, BLOCK_SLOTS * sizeof(AddressRecord)));
    const uint32_t words = capacity / 64;
    capacity += BLOCK_SLOTS;
    // Large enough to be a mapping of its own, so growing it moves no bytes.
    chain_pool::next = static_cast<uint32_t*>(grown(chain_pool::next, capacity * sizeof(uint32_t)));
    chain_pool::prev = static_cast<uint32_t*>(grown(chain_pool::prev, capacity * sizeof(uint32_t)));
    free_bits = static_cast<uint64_t*>(grown(free_bits, capacity / 64 * sizeof(uint64_t)));
    for (uint32_t w = words; w < capacity / 64; ++w) free_bits[w] = ~uint64_t{0};
}

uint32_t take_slot() {
    for (;;) {
        for (uint32_t w = lowest_free / 64; w < capacity / 64; ++w) {
            if (free_bits[w] == 0) continue;
            const uint32_t slot = w * 64 + static_cast<uint32_t>(__builtin_ctzll(free_bits[w]));
            free_bits[w] &= free_bits[w] - 1;
            lowest_free = slot + 1;
            return slot;
        }
        lowest_free = capacity;
        add_block();
    }
}

void give_slot(uint32_t slot) {
    free_bits[slot / 64] |= uint64_t{1} << (slot % 64);
    lowest_free = std::min(lowest_free, slot);
}

using chain_pool::next;
using chain_pool::prev;

// Links `first` to `last` (linked among themselves) in before `before`.
void link_before(uint32_t before, uint32_t first, uint32_t last) {
    const uint32_t after = prev[before];
    next[after] = first;
    prev[first] = after;
    next[last] = before;
    prev[before] = last;
}

void unlink(uint32_t slot) {
    next[prev[slot]] = next[slot];
    prev[next[slot]] = prev[slot];
}

// A chain with nothing in it: its slot leads to itself both ways.
void make_empty(uint32_t head) { next[head] = prev[head] = head; }

}  // namespace

AddressChain::AddressChain() : head_(take_slot()) { make_empty(head_); }

AddressChain::~AddressChain() {
    clear();
    give_slot(head_);
}

AddressChain::iterator AddressChain::emplace(const_iterator before) {
    const uint32_t slot = take_slot();
    new (&chain_pool::record(slot)) AddressRecord();
    link_before(before.slot(), slot, slot);
    ++count_;
    return iterator(slot);
}

AddressChain::iterator AddressChain::erase(const_iterator at) {
    const uint32_t slot = at.slot();
    const uint32_t after = next[slot];
    unlink(slot);
    chain_pool::record(slot).~AddressRecord();
    give_slot(slot);
    --count_;
    return iterator(after);
}

void AddressChain::clear() {
    for (uint32_t slot = next[head_]; slot != head_;) {
        const uint32_t after = next[slot];
        chain_pool::record(slot).~AddressRecord();
        give_slot(slot);
        slot = after;
    }
    make_empty(head_);
    count_ = 0;
}

void AddressChain::splice(const_iterator before, AddressChain& other) {
    if (&other == this || other.empty()) return;
    const uint32_t first = next[other.head_], last = prev[other.head_];
    make_empty(other.head_);
    link_before(before.slot(), first, last);
    count_ += other.count_;
    other.count_ = 0;
}

void AddressChain::splice(const_iterator before, AddressChain& other, const_iterator at) {
    const uint32_t slot = at.slot();
    if (slot == before.slot() || next[slot] == before.slot()) return;
    unlink(slot);
    link_before(before.slot(), slot, slot);
    if (&other != this) {
        --other.count_;
        ++count_;
    }
}

void AddressChain::relink(const uint32_t* slots, size_t count) {
    uint32_t before = head_;
    for (size_t i = 0; i < count; ++i) {
        next[before] = slots[i];
        prev[slots[i]] = before;
        before = slots[i];
    }
    next[before] = head_;
    prev[head_] = before;
}
