// Utility and help: the sound and clock switches and the help pages.
#pragma once

#include <cstdint>

#include "ui/ui.h"

struct UtilityState {
    bool sound_on = true;
    bool clock_on = true;
    bool clock_held = false;  // a long message has the clock's place on row 1 for now
};
inline UtilityState utility;

struct HelpState {
    int topic = 1;       // the page shown
    bool leave = false;  // ESC closes the help
};
inline HelpState help_state;

// Start-up state of the switches and the help screen (tests call this).
void reset_utility();

// The Utility pull-down of the menu bar: the sound and clock switches, then the browser.
void utility_menu();

// The full-screen help for topic 1..12; returns on ESC with the screen restored exactly.
void show_help(int topic);
// Writes the text lines of one topic's page.
void draw_help_page(int topic);
// The acknowledgments page reached with "?"; returns after one key.
void show_acknowledgments();
