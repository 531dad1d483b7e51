/*
 * Puts the edit screen's shared state back to its start-up values.
 */
#include "screens/edit/edit.h"

void reset_edit_screen() { edit_screen_state = EditScreenState{}; }
