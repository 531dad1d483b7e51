// The items of the print screens' small menus: a hot part, the rest of the word, and
// the whole item drawn over both when it is highlighted.
#pragma once

#include "ui/ui.h"

struct MenuItemText {
    int row;
    int lead_column;
    const char* lead;  // plain text ahead of the hot part ("" for none): Exit's hot letter is its x
    int hot_column;
    const char* hot;
    int rest_column;
    const char* rest;
    int whole_column;
    const char* whole;
};

// Draws the item plain with its hot part in `hot`.
inline void draw_menu_item(const MenuItemText& item, AttrPair hot) {
    if (*item.lead) put_text(item.lead_column, item.row, item.lead, ATTR_PLAIN);
    put_text(item.hot_column, item.row, item.hot, hot);
    put_text(item.rest_column, item.row, item.rest, ATTR_PLAIN);
}

// Draws the item highlighted: the whole of it in `chosen`.
inline void draw_chosen_item(const MenuItemText& item, AttrPair chosen) {
    put_text(item.whole_column, item.row, item.whole, chosen);
}
