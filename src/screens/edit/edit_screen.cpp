#include "screens/book/browser.h"
#include "screens/book/find_line.h"
#include "screens/edit/edit.h"
#include "model/lists.h"
#include "ui/pull_down.h"
#include "ui/ui.h"

namespace {

constexpr int ITEM_NEW = 1, ITEM_DELETE = 2, ITEM_EXIT = 3;

EditScreenState& state() { return edit_screen_state; }

bool is_form_line(int position) { return position >= FIRST_FORM_LINE && position <= LAST_FORM_LINE; }

bool current_shown() { return has_current_address() && in_active_list(*book.current); }

void show_current_address() {
    show_form_values();
    draw_form_tag(duplicate_status());
}

// Every return from the form to the menu passes through here, so what has to
// follow a round of typing is done in one place. The tag is worked out again
// because the typing may have made or broken a duplicate.
void after_form_returns() {
    sort_book();
    draw_form_tag(duplicate_status());
}

void return_to_menu() {
    state().position = state().remembered;
    draw_edit_menu_bar(state().remembered, 1);
    after_form_returns();
}

void enter_line(int line) {
    state().position = line;
    draw_field_markers(1, line);
}

// One visit of the form line under the cursor, then the move its exit code asks for.
void visit_form_line() {
    const int line = state().position;
    const LineExit code = edit_form_line(line);
    draw_field_markers(0, line);
    switch (code) {
        case LINE_ENTER:
        case LINE_TAB:
        case LINE_DOWN:
            if (line + 1 <= LAST_FORM_LINE)
                enter_line(line + 1);
            else
                return_to_menu();
            return;
        case LINE_SHIFT_TAB:
        case LINE_UP:
            if (line - 1 >= FIRST_FORM_LINE)
                enter_line(line - 1);
            else
                return_to_menu();
            return;
        default: return_to_menu(); return;
    }
}

void select_item(int item) {
    state().position = item;
    state().remembered = item;
    draw_edit_menu_bar(item, 1);
}

// ---------------------------------------------------------------- menu keys

void on_new(const KeyEvent&) {
    state().position = ITEM_NEW;
    draw_edit_menu_bar(ITEM_NEW, 0);
    if (!new_address(TAG_NEW)) {
        draw_edit_menu_bar(ITEM_NEW, 1);
        return;
    }
    state().remembered = ITEM_NEW;
    enter_line(FIRST_FORM_LINE);
}

void on_delete(const KeyEvent&) {
    state().position = ITEM_DELETE;
    draw_edit_menu_bar(ITEM_DELETE, 0);
    delete_address_command();
    draw_edit_menu_bar(ITEM_DELETE, 1);
}

void on_exit(const KeyEvent&) { state().leave = true; }

void on_enter(const KeyEvent& k) {
    switch (state().position) {
        case ITEM_NEW: on_new(k); return;
        case ITEM_DELETE: on_delete(k); return;
        default: on_exit(k); return;
    }
}

void on_nothing(const KeyEvent&) {}

void on_left(const KeyEvent&) { select_item(state().position <= ITEM_NEW ? ITEM_EXIT : state().position - 1); }
void on_right(const KeyEvent&) { select_item(state().position >= ITEM_EXIT ? ITEM_NEW : state().position + 1); }

void on_home(const KeyEvent&) {
    if (state().position != ITEM_NEW) select_item(ITEM_NEW);
}
void on_end(const KeyEvent&) {
    if (state().position != ITEM_EXIT) select_item(ITEM_EXIT);
}

void go_into_form(int line) {
    if (!current_shown()) {
        say_empty_list();
        return;
    }
    state().remembered = state().position;
    draw_edit_menu_bar(0, 0);
    enter_line(line);
}

void on_down(const KeyEvent&) { go_into_form(FIRST_FORM_LINE); }
void on_up(const KeyEvent&) { go_into_form(LAST_FORM_LINE); }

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

constexpr KeyBinding MENU_KEYS[] = {
    {letter_key('N'), true, on_new},      {letter_key('D'), true, on_delete},     {letter_key('X'), true, on_exit},
    {KEY_ENTER, false, on_enter},     {KEY_ESC, false, on_nothing},       {KEY_LEFT, false, on_left},
    {KEY_RIGHT, false, on_right},     {KEY_HOME, false, on_home},         {KEY_END, false, on_end},
    {KEY_DOWN, false, on_down},       {KEY_UP, false, on_up},             {KEY_PGDN, false, on_page_down},
    {KEY_PGUP, false, on_page_up},    {KEY_CTRL_F, false, on_find},       {KEY_F3, false, on_find_next},
};

// The form's lines have the keyboard until they give it back to the menu.
void visit_form_lines() {
    while (is_form_line(state().position)) {
        if (!has_current_address()) {
            // Without an address the form has nothing to edit; the menu takes over.
            return_to_menu();
            return;
        }
        visit_form_line();
    }
}

void open_edit_screen() {
    state() = EditScreenState{};
    draw_edit_menu_bar(ITEM_NEW, has_current_address() ? 1 : 0);
    draw_form_labels();
    if (has_current_address()) {
        show_current_address();
    } else if (!book_has_addresses()) {
        // An empty book opens straight into the first address.
        if (new_address(TAG_NEW))
            enter_line(FIRST_FORM_LINE);
        else
            state().leave = true;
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
    .draw = open_edit_screen,
    .keys = [] { return std::span<const KeyBinding>(MENU_KEYS); },
    .leave = &edit_screen_state.leave,
    .after_close = [] { browse_addresses(BAR_EDIT, 1); },
    .title = [] { return std::string_view(lists.slots[lists.active].name); },
    .before_key = visit_form_lines,
};

}  // namespace

void edit_screen() { run_pull_down(EDIT_SCREEN); }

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
