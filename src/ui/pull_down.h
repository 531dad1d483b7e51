// A pull-down menu hung from an item of the main menu bar: the box it opens over
// the screen, its frame and tie, and the key loop that runs it until it is left.
#pragma once

#include <span>
#include <string_view>

#include "ui/ui.h"

struct MenuRun;

struct PullDown {
    int bar_item;                      // the main-bar item the menu hangs from
    int left = 0, top = 0, right = 0, bottom = 0;  // the box, frame included; the cells under it come back on close
    const char* failure;               // said when there is no memory for the cells under the box
    int tie_left, tie_right;           // the columns of the tie from the bar (rows 2 and 3) to the frame
    HelpTopic help;                    // what F1 shows while the menu has the keyboard
    void (*bar)(int item);             // draws the main menu bar with `item` selected (0 none)
    void (*before_frame)();            // what changes around the box: the title rule, the hints
    // For a menu of its own making (a menu table's pull-down leaves these three out), each handed
    // the state the menu is run with:
    void (*draw)(void* context) = nullptr;  // sets the menu's state up and draws it inside the frame
    KeyHook first = nullptr;           // the keys of the menu's present focus (its bar's among them)
    std::span<const KeyBinding> keys = {};  // keys it did not take: the ones every focus shares
    void (*after_close)(void* context);  // once the cells under the box are back: usually the browser
    std::string_view (*title)() = nullptr;  // a title in a gap of the top edge; null for none
    void (*before_key)(void* context) = nullptr;  // runs before each look at the keyboard (the edit form's lines)
};

// Opens the menu, runs it on `context` until `leave` and closes it; false (after the failure text
// and with the bar item selected again) when the cells under the box could not be saved.
bool run_pull_down(const PullDown& menu, void* context, const bool& leave);
// The same for a menu table: the box is the menu's (the frame's own corners are not used), the
// menu is drawn in it and has the keyboard until an item leaves it; the hooks get the run's context.
bool run_menu_pull_down(const PullDown& menu, MenuRun& run);
// The frame, its optional title and the tie of an open menu.
void draw_pull_down_frame(const PullDown& menu);
