// Display and printing: the display switches that decide which parts of an
// address are shown and printed.
#pragma once

#include <cstdint>

// Bits 0 to 10 follow the address texts in their record order; bit 11 is the notes.
constexpr int SWITCH_NOTES = 11;
constexpr uint16_t ALL_DISPLAY_SWITCHES = 0x0FFF;

struct PrintState {
    uint16_t display_switches = ALL_DISPLAY_SWITCHES;
};
inline PrintState print_state;

// Start-up state of display and printing (tests call this).
void reset_print();
// Switches every display switch on.
void set_all_display_switches();
// Whether switch `bit` (a field number, or SWITCH_NOTES) is on.
bool switch_on(int bit);
