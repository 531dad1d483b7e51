/*
 * Keeps the table of list slots with its active slot, and draws the address page's title rule from
 * the active slot's name.
 */
#include "files/files.h"
#include "ui/ui.h"

void reset_lists() {
    lists.active = 0;
    lists.slots[0] = NamedList{"Entire List", 0};
    // Each slot gets one bit of the 16-bit mask: slot 1 has 0x0001, slot 16 has 0x8000.
    for (int k = 1; k <= LIST_SLOTS; ++k) lists.slots[k] = NamedList{"", static_cast<uint16_t>(1u << (k - 1))};
}

int count_named_lists() {
    // Counting down returns the highest named slot, so a named slot 2 with an unnamed slot 1 still
    // gives 2.
    for (int k = MAX_NAMED_LISTS; k >= 1; --k)
        if (!lists.slots[k].name.empty()) return k;
    return 0;
}

void draw_list_title(int double_rule) {
    const uint8_t rule = double_rule ? BOX_D_H : BOX_S_H;
    const std::string& name = lists.slots[lists.active].name;
    const int n = static_cast<int>(name.size());
    if (n == 0) {
        draw_hline(1, 3, 50, rule, 0x06, 0x07);
        return;
    }
    // The name is centred on column 25. For "Entire List" (n = 11), d = 20: the rule runs over
    // columns 1-18, blanks sit at 19 and 31, the name fills 20-30, and the rule resumes at 32-50.
    const int d = 25 - n / 2;
    draw_hline(1, 3, d - 2, rule, 0x06, 0x07);
    put_char(d - 1, 3, ' ', ATTR_BLANK);
    put_text(d, 3, name, ATTR_FRAME);
    put_char(d + n, 3, ' ', ATTR_BLANK);
    draw_hline(d + n + 1, 3, 50, rule, 0x06, 0x07);
}

void say_empty_list() { say_until_key("Empty list; no addresses are available."); }

void say_no_lists() { say_until_key("No lists; select 'Create' to make one."); }
