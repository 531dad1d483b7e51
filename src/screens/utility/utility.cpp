/*
 * Restores the sound and clock switches and the help screen to start-up values.
 */
#include "screens/utility/utility.h"

void reset_utility() {
    utility = UtilityState{};
    help_state = HelpState{};
}
