#include "book/book.h"
#include "calendar/calendar.h"
#include "edit/edit.h"
#include "files/files.h"
#include "print/print.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

constexpr BarItem MENU_BAR[8] = {
    {.hot_column = 2, .hot = " E", .rest_column = 4, .rest = "dit ", .whole_column = 2, .whole = " Edit ", .letter_scan = 0x12},
    {.hot_column = 9, .hot = " D", .rest_column = 11, .rest = "isplay ", .whole_column = 9, .whole = " Display ", .letter_scan = 0x20},
    {.hot_column = 19, .hot = " P", .rest_column = 21, .rest = "rint ", .whole_column = 19, .whole = " Print ", .letter_scan = 0x19},
    {.hot_column = 27, .hot = " S", .rest_column = 29, .rest = "ort ", .whole_column = 27, .whole = " Sort ", .letter_scan = 0x1F},
    {.hot_column = 34, .hot = " L", .rest_column = 36, .rest = "ink ", .whole_column = 34, .whole = " Link ", .letter_scan = 0x26},
    {.hot_column = 41, .hot = " U", .rest_column = 43, .rest = "tility ", .whole_column = 41, .whole = " Utility ", .letter_scan = 0x16},
    {.hot_column = 51, .hot = " F", .rest_column = 53, .rest = "ile ", .whole_column = 51, .whole = " File ", .letter_scan = 0x21},
    {.hot_column = 58, .hot = " Q", .rest_column = 60, .rest = "uit ", .whole_column = 58, .whole = " Quit ", .letter_scan = 0x10},
};
constexpr int QUIT_ITEM = 8;

bool quit_confirmed = false;

void select_item(int item) {
    shell.selected = item;
    draw_menu_bar(item);
}

void do_quit() {
    draw_menu_bar(0);
    if (confirm_quit()) {
        quit_confirmed = true;
        return;
    }
    show_hints(has_current_address() ? 2 : 1);
    draw_menu_bar(QUIT_ITEM);
}

// The pull-down menu of each menu-bar item.
constexpr void (*ITEM_MENUS[8])() = {edit_screen, display_menu, print_menu, sort_menu,
                                      link_menu,   utility_menu, file_menu, nullptr};

void open_item(int item, const KeyEvent& k) {
    if (item == QUIT_ITEM) {
        do_quit();
        return;
    }
    if (!ITEM_MENUS[item - 1]) {
        reject_key(k);
        return;
    }
    ITEM_MENUS[item - 1]();
}

void on_letter(const KeyEvent& k) {
    for (int i = 0; i < 8; ++i)
        if (MENU_BAR[i].letter_scan == k.scan) {
            if (i + 1 != QUIT_ITEM && !ITEM_MENUS[i]) {
                reject_key(k);
                return;
            }
            shell.selected = i + 1;
            open_item(i + 1, k);
            return;
        }
}

void on_enter(const KeyEvent& k) { open_item(shell.selected, k); }
void on_left(const KeyEvent&) { select_item(shell.selected == 1 ? 8 : shell.selected - 1); }
void on_right(const KeyEvent&) { select_item(shell.selected == 8 ? 1 : shell.selected + 1); }
void on_first(const KeyEvent&) {
    if (shell.selected != 1) select_item(1);
}
void on_last(const KeyEvent&) {
    if (shell.selected != 8) select_item(8);
}

// Up and Down hand the keyboard to the address browser, or to the calendar
// when the book is empty.
void on_up_down(const KeyEvent&) {
    if (book_has_addresses()) {
        browse_addresses(shell.selected, 0);
        return;
    }
    draw_menu_bar(0);
    calendar_navigate();
    draw_menu_bar(shell.selected);
}

// F10 and ESC go to the browser when there is a current address; with an
// empty book they do nothing, silently.
void on_browse(const KeyEvent&) {
    if (has_current_address()) browse_addresses(shell.selected, 0);
}

void on_help(const KeyEvent&) { show_help(1); }
void on_save(const KeyEvent&) { save_book(true); }

struct KeyAction {
    KeyEvent key;
    bool any_case_letter;  // match the scan code with either case of the letter
    void (*act)(const KeyEvent&);
};

constexpr KeyAction COMMAND_KEYS[] = {
    {{0x12, 'E'}, true, on_letter}, {{0x20, 'D'}, true, on_letter}, {{0x19, 'P'}, true, on_letter},
    {{0x1F, 'S'}, true, on_letter}, {{0x26, 'L'}, true, on_letter}, {{0x16, 'U'}, true, on_letter},
    {{0x21, 'F'}, true, on_letter}, {{0x10, 'Q'}, true, on_letter}, {KEY_ENTER, false, on_enter},
    {KEY_LEFT, false, on_left},     {KEY_RIGHT, false, on_right},   {KEY_HOME, false, on_first},
    {KEY_PGUP, false, on_first},    {KEY_END, false, on_last},      {KEY_PGDN, false, on_last},
    {KEY_UP, false, on_up_down},    {KEY_DOWN, false, on_up_down},  {KEY_F10, false, on_browse},
    {KEY_ESC, false, on_browse},    {KEY_F1, false, on_help},       {KEY_F2, false, on_save},
};

}  // namespace

void draw_menu_bar(int item) { draw_bar(MENU_BAR, 2, item, item == 0 ? ATTR_PLAIN : ATTR_HOT, ATTR_SELECTED); }

bool open_pull_down(int column1, int row1, int column2, int row2, std::vector<uint8_t>& saved, std::string_view failure,
                    int item) {
    draw_menu_bar(0);
    const size_t bytes = area_bytes(column1, row1, column2, row2);
    if (!heap_probe(bytes)) {
        say_error(failure);
        draw_menu_bar(item);
        return false;
    }
    saved.assign(bytes, 0);
    save_area(column1, row1, column2, row2, saved);
    return true;
}

void draw_panel_frames(int address_side_active) {
    draw_list_title(address_side_active);
    draw_frame(51, 3, 80, 24, address_side_active, 0, ATTR_FRAME);
    put_char(51, 12, address_side_active ? 0xC3 : 0xC7, ATTR_FRAME);
    put_char(80, 12, address_side_active ? 0xB4 : 0xB6, ATTR_FRAME);
    show_hints(address_side_active ? 1 : 2);
    draw_hline(52, 12, 79, BOX_S_H, 0x06, 0x07);
}

int confirm_quit() {
    if (!book.book_modified) return 1;
    show_hints(2);
    put_text(2, 1, "Do you wish to save your changes?", ATTR_PLAIN);
    int answer = ask_yes_no(36, 1, 1);
    show_hints(1);
    clear_message_row();
    if (answer == -1) return 0;
    if (answer == 1) return save_book(true) ? 1 : 0;
    return 1;
}

void command_loop() {
    quit_confirmed = false;
    while (!quit_confirmed) {
        KeyEvent k;
        if (poll_key(k)) {
            translate_keypad(k);
            const KeyAction* action = nullptr;
            for (const KeyAction& a : COMMAND_KEYS)
                if (key_matches(a.key, a.any_case_letter, k)) {
                    action = &a;
                    break;
                }
            if (action)
                action->act(k);
            else
                reject_key(k);
            if (quit_confirmed) break;
        }
        idle_tick();
    }
}

void show_main_screen() {
    clear_screen(0x00, 0x00);
    shell.selected = 1;
    draw_menu_bar(1);
    draw_panel_frames(1);
    show_hints(0);
    draw_calendar_panel(TITLE_PLAIN, 1);
    command_loop();
}
