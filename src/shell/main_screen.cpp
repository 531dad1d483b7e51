#include "book/browser.h"
#include "calendar/panel.h"
#include "edit/edit.h"
#include "files/files.h"
#include "print/print.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

constexpr int QUIT_ITEM = BAR_QUIT;

void select_item(int item) {
    shell.selected = item;
    draw_menu_bar(item);
}

void do_quit() {
    draw_menu_bar(0);
    if (confirm_quit()) {
        shell.quit_confirmed = true;
        return;
    }
    show_hints(has_current_address() ? HINTS_CANCEL : HINTS_MENU);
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
        if (MAIN_MENU_BAR[i].letter_scan == k.scan) {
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

constexpr KeyBinding COMMAND_KEYS[] = {
    {{0x12, 'E'}, true, on_letter}, {{0x20, 'D'}, true, on_letter}, {{0x19, 'P'}, true, on_letter},
    {{0x1F, 'S'}, true, on_letter}, {{0x26, 'L'}, true, on_letter}, {{0x16, 'U'}, true, on_letter},
    {{0x21, 'F'}, true, on_letter}, {{0x10, 'Q'}, true, on_letter}, {KEY_ENTER, false, on_enter},
    {KEY_LEFT, false, on_left},     {KEY_RIGHT, false, on_right},   {KEY_HOME, false, on_first},
    {KEY_PGUP, false, on_first},    {KEY_END, false, on_last},      {KEY_PGDN, false, on_last},
    {KEY_UP, false, on_up_down},    {KEY_DOWN, false, on_up_down},  {KEY_F10, false, on_browse},
    {KEY_ESC, false, on_browse},
};

}  // namespace

void command_loop() {
    shell.quit_confirmed = false;
    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(COMMAND_KEYS); },
                         .help = HELP_MAIN_MENU,
                         .done = &shell.quit_confirmed});
}

void show_main_screen() {
    clear_screen(0x00, 0x00);
    shell.selected = 1;
    draw_menu_bar(1);
    draw_panel_frames(1);
    show_hints(HINTS_FULL);
    draw_calendar_panel(TITLE_PLAIN, 1);
    // A crash or hang-up wrote a rescue file last time: the user should know before anything else.
    tell_of_rescue_files(shell.rescue_directories);
    command_loop();
}
