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
#include "screens/help_topics.h"

namespace {

constexpr int BAR_ROW = 4;
constexpr int FIRST_ROW = 6;

constexpr int LIST_MARK_COLUMN = 7, LIST_NAME_COLUMN = 9, LIST_RIGHT = 29;
constexpr uint8_t ACTIVE_MARK = 0x04;

constexpr int SWITCH_COLUMN = 31, SWITCH_VALUE_COLUMN = 53;

// A row of the switch column: the bit it shows and the bits Enter sets to that bit's inverse.
struct SwitchRow {
    const char* label;
    int shown_bit;
    uint16_t bits;
};

constexpr SwitchRow SWITCH_ROWS[] = {
    {" Name                 ", FIELD_NAME, 0x0001},
    {" Address              ", FIELD_DEPARTMENT, 0x001E},  // department, location, street, city-state-zip
    {" E-Mail               ", FIELD_EMAIL, 0x0040},
    {" Telephone            ", FIELD_HOME_PHONE, 0x0380},   // home, work and other phone
    {" Note                 ", SWITCH_NOTES, 0x0800},
};
constexpr int SWITCH_ROW_COUNT = 5;

int list_rows() { return count_named_lists() + 1; }

// ---------------------------------------------------------------- the menu's loop

// Where the keys go: the bar, or one of the two columns (only the one used last is remembered
// between visits).
enum class Focus { BAR, LISTS, SWITCHES };

// One visit of the menu: its bar (the item is kept while a column has the focus), the focus and
// the focused column's row.
struct DisplayVisit {
    MenuRun bar;
    Focus focus = Focus::BAR;
    int row = 0;
    bool switch_changed = false;
};

DisplayVisit& visit_of(const MenuRun& run) { return menu_context<DisplayVisit>(run); }

void draw_columns(const DisplayVisit& v) {
    draw_list_column(v.focus == Focus::LISTS ? v.row : 0);
    draw_switch_column(v.focus == Focus::SWITCHES ? v.row : 0);
}

void draw_display(const DisplayVisit& v) {
    if (v.focus == Focus::BAR)
        draw_menu(v.bar);
    else
        draw_menu(MenuRun{.menu = v.bar.menu, .item = -1}, ATTR_PLAIN, ATTR_SELECTED);
    draw_columns(v);
}

template <int On>
void all_switches(MenuRun& run) {
    set_all_display_switches(On);
    DisplayVisit& v = visit_of(run);
    v.switch_changed = true;
    draw_columns(v);
}

constexpr MenuItem DISPLAY_ITEMS[] = {{{"~E~verything"}, all_switches<1>}, {{"~N~othing"}, all_switches<0>}, {{"E~x~it"}}};
// Row 4, from column 6.
constexpr Menu DISPLAY_BAR{.shape = MenuShape::ROW, .left = 4, .top = BAR_ROW - 1, .right = 49, .items = DISPLAY_ITEMS};

void focus_column(DisplayVisit& v, Focus column, int row) {
    v.focus = column;
    v.row = row;
}

Focus last_column() { return print_state.display_last_column ? Focus::LISTS : Focus::SWITCHES; }
int last_row_of(Focus column) { return column == Focus::LISTS ? list_rows() : SWITCH_ROW_COUNT; }

// Up and Down go from the bar into the column used last, and off either end of a column back to the bar.
void on_up(DisplayVisit& v) {
    if (v.focus == Focus::BAR)
        focus_column(v, last_column(), last_row_of(last_column()));
    else if (v.row <= 1)
        v.focus = Focus::BAR;
    else
        --v.row;
}

void on_down(DisplayVisit& v) {
    if (v.focus == Focus::BAR)
        focus_column(v, last_column(), 1);
    else if (v.row >= last_row_of(v.focus))
        v.focus = Focus::BAR;
    else
        ++v.row;
}

void on_first_row(DisplayVisit& v) { v.row = 1; }
void on_last_row(DisplayVisit& v) { v.row = last_row_of(v.focus); }
void back_to_bar(DisplayVisit& v) { v.focus = Focus::BAR; }

// Left and Right go over to the other column.
void on_other_column(DisplayVisit& v) {
    if (v.focus == Focus::LISTS) {
        focus_column(v, Focus::SWITCHES, std::min(v.row, SWITCH_ROW_COUNT));
        print_state.display_last_column = 0;
    } else {
        focus_column(v, Focus::LISTS, std::min(v.row, list_rows()));
        print_state.display_last_column = 1;
    }
}

// The current address must stay visible, so it moves to the nearest member of the
// chosen list, looking back first; with no member anywhere it stays where it is.
void choose_list(DisplayVisit& v) {
    lists.active = v.row - 1;
    if (lists.active == 0 || !has_current_address() || in_active_list(*book.current)) return;
    if (!step_prev_in_list()) step_next_in_list();
}

void toggle_switch(DisplayVisit& v) {
    const SwitchRow& r = SWITCH_ROWS[v.row - 1];
    uint16_t& word = print_state.display_switches;
    word = switch_on(r.shown_bit) ? static_cast<uint16_t>(word & ~r.bits) : static_cast<uint16_t>(word | r.bits);
    v.switch_changed = true;
}

void on_enter(DisplayVisit& v) {
    if (v.focus == Focus::LISTS)
        choose_list(v);
    else
        toggle_switch(v);
}

// Every key a column answers redraws the menu.
template <void (*Act)(DisplayVisit&)>
void redrawn(DisplayVisit& v, const KeyEvent&) {
    Act(v);
    draw_display(v);
}

// The bar's keys are its own; these are the columns' (Up and Down also the bar's way into them).
constexpr KeyBinding COLUMN_KEYS[] = {
    {KEY_LEFT, false, key_action<redrawn<on_other_column>>}, {KEY_RIGHT, false, key_action<redrawn<on_other_column>>},
    {KEY_UP, false, key_action<redrawn<on_up>>},             {KEY_DOWN, false, key_action<redrawn<on_down>>},
    {KEY_HOME, false, key_action<redrawn<on_first_row>>},    {KEY_END, false, key_action<redrawn<on_last_row>>},
    {KEY_ESC, false, key_action<redrawn<back_to_bar>>},      {KEY_ENTER, false, key_action<redrawn<on_enter>>},
};

bool display_key(DisplayVisit& v, const KeyEvent& key) {
    return v.focus == Focus::BAR && menu_key(v.bar, key);
}

void close_display_menu(DisplayVisit& v) {
    if (v.switch_changed) {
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
    .draw = state_hook<draw_display>,
    .first = key_hook<display_key>,
    .keys = COLUMN_KEYS,
    .after_close = state_hook<close_display_menu>,
};

}  // namespace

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
        put_text(SWITCH_VALUE_COLUMN, screen_row, switch_on(s.shown_bit) ? " yes " : " no  ", pair);
    }
}

void display_menu() {
    DisplayVisit visit{.bar = MenuRun{.menu = &DISPLAY_BAR}};
    visit.bar.context = &visit;
    run_pull_down(DISPLAY_MENU, &visit, visit.bar.leave);
}
