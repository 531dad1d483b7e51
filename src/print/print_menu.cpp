// The Print menu: one row of six items under the menu bar's Print item.

#include "book/browser.h"
#include "print/menu_item.h"
#include "print/print.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

// Item numbers 1 to 6 follow the row from left to right and index PRINT_ITEMS and PRINT_LETTERS as
// item - 1.
constexpr int MENU_ROW = 4;
constexpr int ITEM_ENVELOPE = 1, ITEM_ADDRESS = 2, ITEM_LABEL = 3, ITEM_CALENDAR = 4, ITEM_OPTIONS = 5, ITEM_EXIT = 6;
constexpr AttrPair ATTR_DIM_CHOICE = ATTR_OTHER_BUTTON;

constexpr MenuItemText PRINT_ITEMS[6] = {
    {MENU_ROW, 0, "", 15, " E", 17, "nvelope ", 15, " Envelope "},
    {MENU_ROW, 0, "", 26, " A", 28, "ddress ", 26, " Address "},
    {MENU_ROW, 0, "", 36, " L", 38, "abel   ", 36, " Label "},
    {MENU_ROW, 0, "", 44, " C", 46, "alendar ", 44, " Calendar "},
    {MENU_ROW, 0, "", 55, " O", 57, "ptions ", 55, " Options "},
    {MENU_ROW, 65, " E", 67, "x", 68, "it ", 65, " Exit "},
};
// The hot letters' keys, in item order.
constexpr KeyEvent PRINT_LETTERS[6] = {{0x12, 'E'}, {0x1E, 'A'}, {0x26, 'L'}, {0x2E, 'C'}, {0x18, 'O'}, {0x2D, 'X'}};

PrintMenuState& menu = print_menu_state;

// The row is drawn live and the drawn item is recorded, so Home and End can skip a redraw when
// nothing would change.
void redraw() {
    draw_print_menu(menu.item, true);
    menu.drawn = menu.item;
}

// A sub-screen of an item runs with the row drawn without its live look.
void run_dimmed(void (*screen)()) {
    draw_print_menu(menu.item, false);
    screen();
    redraw();
}

// Envelope and Options run through run_dimmed, which redraws the row live afterwards; Address,
// Label and Calendar run with the row left live; any other item sets leave, which closes the
// pull-down.
void choose(int item) {
    menu.item = item;
    redraw();
    switch (item) {
        case ITEM_ENVELOPE: run_dimmed(envelope_screen); return;
        case ITEM_ADDRESS: print_address(); return;
        case ITEM_LABEL: print_label(); return;
        case ITEM_CALENDAR: print_calendar(); return;
        case ITEM_OPTIONS: run_dimmed(printer_options); return;
        default: menu.leave = true; return;
    }
}

void on_letter(const KeyEvent& k) {
    // A key is matched by scan code alone; index i chooses item i + 1.
    for (int i = 0; i < ITEM_EXIT; ++i)
        if (PRINT_LETTERS[i].scan == k.scan) choose(i + 1);
}
void on_enter(const KeyEvent&) { choose(menu.item); }
void on_left(const KeyEvent&) {
    // Left and Right wrap between Envelope and Exit and always redraw.
    menu.item = menu.item == ITEM_ENVELOPE ? ITEM_EXIT : menu.item - 1;
    redraw();
}
void on_right(const KeyEvent&) {
    menu.item = menu.item == ITEM_EXIT ? ITEM_ENVELOPE : menu.item + 1;
    redraw();
}
void on_home(const KeyEvent&) {
    menu.item = ITEM_ENVELOPE;
    if (menu.drawn != ITEM_ENVELOPE) redraw();
}
void on_end(const KeyEvent&) {
    menu.item = ITEM_EXIT;
    if (menu.drawn != ITEM_EXIT) redraw();
}
void on_nothing(const KeyEvent&) {}

constexpr KeyBinding PRINT_KEYS[] = {
    {PRINT_LETTERS[0], true, on_letter}, {PRINT_LETTERS[1], true, on_letter},
    {PRINT_LETTERS[2], true, on_letter}, {PRINT_LETTERS[3], true, on_letter},
    {PRINT_LETTERS[4], true, on_letter}, {PRINT_LETTERS[5], true, on_letter},
    {KEY_ENTER, false, on_enter},             {KEY_LEFT, false, on_left},
    {KEY_RIGHT, false, on_right},             {KEY_HOME, false, on_home},
    {KEY_END, false, on_end},                 {KEY_ESC, false, on_nothing},
};

void open_print_menu() {
    // The menu's state is reset each time it opens, before the first draw.
    menu = PrintMenuState{};
    redraw();
}

constexpr PullDown PRINT_MENU{
    .bar_item = BAR_PRINT,
    .left = 13, .top = 3, .right = 72, .bottom = 5,
    .failure = "Insufficient memory; unable to print. . .",
    .tie_left = 19, .tie_right = 25,
    .help = HELP_PRINT_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .draw = open_print_menu,
    .keys = [] { return std::span<const KeyBinding>(PRINT_KEYS); },
    .leave = &print_menu_state.leave,
    .after_close = [] { pull_down_closed(BAR_PRINT); },
};

}  // namespace

// Clears the kept state of the Print menu, the printer options and the envelope screen together.
void reset_print_screens() {
    print_menu_state = PrintMenuState{};
    printer_options_state = PrinterOptionsState{};
    envelope_state = EnvelopeState{};
}

// A live row uses ATTR_HOT and ATTR_SELECTED; otherwise the hot parts are plain and the chosen
// item uses ATTR_DIM_CHOICE. An item outside 1 to 6 highlights none.
void draw_print_menu(int item, bool live) {
    for (const MenuItemText& p : PRINT_ITEMS) draw_menu_item(p, live ? ATTR_HOT : ATTR_PLAIN);
    if (item >= ITEM_ENVELOPE && item <= ITEM_EXIT)
        draw_chosen_item(PRINT_ITEMS[item - 1], live ? ATTR_SELECTED : ATTR_DIM_CHOICE);
}

void print_menu() { run_pull_down(PRINT_MENU); }
