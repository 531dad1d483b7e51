// The find line of the screens that step through addresses (the address page
// and the Edit menu): Ctrl+F types a text on the message row and the current
// address follows it as it is typed; F3 goes on to the next match.
#pragma once

#include <string>

#include "ui/ui.h"

// How a screen shows that the find moved the current address.
struct FindScreen {
    void (*show_found)();  // a match became the current address
    void (*show_start)();  // the address and page from before the find are back
};

struct FindLineState {
    std::string last_text;  // what F3 looks for next
};
inline FindLineState find_line;

// Start-up state: no text to look for yet.
void reset_find_line();
// Ctrl+F: the find line until Enter (keep the match) or ESC (back to where the find started).
void find_command(const FindScreen& screen);
// F3: the next match of the last text after the current address, wrapping; the find line when there is no text yet.
void find_next_command(const FindScreen& screen);

constexpr KeyEvent KEY_CTRL_F{0x21, 0x06};
