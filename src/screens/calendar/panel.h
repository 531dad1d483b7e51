// The calendar panel on the right of the main screen: the month's title, grid
// and memo, the memo editor, and the panel's key loop.
#pragma once

#include "model/calendar.h"

// Styles of the panel's title row.
constexpr int TITLE_PLAIN = 0;
constexpr int TITLE_EDITING = 1;
constexpr int TITLE_ACTIVE = 2;
constexpr int TITLE_ALERT = 3;

struct CalendarPanelState {
    bool leave = false;  // ESC, Left or Right gave the keyboard back
};
inline CalendarPanelState calendar_panel;

// Start-up state of the panel's key loop (reset_program_state calls this).
void reset_calendar_panel();

// The title in the style, the weekday header and day grid when asked, then the memo area.
void draw_calendar_panel(int style, int with_grid);
// The month name and year on row 4 in the style's attributes.
void draw_calendar_title(int style);
// The weekday header and the day numbers on rows 5 to 11.
void draw_calendar_grid();
// The calendar's key loop: steps through the months and opens or deletes their
// memos until ESC, Left or Right gives the keyboard back to the address side.
void calendar_navigate();
// Draws the calendar month's memo in the memo area (rows 13 to 23, columns 52 to 79), or blanks it.
bool show_month_memo();
// Enter, Ctrl-A and Ctrl-E in the calendar: edits the month's memo, making one when it has none.
void open_month_memo();
// Edits the current memo's text in the memo area; accepting an empty text deletes the memo.
void edit_month_memo();
