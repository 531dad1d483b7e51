#include "print/print.h"

void reset_print() { print_state = PrintState{}; }

void set_all_display_switches() { print_state.display_switches = ALL_DISPLAY_SWITCHES; }

bool switch_on(int bit) { return (print_state.display_switches >> bit) & 1u; }
