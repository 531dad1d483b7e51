#include <vector>

#include "book/book.h"
#include "files/files.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

constexpr int MENU_LEFT = 40, MENU_TOP = 3, MENU_RIGHT = 57, MENU_BOTTOM = 7;
constexpr int UTILITY_BAR_ITEM = 6;
constexpr int HELP_UTILITY_MENU = 7;
constexpr int ITEM_SOUND = 1, ITEM_CLOCK = 2, ITEM_EXIT = 3;
constexpr int SWITCH_COLUMN = 52;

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

constexpr UtilityItem UTILITY_ITEMS[3] = {
    {.row = 4, .lead = "", .hot_column = 42, .hot = " S", .rest_column = 44, .rest = "ound    ",
     .whole = " Sound    ", .flag = &UtilityState::sound_on},
    {.row = 5, .lead = "", .hot_column = 42, .hot = " C", .rest_column = 44, .rest = "lock    ",
     .whole = " Clock    ", .flag = &UtilityState::clock_on},
    {.row = 6, .lead = " E", .hot_column = 44, .hot = "x", .rest_column = 45, .rest = "it         ",
     .whole = " Exit         ", .flag = nullptr},
};

struct UtilityMenuState {
    int position = ITEM_SOUND;
    int drawn = ITEM_SOUND;  // the position the last redraw highlighted
    bool leave = false;
};
UtilityMenuState menu_state;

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

void redraw_items() {
    for (int i = 1; i <= ITEM_EXIT; ++i)
        if (i != menu_state.position) draw_item(UTILITY_ITEMS[i - 1], false);
    draw_item(UTILITY_ITEMS[menu_state.position - 1], true);
    menu_state.drawn = menu_state.position;
}

void draw_box() {
    for (int column : {41, 49}) put_char(column, 2, 0xB3, ATTR_FRAME);
    draw_frame(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, 0, 0, ATTR_FRAME);
    for (int column : {41, 49}) put_char(column, 3, 0xCF, ATTR_FRAME);
}

// A switch takes effect at once: reject_key reads sound_on, the idle work clock_on.
void toggle(int item) {
    menu_state.position = item;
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
    menu_state.position = menu_state.position == ITEM_SOUND ? ITEM_EXIT : menu_state.position - 1;
    redraw_items();
}
void on_down(const KeyEvent&) {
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
void on_nothing(const KeyEvent&) {}
void on_help(const KeyEvent&) { show_help(HELP_UTILITY_MENU); }
void on_save(const KeyEvent&) { save_book(true); }

struct MenuKey {
    KeyEvent key;
    bool letter;  // the key's scan code with either case of the letter
    void (*act)(const KeyEvent&);
};

constexpr MenuKey UTILITY_KEYS[] = {
    {{0x1F, 'S'}, true, on_sound}, {{0x2E, 'C'}, true, on_clock},  {{0x2D, 'X'}, true, on_exit},
    {KEY_ENTER, false, on_enter},  {KEY_UP, false, on_up},         {KEY_DOWN, false, on_down},
    {KEY_HOME, false, on_home},    {KEY_END, false, on_end},       {KEY_F1, false, on_help},
    {KEY_F2, false, on_save},      {KEY_ESC, false, on_nothing},
};

void utility_key(const KeyEvent& k) {
    for (const MenuKey& m : UTILITY_KEYS)
        if (key_matches(m.key, m.letter, k)) {
            m.act(k);
            return;
        }
    reject_key(k);
}

}  // namespace

void utility_menu() {
    std::vector<uint8_t> saved;
    if (!open_pull_down(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, saved, "Insufficient memory; unable to use utility. . .", UTILITY_BAR_ITEM)) return;
    draw_list_title(0);
    show_hints(1);
    draw_box();
    menu_state = UtilityMenuState{};
    redraw_items();

    // The idle work runs on every pass, so a clock switched off is blanked at once.
    while (!menu_state.leave) {
        KeyEvent k;
        if (poll_key(k)) {
            translate_keypad(k);
            utility_key(k);
        }
        idle_tick();
    }

    restore_area(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, saved);
    draw_list_title(1);
    browse_addresses(UTILITY_BAR_ITEM, 1);
}
