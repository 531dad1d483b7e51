/*
 * Puts the utility state, its menu and its help back to their defaults.
 */
#include "utility/utility.h"

void reset_utility() {
    utility = UtilityState{};
    utility_menu_state = UtilityMenuState{};
    help_state = HelpState{};
}
