/*
 * Resets the print state and reads or sets display switch bits; setting all touches only bits 0 to
 * 11.
 */
#include "model/display.h"

void reset_print() { print_state = PrintState{}; }

bool switch_on(int bit) { return (print_state.display_switches >> bit) & 1u; }

void set_all_display_switches(int on) {
    uint16_t& word = print_state.display_switches;
    word = on ? static_cast<uint16_t>(word | ALL_DISPLAY_SWITCHES) : static_cast<uint16_t>(word & ~ALL_DISPLAY_SWITCHES);
}
