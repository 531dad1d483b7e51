// The Sort menu and the sort with its SORTING label.
#include <iterator>

#include "screens/book/browser.h"
#include "ui/menu.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

constexpr AttrPair ATTR_COMMITTED{0x0E, 0x0F};

// The sort keys of the items in table order (Exit has none).
constexpr int SORT_KEYS[] = {1, 2, 6, 7, 8, 11, 12};

// The choice stays on screen in its committed look while the book is sorted by it.
void sort_by_item(MenuRun& run) {
    draw_menu(run, ATTR_PLAIN, ATTR_COMMITTED);
    sorting.sort_key = SORT_KEYS[run.item];
    sort_book();
    reset_page(0);
    run.leave = true;
}

constexpr MenuItem SORT_ITEMS[] = {
    {{"~F~irst Name"}, sort_by_item}, {{"~L~ast Name"}, sort_by_item},  {{"~C~ity"}, sort_by_item},
    {{"~S~tate"}, sort_by_item},      {{"~Z~ip Code"}, sort_by_item},   {{"~H~ome Phone"}, sort_by_item},
    {{"~W~ork Phone"}, sort_by_item}, {{"E~x~it"}},
};
constexpr Menu SORT{.shape = MenuShape::COLUMN, .left = 26, .top = 3, .right = 41, .items = SORT_ITEMS};

constexpr PullDown SORT_MENU{
    .bar_item = BAR_SORT,
    .failure = "Insufficient memory; unable to sort. . .",
    .tie_left = 27, .tie_right = 32,
    .help = HELP_SORT_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .after_close = [] { pull_down_closed(BAR_SORT); },
};

// Takes one waiting key: true for Esc; any other key is refused as in every loop.
bool cancel_requested() {
    if (!key_waiting()) return false;
    const KeyEvent k = read_key();
    if (k == KEY_ESC) return true;
    reject_key(k);
    return false;
}

bool look_while_sorting(SortStage stage) {
    if (stage == SortStage::FOUND_DISORDER)
        show_hints(HINTS_CANCEL);
    else
        show_busy(2, 1, "SORTING");
    return !cancel_requested();
}

}  // namespace

void sort_book() {
    if (sorting.sort_key < 1) return;
    show_busy(2, 1, "SORTING");
    sort_addresses(look_while_sorting);
    clear_message_row();
    show_hints(HINTS_MENU);
}

void sort_menu() {
    // The menu opens on the key the book is sorted by (Exit when it is not sorted).
    MenuRun run{.menu = &SORT, .item = static_cast<int>(std::size(SORT_KEYS))};
    for (size_t i = 0; i < std::size(SORT_KEYS); ++i)
        if (SORT_KEYS[i] == sorting.sort_key) run.item = static_cast<int>(i);
    run_menu_pull_down(SORT_MENU, run);
}
