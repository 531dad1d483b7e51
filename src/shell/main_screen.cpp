#include <iterator>

#include "screens/book/browser.h"
#include "screens/calendar/panel.h"
#include "screens/edit/edit.h"
#include "screens/files/files.h"
#include "screens/print/print.h"
#include "shell/shell.h"
#include "ui/menu.h"
#include "ui/ui.h"
#include "screens/utility/utility.h"
#include "screens/help_topics.h"

namespace {

void quit_item(MenuRun& run) {
    draw_menu_bar(0);
    if (confirm_quit()) {
        run.leave = true;
        return;
    }
    show_hints(has_current_address() ? HINTS_CANCEL : HINTS_MENU);
}

constexpr MenuItem MAIN_BAR_ITEMS[] = {
    {{"~E~dit"}, [](MenuRun&) { edit_screen(); }},
    {{"~D~isplay"}, [](MenuRun&) { display_menu(); }},
    {{"~P~rint"}, [](MenuRun&) { print_menu(); }},
    {{"~S~ort"}, [](MenuRun&) { sort_menu(); }},
    {{"~L~ink"}, [](MenuRun&) { link_menu(); }},
    {{"~U~tility"}, [](MenuRun&) { utility_menu(); }},
    {{"~F~ile"}, [](MenuRun&) { file_menu(); }},
    {{"~Q~uit"}, quit_item},
};
static_assert(std::size(MAIN_BAR_ITEMS) == BAR_QUIT);

// Up and Down hand the keyboard to the address browser, or to the calendar
// when the book is empty.
void on_up_down(MenuRun& bar, const KeyEvent&) {
    if (book_has_addresses()) {
        browse_addresses(bar.item + 1, 0);
        return;
    }
    draw_menu_bar(0);
    calendar_navigate();
    draw_menu_bar(bar.item + 1);
}

// F10 and ESC go to the browser when there is a current address; with an
// empty book they do nothing, silently.
void on_browse(MenuRun& bar, const KeyEvent&) {
    if (has_current_address()) browse_addresses(bar.item + 1, 0);
}

// The bar's own keys, with PgUp and PgDn as Home and End; the bar item shown is kept for the
// next visit of the main screen.
bool bar_key(MenuRun& bar, const KeyEvent& key) {
    // ESC is the way into the browser here, not a key the bar keeps to itself.
    if (key == KEY_ESC) {
        on_browse(bar, key);
        return true;
    }
    const bool used = menu_key(bar, key == KEY_PGUP ? KEY_HOME : key == KEY_PGDN ? KEY_END : key);
    shell.selected = bar.item + 1;
    return used;
}

constexpr KeyBinding COMMAND_KEYS[] = {
    {KEY_UP, false, key_action<on_up_down>},
    {KEY_DOWN, false, key_action<on_up_down>},
    {KEY_F10, false, key_action<on_browse>},
};

}  // namespace

// Row 2, from column 2.
constexpr Menu MAIN_BAR{.shape = MenuShape::ROW, .left = 0, .top = 1, .right = 81, .items = MAIN_BAR_ITEMS};

void command_loop() {
    MenuRun bar{.menu = &MAIN_BAR, .item = shell.selected - 1};
    run_key_loop(KeyLoop{.keys = COMMAND_KEYS,
                         .help = HELP_MAIN_MENU,
                         .done = &bar.leave,
                         .first = key_hook<bar_key>,
                         .context = &bar});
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
    const auto tell = [] { tell_of_rescue_files(shell.rescue_directories); };
    if (book_path.empty())
        tell();
    else
        browse_addresses(shell.selected, 1, tell);
    command_loop();
}
