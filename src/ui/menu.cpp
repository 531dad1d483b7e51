/*
 * Lays out menus as a column or a row and runs them from the keyboard. MenuRun carries the menu,
 * the highlighted item and the leave flag that ends the run, and draw_item paints each item's
 * label, hot letter and optional value from it. run_menu sets menu_key as run_key_loop's first
 * look at each key, so arrows, Home, End, Enter and hot letters are handled there, and any other
 * key goes on to dispatch_key. Choosing an item without an action leaves the menu; otherwise the
 * action runs and the menu is redrawn unless it set leave.
 */
#include "ui/menu.h"

// Drops the markup cells on both sides of the hot letter, the later one first so the earlier index
// still holds; with hot() == 1, cells 3 and 1 go and the letter moves from 2 to 1.
std::string MenuLabel::text() const {
    std::string shown(markup);
    shown.erase(hot() + 2, 1);
    shown.erase(hot(), 1);
    return shown;
}

// With left 10 and labels 4 and 5 wide, item 0 is at 12, item 1 at 19 and item 2 at 27.
int menu_item_column(const Menu& menu, int i) {
    if (menu.shape == MenuShape::COLUMN) return menu.left + 2;
    // Along a row each item is a blank, its label and a blank, with one blank between items.
    int column = menu.left + 2;
    for (int k = 0; k < i; ++k) column += menu.items[static_cast<size_t>(k)].label.width() + 3;
    return column;
}

int menu_bottom(const Menu& menu) {
    return menu_item_row(menu, static_cast<int>(menu.items.size()) - 1) + 1;
}

int menu_item_row(const Menu& menu, int i) { return menu.shape == MenuShape::COLUMN ? menu.top + 1 + i : menu.top + 1; }

namespace {

// The cells an item covers: in a column up to two short of the box's right edge, along a row
// its label with a blank either side.
int item_width(const Menu& menu, int i) {
    // That is right - left - 3 cells: with left 10 and right 30, 17.
    if (menu.shape == MenuShape::COLUMN) return menu.right - 2 - menu.left - 1;
    return menu.items[static_cast<size_t>(i)].label.width() + 2;
}

void draw_item(const MenuRun& run, int i, AttrPair hot, AttrPair chosen) {
    const Menu& menu = *run.menu;
    const MenuItem& item = menu.items[static_cast<size_t>(i)];
    const int column = menu_item_column(menu, i), row = menu_item_row(menu, i);
    const bool highlighted = i == run.item;
    // A highlighted item is drawn whole in the chosen colours and gets no hot-letter overdraw.
    const AttrPair plain = highlighted ? chosen : ATTR_PLAIN;
    const int value_width = item.value ? menu.value_width : 0;
    std::string cells = " " + item.label.text();
    cells.resize(static_cast<size_t>(item_width(menu, i) - value_width), ' ');
    put_text(column, row, cells, plain);
    if (!highlighted) {
        // A hot first letter takes the blank before it along.
        const int at = static_cast<int>(item.label.hot());
        // The label starts one cell after the leading blank, so the hot letter sits at column + 1
        // + at.
        if (at == 0)
            put_text(column, row, cells.substr(0, 2), hot);
        else
            put_text(column + 1 + at, row, cells.substr(static_cast<size_t>(1 + at), 1), hot);
    }
    if (value_width > 0) {
        std::string value(item.value(run));
        value.resize(static_cast<size_t>(value_width), ' ');
        put_text(column + static_cast<int>(cells.size()), row, value, plain);
    }
}

// Letters match in either case; with two items on the same letter the earlier one wins.
int item_with_letter(const Menu& menu, const KeyEvent& key) {
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (key_matches(letter_key(menu.items[i].label.letter()), true, key)) return static_cast<int>(i);
    return -1;
}

}  // namespace

void draw_menu(const MenuRun& run, AttrPair hot, AttrPair chosen) {
    for (int i = 0; i < static_cast<int>(run.menu->items.size()); ++i) draw_item(run, i, hot, chosen);
}

void draw_bar(const Menu& menu, int selected, AttrPair hot, AttrPair chosen) {
    // selected counts from 1, so 0 gives item -1 and no item is highlighted.
    draw_menu(MenuRun{.menu = &menu, .item = selected - 1}, hot, chosen);
}

void select_menu_item(MenuRun& run, int i) {
    run.item = i;
    draw_menu(run);
}

void choose_menu_item(MenuRun& run, int i) {
    // Selecting first keeps the chosen item highlighted while its action runs.
    select_menu_item(run, i);
    const MenuItem& item = run.menu->items[static_cast<size_t>(i)];
    if (!item.act) {
        run.leave = true;
        return;
    }
    item.act(run);
    if (!run.leave) draw_menu(run);
}

namespace {

// The loop's context is the run; before_key is handed the screen's.
struct MenuLoop {
    // run_key_loop passes one context pointer, so this pairs the run with the screen's before_key,
    // which is handed run.context.
    MenuRun& run;
    void (*before_key)(void* context);
};

}  // namespace

void run_menu(MenuRun& run, HelpTopic help, void (*before_key)(void* context)) {
    // Cleared so a run that was left earlier can be run again.
    run.leave = false;
    MenuLoop loop{run, before_key};
    run_key_loop(KeyLoop{.help = help,
                         .done = &run.leave,
                         .before_key = [](void* c) {
                             MenuLoop& l = *static_cast<MenuLoop*>(c);
                             if (l.before_key) l.before_key(l.run.context);
                         },
                         .first = [](void* c, const KeyEvent& key) { return menu_key(static_cast<MenuLoop*>(c)->run, key); },
                         .context = &loop});
}

bool menu_key(MenuRun& run, const KeyEvent& key) {
    const int last = static_cast<int>(run.menu->items.size()) - 1;
    const bool column = run.menu->shape == MenuShape::COLUMN;
    if (key == (column ? KEY_UP : KEY_LEFT)) {
        // Moves wrap: back from item 0 goes to the last item, forward from the last to item 0.
        select_menu_item(run, run.item == 0 ? last : run.item - 1);
    } else if (key == (column ? KEY_DOWN : KEY_RIGHT)) {
        select_menu_item(run, run.item == last ? 0 : run.item + 1);
    } else if (key == KEY_HOME) {
        select_menu_item(run, 0);
    } else if (key == KEY_END) {
        select_menu_item(run, last);
    } else if (key == KEY_ENTER) {
        choose_menu_item(run, run.item);
    } else if (key == KEY_ESC) {
        // Esc belongs to the menu bar's item: a pull-down stays open on it.
    } else if (const int i = item_with_letter(*run.menu, key); i >= 0) {
        choose_menu_item(run, i);
    } else {
        return false;
    }
    return true;
}
