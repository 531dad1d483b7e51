// The list table: the Entire List and the named lists with their masks, and
// which of them is active. An address belongs to a list when its list bits
// share a bit with the list's mask.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int LIST_SLOTS = 16;
constexpr int MAX_NAMED_LISTS = 2;
constexpr int MAX_LIST_NAME = 20;

struct NamedList {
    std::string name;   // empty: the slot is free
    uint16_t mask = 0;
};

struct ListState {
    std::array<NamedList, LIST_SLOTS + 1> slots;  // slot 0 is the Entire List
    int active = 0;
};
inline ListState lists;

// Entire List active, its name and mask 0; slots 1..16 nameless with mask 1 << (k - 1).
void reset_lists();
// The highest of slots 1 and 2 that has a name, 0 when neither has.
int count_named_lists();
// Puts the named ones of slots 1 and 2 first, in name order ignoring case; masks travel with
// their names and the active list follows its mask.
void sort_lists();
// Clears the mask's bits from every address; the Entire List becomes active when `slot` was.
void drop_list_membership(uint16_t mask, int slot);
// Puts the current address into the slot's list, or takes it out when it is in (the book changes).
void toggle_list_membership(int slot);
