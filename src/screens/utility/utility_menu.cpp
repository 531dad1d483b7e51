#include "screens/book/browser.h"
#include "ui/menu.h"
#include "ui/pull_down.h"
#include "ui/ui.h"
#include "screens/utility/utility.h"

namespace {

// A switch takes effect at once: reject_key reads sound_on, the idle work clock_on.
void toggle_sound(MenuRun&) { utility.sound_on = !utility.sound_on; }
void toggle_clock(MenuRun&) { utility.clock_on = !utility.clock_on; }
std::string_view on_off(bool on) { return on ? "on" : "off"; }

constexpr MenuItem UTILITY_ITEMS[] = {
    {{"~S~ound"}, toggle_sound, [](const MenuRun&) { return on_off(utility.sound_on); }},
    {{"~C~lock"}, toggle_clock, [](const MenuRun&) { return on_off(utility.clock_on); }},
    {{"E~x~it"}},
};
constexpr Menu UTILITY{.shape = MenuShape::COLUMN, .left = 40, .top = 3, .right = 57, .items = UTILITY_ITEMS, .value_width = 4};

// The idle work runs on every pass of the loop, so a clock switched off is blanked at once.
constexpr PullDown UTILITY_MENU{
    .bar_item = BAR_UTILITY,
    .failure = "Insufficient memory; unable to use utility. . .",
    .tie_left = 41, .tie_right = 49,
    .help = HELP_UTILITY_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .after_close = [] { pull_down_closed(BAR_UTILITY); },
};

}  // namespace

void utility_menu() {
    MenuRun run{.menu = &UTILITY};
    run_menu_pull_down(UTILITY_MENU, run);
}
