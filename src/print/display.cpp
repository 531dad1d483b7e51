/*
 * Resets the print state to its defaults and reads single display switch bits.
 */
#include "print/print.h"

void reset_print() { print_state = PrintState{}; }


bool switch_on(int bit) { return (print_state.display_switches >> bit) & 1u; }
