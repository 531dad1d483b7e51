// What the screens of the main screen share: the menu bar, the two panels'
// frames with the title rule of the active list, and the list messages.
#include "screens/book/browser.h"
#include "model/lists.h"
#include "ui/ui.h"

// BAR_NONE draws the whole bar plain; any other item also lights its hot letters.
void draw_menu_bar(int item) { draw_bar(MAIN_BAR, item, item == 0 ? ATTR_PLAIN : ATTR_HOT, ATTR_SELECTED); }

void draw_panel_frames(int address_side_active) {
    draw_list_title(address_side_active);
    draw_frame(51, 3, 80, 24, address_side_active, 0, ATTR_FRAME);
    // The ends of the row-12 rule change with the frame's style, so the junctions match the active
    // side.
    put_char(51, 12, address_side_active ? 0xC3 : 0xC7, ATTR_FRAME);
    put_char(80, 12, address_side_active ? 0xB4 : 0xB6, ATTR_FRAME);
    show_hints(address_side_active ? HINTS_MENU : HINTS_CANCEL);
    draw_hline(52, 12, 79, BOX_S_H, 0x06, 0x07);
}

void draw_list_title(int double_rule) {
    const uint8_t rule = double_rule ? BOX_D_H : BOX_S_H;
    const std::string& name = lists.slots[lists.active].name;
    const int n = static_cast<int>(name.size());
    // An unnamed list gets an unbroken rule from column 1 to 50.
    if (n == 0) {
        draw_hline(1, 3, 50, rule, 0x06, 0x07);
        return;
    }
    // The name is centred on column 25 with a blank on each side. For a 10-letter name, d is 20:
    // the rule fills 1 to 18, blanks go at 19 and 30, and the rule resumes from 31.
    const int d = 25 - n / 2;
    draw_hline(1, 3, d - 2, rule, 0x06, 0x07);
    put_char(d - 1, 3, ' ', ATTR_BLANK);
    put_text(d, 3, name, ATTR_FRAME);
    put_char(d + n, 3, ' ', ATTR_BLANK);
    draw_hline(d + n + 1, 3, 50, rule, 0x06, 0x07);
}

void say_empty_list() { say_until_key("Empty list; no addresses are available."); }

void say_no_lists() { say_until_key("No lists; select 'Create' to make one."); }

void pull_down_opening() {
    draw_list_title(0);
    show_hints(HINTS_MENU);
}

void pull_down_closed(int item) {
    // The double rule marks the address side as active again before the browser takes the
    // keyboard.
    draw_list_title(1);
    browse_addresses(item, 1);
}
