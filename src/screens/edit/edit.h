// Address editing: the edit screen with its menu and address form, typing the
// form's lines, and the note commands of the address browser.
#pragma once

#include <cstdint>

#include "model/book.h"

// A line of the address form. Lines 5 to 13 share one position counter with the
// menu's items 1 to 3; each is edited in a one-row box exactly as wide as its
// field, which is what holds the texts to their limits.
struct FormLine {
    int field;
    int value_row;
    int width;
};

constexpr int FIRST_FORM_LINE = 5;
constexpr int LAST_FORM_LINE = 13;
constexpr int FORM_VALUE_COLUMN = 17;
inline constexpr FormLine FORM_LINES[9] = {
    {.field = FIELD_NAME, .value_row = 6, .width = LONG_TEXT},
    {.field = FIELD_DEPARTMENT, .value_row = 8, .width = LONG_TEXT},
    {.field = FIELD_LOCATION, .value_row = 9, .width = LONG_TEXT},
    {.field = FIELD_STREET, .value_row = 10, .width = LONG_TEXT},
    {.field = FIELD_CITY_STATE_ZIP, .value_row = 12, .width = LONG_TEXT},
    {.field = FIELD_EMAIL, .value_row = 14, .width = LONG_TEXT},
    {.field = FIELD_HOME_PHONE, .value_row = 16, .width = SHORT_TEXT},
    {.field = FIELD_WORK_PHONE, .value_row = 17, .width = SHORT_TEXT},
    {.field = FIELD_OTHER_PHONE, .value_row = 18, .width = SHORT_TEXT},
};

// How a visit of a form line ended (the scan codes of the keys that end it, where they have one).
enum LineExit : int {
    LINE_GOING_ON = 0,
    LINE_ENTER = 1,
    LINE_LEAVE = 2,  // ESC with nothing changed, or the line could not be kept
    LINE_UNDO = 3,   // ESC after a change: the line's old text comes back and the visit goes on
    LINE_TAB = 9,
    LINE_SHIFT_TAB = 15,
    LINE_UP = 72,
    LINE_DOWN = 80,
};

struct EditScreenState {
    int position = 1;    // 1..3 a menu item, 5..13 a form line
    int remembered = 1;  // the menu item the form returns to
    bool leave = false;  // Exit was chosen
    LineExit line_exit = LINE_GOING_ON;  // how the form line being visited ends
    bool line_changed = false;           // the visit has edited the line's text
};
inline EditScreenState edit_screen_state;

// Start-up state of the edit screen (tests call this).
void reset_edit_screen();

// The Edit command: the box with its menu and form over the address page, then the browser.
void edit_screen();
// The ten labels of the address form at column 3.
void draw_form_labels();
// Row 4's New/Delete/Exit bar; item 0 selects none, active chooses the look.
void draw_edit_menu_bar(int item, int active);
// Shows or erases the two markers of form line 5..13.
void draw_field_markers(int shown, int line);
// Blanks the value areas and writes the current address's shown fields when it is in the active list.
void show_form_values();
// The tag at column 36 of row 18 (blanks for none, no current address or one outside the active list).
void draw_form_tag(int tag);
// A new address before the current one, made current, with the form's values blanked, the
// active list's membership and the tag; false after the memory message.
bool new_address(FormTag tag);
// The Delete command with its question.
void delete_address_command();
// One visit of form line 5..13 on the current address; returns how it ended.
LineExit edit_form_line(int line);

// A new note line for the current address as insert_note_line links it; false after the memory message.
bool new_note_line(int before);
// Inserts a blank note line at the browser's cursor: 0 refused, 1 inserted, -1 the address's first line.
int insert_note_here(int kind);
// Edits the current note on screen row `row`; 0 when the line was removed, else 1.
int edit_note_line(int row);
// The refusal for insert (1), delete (2) or edit (3), or the notes-switched-off message.
void note_message(int which);
// Ctrl+A, Ctrl+E and Ctrl+D of the browser.
void note_insert_command();
void note_edit_command();
void note_delete_command();
