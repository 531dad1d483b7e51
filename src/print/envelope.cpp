// The envelope screen: a picture of an envelope with a return-address box, a
// send-address box and a small menu. The two addresses are chosen on their own:
// the send address within the active list, the return address from the whole book.

#include <string>
#include <vector>

#include "files/lists.h"
#include "print/menu_item.h"
#include "print/print.h"
#include "ui/edit.h"
#include "ui/ui.h"

namespace {

// Focus values 1 to 4 are the menu items in row order, so a menu focus indexes ENVELOPE_ITEMS as
// focus - 1; 5 and 6 are the two address boxes, which in_box separates from the menu.
constexpr int FOCUS_PRINT = 1, FOCUS_CLEAR = 2, FOCUS_MARGIN = 3, FOCUS_EXIT = 4;
constexpr int FOCUS_SEND = 5, FOCUS_RETURN = 6;

constexpr AttrPair ATTR_BOX_FRAME{0x08, 0x07};
constexpr AttrPair ATTR_BOX_FOCUSED{0x0E, 0x0F};
constexpr AttrPair ATTR_DIM_CHOICE{0x0E, 0x0F};
constexpr AttrPair ATTR_BRACKET{0x05, 0x07};

// A box: its frame, and the rectangle its text lines run through.
struct AddressBox {
    int left, top, right, bottom;
    int text_column, first_row, last_row;
};
// Lines are written from first_row down and the rest is blanked to bottom - 1. A line is cut to
// right - 1 - text_column bytes, which is 37 - 1 - 5 = 31 for the return box and 72 - 1 - 40 = 31
// for the send box.
constexpr AddressBox RETURN_BOX{3, 6, 37, 14, 5, 8, 12};
constexpr AddressBox SEND_BOX{38, 15, 72, 23, 40, 17, 21};
// The active list's name is centred on this column of the send box's top edge: a 6-byte name
// starts at 55 - 3 = 52.
constexpr int SEND_TITLE_MIDDLE = 55;

constexpr int MENU_COLUMN = 67;
// Rows 6 to 9 match focus values 1 to 4. Exit's hot letter is its x, so its " E" goes in the lead
// text.
constexpr MenuItemText ENVELOPE_ITEMS[4] = {
    {6, 0, "", 67, " P", 69, "rint  ", MENU_COLUMN, " Print  "},
    {7, 0, "", 67, " C", 69, "lear  ", MENU_COLUMN, " Clear  "},
    {8, 0, "", 67, " M", 69, "argin ", MENU_COLUMN, " Margin "},
    {9, 67, " E", 69, "x", 70, "it   ", MENU_COLUMN, " Exit   "},
};
// The margin value shows at column 76 of row 8, beside the Margin item; the edit box spans columns
// 76 and 77 and takes at most two characters.
constexpr int MARGIN_COLUMN = 76, MARGIN_ROW = 8;
constexpr EditBox MARGIN_BOX{MARGIN_COLUMN, MARGIN_ROW, MARGIN_COLUMN + 1, MARGIN_ROW};
constexpr int MARGIN_DIGITS = 2;

// The areas the screen covers: the envelope, and the two ends of row 4 beside the Print menu.
struct Area {
    int left, top, right, bottom;
};
// These are saved before the screen is drawn and restored on leaving, in this order.
constexpr Area AREAS[3] = {{1, 5, 80, 24}, {1, 4, 12, 4}, {73, 4, 80, 4}};

// Every handler here reads and writes this shared state; envelope_screen resets it on each entry.
EnvelopeState& env = envelope_state;

// The book's end iterator stands for an empty box; record_of turns it into nullptr for
// print_envelope.
AddressRef none() { return book.addresses.end(); }
const AddressRecord* record_of(AddressRef a) { return a == none() ? nullptr : &*a; }
bool in_box(int focus) { return focus == FOCUS_SEND || focus == FOCUS_RETURN; }

// The send box is told apart by address, not value, so only the SEND_BOX constant gets the
// list-name title. A focused box passes 0 to draw_frame and draws its text in ATTR_BOX_FOCUSED;
// otherwise 1 and ATTR_PLAIN.
void draw_envelope_box(AddressRef address, const AddressBox& box, bool focused) {
    draw_frame(box.left, box.top, box.right, box.bottom, focused ? 0 : 1,
               &box == &SEND_BOX ? static_cast<int>(lists.slots[lists.active].name.size()) + 2 : 0, ATTR_BOX_FRAME);
    if (&box == &SEND_BOX) {
        const std::string& name = lists.slots[lists.active].name;
        put_text(SEND_TITLE_MIDDLE - static_cast<int>(name.size()) / 2, box.top, name, ATTR_BOX_FRAME);
    }
    const AttrPair text = focused ? ATTR_BOX_FOCUSED : ATTR_PLAIN;
    int row = box.first_row;
    if (address != none()) {
        // The lines an envelope prints: the name lines that are switched on and set.
        for (int field = FIELD_NAME; field <= FIELD_CITY_STATE_ZIP; ++field) {
            const std::string_view t = field_text(*address, field);
            // The switch bit number is the field number. Skipped fields leave no gap, because row
            // only advances on a written line.
            if (!switch_on(field) || t.empty()) continue;
            const std::string_view shown = t.substr(0, static_cast<size_t>(box.right - 1 - box.text_column));
            put_text(box.text_column, row, shown, text);
            // Each written line is padded with blanks to right - 1, so a longer line from an
            // earlier address does not show through.
            clear_area(box.text_column + static_cast<int>(shown.size()), row, box.right - 1, row, text);
            ++row;
        }
    }
    // With no address the whole text area is blanked from first_row.
    clear_area(box.text_column, row, box.right - 1, box.bottom - 1, text);
}

void draw_menu_items(int focus, bool dimmed) {
    for (const MenuItemText& item : ENVELOPE_ITEMS) draw_menu_item(item, dimmed ? ATTR_PLAIN : ATTR_HOT);
    // An item is highlighted only for a menu focus of 1 to 4; in a box no item is highlighted.
    if (focus >= FOCUS_PRINT && focus <= FOCUS_EXIT) draw_chosen_item(ENVELOPE_ITEMS[focus - 1], dimmed ? ATTR_DIM_CHOICE : ATTR_SELECTED);
}

void draw_margin() { put_text(MARGIN_COLUMN, MARGIN_ROW, format_number(print_state.envelope_margin, 10, 4), ATTR_PLAIN); }

void draw_envelope_menu(int focus, bool dimmed, AddressRef sender, AddressRef send) {
    // The menu is drawn dimmed whenever a box has the focus.
    draw_menu_items(focus, dimmed || in_box(focus));
    draw_envelope_box(sender, RETURN_BOX, focus == FOCUS_RETURN);
    draw_envelope_box(send, SEND_BOX, focus == FOCUS_SEND);
}

// Repaints the menu and both boxes from env; draw_envelope adds the outer frame and the margin
// once on entry.
void redraw(bool dimmed = false) { draw_envelope_menu(env.focus, dimmed, env.sender, env.send); }

void draw_envelope() {
    draw_frame(1, 5, 80, 24, 0, 0, ATTR_FRAME);
    // Where the Print menu's box meets the envelope.
    put_char(13, 5, 0xCA, ATTR_FRAME);
    put_char(72, 5, 0xCA, ATTR_FRAME);
    draw_margin();
    redraw();
}

void edit_envelope_margin() {
    redraw(true);
    show_hints(HINTS_UNDO);
    // When the edit gives no text, the margin is left as it was.
    if (const auto text =
            edit_line_in_box(MARGIN_BOX, MARGIN_DIGITS, std::to_string(print_state.envelope_margin), ATTR_BRACKET)) {
        // The digits typed count in their order; anything else is passed over.
        int margin = 0;
        // Typing "1a2" gives 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12; text with no digits gives 0.
        for (char c : *text)
            if (c >= '0' && c <= '9') margin = margin * 10 + (c - '0');
        print_state.envelope_margin = margin;
    }
    // The cells just outside the edit box, columns 75 and 78, are blanked once the edit is over.
    put_char(MARGIN_BOX.left - 1, MARGIN_ROW, ' ', ATTR_BLANK);
    put_char(MARGIN_BOX.right + 1, MARGIN_ROW, ' ', ATTR_BLANK);
    draw_margin();
    show_hints(HINTS_MENU);
}

void choose_item(int item) {
    // The chosen item also becomes the remembered one, so leaving a box later returns the focus
    // here.
    env.focus = env.remembered = item;
    switch (item) {
        case FOCUS_PRINT:
            redraw(true);
            // An empty box reaches print_envelope as nullptr.
            print_envelope(record_of(env.sender), record_of(env.send));
            break;
        case FOCUS_CLEAR:
            // Clear keeps each non-empty box in last_send or last_sender before emptying both, so
            // PgUp or PgDn in an empty box brings it back.
            if (env.send != none()) env.last_send = env.send;
            if (env.sender != none()) env.last_sender = env.sender;
            env.send = env.sender = none();
            break;
        case FOCUS_MARGIN: edit_envelope_margin(); break;
        // Exit sets env.leave, which ends the key loop, and returns without a redraw.
        default: env.leave = true; return;
    }
    redraw();
}

// PgUp and PgDn in a box: an empty box takes back what Clear took from it.
void step_box(bool forward) {
    // The send box steps only through the active list (whole_chain false); the return box walks
    // the whole book.
    const bool send = env.focus == FOCUS_SEND;
    AddressRef& shown = send ? env.send : env.sender;
    if (shown == none())
        shown = send ? env.last_send : env.last_sender;
    else
        shown = forward ? next_address_for_box(shown, !send) : prev_address_for_box(shown, !send);
    redraw();
}

// On the menu Up and Down move through the items; in a box they change nothing.
void on_up(const KeyEvent&) {
    // Up wraps from Print (1) to Exit (4) and Down from Exit to Print; in a box the focus stays
    // but the screen is still redrawn.
    if (!in_box(env.focus)) env.focus = env.remembered = env.focus == FOCUS_PRINT ? FOCUS_EXIT : env.focus - 1;
    redraw();
}
void on_down(const KeyEvent&) {
    if (!in_box(env.focus)) env.focus = env.remembered = env.focus == FOCUS_EXIT ? FOCUS_PRINT : env.focus + 1;
    redraw();
}
void on_home(const KeyEvent&) {
    // Home and End skip the redraw when the focus is already on that item.
    if (env.focus == FOCUS_PRINT) return;
    env.focus = env.remembered = FOCUS_PRINT;
    redraw();
}
void on_end(const KeyEvent&) {
    if (env.focus == FOCUS_EXIT) return;
    env.focus = env.remembered = FOCUS_EXIT;
    redraw();
}
// Left goes round menu -> send box -> return box -> menu; Right the other way.
void on_left(const KeyEvent&) {
    // From Clear (2): Left gives the send box (5), Left again the return box (6), Left again
    // Clear, restored from remembered.
    if (!in_box(env.focus)) {
        env.remembered = env.focus;
        env.focus = FOCUS_SEND;
    } else {
        env.focus = env.focus == FOCUS_SEND ? FOCUS_RETURN : env.remembered;
    }
    redraw();
}
void on_right(const KeyEvent&) {
    // From a menu item Right enters the return box; from the send box it goes back to the
    // remembered item.
    if (!in_box(env.focus)) {
        env.remembered = env.focus;
        env.focus = FOCUS_RETURN;
    } else {
        env.focus = env.focus == FOCUS_RETURN ? FOCUS_SEND : env.remembered;
    }
    redraw();
}
void on_page_up(const KeyEvent&) { step_box(false); }
void on_page_down(const KeyEvent&) { step_box(true); }
void on_back_to_menu(const KeyEvent&) {
    // ESC from either box returns the focus to the menu item that had it before the boxes.
    env.focus = env.remembered;
    redraw();
}
void on_nothing(const KeyEvent&) {}
void on_print(const KeyEvent&) { choose_item(FOCUS_PRINT); }
void on_clear(const KeyEvent&) { choose_item(FOCUS_CLEAR); }
void on_margin(const KeyEvent&) { choose_item(FOCUS_MARGIN); }
void on_exit(const KeyEvent&) { choose_item(FOCUS_EXIT); }
// Enter is bound only among the menu keys, so the focus here is always 1 to 4.
void on_enter(const KeyEvent&) { choose_item(env.focus); }

// Letters and Enter act on the menu only; in a box ESC gives the focus back to it.
constexpr KeyBinding MENU_KEYS[] = {
    {letter_key('P'), true, on_print}, {letter_key('C'), true, on_clear},   {letter_key('M'), true, on_margin},
    {letter_key('X'), true, on_exit},  {KEY_ENTER, false, on_enter},    {KEY_UP, false, on_up},
    {KEY_DOWN, false, on_down},    {KEY_HOME, false, on_home},      {KEY_END, false, on_end},
    {KEY_LEFT, false, on_left},    {KEY_RIGHT, false, on_right},    {KEY_PGUP, false, on_nothing},
    {KEY_PGDN, false, on_nothing},
};
// In a box Home and End are bound to do nothing, PgUp and PgDn change the address, and the item
// letters are not bound.
constexpr KeyBinding BOX_KEYS[] = {
    {KEY_ESC, false, on_back_to_menu}, {KEY_UP, false, on_up},         {KEY_DOWN, false, on_down},
    {KEY_HOME, false, on_nothing},     {KEY_END, false, on_nothing},   {KEY_LEFT, false, on_left},
    {KEY_RIGHT, false, on_right},      {KEY_PGUP, false, on_page_up},  {KEY_PGDN, false, on_page_down},
};

std::span<const KeyBinding> envelope_keys() {
    // The binding set follows the focus at the time of the call, so letters and Enter stop acting
    // once a box has the focus.
    if (in_box(env.focus)) return BOX_KEYS;
    return MENU_KEYS;
}

// The neighbour along the chain in one direction, skipping addresses outside the active list unless whole_chain.
AddressRef neighbour(AddressRef address, bool whole_chain, bool forward) {
    // An empty box stays empty.
    if (address == none()) return address;
    for (AddressRef a = address;;) {
        if (forward) {
            // At either end of the chain, or when no acceptable address lies beyond, the starting
            // address is returned unchanged. With A, B, C in order and only A and C in the active
            // list, forward from A skips B and gives C.
            if (std::next(a) == none()) return address;
            ++a;
        } else {
            if (a == book.addresses.begin()) return address;
            --a;
        }
        if (whole_chain || in_active_list(*a)) return a;
    }
}

}  // namespace

AddressRef next_address_for_box(AddressRef address, bool whole_chain) { return neighbour(address, whole_chain, true); }

AddressRef prev_address_for_box(AddressRef address, bool whole_chain) { return neighbour(address, whole_chain, false); }

void envelope_screen() {
    std::vector<std::vector<uint8_t>> saved;
    for (const Area& a : AREAS) {
        const size_t bytes = area_bytes(a.left, a.top, a.right, a.bottom);
        // Every area is probed before any is saved, so a failure leaves the screen untouched.
        if (!heap_probe(bytes)) {
            say_error("Insufficient memory; unable to print. . .");
            return;
        }
        saved.emplace_back(bytes);
    }
    for (size_t i = 0; i < saved.size(); ++i) save_area(AREAS[i].left, AREAS[i].top, AREAS[i].right, AREAS[i].bottom, saved[i]);
    // Column 80 of row 3 shows a horizontal line while this screen is open and a top-right corner
    // again on leaving.
    put_char(80, 3, BOX_S_H, ATTR_FRAME);
    show_hints(HINTS_MENU);
    env = EnvelopeState{};
    // All four address slots start at the book's current address, so each box begins filled, and
    // PgUp or PgDn after a Clear restores that address.
    env.send = env.sender = env.last_send = env.last_sender = book.current;
    draw_envelope();
    run_key_loop(KeyLoop{.keys = envelope_keys, .help = HELP_PRINT_MENU, .done = &env.leave});

    // The areas come back in the order they were saved.
    for (size_t i = 0; i < saved.size(); ++i) restore_area(AREAS[i].left, AREAS[i].top, AREAS[i].right, AREAS[i].bottom, saved[i]);
    put_char(80, 3, BOX_S_TR, ATTR_FRAME);
}
