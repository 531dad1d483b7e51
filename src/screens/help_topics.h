// The help screen's pages, in the order PgUp and PgDn step through them: what F1 opens on each
// screen that has keys of its own. The toolkit only passes these on to the help hook.
#pragma once

#include "ui/ui.h"

constexpr HelpTopic HELP_MAIN_MENU{1};
constexpr HelpTopic HELP_EDIT_MENU{2};
constexpr HelpTopic HELP_DISPLAY_MENU{3};
constexpr HelpTopic HELP_PRINT_MENU{4};
constexpr HelpTopic HELP_SORT_MENU{5};
constexpr HelpTopic HELP_LINK_MENU{6};
constexpr HelpTopic HELP_UTILITY_MENU{7};
constexpr HelpTopic HELP_FILES{8};
constexpr HelpTopic HELP_IMPORT_MENU{9};
constexpr HelpTopic HELP_BROWSER{10};  // navigating the addresses
constexpr HelpTopic HELP_CALENDAR{11};
constexpr HelpTopic HELP_TYPING{12};
