// A menu as one table: each item is its label with the hot letter marked ("E~x~it"), what the
// item does, and an optional value cell. Where each item stands follows from the box, and the
// highlight, the arrows, Home and End, Enter and the hot letters are handled here for every menu.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ui/ui.h"

// A label in markup: the letter between the two tildes is the hot one.
struct MenuLabel {
    std::string_view markup;
    // Where the hot letter stands in the shown text.
    constexpr size_t hot() const { return markup.find('~'); }
    constexpr char letter() const { return markup[hot() + 1]; }
    // The shown length (the markup less its two tildes).
    constexpr int width() const { return static_cast<int>(markup.size()) - 2; }
    // The shown text, without the tildes.
    std::string text() const;
};

struct MenuRun;

// One item: its label, what Enter or its letter does (null: the item leaves the menu), and a
// value shown in the cell at the right end of the item's row.
struct MenuItem {
    MenuLabel label;
    void (*act)(MenuRun& run) = nullptr;
    std::string_view (*value)(const MenuRun& run) = nullptr;
};

// Items down a column (one a row from the row under the box's top) or along the row under the top.
enum class MenuShape { COLUMN, ROW };

struct Menu {
    MenuShape shape;
    int left, top, right;        // the box, frame included
    std::span<const MenuItem> items;
    int value_width = 0;         // a column's value cells, at the right end of each row
};

// A menu in use: which item is highlighted, whether it is done, and the screen's own state,
// which every action is handed.
struct MenuRun {
    const Menu* menu = nullptr;
    void* context = nullptr;
    int item = 0;  // 0-based
    bool leave = false;
    AttrPair hot = ATTR_HOT;
    AttrPair chosen = ATTR_SELECTED;
};

// A bar of items drawn with item `selected` (1-based; 0 for none) whole in `chosen` and the hot
// letters in `hot`, for a screen that runs its bar's keys itself.
void draw_bar(const Menu& menu, int selected, AttrPair hot, AttrPair chosen);

// The row of the box's lower edge: under the last item.
int menu_bottom(const Menu& menu);
// Where item i starts: its column and row.
int menu_item_column(const Menu& menu, int i);
int menu_item_row(const Menu& menu, int i);
// Draws every item with its hot letter in `hot` and the highlighted one whole in `chosen`.
void draw_menu(const MenuRun& run, AttrPair hot, AttrPair chosen);
// Draws it in the run's own look.
inline void draw_menu(const MenuRun& run) { draw_menu(run, run.hot, run.chosen); }
// Moves the highlight to item i and draws the menu.
void select_menu_item(MenuRun& run, int i);
// Runs item i as Enter or its letter does: highlighted, then its action (or the menu is left),
// then drawn again while the menu stays.
void choose_menu_item(MenuRun& run, int i);
// One key: the arrows along the menu's shape (wrapping round), Home and End, Enter, a hot letter,
// and Esc (which does nothing here); false for a key the menu has no use for.
bool menu_key(MenuRun& run, const KeyEvent& key);

// Gives the menu the keyboard until an item leaves it: its keys, F1 for `help`, the idle work,
// and before_key (when not null, handed the run's context) before each look at the keyboard.
void run_menu(MenuRun& run, HelpTopic help, void (*before_key)(void* context) = nullptr);

// The run's context, as the type the menu's screen gave it.
template <typename T>
T& menu_context(const MenuRun& run) {
    return *static_cast<T*>(run.context);
}
