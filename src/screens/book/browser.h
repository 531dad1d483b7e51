// The main screen's address side: the menu bar, the frames of the two panels
// with the active list's title rule, the address browser, and the Sort menu.
#pragma once

#include "model/book.h"
#include "ui/menu.h"
#include "ui/ui.h"

// The main menu bar's eight items, in order.
enum MenuBarItem : int {
    BAR_NONE = 0,
    BAR_EDIT = 1,
    BAR_DISPLAY,
    BAR_PRINT,
    BAR_SORT,
    BAR_LINK,
    BAR_UTILITY,
    BAR_FILE,
    BAR_QUIT,
};


// The menu-bar items on row 2; BAR_NONE highlights none.
void draw_menu_bar(int item);
// The frames that show which side of the main screen has the keyboard.
void draw_panel_frames(int address_side_active);
// The title rule of the address page on row 3 with the active list's name.
void draw_list_title(int double_rule);
// "Empty list; ..." until a key is waiting.
void say_empty_list();
// "No lists; ..." until a key is waiting.
void say_no_lists();
// What every pull-down of the main bar does around its box as it opens: the single title rule, the hints.
void pull_down_opening();
// What a pull-down hands over to as it closes: the double title rule, then the browser with `item` selected.
void pull_down_closed(int item);

// The calendar and the note commands are screens that draw on the address page, so they
// stand above the browser; what the browser's keys start of theirs is installed here by
// the shell. A hook left null does nothing.
struct BrowserHooks {
    void (*calendar)() = nullptr;     // Left or Right: the calendar has the keyboard until it gives it back
    void (*insert_note)() = nullptr;  // Ctrl+A
    void (*edit_note)() = nullptr;    // Ctrl+E
    void (*delete_note)() = nullptr;  // Ctrl+D
    const Menu* menu_bar = nullptr;   // the main menu bar, whose items open the other screens' pull-downs
};
inline BrowserHooks browser_hooks;


// The browser on the main screen; returns to the menu bar with menu_item highlighted.
// once_drawn runs when the page is on the screen, before the first key is read: a message
// that waits for a key then stands over the addresses, not over an empty page.
void browse_addresses(int menu_item, int clear, void (*once_drawn)() = nullptr);
// Rows 4 to 23 from the top position; the address under the cursor becomes current.
void draw_page(int clear);
// The cursor one row down, scrolling one line at the bottom of a full page.
void cursor_down(int clear);
// The cursor one row up, scrolling one line at the top.
void cursor_up();
// The top position up to n lines forward.
void page_down(int n);
// The top position up to n lines back.
void page_up(int n);

// Sorts the chain by the current key with the SORTING label; Esc stops it.
void sort_book();
// The Sort command of the menu bar: chooses a key, sorts, then hands over to the browser.
void sort_menu();
