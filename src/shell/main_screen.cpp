#include "screens/book/browser.h"
#include "screens/calendar/panel.h"
#include "screens/edit/edit.h"
#include "screens/files/files.h"
#include "screens/print/print.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "screens/utility/utility.h"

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

// The pull-down menu of each menu-bar item, in the bar's order (Quit has none).
constexpr void (*ITEM_MENUS[])() = {edit_screen, display_menu, print_menu, sort_menu,
                                    link_menu,   utility_menu, file_menu, nullptr};
static_assert(std::size(ITEM_MENUS) == std::size(MAIN_BAR_ITEMS));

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

// A hot letter of the bar opens its item; other keys are not the bar's.
bool on_letter(const KeyEvent& k) {
    for (int i = 0; i < BAR_QUIT; ++i)
        if (key_matches(letter_key(MAIN_BAR_ITEMS[i].label.letter()), true, k)) {
            if (i + 1 != QUIT_ITEM && !ITEM_MENUS[i]) {
                reject_key(k);
                return true;
            }
            shell.selected = i + 1;
            open_item(i + 1, k);
            return true;
        }
    return false;
}

void on_enter(const KeyEvent& k) { open_item(shell.selected, k); }
void on_left(const KeyEvent&) { select_item(shell.selected == BAR_EDIT ? BAR_QUIT : shell.selected - 1); }
void on_right(const KeyEvent&) { select_item(shell.selected == BAR_QUIT ? BAR_EDIT : shell.selected + 1); }
void on_first(const KeyEvent&) {
    if (shell.selected != BAR_EDIT) select_item(BAR_EDIT);
}
void on_last(const KeyEvent&) {
    if (shell.selected != BAR_QUIT) select_item(BAR_QUIT);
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
    {KEY_ENTER, false, on_enter},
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
                         .done = &shell.quit_confirmed,
                         .unbound = on_letter});
}

namespace {

void draw_main_screen() {
    clear_screen(0x00, 0x00);
    draw_menu_bar(shell.selected);
    draw_panel_frames(1);
    show_hints(HINTS_FULL);
    draw_calendar_panel(TITLE_PLAIN, 1);
}

}  // namespace

void show_main_screen(const std::string& book_path) {
    shell.selected = 1;
    draw_main_screen();
    if (!book_path.empty()) {
        open_book_at_start(book_path);
        // The import screen may have drawn over everything; the rest is as after a Load.
        draw_main_screen();
        if (!files.current_file_name.empty()) show_current_file_name();
    }
    // A crash or hang-up wrote a rescue file last time: the user should know before anything else.
    tell_of_rescue_files(shell.rescue_directories);
    if (!book_path.empty()) browse_addresses(shell.selected, 1);
    command_loop();
}
