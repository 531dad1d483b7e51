// The Sort menu and the sort with its SORTING label.
#include "book/browser.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

// The selected item's attribute pair after a choice is committed, used in place of ATTR_SELECTED
// for the final redraw.
constexpr AttrPair ATTR_COMMITTED{0x0E, 0x0F};

// Each item covers 12 cells from column 28: hot plus rest (lead, hot and rest for Exit) fill
// exactly the cells that whole fills, so drawing whole over the selected row fully replaces its
// plain look.
struct SortMenuItem {
    int row;
    const char* lead;  // plain text at column 28 ahead of the hot part (only Exit has one)
    int hot_column;
    const char* hot;
    int rest_column;
    const char* rest;
    const char* whole;  // the selected look, from column 28
    int sort_key;       // 0 for Exit
    uint8_t scan;
};

// Items are numbered 1 to EXIT_ITEM; item n is SORT_ITEMS[n - 1] and sits on row n + 3.
constexpr int EXIT_ITEM = 8;
constexpr SortMenuItem SORT_ITEMS[EXIT_ITEM] = {
    {.row = 4, .lead = "", .hot_column = 28, .hot = " F", .rest_column = 30, .rest = "irst Name ",
     .whole = " First Name ", .sort_key = 1, .scan = 0x21},
    {.row = 5, .lead = "", .hot_column = 28, .hot = " L", .rest_column = 30, .rest = "ast Name  ",
     .whole = " Last Name  ", .sort_key = 2, .scan = 0x26},
    {.row = 6, .lead = "", .hot_column = 28, .hot = " C", .rest_column = 30, .rest = "ity       ",
     .whole = " City       ", .sort_key = 6, .scan = 0x2E},
    {.row = 7, .lead = "", .hot_column = 28, .hot = " S", .rest_column = 30, .rest = "tate      ",
     .whole = " State      ", .sort_key = 7, .scan = 0x1F},
    {.row = 8, .lead = "", .hot_column = 28, .hot = " Z", .rest_column = 30, .rest = "ip Code   ",
     .whole = " Zip Code   ", .sort_key = 8, .scan = 0x2C},
    {.row = 9, .lead = "", .hot_column = 28, .hot = " H", .rest_column = 30, .rest = "ome Phone ",
     .whole = " Home Phone ", .sort_key = 11, .scan = 0x23},
    {.row = 10, .lead = "", .hot_column = 28, .hot = " W", .rest_column = 30, .rest = "ork Phone ",
     .whole = " Work Phone ", .sort_key = 12, .scan = 0x11},
    {.row = 11, .lead = " E", .hot_column = 30, .hot = "x", .rest_column = 31, .rest = "it       ",
     .whole = " Exit       ", .sort_key = 0, .scan = 0x2D},
};

// Only the seven items with a sort key are searched, so a key no item carries, such as 0 or 3,
// selects Exit. Example: sort key 7 is found at index 3 and gives item 4, State.
int item_for_key(int key) {
    for (int i = 0; i < EXIT_ITEM - 1; ++i)
        if (SORT_ITEMS[i].sort_key == key) return i + 1;
    return EXIT_ITEM;
}

// Active look while choosing; the committed look once a choice is made.
void draw_sort_items(bool committed) {
    const AttrPair hot = committed ? ATTR_PLAIN : ATTR_HOT;
    for (const SortMenuItem& m : SORT_ITEMS) {
        if (*m.lead) put_text(28, m.row, m.lead, ATTR_PLAIN);
        put_text(m.hot_column, m.row, m.hot, hot);
        put_text(m.rest_column, m.row, m.rest, ATTR_PLAIN);
    }
    // Every row is drawn plain first, then the selected row is drawn again over its whole width,
    // so only one row ever looks selected.
    const SortMenuItem& selected = SORT_ITEMS[sort_menu_state.item - 1];
    put_text(28, selected.row, selected.whole, committed ? ATTR_COMMITTED : ATTR_SELECTED);
}

void select_sort_item(int item) {
    sort_menu_state.item = item;
    draw_sort_items(false);
}

// Commits the selected item: items with a key sort the book by it; Exit only leaves.
void commit_selection() {
    draw_sort_items(true);
    const int key = SORT_ITEMS[sort_menu_state.item - 1].sort_key;
    if (key != 0) {
        // sort_book reads sorting.sort_key, so the key must be stored before the call;
        // reset_page(0) runs only once the chain is in its new order.
        sorting.sort_key = key;
        sort_book();
        reset_page(0);
    }
    // leave is set for every item, Exit included, which skips the sort because its key is 0.
    sort_menu_state.leave = true;
}

void on_letter(const KeyEvent& k) {
    // Only the first seven items are searched, so the X of Exit never reaches this loop; it is
    // bound to on_exit, which leaves without the committed redraw.
    for (int i = 0; i < EXIT_ITEM - 1; ++i)
        if (SORT_ITEMS[i].scan == k.scan) {
            sort_menu_state.item = i + 1;
            commit_selection();
            return;
        }
}
void on_exit(const KeyEvent&) { sort_menu_state.leave = true; }
void on_enter(const KeyEvent&) { commit_selection(); }
// Up from item 1 wraps to Exit, and Down from Exit wraps to item 1.
void on_up(const KeyEvent&) { select_sort_item(sort_menu_state.item == 1 ? EXIT_ITEM : sort_menu_state.item - 1); }
void on_down(const KeyEvent&) { select_sort_item(sort_menu_state.item == EXIT_ITEM ? 1 : sort_menu_state.item + 1); }
// Home and End redraw only when the selection actually moves.
void on_home(const KeyEvent&) {
    if (sort_menu_state.item != 1) select_sort_item(1);
}
void on_end(const KeyEvent&) {
    if (sort_menu_state.item != EXIT_ITEM) select_sort_item(EXIT_ITEM);
}
void on_nothing(const KeyEvent&) {}

// Each letter's scan code equals the scan field of the SORT_ITEMS entry that on_letter looks for.
constexpr KeyBinding SORT_MENU_KEYS[] = {
    {{0x21, 'F'}, true, on_letter}, {{0x26, 'L'}, true, on_letter}, {{0x2E, 'C'}, true, on_letter},
    {{0x1F, 'S'}, true, on_letter}, {{0x2C, 'Z'}, true, on_letter}, {{0x23, 'H'}, true, on_letter},
    {{0x11, 'W'}, true, on_letter}, {{0x2D, 'X'}, true, on_exit},   {KEY_ENTER, false, on_enter},
    {KEY_UP, false, on_up},         {KEY_DOWN, false, on_down},     {KEY_HOME, false, on_home},
    {KEY_END, false, on_end},       {KEY_ESC, false, on_nothing},
};

// Opening selects the item of the current sort key and clears leave, the flag every handler that
// ends the menu sets.
void open_sort_menu() {
    sort_menu_state = SortMenuState{.item = item_for_key(sorting.sort_key), .leave = false};
    draw_sort_items(false);
}

// leave points at the same flag the key handlers set, so the pull-down sees their request to
// close.
constexpr PullDown SORT_MENU{
    .bar_item = BAR_SORT,
    .left = 26, .top = 3, .right = 41, .bottom = 12,
    .failure = "Insufficient memory; unable to sort. . .",
    .tie_left = 27, .tie_right = 32,
    .help = HELP_SORT_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .draw = open_sort_menu,
    .keys = [] { return std::span<const KeyBinding>(SORT_MENU_KEYS); },
    .leave = &sort_menu_state.leave,
    .after_close = [] { pull_down_closed(BAR_SORT); },
};

// Takes one waiting key: true for Esc; any other key is refused as in every loop.
bool cancel_requested() {
    // Returns false at once when no key waits; only Esc cancels, and the one key read is consumed
    // either way.
    if (!key_waiting()) return false;
    const KeyEvent k = read_key();
    if (k == KEY_ESC) return true;
    reject_key(k);
    return false;
}

// Passed to sort_addresses: when the chain is first found out of order it shows the cancel hints,
// at other stages the SORTING label; true means go on sorting.
bool look_while_sorting(SortStage stage) {
    if (stage == SortStage::FOUND_DISORDER)
        show_hints(HINTS_CANCEL);
    else
        show_busy(2, 1, "SORTING");
    return !cancel_requested();
}

}  // namespace

void sort_book() {
    // A sort key below 1 means no order has been chosen, and the chain is left as it is.
    if (sorting.sort_key < 1) return;
    show_busy(2, 1, "SORTING");
    sort_addresses(look_while_sorting);
    // The message row is cleared and the menu hints restored whether the sort finished or Esc
    // stopped it.
    clear_message_row();
    show_hints(HINTS_MENU);
}

void sort_menu() { run_pull_down(SORT_MENU); }
