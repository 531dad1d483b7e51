#include "screens/book/browser.h"
#include "screens/book/find_line.h"
#include "screens/edit/edit.h"
#include "model/lists.h"
#include "ui/menu.h"
#include "ui/pull_down.h"
#include "ui/ui.h"
#include "screens/help_topics.h"

namespace {

constexpr int ITEM_NEW = 1;

// One visit of the screen: where the keyboard is (edit_screen_state, which the form's lines
// share), and the menu bar along row 4.
struct EditVisit {
    EditScreenState& state;
    MenuRun bar;
};

bool is_form_line(int position) { return position >= FIRST_FORM_LINE && position <= LAST_FORM_LINE; }

bool current_shown() { return has_current_address() && in_active_list(*book.current); }

void show_current_address() {
    show_form_values();
    draw_form_tag(duplicate_status());
}

// While the form or an item's work has the keyboard the bar is drawn without its live look.
void draw_bar_inactive(const MenuRun& bar) { draw_menu(bar, ATTR_PLAIN, ATTR_OTHER_BUTTON); }
void set_bar_active(MenuRun& bar, bool active) {
    bar.hot = active ? ATTR_HOT : ATTR_PLAIN;
    bar.chosen = active ? ATTR_SELECTED : ATTR_OTHER_BUTTON;
}

// Every return from the form to the menu passes through here, so what has to
// follow a round of typing is done in one place. The tag is worked out again
// because the typing may have made or broken a duplicate.
void return_to_menu(EditVisit& v) {
    v.state.position = v.state.remembered;
    v.bar.item = v.state.remembered - 1;
    set_bar_active(v.bar, true);
    draw_menu(v.bar);
    sort_book();
    draw_form_tag(duplicate_status());
}

void enter_line(EditScreenState& state, int line) {
    state.position = line;
    draw_field_markers(1, line);
}

// One visit of the form line under the cursor, then the move its exit code asks for.
void visit_form_line(EditVisit& v) {
    const int line = v.state.position;
    const LineExit code = edit_form_line(line);
    draw_field_markers(0, line);
    switch (code) {
        case LINE_ENTER:
        case LINE_TAB:
        case LINE_DOWN:
            if (line + 1 <= LAST_FORM_LINE)
                enter_line(v.state, line + 1);
            else
                return_to_menu(v);
            return;
        case LINE_SHIFT_TAB:
        case LINE_UP:
            if (line - 1 >= FIRST_FORM_LINE)
                enter_line(v.state, line - 1);
            else
                return_to_menu(v);
            return;
        default: return_to_menu(v); return;
    }
}

// ---------------------------------------------------------------- the menu

EditVisit& visit_of(const MenuRun& run) { return menu_context<EditVisit>(run); }

// A new address goes straight into the form, with the bar showing New without its live look.
void new_item(MenuRun& run) {
    draw_bar_inactive(run);
    if (!new_address(TAG_NEW)) return;
    EditScreenState& state = visit_of(run).state;
    state.remembered = ITEM_NEW;
    set_bar_active(run, false);
    enter_line(state, FIRST_FORM_LINE);
}

void delete_item(MenuRun& run) {
    draw_bar_inactive(run);
    delete_address_command();
}

constexpr MenuItem EDIT_ITEMS[] = {{{"~N~ew"}, new_item}, {{"~D~elete"}, delete_item}, {{"E~x~it"}}};
// Row 4, from column 3.
constexpr Menu EDIT_MENU{.shape = MenuShape::ROW, .left = 1, .top = 3, .right = 49, .items = EDIT_ITEMS};

// The bar's keys; the item highlighted is where the form comes back to.
bool bar_key(EditVisit& v, const KeyEvent& key) {
    const bool used = menu_key(v.bar, key);
    if (!is_form_line(v.state.position)) v.state.position = v.state.remembered = v.bar.item + 1;
    return used;
}

void go_into_form(EditVisit& v, int line) {
    if (!current_shown()) {
        say_empty_list();
        return;
    }
    v.state.remembered = v.state.position;
    draw_bar_inactive(MenuRun{.menu = &EDIT_MENU, .item = -1});
    enter_line(v.state, line);
}

void on_down(EditVisit& v, const KeyEvent&) { go_into_form(v, FIRST_FORM_LINE); }
void on_up(EditVisit& v, const KeyEvent&) { go_into_form(v, LAST_FORM_LINE); }

void after_step(bool moved) {
    if (!moved) return;
    show_current_address();
    reset_page(0);
}

void on_page_down(const KeyEvent&) { after_step(step_next_in_list()); }
void on_page_up(const KeyEvent&) { after_step(step_prev_in_list()); }

constexpr FindScreen FORM_FIND{.show_found = [] { after_step(true); }, .show_start = show_current_address};
void on_find(const KeyEvent&) { find_command(FORM_FIND); }
void on_find_next(const KeyEvent&) { find_next_command(FORM_FIND); }

constexpr KeyBinding SCREEN_KEYS[] = {
    {KEY_DOWN, false, key_action<on_down>},         {KEY_UP, false, key_action<on_up>},
    {KEY_PGDN, false, key_action<on_page_down>},    {KEY_PGUP, false, key_action<on_page_up>},
    {KEY_CTRL_F, false, key_action<on_find>},       {KEY_F3, false, key_action<on_find_next>},
};

// The form's lines have the keyboard until they give it back to the menu.
void visit_form_lines(EditVisit& v) {
    while (is_form_line(v.state.position)) {
        if (!has_current_address()) {
            // Without an address the form has nothing to edit; the menu takes over.
            return_to_menu(v);
            return;
        }
        visit_form_line(v);
    }
}

void open_edit_screen(EditVisit& v) {
    v.state = EditScreenState{};
    // Without a current address the bar shows without its live look until a key moves it.
    if (has_current_address())
        draw_menu(v.bar);
    else
        draw_bar_inactive(v.bar);
    draw_form_labels();
    if (has_current_address()) {
        show_current_address();
    } else if (!book_has_addresses()) {
        // An empty book opens straight into the first address.
        if (new_address(TAG_NEW))
            enter_line(v.state, FIRST_FORM_LINE);
        else
            v.bar.leave = true;
    }
}

// The box covers the left half of the main screen below the menu bar, with the active list's name in its top edge.
constexpr PullDown EDIT_SCREEN{
    .bar_item = BAR_EDIT,
    .left = 1, .top = 3, .right = 50, .bottom = 19,
    .failure = "Insufficient memory; unable to edit. . .",
    .tie_left = 2, .tie_right = 7,
    .help = HELP_EDIT_MENU,
    .bar = draw_menu_bar,
    .before_frame = [] { show_hints(HINTS_MENU); },
    .draw = state_hook<open_edit_screen>,
    .first = key_hook<bar_key>,
    .keys = SCREEN_KEYS,
    .after_close = [](void*) { browse_addresses(BAR_EDIT, 1); },
    .title = [] { return std::string_view(lists.slots[lists.active].name); },
    .before_key = state_hook<visit_form_lines>,
};

}  // namespace

void edit_screen() {
    EditVisit visit{edit_screen_state, MenuRun{.menu = &EDIT_MENU}};
    visit.bar.context = &visit;
    run_pull_down(EDIT_SCREEN, &visit, visit.bar.leave);
}

void delete_address_command() {
    if (!current_shown()) {
        say_empty_list();
        return;
    }
    put_text(2, 1, "Do you wish to delete this address?", ATTR_PLAIN);
    const int answer = ask_yes_no(38, 1, 0);
    clear_message_row();
    if (answer != 1) return;
    delete_current_address();
    if (lists.active != 0 && has_current_address()) {
        // Look for a member of the list from here on, round the chain once.
        const AddressRef start = book.current;
        AddressRef a = start;
        while (!in_active_list(*a)) {
            if (++a == book.addresses.end()) a = book.addresses.begin();
            if (a == start) break;
        }
        book.current = a;
    }
    show_form_values();
    reset_page(0);
    book.book_modified = true;
    draw_form_tag(duplicate_status());
}
