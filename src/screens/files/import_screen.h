// The import screen: a text file's lines laid over the address lines, the
// menu that shapes them into a template, and Store, one address at a time.
#pragma once

#include "model/ascii_import.h"

// The screen's menu and line picking; exists while the screen is open.
struct ImportScreenState {
    int selected = 1;     // the menu item highlighted, Store first
    bool leave = false;   // Exit, or Store at the end of the file
    int cursor = 1;       // the line a pick is on
    int marked = 0;       // the line picked last (0 none)
    bool pick_done = false;
    bool picked = false;  // the pick ended with Enter
};
inline ImportScreenState import_screen;

// Analyses the stream Load opened and runs the import screen; true when addresses were stored.
// `behind` (when given) redraws what the import screen covered once it has closed, before the
// message that follows it: the book it replaced must not show meanwhile.
bool run_ascii_import(ByteStream& stream, void (*behind)() = nullptr);
// The analysis with its "Analyzing" label, the keyboard looked at with each label (ESC cancels).
TextCheck check_text_file(ByteStream& stream);
// The import screen over rows 3-24; true when addresses were stored.
bool ascii_import_screen(ByteStream& stream);
// Stores lines 1-9 as an address, saying what memory ran short; false when none was made.
bool store_import_address();
// The ten lines: `marked` (0 none) blinks, `cursor` is the line being picked while picking.
void draw_import_lines(int marked, int cursor, bool picking);
// Lets the user pick a line with the cursor keys; Enter makes it `marked` (true), ESC gives false.
bool pick_import_line(int& cursor, int& marked);
// Exchanges picked pairs of lines until a first pick is cancelled; `rebuild` starts the record
// over from its first line.
void arrange_lines(bool rebuild);
// Empties picked lines after asking, until a pick is cancelled.
void delete_lines();
// Appends a first picked line to a second, until a first pick is cancelled.
void combine_lines();
// Edits the limiter; Enter reads the record again with the new one.
void edit_limiter();
// The menu at column 64: `item` 1..7 highlighted, `running` while its action runs.
void draw_import_menu(int item, bool running);
