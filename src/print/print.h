// Display and printing on screen: the Display menu with its switches and lists.
#pragma once

#include "print/display.h"

enum class DisplayFocus { BAR, LISTS, SWITCHES };

struct DisplayMenuState {
    DisplayFocus focus = DisplayFocus::BAR;
    int item = 1;  // the bar's item, kept while a column has the focus
    int row = 0;   // the focused column's row
    bool switch_changed = false;
    bool leave = false;
};
inline DisplayMenuState display_menu_state;

// The Display command: the switches and the active list, then the browser.
void display_menu();
// The Display menu's Everything/Nothing/Exit bar; item 0 when a column has the focus.
void draw_display_bar(int item);
// The list column, one row per list from the Entire List; `row` 0 highlights none.
void draw_list_column(int row);
// The five switch rows with their yes/no values; `row` 0 highlights none.
void draw_switch_column(int row);
