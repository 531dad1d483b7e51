// Lists and files: the list table with the active list and its title rule, and
// the current file that the quick save writes to.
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
// The title rule of the address page on row 3 with the active list's name.
void draw_list_title(int double_rule);
// "Empty list; ..." until a key is waiting.
void say_empty_list();
// "No lists; ..." until a key is waiting.
void say_no_lists();

struct FileState {
    std::string current_file;       // full path F2 saves to; empty when none
    std::string current_file_name;  // bare name shown on row 25
};
inline FileState files;

// Start-up state of the current file (tests call this).
void reset_files();
// Writes the book to the current file (quick: F2); false when nothing was saved.
bool save_book(bool quick);
// "[name]" on row 25, centred on column 66.
void show_current_file_name();
