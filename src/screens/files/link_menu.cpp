// The Link menu: creating, renaming and deleting the named lists, and putting
// the current address into them or taking it out. Lists never hold records;
// an address belongs to a list when its list bits share a bit with the list's
// mask, so a mask has to travel with its name whenever the slots are reordered.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screens/book/browser.h"
#include "screens/files/files.h"
#include "ui/edit.h"
#include "ui/menu.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

// Bar items are selection values 1 to 4; list row k is selection BAR_ITEMS + k.
constexpr int ITEM_CREATE = 1, ITEM_EDIT = 2, ITEM_DELETE = 3, ITEM_EXIT = 4;
constexpr int BAR_ITEMS = 4;
constexpr int BAR_ROW = 4;

// Row 6 of the left half is where a list name is typed.
constexpr int NAME_ROW = 6;
constexpr int NAME_LEFT = 16;
// The name box spans exactly MAX_LIST_NAME columns, from 16 to 16 + MAX_LIST_NAME - 1.
constexpr int NAME_RIGHT = NAME_LEFT + MAX_LIST_NAME - 1;

// Slot k of the list table is shown on row LIST_ROW_BASE + k.
constexpr int LIST_ROW_BASE = 6;
constexpr int MEMBER_COLUMN = 39;

// Each pair gives one attribute for colour and one for mono, as ATTR_FRAME.colour and
// ATTR_FRAME.mono show.
constexpr AttrPair ATTR_NAME_MARKER{0x05, 0x07};
constexpr AttrPair ATTR_ACTIVE_NAME{0x0E, 0x0F};
// delete_list uses this for the row it asks about while the question is on the message row.
constexpr AttrPair ATTR_BLINKING_ROW{0x8E, 0x8F};

// Exit's hot letter is the x, so its leading " E" is plain text.
constexpr MenuItem LINK_ITEMS[BAR_ITEMS] = {{{"~C~reate"}}, {{"~E~dit"}}, {{"~D~elete"}}, {{"E~x~it"}}};
// Row 4, from column 14.
constexpr Menu LINK_BAR{.shape = MenuShape::ROW, .left = 12, .top = BAR_ROW - 1, .right = 49, .items = LINK_ITEMS};

struct PanelLine {
    int field;
    int row;
    char phone_letter;  // 0 for the address lines
};

// Rows 13 and 15 are left empty between the groups; show_link_address clears rows 8 to 14 and 16
// to 18 around them.
constexpr PanelLine ADDRESS_PANEL[] = {
    {FIELD_NAME, 8, 0},           {FIELD_DEPARTMENT, 9, 0},      {FIELD_LOCATION, 10, 0},
    {FIELD_STREET, 11, 0},        {FIELD_CITY_STATE_ZIP, 12, 0}, {FIELD_EMAIL, 14, 0},
    {FIELD_HOME_PHONE, 16, 'h'},  {FIELD_WORK_PHONE, 17, 'w'},   {FIELD_OTHER_PHONE, 18, 'o'},
};
constexpr int PANEL_COLUMN = 47;
constexpr int PHONE_LETTER_COLUMN = 62;
// Every TAG_TEXT entry is 11 characters, while draw_link_tag blanks 13 when no tag is shown.
constexpr int TAG_COLUMN = 66, TAG_ROW = 18;

// The same tag texts as the address form's, at the panel's corner.
constexpr const char* TAG_TEXT[3] = {"\"ORIGINAL\" ", "\"DUPLICATE\"", "   \"NEW\"   "};

// The address panel and its tag show only when there is a current address that is also in the
// active list.
bool current_shown() { return has_current_address() && in_active_list(*book.current); }

bool current_in_slot(int slot) {
    // Membership is a bitwise test: any bit shared between the address's list_bits and the slot's
    // mask counts as yes.
    return has_current_address() && (book.current->list_bits & lists.slots[slot].mask) != 0;
}

// Strips spaces only. For "  Work  ", first is 2 and last is 5, so 4 characters give "Work"; a
// name of only spaces gives an empty string.
std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

void draw_link_tag(int tag) {
    // A tag outside ORIGINAL..NEW, or an address that is not shown, leaves the corner blank.
    if (tag < TAG_ORIGINAL || tag > TAG_NEW || !current_shown()) {
        put_text(TAG_COLUMN, TAG_ROW, "             ", ATTR_BLANK);
        return;
    }
    put_text(TAG_COLUMN, TAG_ROW, TAG_TEXT[tag], ATTR_FRAME);
}

// Draws the top and left edges of the right half, from column 44 to 80 and from row 5 to 19.
void draw_link_frame() {
    // The right half, where the active list and the current address are shown.
    put_char(44, 5, BOX_S_TL, ATTR_FRAME);
    draw_hline(45, 5, 79, BOX_S_H, ATTR_FRAME.colour, ATTR_FRAME.mono);
    put_char(80, 5, 0xB6, ATTR_FRAME);
    draw_vline(44, 6, 18, BOX_S_V, ATTR_FRAME.colour, ATTR_FRAME.mono);
    put_char(44, 19, 0xCF, ATTR_FRAME);
}

// ---------------------------------------------------------------- the menu's loop

LinkMenuState& menu = link_menu_state;

bool on_bar() { return menu.selection <= BAR_ITEMS; }
// Turns the selection into a list row, or 0 on the bar. For example, selection 6 is row 2.
int selected_row() { return on_bar() ? 0 : menu.selection - BAR_ITEMS; }

void show_selection() {
    draw_link_menu_bar(menu.selection, 0);
    draw_list_rows(selected_row(), 0);
}

// Setting bar_item here is what lets back_to_bar return to the item last chosen on the bar.
void select_bar_item(int item) {
    menu.selection = item;
    menu.bar_item = item;
    show_selection();
}

// Leaves bar_item alone, so the bar item that was left is remembered while the cursor moves among
// rows.
void select_row(int row) {
    menu.selection = BAR_ITEMS + row;
    show_selection();
}

void back_to_bar() {
    menu.selection = menu.bar_item;
    show_selection();
}

void back_to_bar_key(const KeyEvent&) { back_to_bar(); }

// Whether the list rows can take the cursor; refuses with the reason when not.
bool rows_open() {
    if (menu.lists_shown == 0) {
        say_no_lists();
        return false;
    }
    const bool outside_active =
        lists.active != 0 && (menu.entry_bits & lists.slots[lists.active].mask) == 0;
    if (!has_current_address() || outside_active) {
        say_empty_list();
        return false;
    }
    return true;
}

// Both bar_item and selection follow the command, and the bar is drawn as running. Exit leaves
// without recounting. Any other command may add or remove a name, so lists_shown is counted again
// before the bar is redrawn at rest.
void run_command(int item) {
    menu.selection = item;
    menu.bar_item = item;
    draw_link_menu_bar(item, 1);
    switch (item) {
        case ITEM_CREATE: create_list(); break;
        case ITEM_EDIT: rename_list(); break;
        case ITEM_DELETE: delete_list(); break;
        default: menu.leave = true; return;
    }
    menu.lists_shown = count_named_lists();
    draw_link_menu_bar(item, 0);
}

// Left and Right wrap around: Left on Create goes to Exit, and Right on Exit goes to Create.
void on_previous_item(const KeyEvent&) { select_bar_item(menu.selection <= ITEM_CREATE ? ITEM_EXIT : menu.selection - 1); }
void on_next_item(const KeyEvent&) { select_bar_item(menu.selection >= ITEM_EXIT ? ITEM_CREATE : menu.selection + 1); }
void on_nothing(const KeyEvent&) {}
void on_first_item(const KeyEvent&) { select_bar_item(ITEM_CREATE); }
void on_last_item(const KeyEvent&) { select_bar_item(ITEM_EXIT); }
void on_first_row(const KeyEvent&) { select_row(1); }
void on_last_row(const KeyEvent&) { select_row(menu.lists_shown); }

// Up from the bar enters the rows at the bottom, and Down enters them at the top; both remember
// the bar item first.
void on_bar_up(const KeyEvent&) {
    if (!rows_open()) return;
    menu.bar_item = menu.selection;
    select_row(menu.lists_shown);
}

void on_bar_down(const KeyEvent&) {
    if (!rows_open()) return;
    menu.bar_item = menu.selection;
    select_row(1);
}

// Up from the first row, or Down from the last, goes back to the remembered bar item instead of
// wrapping.
void on_row_up(const KeyEvent&) {
    if (!rows_open()) return;
    if (selected_row() <= 1)
        back_to_bar();
    else
        select_row(selected_row() - 1);
}

void on_row_down(const KeyEvent&) {
    if (!rows_open()) return;
    if (selected_row() >= menu.lists_shown)
        back_to_bar();
    else
        select_row(selected_row() + 1);
}

// Redraws only when the step really moved: the address panel, then the yes/no column for the new
// address.
void after_step(bool moved) {
    if (!moved) return;
    show_link_address();
    draw_list_rows(selected_row(), 0);
    reset_page(0);
}

// PgUp and PgDn work on the bar and on the rows alike, stepping with step_prev_in_list and
// step_next_in_list.
void on_page_up(const KeyEvent&) { after_step(step_prev_in_list()); }
void on_page_down(const KeyEvent&) { after_step(step_next_in_list()); }

void on_create(const KeyEvent&) { run_command(ITEM_CREATE); }
void on_edit(const KeyEvent&) { run_command(ITEM_EDIT); }
void on_delete(const KeyEvent&) { run_command(ITEM_DELETE); }
void on_exit(const KeyEvent&) { menu.leave = true; }

// Enter on Exit shows it running and leaves at once. Any other item goes through run_command.
void on_bar_enter(const KeyEvent&) {
    const int item = menu.selection;
    if (item == ITEM_EXIT) {
        draw_link_menu_bar(item, 1);
        menu.leave = true;
        return;
    }
    run_command(item);
}

void on_row_enter(const KeyEvent&) {
    // The row number is passed as the slot number, matching draw_list_rows, which draws slot k on
    // row LIST_ROW_BASE + k.
    toggle_list_membership(selected_row());
    draw_list_rows(selected_row(), 0);
}

// Letters work only on the bar; a list row has the cursor keys, Enter and ESC.
constexpr KeyBinding BAR_KEYS[] = {
    {KEY_LEFT, false, on_previous_item}, {KEY_RIGHT, false, on_next_item}, {KEY_HOME, false, on_first_item},
    {KEY_END, false, on_last_item},      {KEY_UP, false, on_bar_up},       {KEY_DOWN, false, on_bar_down},
    {KEY_PGUP, false, on_page_up},       {KEY_PGDN, false, on_page_down},  {letter_key('C'), true, on_create},
    {letter_key('E'), true, on_edit},        {letter_key('D'), true, on_delete},   {letter_key('X'), true, on_exit},
    {KEY_ENTER, false, on_bar_enter},    {KEY_ESC, false, on_nothing},
};

// On a list row, Left and Right do nothing and ESC returns to the bar; the command letters are not
// bound here.
constexpr KeyBinding ROW_KEYS[] = {
    {KEY_LEFT, false, on_nothing},    {KEY_RIGHT, false, on_nothing},     {KEY_HOME, false, on_first_row},
    {KEY_END, false, on_last_row},    {KEY_UP, false, on_row_up},         {KEY_DOWN, false, on_row_down},
    {KEY_PGUP, false, on_page_up},    {KEY_PGDN, false, on_page_down},    {KEY_ENTER, false, on_row_enter},
    {KEY_ESC, false, back_to_bar_key},
};

// The table is chosen again on each call, so moving between the bar and the rows changes which
// keys act.
std::span<const KeyBinding> link_keys() { return on_bar() ? std::span<const KeyBinding>(BAR_KEYS) : ROW_KEYS; }

// The screen is drawn first and the state reset after. The drawing calls take their selection as
// arguments, so they do not depend on the stale state.
void open_link_menu() {
    draw_link_frame();
    draw_active_list_line();
    draw_link_menu_bar(ITEM_CREATE, 0);
    draw_list_rows(0, 0);
    show_link_address();
    menu = LinkMenuState{};
    menu.lists_shown = count_named_lists();
    // Membership is taken as the menu opens; rows_open judges the active list by this, not by the
    // live bits.
    menu.entry_bits = has_current_address() ? book.current->list_bits : 0;
}

constexpr PullDown LINK_MENU{
    .bar_item = BAR_LINK,
    .left = 12, .top = 3, .right = 80, .bottom = 19,
    .failure = "Insufficient memory; unable to link address. . .",
    .tie_left = 34, .tie_right = 39,
    .help = HELP_LINK_MENU,
    .bar = draw_menu_bar,
    .before_frame = pull_down_opening,
    .draw = open_link_menu,
    .keys = link_keys,
    .leave = &link_menu_state.leave,
    .after_close = [] { pull_down_closed(BAR_LINK); },
};

// ---------------------------------------------------------------- choosing a list

ListChoice& choosing = list_choice;

// Up and Down wrap among the named rows: Up from row 1 goes to the last row, Down from the last
// goes to row 1.
void choose_up(const KeyEvent&) {
    choosing.row = choosing.row <= 1 ? choosing.rows : choosing.row - 1;
    draw_list_rows(choosing.row, 0);
}
void choose_down(const KeyEvent&) {
    choosing.row = choosing.row >= choosing.rows ? 1 : choosing.row + 1;
    draw_list_rows(choosing.row, 0);
}
// The highlighted row becomes the chosen slot; ESC finishes with chosen still 0 from the fresh
// ListChoice.
void choose_enter(const KeyEvent&) {
    draw_list_rows(0, 0);
    choosing.chosen = choosing.row;
    choosing.done = true;
}
void choose_escape(const KeyEvent&) {
    draw_list_rows(0, 0);
    choosing.done = true;
}

constexpr KeyBinding CHOOSE_KEYS[] = {
    {KEY_UP, false, choose_up},
    {KEY_DOWN, false, choose_down},
    {KEY_ENTER, false, choose_enter},
    {KEY_ESC, false, choose_escape},
};

}  // namespace

// ---------------------------------------------------------------- naming lists

void enter_list_name(int slot) {
    // edit_line_in_box yields no value on ESC, which keeps the old name. Enter stores the name
    // trimmed, so a name of only spaces becomes empty.
    show_hints(HINTS_UNDO);
    const EditBox box{NAME_LEFT, NAME_ROW, NAME_RIGHT, NAME_ROW};
    if (const auto name = edit_line_in_box(box, MAX_LIST_NAME, lists.slots[slot].name, ATTR_NAME_MARKER))
        lists.slots[slot].name = trimmed(*name);

    // Clears one column past each end of the box along with the box itself.
    clear_area(NAME_LEFT - 1, NAME_ROW, NAME_RIGHT + 1, NAME_ROW, ATTR_BLANK);
    show_hints(HINTS_MENU);
}

void create_list() {
    int slot = 0;
    // Takes the lowest unnamed slot; the loop stops as soon as one is found.
    for (int k = 1; k <= MAX_NAMED_LISTS && slot == 0; ++k)
        if (lists.slots[k].name.empty()) slot = k;
    if (slot == 0) {
        say_until_key("Maximum limit; unable to 'Create' a new list.");
        return;
    }
    enter_list_name(slot);
    // A name left empty, by ESC or only spaces, abandons the create with nothing changed and the
    // book not marked modified.
    if (lists.slots[slot].name.empty()) return;
    // Sorting after naming keeps the named slots in order. The slot's mask moves with its name, as
    // the header comment requires.
    sort_lists();
    draw_list_rows(0, 0);
    book.book_modified = true;
}

// Row k is returned as slot k. The choice offers only the first count_named_lists rows, which
// relies on sort_lists keeping the named slots first.
int choose_list() {
    const int c = count_named_lists();
    if (c == 0) {
        say_no_lists();
        return 0;
    }
    choosing = ListChoice{.row = 1, .rows = c};
    draw_list_rows(choosing.row, 0);
    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(CHOOSE_KEYS); },
                         .help = HELP_LINK_MENU,
                         .done = &choosing.done});
    return choosing.chosen;
}

void rename_list() {
    const int slot = choose_list();
    if (slot == 0) return;
    enter_list_name(slot);
    // An emptied name deletes the list. Memberships are dropped by mask before sorting, while the
    // slot still holds that mask.
    if (lists.slots[slot].name.empty()) drop_list_membership(lists.slots[slot].mask, slot);
    sort_lists();
    draw_list_rows(0, 0);
    draw_active_list_line();
    book.book_modified = true;
}

void delete_list() {
    const int slot = choose_list();
    // With slot 0 nothing blinks, because draw_list_rows highlights only a row matching a slot
    // from 1 up.
    draw_list_rows(slot, 1);
    if (slot != 0) {
        put_text(2, 1, "Do you wish to delete this list?", ATTR_PLAIN);
        const int answer = ask_yes_no(35, 1, 0);
        clear_message_row();
        // Only an answer of 1 deletes. The name is cleared and the memberships dropped before
        // sorting, for the same reason as in rename_list.
        if (answer == 1) {
            lists.slots[slot].name.clear();
            drop_list_membership(lists.slots[slot].mask, slot);
            sort_lists();
            draw_active_list_line();
            book.book_modified = true;
        }
    }
    draw_list_rows(0, 0);
}

// ---------------------------------------------------------------- drawing

void draw_link_menu_bar(int item, int running) {
    // An item outside 1 to 4 highlights nothing. While running, the hot letters are plain and the
    // highlight uses ATTR_OTHER_BUTTON.
    const bool has_item = item >= 1 && item <= BAR_ITEMS;
    draw_bar(LINK_BAR, has_item ? item : 0, has_item && !running ? ATTR_HOT : ATTR_PLAIN,
             running ? ATTR_OTHER_BUTTON : ATTR_SELECTED);
}

void draw_active_list_line() {
    clear_area(46, 6, 79, 6, ATTR_BLANK);
    put_text(46, 6, "Active list:", ATTR_PLAIN);
    // Shows the name in slot lists.active; rows_open treats an active value of 0 as no active
    // list.
    put_text(59, 6, lists.slots[lists.active].name, ATTR_ACTIVE_NAME);
}

void draw_list_rows(int selected, int blink) {
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k) {
        const int row = LIST_ROW_BASE + k;
        const std::string& name = lists.slots[k].name;
        const char* member = "    ";
        // The member column is always four characters: "yes ", "no  ", or blanks when there is no
        // address or the slot is unnamed.
        if (has_current_address() && !name.empty()) member = current_in_slot(k) ? "yes " : "no  ";
        // For example, "Work" gives after_name 20, so columns 20 to 38 are blanked before the
        // member column.
        const int after_name = 16 + static_cast<int>(name.size());
        if (k == selected) {
            const AttrPair pair = blink ? ATTR_BLINKING_ROW : ATTR_SELECTED;
            // The selected row is filled from column 15 to 38 before the name is drawn, so the
            // highlight covers the whole row.
            clear_area(15, row, MEMBER_COLUMN - 1, row, pair);
            put_text(16, row, name, pair);
            put_text(MEMBER_COLUMN, row, member, pair);
        } else {
            put_char(15, row, ' ', ATTR_BLANK);
            put_text(16, row, name, ATTR_PLAIN);
            clear_area(after_name, row, MEMBER_COLUMN - 1, row, ATTR_BLANK);
            put_text(MEMBER_COLUMN, row, member, member[0] == ' ' ? ATTR_BLANK : ATTR_PLAIN);
        }
    }
}

void show_link_address() {
    clear_area(PANEL_COLUMN, 8, 77, 14, ATTR_BLANK);
    // The phone rows are cleared only up to column 62, so the tag at column 66 is left for
    // draw_link_tag.
    clear_area(PANEL_COLUMN, 16, PHONE_LETTER_COLUMN, 18, ATTR_BLANK);
    if (current_shown()) {
        for (const PanelLine& line : ADDRESS_PANEL) {
            const std::string_view text = field_text(*book.current, line.field);
            // An empty field skips its line entirely, including the phone letter.
            if (text.empty()) continue;
            put_text(PANEL_COLUMN, line.row, text, ATTR_PLAIN);
            if (line.phone_letter) put_char(PHONE_LETTER_COLUMN, line.row, static_cast<uint8_t>(line.phone_letter), ATTR_PLAIN);
        }
    }
    draw_link_tag(duplicate_status());
}

// ---------------------------------------------------------------- the Link command

void link_menu() { run_pull_down(LINK_MENU); }
