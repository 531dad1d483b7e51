// The envelope screen: a picture of an envelope with a return-address box, a
// send-address box and a small menu. The two addresses are chosen on their own:
// the send address within the active list, the return address from the whole book.

#include <string>
#include <vector>

#include "model/lists.h"
#include "screens/print/print.h"
#include "ui/edit.h"
#include "ui/menu.h"
#include "ui/ui.h"

namespace {

// Where the keys go: the menu (its highlighted item stays while a box has the focus) or a box.
enum class Focus { MENU, SEND, RETURN };

constexpr AttrPair ATTR_BOX_FRAME{0x08, 0x07};
constexpr AttrPair ATTR_BOX_FOCUSED{0x0E, 0x0F};
constexpr AttrPair ATTR_DIM_CHOICE{0x0E, 0x0F};
constexpr AttrPair ATTR_BRACKET{0x05, 0x07};

// A box: its frame, and the rectangle its text lines run through.
struct AddressBox {
    int left, top, right, bottom;
    int text_column, first_row, last_row;
};
constexpr AddressBox RETURN_BOX{3, 6, 37, 14, 5, 8, 12};
constexpr AddressBox SEND_BOX{38, 15, 72, 23, 40, 17, 21};
constexpr int SEND_TITLE_MIDDLE = 55;

constexpr int MARGIN_COLUMN = 76, MARGIN_ROW = 8;
constexpr EditBox MARGIN_BOX{MARGIN_COLUMN, MARGIN_ROW, MARGIN_COLUMN + 1, MARGIN_ROW};
constexpr int MARGIN_DIGITS = 2;

// The areas the screen covers: the envelope, and the two ends of row 4 beside the Print menu.
struct Area {
    int left, top, right, bottom;
};
constexpr Area AREAS[3] = {{1, 5, 80, 24}, {1, 4, 12, 4}, {73, 4, 80, 4}};

// One visit of the screen: the boxes' addresses (end(): empty), what each held before the
// last Clear, the focus and the menu.
struct EnvelopeVisit {
    AddressRef send{}, sender{};
    AddressRef last_send{}, last_sender{};
    Focus focus = Focus::MENU;
    MenuRun run;
};

AddressRef none() { return book.addresses.end(); }
const AddressRecord* record_of(AddressRef a) { return a == none() ? nullptr : &*a; }
bool in_box(Focus focus) { return focus != Focus::MENU; }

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
            if (!switch_on(field) || t.empty()) continue;
            const std::string_view shown = t.substr(0, static_cast<size_t>(box.right - 1 - box.text_column));
            put_text(box.text_column, row, shown, text);
            clear_area(box.text_column + static_cast<int>(shown.size()), row, box.right - 1, row, text);
            ++row;
        }
    }
    clear_area(box.text_column, row, box.right - 1, box.bottom - 1, text);
}

// The menu without its live look while a box has the keys or an item's work goes on; no
// item highlighted while a box has them.
void draw_menu_items(const EnvelopeVisit& env, bool dimmed) {
    MenuRun shown = env.run;
    if (in_box(env.focus)) shown.item = -1;
    draw_menu(shown, dimmed ? ATTR_PLAIN : ATTR_HOT, dimmed ? ATTR_DIM_CHOICE : ATTR_SELECTED);
}

void draw_margin() { put_text(MARGIN_COLUMN, MARGIN_ROW, format_number(print_state.envelope_margin, 10, 4), ATTR_PLAIN); }

void redraw(const EnvelopeVisit& env, bool dimmed = false) {
    draw_menu_items(env, dimmed || in_box(env.focus));
    draw_envelope_box(env.sender, RETURN_BOX, env.focus == Focus::RETURN);
    draw_envelope_box(env.send, SEND_BOX, env.focus == Focus::SEND);
}

void draw_envelope(const EnvelopeVisit& env) {
    draw_frame(1, 5, 80, 24, 0, 0, ATTR_FRAME);
    // Where the Print menu's box meets the envelope.
    put_char(13, 5, 0xCA, ATTR_FRAME);
    put_char(72, 5, 0xCA, ATTR_FRAME);
    draw_margin();
    redraw(env);
}

EnvelopeVisit& visit_of(const MenuRun& run) { return menu_context<EnvelopeVisit>(run); }

void edit_envelope_margin(MenuRun& run) {
    redraw(visit_of(run), true);
    show_hints(HINTS_UNDO);
    if (const auto text =
            edit_line_in_box(MARGIN_BOX, MARGIN_DIGITS, std::to_string(print_state.envelope_margin), ATTR_BRACKET)) {
        // The digits typed count in their order; anything else is passed over.
        int margin = 0;
        for (char c : *text)
            if (c >= '0' && c <= '9') margin = margin * 10 + (c - '0');
        print_state.envelope_margin = margin;
    }
    put_char(MARGIN_BOX.left - 1, MARGIN_ROW, ' ', ATTR_BLANK);
    put_char(MARGIN_BOX.right + 1, MARGIN_ROW, ' ', ATTR_BLANK);
    draw_margin();
    show_hints(HINTS_MENU);
}

void print_item(MenuRun& run) {
    EnvelopeVisit& env = visit_of(run);
    redraw(env, true);
    print_envelope(record_of(env.sender), record_of(env.send));
    redraw(env);
}

void clear_item(MenuRun& run) {
    EnvelopeVisit& env = visit_of(run);
    if (env.send != none()) env.last_send = env.send;
    if (env.sender != none()) env.last_sender = env.sender;
    env.send = env.sender = none();
    redraw(env);
}

void margin_item(MenuRun& run) {
    edit_envelope_margin(run);
    redraw(visit_of(run));
}

constexpr MenuItem ENVELOPE_ITEMS[] = {
    {{"~P~rint"}, print_item},
    {{"~C~lear"}, clear_item},
    {{"~M~argin"}, margin_item},
    {{"E~x~it"}},
};
// Only the items are drawn: the frame is the envelope's.
constexpr Menu ENVELOPE_MENU{.shape = MenuShape::COLUMN, .left = 65, .top = 5, .right = 76, .items = ENVELOPE_ITEMS};

// PgUp and PgDn in a box: an empty box takes back what Clear took from it.
void step_box(EnvelopeVisit& env, bool forward) {
    const bool send = env.focus == Focus::SEND;
    AddressRef& shown = send ? env.send : env.sender;
    if (shown == none())
        shown = send ? env.last_send : env.last_sender;
    else
        shown = forward ? next_address_for_box(shown, !send) : prev_address_for_box(shown, !send);
    redraw(env);
}

// The keys of the screen ahead of the menu's: Left goes round menu -> send box -> return box
// -> menu, Right the other way; PgUp and PgDn step a box's address. While a box has the focus
// the menu's keys are held back: Up, Down, Home and End change nothing there, ESC gives the
// focus back to the menu, and letters and Enter are refused.
bool envelope_key(const KeyEvent& key, void* context) {
    EnvelopeVisit& env = *static_cast<EnvelopeVisit*>(context);
    if (key == KEY_LEFT) {
        env.focus = env.focus == Focus::MENU ? Focus::SEND : env.focus == Focus::SEND ? Focus::RETURN : Focus::MENU;
    } else if (key == KEY_RIGHT) {
        env.focus = env.focus == Focus::MENU ? Focus::RETURN : env.focus == Focus::RETURN ? Focus::SEND : Focus::MENU;
    } else if (key == KEY_PGUP || key == KEY_PGDN) {
        if (in_box(env.focus)) step_box(env, key == KEY_PGDN);
        return true;
    } else if (!in_box(env.focus)) {
        // ESC is no key of the envelope's menu.
        return key != KEY_ESC && menu_key(env.run, key);
    } else if (key == KEY_ESC) {
        env.focus = Focus::MENU;
    } else if (key == KEY_UP || key == KEY_DOWN) {
        // Nothing changes in a box; it is only drawn again.
    } else {
        return key == KEY_HOME || key == KEY_END;
    }
    redraw(env);
    return true;
}

std::span<const KeyBinding> no_bindings() { return {}; }

// The neighbour along the chain in one direction, skipping addresses outside the active list unless whole_chain.
AddressRef neighbour(AddressRef address, bool whole_chain, bool forward) {
    if (address == none()) return address;
    for (AddressRef a = address;;) {
        if (forward) {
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
        if (!heap_probe(bytes)) {
            say_error("Insufficient memory; unable to print. . .");
            return;
        }
        saved.emplace_back(bytes);
    }
    for (size_t i = 0; i < saved.size(); ++i) save_area(AREAS[i].left, AREAS[i].top, AREAS[i].right, AREAS[i].bottom, saved[i]);
    put_char(80, 3, BOX_S_H, ATTR_FRAME);
    show_hints(HINTS_MENU);
    EnvelopeVisit env;
    env.run = MenuRun{.menu = &ENVELOPE_MENU, .context = &env};
    env.send = env.sender = env.last_send = env.last_sender = book.current;
    draw_envelope(env);
    run_key_loop(KeyLoop{.keys = no_bindings, .help = HELP_PRINT_MENU, .done = &env.run.leave,
                         .first = envelope_key, .context = &env});

    for (size_t i = 0; i < saved.size(); ++i) restore_area(AREAS[i].left, AREAS[i].top, AREAS[i].right, AREAS[i].bottom, saved[i]);
    put_char(80, 3, BOX_S_TR, ATTR_FRAME);
}
