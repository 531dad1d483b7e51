// The one field editor every editing screen uses: a fixed block of cells shown
// in a rectangle of the screen. It owns the keys that type, move and delete;
// every other key (Enter, ESC, Tab, F1, F2, ...) goes back to the caller, so a
// screen adds only the keys that mean something to it.
//
// A screen with keys of its own reads the key with read_edit_key, tries its own
// bindings that must come first (a form line's Up and Down), then edit_key, then
// what edit_key handed back. edit_field/run_edit_field are that loop for the
// plain case: Enter accepts, ESC cancels, F1 helps, F2 saves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/ui.h"

// The screen rectangle the text runs through row by row (inclusive, 1-based).
struct EditBox {
    int left, top, right, bottom;
    // File names and patterns: the file system's names are not code page 437, so only ASCII is typed.
    bool ascii_only = false;
    // Cells per row.
    constexpr int width() const { return right - left + 1; }
    // Rows in the box.
    constexpr int height() const { return bottom - top + 1; }
};

// Where the cursor is: column = left + index % width, row = top + index / width.
struct EditCursor {
    int index, column, row;
};

// How a plain editing visit ends: still going on, Enter, ESC.
enum EditExit : int { EDIT_GOING_ON = 0, EDIT_ACCEPT = 1, EDIT_CANCEL = 2 };

// What edit_key did with a key.
enum class EditorKey {
    CHANGED,    // typed or deleted: the text may have changed
    MOVED,      // the cursor moved (or stayed at an edge)
    NOT_OWNED,  // not the editor's key: untouched, for the caller
};

// ---------------------------------------------------------------- set-up and take-down

// Makes the text len blanks; ends the program with the fatal message when the box has more cells than len.
void init_edit_buffer(std::string& text, int len, const EditBox& box);
// Copies the source (up to a NUL, at most len characters) into the text and blanks the rest.
void load_edit_text(std::string& text, int len, std::string_view source);
// Draws the text in the text pair: all of it from (left, top) when from_start != 0, else from the cursor on.
void show_edit_text(const std::string& text, int len, const EditBox& box, const EditCursor& cursor, int from_start);
// Draws the cursor cell in the cursor pair.
void draw_edit_cursor(const std::string& text, const EditCursor& cursor);
// Takes a waiting key with whether Shift was held with it; false (nothing taken) when none came.
bool read_edit_key(KeyEvent& key, bool& shifted);
// The characters the editor types: printable ASCII. The one place to widen for more characters.
bool editor_types(const KeyEvent& key);
// Handles one key the editor owns; NOT_OWNED leaves text, cursor and screen untouched.
EditorKey edit_key(std::string& text, int len, const EditBox& box, EditCursor& cursor, const KeyEvent& key,
                   bool shifted);
// Handles at most one key: edits and moves, F1 help, F2 quick save, or sets result to EDIT_ACCEPT/EDIT_CANCEL.
void edit_field(std::string& text, int len, const EditBox& box, EditCursor& cursor, int& result);
// Cells up to and including the last non-blank one (0 for an all-blank text).
int trimmed_length(const std::string& text, int len);
// The text without its trailing blanks; empty stands for no text at all.
std::string store_edit_text(const std::string& text, int len);
// Shows the text and its cursor, then runs the editor (with the idle work) until Enter or
// ESC; returns EDIT_ACCEPT or EDIT_CANCEL.
EditExit run_edit_field(std::string& text, int len, const EditBox& box, EditCursor& cursor);

// ---------------------------------------------------------------- one visit to a box

// A text being edited in its box: the buffer, its length and where the cursor is.
struct BoxEdit {
    EditBox box;
    int len;
    std::string text;
    EditCursor cursor;
};

// Blanks a buffer of len cells, fills it from initial and puts the cursor in the box's first cell.
BoxEdit open_box_edit(const EditBox& box, int len, std::string_view initial = {});
// The » and « markers beside a one-row box, one cell outside it on each side.
void draw_box_markers(const EditBox& box, AttrPair attr);
// The editing loop every editing visit runs: a key at a time, then the idle work, until
// on_key(key, shifted) returns something other than EDIT_GOING_ON. on_key is the screen's
// part: its own keys ahead of the editor, edit_key, then what the editor handed back.
template <typename OnKey>
EditExit run_edit_loop(OnKey&& on_key) {
    EditExit exit = EDIT_GOING_ON;
    while (exit == EDIT_GOING_ON) {
        KeyEvent key;
        bool shifted = false;
        if (read_edit_key(key, shifted)) exit = on_key(key, shifted);
        run_idle_work();
    }
    return exit;
}
// The plain visit: shows the text and cursor, then Enter accepts, ESC cancels, F1 helps, F2 saves.
EditExit run_box_edit(BoxEdit& edit);
// What a screen calls to have one line edited: the markers (in their colours, when given), the
// visit, and the accepted text without its trailing blanks; nothing when ESC left the box.
std::optional<std::string> edit_line_in_box(const EditBox& box, int len, std::string_view initial,
                                            std::optional<AttrPair> markers);

// ---------------------------------------------------------------- moves (1 moved, 0 stayed)

// One cell right, wrapping to the next row's left column; stays at the bottom-right cell.
int edit_cursor_right(const std::string& text, const EditBox& box, EditCursor& cursor);
// One cell left, wrapping to the previous row's right column; stays at the top-left cell.
int edit_cursor_left(const std::string& text, const EditBox& box, EditCursor& cursor);
// One row up in the same column; nothing drawn at the top row.
int edit_cursor_up(const std::string& text, const EditBox& box, EditCursor& cursor);
// One row down in the same column; nothing drawn at the bottom row.
int edit_cursor_down(const std::string& text, const EditBox& box, EditCursor& cursor);
// To the top row in the same column (PgUp).
int edit_top_row(const std::string& text, const EditBox& box, EditCursor& cursor);
// To the bottom row in the same column (PgDn).
int edit_bottom_row(const std::string& text, const EditBox& box, EditCursor& cursor);
// To the row's first character, or to the row start when already there or the row is blank.
int edit_home(const std::string& text, const EditBox& box, EditCursor& cursor);
// Just past the row's last character, or to the row end when already there.
int edit_end(const std::string& text, const EditBox& box, EditCursor& cursor);

// ---------------------------------------------------------------- changes

// Puts ch at the cursor (overwriting, or pushing the text on in insert mode) and moves right.
void edit_type_char(std::string& text, int len, const EditBox& box, EditCursor& cursor, char ch);
// Removes the cursor's character within its row, or joins the next row up when the rest of the row is blank.
void edit_delete_char(std::string& text, int len, const EditBox& box, EditCursor& cursor);
// Removes the character left of the cursor within its row and moves left; 0 (nothing done) at the left column.
int edit_backspace(std::string& text, int len, const EditBox& box, EditCursor& cursor);
// Blanks the cursor's cell and the rest of its row (Shift+Del).
void edit_clear_to_row_end(std::string& text, int len, const EditBox& box, EditCursor& cursor);
// Blanks the row from its start up to the cell before the cursor (Shift+Backspace).
void edit_clear_to_row_start(std::string& text, int len, const EditBox& box, EditCursor& cursor);
