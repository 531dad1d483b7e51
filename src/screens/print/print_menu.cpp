// The Print menu: one row of six items under the menu bar's Print item.

#include "screens/book/browser.h"
#include "screens/print/print.h"
#include "ui/menu.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

// A sub-screen of an item runs with the row drawn without its live look.
void dimmed(MenuRun& run, void (*screen)()) {
    draw_menu(run, ATTR_PLAIN, ATTR_OTHER_BUTTON);
    screen();
}
void envelope_item(MenuRun& run) { dimmed(run, envelope_screen); }
void options_item(MenuRun& run) { dimmed(run, printer_options); }

constexpr MenuItem PRINT_ITEMS[] = {
    {{"~E~nvelope"}, envelope_item},
    {{"~A~ddress"}, [](MenuRun&) { print_address(); }},
    {{"~L~abel"}, [](MenuRun&) { print_label(); }},
    {{"~C~alendar"}, [](MenuRun&) { print_calendar(); }},
    {{"~O~ptions"}, options_item},
    {{"E~x~it"}},
};
constexpr Menu PRINT{.shape = MenuShape::ROW, .left = 13, .top = 3, .right = 72, .items = PRINT_ITEMS};

constexpr PullDown PRINT_MENU{
    .bar_item = BAR_PRINT,
    .failure = "Insufficient memory; unable to print. . .",
    .tie_left = 19, .tie_right = 25,
    .help = HELP_PRINT_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .after_close = [] { pull_down_closed(BAR_PRINT); },
};

}  // namespace

void print_menu() {
    MenuRun run{.menu = &PRINT};
    run_menu_pull_down(PRINT_MENU, run);
}
