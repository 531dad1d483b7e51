/*
 * Draws and runs the Utility pull-down, whose three rows are Sound, Clock and Exit. Sound and
 * Clock flip a switch in the shared utility state and show it at column 52. run_pull_down drives
 * the menu through the UTILITY_MENU description. open_utility_menu starts a fresh menu state and
 * draws all the rows, and each key in UTILITY_KEYS then calls a handler that moves the position or
 * flips a switch and redraws. Exit, chosen by its letter or by Enter on its row, sets leave, which
 * the pull-down reaches through UTILITY_MENU's leave pointer.
 */
#include "book/browser.h"
#include "ui/pull_down.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

// Item numbers start at 1, so UTILITY_ITEMS is indexed by number minus one, and
// menu_state.position always holds one of these three.
constexpr int ITEM_SOUND = 1, ITEM_CLOCK = 2, ITEM_EXIT = 3;
constexpr int SWITCH_COLUMN = 52;

// One row in two looks: unhighlighted, it is a plain lead, a hot part and a plain rest;
// highlighted, it is the whole text in the selected attribute.
struct UtilityItem {
    int row;
    const char* lead;  // plain text at column 42 ahead of the hot part (only Exit has one)
    int hot_column;
    const char* hot;
    int rest_column;
    const char* rest;
    const char* whole;          // the highlighted look, from column 42
    bool UtilityState::* flag;  // the switch shown at column 52, none for Exit
};

// Exit's hot letter is the x at column 44, so " E" goes plain at column 42 first; Sound and Clock
// have an empty lead and a hot part that starts at 42.
constexpr UtilityItem UTILITY_ITEMS[3] = {
    {.row = 4, .lead = "", .hot_column = 42, .hot = " S", .rest_column = 44, .rest = "ound    ",
     .whole = " Sound    ", .flag = &UtilityState::sound_on},
    {.row = 5, .lead = "", .hot_column = 42, .hot = " C", .rest_column = 44, .rest = "lock    ",
     .whole = " Clock    ", .flag = &UtilityState::clock_on},
    {.row = 6, .lead = " E", .hot_column = 44, .hot = "x", .rest_column = 45, .rest = "it         ",
     .whole = " Exit         ", .flag = nullptr},
};

UtilityMenuState& menu_state = utility_menu_state;

// The switch text is padded to four columns so that "on  " fully covers an earlier "off ", and it
// takes the row's highlight.
void draw_item(const UtilityItem& item, bool highlighted) {
    if (highlighted) {
        put_text(42, item.row, item.whole, ATTR_SELECTED);
    } else {
        if (*item.lead) put_text(42, item.row, item.lead, ATTR_PLAIN);
        put_text(item.hot_column, item.row, item.hot, ATTR_HOT);
        put_text(item.rest_column, item.row, item.rest, ATTR_PLAIN);
    }
    if (item.flag) put_text(SWITCH_COLUMN, item.row, utility.*item.flag ? "on  " : "off ", highlighted ? ATTR_SELECTED : ATTR_PLAIN);
}

// The other rows are drawn plain first and the current one last; drawn records the highlighted row
// so Home and End can skip a redraw that would change nothing.
void redraw_items() {
    for (int i = 1; i <= ITEM_EXIT; ++i)
        if (i != menu_state.position) draw_item(UTILITY_ITEMS[i - 1], false);
    draw_item(UTILITY_ITEMS[menu_state.position - 1], true);
    menu_state.drawn = menu_state.position;
}

// A switch takes effect at once: reject_key reads sound_on, the idle work clock_on.
void toggle(int item) {
    // A letter key also moves the highlight onto its row.
    menu_state.position = item;
    // Only Sound and Clock reach here; Exit's flag is null and would not bear dereferencing.
    bool& flag = utility.*UTILITY_ITEMS[item - 1].flag;
    flag = !flag;
    redraw_items();
}

void on_sound(const KeyEvent&) { toggle(ITEM_SOUND); }
void on_clock(const KeyEvent&) { toggle(ITEM_CLOCK); }
void on_exit(const KeyEvent&) { menu_state.leave = true; }
void on_enter(const KeyEvent& k) {
    if (menu_state.position == ITEM_EXIT)
        on_exit(k);
    else
        toggle(menu_state.position);
}
void on_up(const KeyEvent&) {
    // Up on Sound wraps around to Exit.
    menu_state.position = menu_state.position == ITEM_SOUND ? ITEM_EXIT : menu_state.position - 1;
    redraw_items();
}
void on_down(const KeyEvent&) {
    // Down on Exit wraps around to Sound.
    menu_state.position = menu_state.position == ITEM_EXIT ? ITEM_SOUND : menu_state.position + 1;
    redraw_items();
}
void on_home(const KeyEvent&) {
    menu_state.position = ITEM_SOUND;
    if (menu_state.drawn != ITEM_SOUND) redraw_items();
}
void on_end(const KeyEvent&) {
    menu_state.position = ITEM_EXIT;
    if (menu_state.drawn != ITEM_EXIT) redraw_items();
}
// Esc is bound to a handler that does nothing here.
void on_nothing(const KeyEvent&) {}
constexpr KeyBinding UTILITY_KEYS[] = {
    {{0x1F, 'S'}, true, on_sound}, {{0x2E, 'C'}, true, on_clock},  {{0x2D, 'X'}, true, on_exit},
    {KEY_ENTER, false, on_enter},  {KEY_UP, false, on_up},         {KEY_DOWN, false, on_down},
    {KEY_HOME, false, on_home},    {KEY_END, false, on_end},       {KEY_ESC, false, on_nothing},
};

// The state is rebuilt on every opening, which clears leave and the previous position;
// redraw_items needs a position from 1 to 3.
void open_utility_menu() {
    menu_state = UtilityMenuState{};
    redraw_items();
}

// The idle work runs on every pass of the loop, so a clock switched off is blanked at once.
constexpr PullDown UTILITY_MENU{
    .bar_item = BAR_UTILITY,
    .left = 40, .top = 3, .right = 57, .bottom = 7,
    .failure = "Insufficient memory; unable to use utility. . .",
    .tie_left = 41, .tie_right = 49,
    .help = HELP_UTILITY_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .draw = open_utility_menu,
    .keys = [] { return std::span<const KeyBinding>(UTILITY_KEYS); },
    .leave = &utility_menu_state.leave,
    .after_close = [] { pull_down_closed(BAR_UTILITY); },
};

}  // namespace

void utility_menu() { run_pull_down(UTILITY_MENU); }
