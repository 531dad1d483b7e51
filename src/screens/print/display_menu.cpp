// The Display menu: which parts of an address are shown and printed, and
// which list is active. Its focus moves between the bar and two columns; only
// the column used last is remembered between visits.

#include <algorithm>
#include <string>
#include <vector>

#include "screens/book/browser.h"
#include "model/lists.h"
#include "screens/print/print.h"
#include "ui/menu.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

// Items are numbered from 1, so the value 0 that draw_menu passes while a column has the focus
// leaves every bar item unhighlighted.
constexpr int ITEM_EVERYTHING = 1, ITEM_NOTHING = 2, ITEM_EXIT = 3;
constexpr int BAR_ROW = 4;
constexpr int FIRST_ROW = 6;

// The list column clears from the mark column to column 29 on every row, which wipes an old active
// mark and any longer name before the new text goes in.
constexpr int LIST_MARK_COLUMN = 7, LIST_NAME_COLUMN = 9, LIST_RIGHT = 29;
constexpr uint8_t ACTIVE_MARK = 0x04;

constexpr int SWITCH_COLUMN = 31, SWITCH_VALUE_COLUMN = 53;

// Exit's hot letter is the x, so its leading " E" is plain text.
constexpr MenuItem DISPLAY_ITEMS[] = {{{"~E~verything"}}, {{"~N~othing"}}, {{"E~x~it"}}};
// Row 4, from column 6.
constexpr Menu DISPLAY_BAR{.shape = MenuShape::ROW, .left = 4, .top = BAR_ROW - 1, .right = 49, .items = DISPLAY_ITEMS};

// A row of the switch column: the bit it shows and the bits Enter sets to that bit's inverse.
struct SwitchRow {
    const char* label;
    int shown_bit;
    uint16_t bits;
};

// Each row shows one bit but Enter writes a whole group: with home phone shown, Enter on Telephone
// clears all of 0x0380, so home, work and other phone go off together even if only one was on.
constexpr SwitchRow SWITCH_ROWS[] = {
    {" Name                 ", FIELD_NAME, 0x0001},
    {" Address              ", FIELD_DEPARTMENT, 0x001E},  // department, location, street, city-state-zip
    {" E-Mail               ", FIELD_EMAIL, 0x0040},
    {" Telephone            ", FIELD_HOME_PHONE, 0x0380},   // home, work and other phone
    {" Note                 ", SWITCH_NOTES, 0x0800},
};
// Rows are counted from 1 and row r reads SWITCH_ROWS[r - 1], so this count has to equal the
// table's length.
constexpr int SWITCH_ROW_COUNT = 5;

// One row for slot 0 plus one for each named list; list row r shows slots[r - 1].
int list_rows() { return count_named_lists() + 1; }

// ---------------------------------------------------------------- the menu's loop

using Focus = DisplayFocus;
// The pull-down watches display_menu_state.leave, so every handler writes through this alias
// rather than keeping a copy.
DisplayMenuState& menu = display_menu_state;

// Only the column with the focus gets a highlighted row; the others are passed 0, which matches no
// row since rows start at 1.
void draw_menu() {
    const bool bar = menu.focus == Focus::BAR;
    draw_display_bar(bar ? menu.item : 0);
    draw_list_column(menu.focus == Focus::LISTS ? menu.row : 0);
    draw_switch_column(menu.focus == Focus::SWITCHES ? menu.row : 0);
}

void focus_column(Focus column, int row) {
    menu.focus = column;
    menu.row = row;
}

// display_last_column is kept in print_state rather than in menu, so it survives the reset that
// open_display_menu does on each visit.
Focus last_column() { return print_state.display_last_column ? Focus::LISTS : Focus::SWITCHES; }
int last_row_of(Focus column) { return column == Focus::LISTS ? list_rows() : SWITCH_ROW_COUNT; }

void all_switches(int on) {
    set_all_display_switches(on);
    menu.switch_changed = true;
}

using Handler = void (*)();

void on_nothing() {}
void on_previous_item() { menu.item = menu.item <= ITEM_EVERYTHING ? ITEM_EXIT : menu.item - 1; }
void on_next_item() { menu.item = menu.item >= ITEM_EXIT ? ITEM_EVERYTHING : menu.item + 1; }
void on_first_item() { menu.item = ITEM_EVERYTHING; }
void on_last_item() { menu.item = ITEM_EXIT; }

// Up from the bar enters the remembered column at its bottom row, and Down enters it at its top
// row.
void on_bar_up() { focus_column(last_column(), last_row_of(last_column())); }
void on_bar_down() { focus_column(last_column(), 1); }

void on_everything() {
    menu.item = ITEM_EVERYTHING;
    all_switches(1);
}

void on_nothing_shown() {
    menu.item = ITEM_NOTHING;
    all_switches(0);
}

void on_exit() { menu.leave = true; }

// The E and N letter keys also move the highlight before acting, so Enter afterwards repeats the
// same action.
void on_bar_enter() {
    switch (menu.item) {
        case ITEM_EVERYTHING: all_switches(1); return;
        case ITEM_NOTHING: all_switches(0); return;
        default: menu.leave = true; return;
    }
}

void back_to_bar() { menu.focus = Focus::BAR; }

// Moving past either end of a column hands the focus back to the bar; menu.row keeps its value but
// is not drawn.
void on_row_up() {
    if (menu.row <= 1)
        back_to_bar();
    else
        --menu.row;
}

void on_row_down() {
    if (menu.row >= last_row_of(menu.focus))
        back_to_bar();
    else
        ++menu.row;
}

void on_first_row() { menu.row = 1; }
void on_last_row() { menu.row = last_row_of(menu.focus); }

// The row carries across, clamped to the other column's length: with six named lists, row 7 in the
// lists becomes row 5 among the switches.
void on_to_switches() {
    focus_column(Focus::SWITCHES, std::min(menu.row, SWITCH_ROW_COUNT));
    print_state.display_last_column = 0;
}

void on_to_lists() {
    focus_column(Focus::LISTS, std::min(menu.row, list_rows()));
    print_state.display_last_column = 1;
}

// The current address must stay visible, so it moves to the nearest member of the
// chosen list, looking back first; with no member anywhere it stays where it is.
void on_choose_list() {
    // Row r makes slot r - 1 active, so row 1 picks slot 0.
    lists.active = menu.row - 1;
    // No move is needed for slot 0, when there is no current address, or when the current address
    // already belongs to the chosen list.
    if (lists.active == 0 || !has_current_address() || in_active_list(*book.current)) return;
    if (!step_prev_in_list()) step_next_in_list();
}

void on_toggle_switch() {
    const SwitchRow& r = SWITCH_ROWS[menu.row - 1];
    uint16_t& word = print_state.display_switches;
    // switch_on looks only at the row's shown bit, so a group that is partly on counts as on or
    // off according to that one bit.
    word = switch_on(r.shown_bit) ? static_cast<uint16_t>(word & ~r.bits) : static_cast<uint16_t>(word | r.bits);
    menu.switch_changed = true;
}

// Every key a column or the bar answers redraws the menu, unless it closed it.
template <Handler ACT>
void redrawn(const KeyEvent&) {
    // Once a handler has set leave, the menu is not drawn again, because the pull-down is about to
    // close.
    ACT();
    if (!menu.leave) draw_menu();
}

constexpr KeyBinding BAR_KEYS[] = {
    {KEY_LEFT, false, redrawn<on_previous_item>}, {KEY_RIGHT, false, redrawn<on_next_item>},
    {KEY_UP, false, redrawn<on_bar_up>},          {KEY_DOWN, false, redrawn<on_bar_down>},
    {KEY_HOME, false, redrawn<on_first_item>},    {KEY_END, false, redrawn<on_last_item>},
    {letter_key('E'), true, redrawn<on_everything>},  {letter_key('N'), true, redrawn<on_nothing_shown>},
    {letter_key('X'), true, redrawn<on_exit>},        {KEY_ESC, false, redrawn<on_nothing>},
    {KEY_ENTER, false, redrawn<on_bar_enter>},
};

constexpr KeyBinding LIST_KEYS[] = {
    {KEY_LEFT, false, redrawn<on_to_switches>}, {KEY_RIGHT, false, redrawn<on_to_switches>},
    {KEY_UP, false, redrawn<on_row_up>},        {KEY_DOWN, false, redrawn<on_row_down>},
    {KEY_HOME, false, redrawn<on_first_row>},   {KEY_END, false, redrawn<on_last_row>},
    {KEY_ESC, false, redrawn<back_to_bar>},     {KEY_ENTER, false, redrawn<on_choose_list>},
};

constexpr KeyBinding SWITCH_KEYS[] = {
    {KEY_LEFT, false, redrawn<on_to_lists>},  {KEY_RIGHT, false, redrawn<on_to_lists>},
    {KEY_UP, false, redrawn<on_row_up>},      {KEY_DOWN, false, redrawn<on_row_down>},
    {KEY_HOME, false, redrawn<on_first_row>}, {KEY_END, false, redrawn<on_last_row>},
    {KEY_ESC, false, redrawn<back_to_bar>},   {KEY_ENTER, false, redrawn<on_toggle_switch>},
};

// Any focus other than the bar or the lists falls through to the switch keys.
std::span<const KeyBinding> display_keys() {
    switch (menu.focus) {
        case Focus::BAR: return BAR_KEYS;
        case Focus::LISTS: return LIST_KEYS;
        case Focus::SWITCHES: break;
    }
    return SWITCH_KEYS;
}

void open_display_menu() {
    // Each visit starts from a fresh DisplayMenuState, so the focus, the highlighted item and
    // switch_changed start over every time the menu opens.
    menu = DisplayMenuState{};
    draw_menu();
}

void close_display_menu() {
    // The top-of-page reset happens only if a switch was changed by Enter, Everything or Nothing.
    if (menu.switch_changed) {
        // The top address may have lost or gained lines, so its page starts again at its beginning.
        page.top_phase = 1;
        page.top_counter = 1;
        page.has_top_note = false;
    }
    pull_down_closed(BAR_DISPLAY);
}

constexpr PullDown DISPLAY_MENU{
    .bar_item = BAR_DISPLAY,
    .left = 4, .top = 3, .right = 59, .bottom = 11,
    .failure = "Insufficient memory; unable to alter lists. . .",
    .tie_left = 9, .tie_right = 17,
    .help = HELP_DISPLAY_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .draw = open_display_menu,
    .keys = display_keys,
    .leave = &display_menu_state.leave,
    .after_close = close_display_menu,
};

}  // namespace

void draw_display_bar(int item) {
    // Passing 0 draws the bar with plain hot letters and no selected item; any nonzero item draws
    // the hot letters in ATTR_HOT.
    const bool has_item = item >= ITEM_EVERYTHING && item <= ITEM_EXIT;
    draw_bar(DISPLAY_BAR, has_item ? item : 0, item != 0 ? ATTR_HOT : ATTR_PLAIN, ATTR_SELECTED);
}

void draw_list_column(int row) {
    const int rows = list_rows();
    for (int r = 1; r <= rows; ++r) {
        const int slot = r - 1;
        const int screen_row = FIRST_ROW + r - 1;
        const AttrPair pair = r == row ? ATTR_SELECTED : ATTR_PLAIN;
        clear_area(LIST_MARK_COLUMN, screen_row, LIST_RIGHT, screen_row, pair);
        if (slot == lists.active) put_char(LIST_MARK_COLUMN, screen_row, ACTIVE_MARK, pair);
        put_text(LIST_NAME_COLUMN, screen_row, lists.slots[slot].name, pair);
    }
}

void draw_switch_column(int row) {
    for (int r = 1; r <= SWITCH_ROW_COUNT; ++r) {
        const SwitchRow& s = SWITCH_ROWS[r - 1];
        const int screen_row = FIRST_ROW + r - 1;
        const AttrPair pair = r == row ? ATTR_SELECTED : ATTR_PLAIN;
        put_text(SWITCH_COLUMN, screen_row, s.label, pair);
        // The value shown is read from the row's shown bit alone, the same bit that
        // on_toggle_switch tests.
        put_text(SWITCH_VALUE_COLUMN, screen_row, switch_on(s.shown_bit) ? " yes " : " no  ", pair);
    }
}

void display_menu() { run_pull_down(DISPLAY_MENU); }
