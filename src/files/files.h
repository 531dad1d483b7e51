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

// ---------------------------------------------------------------- named lists

// Puts the named ones of slots 1 and 2 first, in name order ignoring case; masks travel with
// their names and the active list follows its mask.
void sort_lists();
// Clears the mask's bits from every address; the Entire List becomes active when `slot` was.
void drop_list_membership(uint16_t mask, int slot);
// Puts the current address into the slot's list, or takes it out when it is in.
void toggle_list_membership(int slot);
// Edits the slot's name on row 6 of the Link menu; Enter keeps it trimmed, ESC leaves it.
void enter_list_name(int slot);
// Names the first free of slots 1 and 2, or refuses when both are named.
void create_list();
// Lets the user pick a named row of the Link menu: its slot, or 0 for ESC or no lists.
int choose_list();
// Edits a chosen list's name; an emptied name deletes the list.
void rename_list();
// Deletes a chosen list after asking.
void delete_list();
// The Link menu's bar: item 1..4 selected (0 or above 4: none), running shows it at work.
void draw_link_menu_bar(int item, int running);
// The "Active list:" line of the Link menu.
void draw_active_list_line();
// The rows of slots 1 and 2 with the current address's membership; `blink` flashes the selected one.
void draw_list_rows(int selected, int blink);
// The current address in the Link menu's right half, with its tag.
void show_link_address();
// The Link command: lists and the current address's memberships, then the browser.
void link_menu();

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
