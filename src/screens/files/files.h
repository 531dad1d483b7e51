// Lists and files on screen: the Link menu, the current file that the quick
// save writes to, the File menu and its file browser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/lists.h"
#include "platform/fileio.h"

// ---------------------------------------------------------------- the Link menu

struct LinkMenuState {
    int selection = 1;        // 1..4 the bar, 4 + k list row k
    int bar_item = 1;         // where a list row returns to
    int lists_shown = 0;
    uint16_t entry_bits = 0;  // the current address's lists when the menu opened
    bool leave = false;
};
inline LinkMenuState link_menu_state;

// Picking one of the named lists for Edit or Delete.
struct ListChoice {
    int row = 1;
    int rows = 0;
    int chosen = 0;  // the slot picked, 0 for none
    bool done = false;
};
inline ListChoice list_choice;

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
    // The current file as this program last read or wrote it: a save that finds it otherwise
    // knows another program has changed it since. Kind MISSING when there is nothing to compare.
    FileIdentity identity;
};
inline FileState files;

struct FileMenuState {
    int selected = 0;  // the item the bar highlights, New first
    bool leave = false;
};
inline FileMenuState file_menu_state;

// Start-up state of the current file, the File and Link menus, the file browser and the import (tests call this).
void reset_files();
// Whether to go on with Quit (or a Load or New): asks about unsaved changes. 1 go on, 0 stay.
int confirm_quit();
// Writes the book to the current file (quick: F2); false when nothing was saved. Before it writes
// over the current file it looks whether another program changed that since, and asks.
bool save_book(bool quick);
// The current file's identity as it is now, after this program read or wrote it.
void remember_current_file();

// The rescue files (book files named as rescues are) in some directories: the newest one's
// name and how many there are.
struct RescueFiles {
    std::string newest;  // its name in its directory; empty when there are none
    std::string directory;
    int count = 0;
};
RescueFiles find_rescue_files(const std::vector<std::string>& directories);
// When the directories hold rescue files, says so on the message row with the newest's name,
// until a key is pressed (the key is left to act as usual).
void tell_of_rescue_files(const std::vector<std::string>& directories);
// "[name]" on row 25, centred on column 66.
void show_current_file_name();

// ---------------------------------------------------------------- the book file on screen

struct ByteStream;

// The whole book in the file layout, header first, with the SAVING label.
std::string book_file_bytes();
// Saves the book to path without ever destroying the old file, with the SAVING label;
// false after the "File error; writing address halted. . ." message. Leaves
// book_modified alone and discards pending keys.
bool write_book_file(const std::string& path);
// Fills the emptied book from a stream positioned after the header with the LOADING
// label and closes the stream; true when reading stopped on an error or the file ends
// inside an address, after their messages.
bool read_book_file(ByteStream& stream);

// ---------------------------------------------------------------- file menu and browser

constexpr int FILE_PATTERN_MAX = 46;  // the pattern box
constexpr int FILE_NAME_MAX = 44;     // the box a file name is typed into
constexpr int FILE_PAGE = 27;         // entries in the file grid
constexpr int FILE_CELL = 13;         // characters of a file name that fit a grid cell
constexpr uint8_t NAME_CUT_MARK = 0xAF;  // ends a name that was too long to show

enum FileEntryKind : int { ENTRY_FILE, ENTRY_DIRECTORY, ENTRY_NO_FILES };

struct FileEntry {
    std::string name;  // the name in its directory, opened as it is
    std::string text;  // what the grid shows: the name, "/name/" or "  No Files", cut to fit
    FileEntryKind kind = ENTRY_FILE;
};

struct FileBrowserState {
    std::string pattern;            // directory and wildcard; empty until the browser is first used
    std::vector<FileEntry> entries; // in grid order; empty while the File menu is closed
    int top = -1;                   // first entry shown, -1 with no entries
    int current = -1;
    int last_shown = -1;            // set while drawing
    bool browse_done = false;       // Enter, ESC, or a pattern that lists nothing ended browse_files
    bool browse_chosen = false;     // Enter chose the current entry
};
inline FileBrowserState file_browser;

// Start-up state of the browser (reset_files calls this).
void reset_file_browser();
// The pattern for the current directory: "<dir>/*.LST", shortened (~ or relative) to fit its box.
std::string default_file_pattern();
// The path with a leading "~" or "~/" turned into the home directory.
std::string expand_home(const std::string& path);
// A pattern's or path's directory part, up to and including its last '/' ("" when none).
std::string directory_part(const std::string& path);
// Whether a name matches the wildcard, ignoring case; a wildcard ending in ".*" also takes names without a dot.
bool wildcard_matches(const std::string& wildcard, const std::string& name);
// A name in code page 437 for the screen (UTF-8 turned into CP437 where it can be, '?' elsewhere),
// cut to `cells` characters with NAME_CUT_MARK as the last one when longer.
std::string screen_name(const std::string& name, int cells);
// The file pattern on row 8 of the File menu.
void show_file_pattern();
// Frees the list, fills an empty pattern, shows it, lists it and draws the grid (highlight kind 0, 1 or 2).
void open_file_list(int kind);
// Lists the regular files and directories that match the pattern, sorted; "  No Files" when none.
void build_file_list(const std::string& pattern);
// The file grid on rows 10 to 18: 0 no highlight, 1 the current entry selected, 2 it blinks.
void draw_file_list(int kind);
// Forgets every entry.
void free_file_list();
// Lets the user move through the grid; true when Enter chose the current entry.
bool browse_files();
// Edits the file pattern starting with the typed character; Enter lists the new pattern.
void edit_file_pattern(char first);
// The path that opens the current entry: the pattern's directory followed by the entry's name.
std::string chosen_file_path();

// The File menu of the main menu bar.
void file_menu();
// Load: asks about unsaved changes, lets the user choose a file and reads it; true when it was a book.
bool load_book();
// The book named on the command line, once the main screen is drawn: read as Load reads a chosen
// file (a text file goes to the import screen); a missing one is made empty, as New makes it.
void open_book_at_start(const std::string& path);
// New: asks about unsaved changes, then for the name of a new, empty book.
void new_book();
// Delete: erases a file chosen in the browser after asking.
void delete_file();
// The file name question of Save (for_save) and New; true when a name was accepted. New takes
// the name as the current file at once (its file is made); Save hands it to accepted_name and
// leaves the current file to the save, which changes it only once the book is written.
bool ask_file_name(bool for_save, std::string* accepted_name = nullptr);
// The path with ".LST" added when it is at most 42 characters and its last component has no dot.
std::string default_extension(const std::string& path);
// The browser follows a chosen file: the pattern becomes its directory with "*" and its
// extension, the current file name its bare name.
void adopt_file_path(const std::string& path);
// The low-space warning before a save; true when the user cancelled it with ESC.
bool check_disk_space();
