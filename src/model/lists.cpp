/*
 * Maintains the list table and address membership: reset gives each of slots 1 to 16 its own mask
 * bit, sorting reorders the named slots, and toggling or dropping edits the addresses' list bits.
 */
#include "model/lists.h"

#include <utility>

#include "model/book.h"
#include "platform/text.h"

void reset_lists() {
    lists.active = 0;
    lists.slots[0] = NamedList{"Entire List", 0};
    for (int k = 1; k <= LIST_SLOTS; ++k) lists.slots[k] = NamedList{"", static_cast<uint16_t>(1u << (k - 1))};
}

int count_named_lists() {
    for (int k = MAX_NAMED_LISTS; k >= 1; --k)
        if (!lists.slots[k].name.empty()) return k;
    return 0;
}

void sort_lists() {
    const bool follow = lists.active >= 1;
    // The active list is found again afterwards by its mask, because swaps move names and masks to
    // other slots.
    const uint16_t active_mask = follow ? lists.slots[lists.active].mask : 0;
    const int c = count_named_lists();
    // Exchange sort over slots 1..c, with an empty name counting as largest; c is at most 2, so
    // this is one comparison.
    for (int i = 1; i < c; ++i)
        for (int j = i + 1; j <= c; ++j) {
            NamedList& a = lists.slots[i];
            NamedList& b = lists.slots[j];
            const bool out_of_order =
                a.name.empty() || (!b.name.empty() && compare_text(a.name, b.name, 1) > 0);
            if (out_of_order) std::swap(a, b);
        }
    if (!follow) return;
    for (int k = 1; k <= c; ++k)
        if (lists.slots[k].mask == active_mask) {
            lists.active = k;
            return;
        }
}

void drop_list_membership(uint16_t mask, int slot) {
    for (AddressRecord& a : book.addresses)
        if (a.list_bits & mask) a.list_bits = static_cast<uint16_t>(a.list_bits & ~mask);
    if (lists.active == slot) lists.active = 0;
}

void toggle_list_membership(int slot) {
    if (!has_current_address()) return;
    AddressRecord& a = *book.current;
    const uint16_t mask = lists.slots[slot].mask;
    // Flips the one bit: with mask 4, list bits 5 become 1 and 1 become 5.
    a.list_bits = (a.list_bits & mask) ? static_cast<uint16_t>(a.list_bits & ~mask) : static_cast<uint16_t>(a.list_bits | mask);
    book.book_modified = true;
}

