// The address browser: the addresses of the active list as one scroll of text
// lines on rows 4 to 23 of the main screen, with a cursor line whose address
// is the current address.
//
// Every address is shown as a fixed sequence of line kinds (phases 1 to 9):
// up to five address lines with the telephones on their right, the e-mail,
// a spacer and the note lines when there are notes, and a separator. A line
// is known by its phase and a field counter (for the address lines, the
// number of the field it shows), so the page's top can sit on any line of an
// address and only the addresses on screen are ever looked at.

#include "screens/book/browser.h"

#include "screens/book/find_line.h"
#include "model/lists.h"
#include "model/display.h"
#include "ui/ui.h"
#include "screens/help_topics.h"

namespace {

constexpr int FIRST_ROW = 4;
constexpr int LAST_ROW = 23;
constexpr int PAGE_LINES = 19;

constexpr int PHASE_EMAIL = 6;
constexpr int PHASE_SPACER = 7;
constexpr int PHASE_NOTES = 8;
constexpr int PHASE_SEPARATOR = 9;
constexpr int LEFT_FIELDS = 5;  // name, department, location, street, city-state-zip

// Phases 6 to 9 have fixed counters that stay above every address-line counter.
constexpr int fixed_counter(int phase) { return phase + 3; }
constexpr int COUNTER_SEPARATOR = fixed_counter(PHASE_SEPARATOR);

constexpr AttrPair PAIR_NORMAL{0x07, 0x07};
constexpr AttrPair PAIR_HIGHLIGHT{0x0E, 0x0F};
constexpr AttrPair PAIR_SEPARATOR{0x08, 0x07};
constexpr AttrPair PAIR_CURSOR{0x0A, 0x0F};
constexpr uint8_t SEPARATOR_END = 0x07;
constexpr uint8_t SEPARATOR_DOT = 0xFA;
constexpr uint8_t CURSOR_LEFT_MARK = 0x10;
constexpr uint8_t CURSOR_RIGHT_MARK = 0x11;

// The telephone on the right of address lines 1 to 3, with its letter.
struct RightItem {
    int field;
    char letter;
};
constexpr RightItem RIGHT_ITEMS[3] = {{FIELD_HOME_PHONE, 'h'}, {FIELD_WORK_PHONE, 'w'}, {FIELD_OTHER_PHONE, 'o'}};

bool shows(const AddressRecord& r, int field) { return switch_on(field) && !field_text(r, field).empty(); }

bool notes_show(const AddressRecord& r) { return switch_on(SWITCH_NOTES) && note_count(r) > 0; }

// The counter of the first shown field from `counter` on (1 name .. 5
// city-state-zip), or a counter above 5 when no further field shows.
int find_left_item(AddressRecord& r, int counter) {
    while (counter <= LEFT_FIELDS && !shows(r, counter - 1)) ++counter;
    return counter;
}

// Whether address line `phase` (1..5) is there, given the counter its left item was searched to.
bool address_line_present(AddressRecord& r, int phase, int counter) {
    if (counter <= LEFT_FIELDS) return true;
    // A telephone keeps its own line and every address line above it.
    for (int i = phase - 1; i < 3; ++i)
        if (shows(r, RIGHT_ITEMS[i].field)) return true;
    return false;
}

AttrPair pair_of(const AddressRecord& r) { return r.highlight ? PAIR_HIGHLIGHT : PAIR_NORMAL; }

int last_note(const AddressRecord& r) { return note_count(r) - 1; }

void blank_row(int row) { clear_area(1, row, 50, row, ATTR_BLANK); }

void draw_cursor_marks(int row) {
    put_char(1, row, CURSOR_LEFT_MARK, PAIR_CURSOR);
    put_char(50, row, CURSOR_RIGHT_MARK, PAIR_CURSOR);
}

void draw_address_line(AddressRecord& r, int phase, int counter, int row, AttrPair pair) {
    if (counter <= LEFT_FIELDS) put_text(2, row, field_text(r, counter - 1), pair);
    if (phase <= 3) {
        const RightItem& right = RIGHT_ITEMS[phase - 1];
        if (shows(r, right.field)) {
            put_text(34, row, field_text(r, right.field), pair);
            put_char(49, row, static_cast<uint8_t>(right.letter), pair);
        }
    }
}

void draw_separator(int row) {
    draw_hline(2, row, 49, SEPARATOR_DOT, PAIR_SEPARATOR.colour, PAIR_SEPARATOR.mono);
    put_char(1, row, SEPARATOR_END, PAIR_SEPARATOR);
    put_char(50, row, SEPARATOR_END, PAIR_SEPARATOR);
}

// What every drawn line does besides its own text: the cursor, the current
// address and note, and the record of the top position on row 4.
void finish_line(AddressRef rec, int phase, int counter, int note, int row) {
    AddressRecord& r = *rec;
    if (row == page.cursor_row) {
        draw_cursor_marks(row);
        book.current = rec;
        if (phase == PHASE_NOTES) {
            page.cursor_kind = 1;
            r.current_note = note;
        } else if (phase == PHASE_SEPARATOR) {
            page.cursor_kind = -1;
            r.current_note = last_note(r);
        }
    } else if (phase != PHASE_SEPARATOR) {
        put_char(1, row, ' ', ATTR_BLANK);
        put_char(50, row, ' ', ATTR_BLANK);
    }
    if (row == FIRST_ROW) {
        page.top_phase = phase;
        page.top_counter = counter;
        page.has_top_note = phase == PHASE_NOTES;
        page.top_note = page.has_top_note ? note : 0;
    }
}

// The nearest member of the active list from `a` on, following next; end() when none.
AddressRef member_from(AddressRef a) {
    while (a != book.addresses.end() && !in_active_list(*a)) ++a;
    return a;
}

// The nearest member of the active list before `a`, following prev; end() when none.
AddressRef member_before(AddressRef a) {
    while (a != book.addresses.begin()) {
        --a;
        if (in_active_list(*a)) return a;
    }
    return book.addresses.end();
}

void set_top_line(int phase, int counter) {
    page.top_phase = phase;
    page.top_counter = counter;
    page.has_top_note = false;
}

// The top position one line further down; false when the top is already on
// the separator of the list's last address.
bool step_forward() {
    if (page.has_top_note && page.top_note + 1 < note_count(*page.top)) {
        ++page.top_note;
        return true;
    }
    set_top_line(page.top_phase + 1, page.top_counter + 1);
    if (page.top_phase <= PHASE_SEPARATOR) return true;
    set_top_line(PHASE_SEPARATOR, COUNTER_SEPARATOR);
    const AddressRef next = member_from(std::next(page.top));
    if (next == book.addresses.end()) return false;
    page.top = next;
    set_top_line(1, 1);
    return true;
}

// Moves the top position onto the first line of the top address that is
// present from the top phase and counter on.
void normalise_top() {
    AddressRecord& r = *page.top;
    int counter = page.top_counter;
    for (int phase = page.top_phase; phase <= LEFT_FIELDS; ++phase) {
        counter = find_left_item(r, counter);
        if (address_line_present(r, phase, counter)) {
            set_top_line(phase, counter);
            return;
        }
        ++counter;
    }
    if (page.top_phase <= PHASE_EMAIL && shows(r, FIELD_EMAIL)) {
        set_top_line(PHASE_EMAIL, fixed_counter(PHASE_EMAIL));
    } else if (page.top_phase <= PHASE_SPACER && notes_show(r)) {
        set_top_line(PHASE_SPACER, fixed_counter(PHASE_SPACER));
    } else if (page.top_phase <= PHASE_NOTES && notes_show(r)) {
        const bool keep = page.top_phase == PHASE_NOTES && page.has_top_note;
        const int note = keep ? page.top_note : 0;
        set_top_line(PHASE_NOTES, fixed_counter(PHASE_NOTES));
        page.top_note = note;
        page.has_top_note = true;
    } else {
        set_top_line(PHASE_SEPARATOR, COUNTER_SEPARATOR);
    }
}

// The top position one line further up; false (and nothing changed) when the
// top is already the first line of the list's first address.
bool step_back() {
    AddressRecord& r = *page.top;
    if (page.top_phase > PHASE_NOTES && notes_show(r)) {
        set_top_line(PHASE_NOTES, fixed_counter(PHASE_NOTES));
        page.top_note = last_note(r);
        page.has_top_note = true;
        return true;
    }
    if (page.top_phase == PHASE_NOTES && page.has_top_note && page.top_note > 0) {
        --page.top_note;
        return true;
    }
    if (page.top_phase == PHASE_NOTES && notes_show(r)) {
        // The spacer is the line above the first note.
        set_top_line(PHASE_SPACER, fixed_counter(PHASE_SPACER));
        return true;
    }
    // The last present line above the top among the address lines and the e-mail.
    int found_phase = 0, found_counter = 0;
    int counter = 1;
    for (int phase = 1; phase <= LEFT_FIELDS; ++phase) {
        counter = find_left_item(r, counter);
        if (address_line_present(r, phase, counter) && phase < page.top_phase && counter < page.top_counter) {
            found_phase = phase;
            found_counter = counter;
        }
        ++counter;
    }
    if (page.top_phase > PHASE_EMAIL && shows(r, FIELD_EMAIL)) {
        found_phase = PHASE_EMAIL;
        found_counter = fixed_counter(PHASE_EMAIL);
    }
    if (found_phase != 0) {
        set_top_line(found_phase, found_counter);
        return true;
    }
    const AddressRef prev = member_before(page.top);
    if (prev == book.addresses.end()) return false;
    page.top = prev;
    set_top_line(PHASE_SEPARATOR, COUNTER_SEPARATOR);
    return true;
}

// ---------------------------------------------------------------- keys

void on_up(const KeyEvent&) { cursor_up(); }
void on_down(const KeyEvent&) { cursor_down(0); }
void on_page_up(const KeyEvent&) { page_up(PAGE_LINES); }
void on_page_down(const KeyEvent&) { page_down(PAGE_LINES); }
// The calendar has the keyboard until ESC, Left or Right; the page stays as it was.
void run_hook(void (*hook)()) {
    if (hook) hook();
}
void on_calendar(const KeyEvent&) { run_hook(browser_hooks.calendar); }
// One visit of the browser.
struct BrowserVisit {
    bool leave = false;  // F10 or ESC gave the keyboard back to the menu bar
};

// F10 and ESC give the keyboard back to the menu bar.
void on_leave(BrowserVisit& visit, const KeyEvent&) { visit.leave = true; }
void on_insert_note(const KeyEvent&) { run_hook(browser_hooks.insert_note); }
void on_edit_note(const KeyEvent&) { run_hook(browser_hooks.edit_note); }
void on_delete_note(const KeyEvent&) { run_hook(browser_hooks.delete_note); }

// A found address is shown as the page's first address, under the cursor.
constexpr FindScreen BROWSER_FIND{.show_found = [] { reset_page(0); draw_page(1); },
                                  .show_start = [] { draw_page(1); }};
void on_find(const KeyEvent&) { find_command(BROWSER_FIND); }
void on_find_next(const KeyEvent&) { find_next_command(BROWSER_FIND); }

// No keypad translation here: the browser's keys are the extended ones only.
constexpr KeyBinding BROWSER_KEYS[] = {
    {KEY_UP, false, key_action<on_up>},
    {KEY_DOWN, false, key_action<on_down>},
    {KEY_PGUP, false, key_action<on_page_up>},
    {KEY_PGDN, false, key_action<on_page_down>},
    {KEY_LEFT, false, key_action<on_calendar>},
    {KEY_RIGHT, false, key_action<on_calendar>},
    {KEY_F10, false, key_action<on_leave>},
    {KEY_ESC, false, key_action<on_leave>},
    {ctrl_key('A'), false, key_action<on_insert_note>},
    {ctrl_key('E'), false, key_action<on_edit_note>},
    {ctrl_key('D'), false, key_action<on_delete_note>},
    {KEY_CTRL_F, false, key_action<on_find>},
    {KEY_F3, false, key_action<on_find_next>},
};

void leave_empty(int menu_item) {
    reset_page(1);
    clear_area(1, FIRST_ROW, 50, LAST_ROW, ATTR_BLANK);
    draw_menu_bar(menu_item);
}

}  // namespace

void draw_page(int clear) {
    if (page.top == book.addresses.end()) return;
    page.cursor_kind = 0;
    int row = FIRST_ROW;
    int phase = page.top_phase;
    int counter = page.top_counter;
    AddressRef rec = page.top;
    AddressRef last_drawn = book.addresses.end();

    while (rec != book.addresses.end() && row <= LAST_ROW) {
        if (lists.active != 0) {
            const AddressRef member = member_from(rec);
            if (member == book.addresses.end()) break;
            if (member != rec) {
                // The top position belongs to the top address only.
                phase = 1;
                counter = 1;
            }
            rec = member;
        }
        AddressRecord& r = *rec;
        const AttrPair pair = pair_of(r);

        for (; phase <= LEFT_FIELDS && row <= LAST_ROW; ++phase) {
            if (clear) blank_row(row);
            counter = find_left_item(r, counter);
            if (address_line_present(r, phase, counter)) {
                draw_address_line(r, phase, counter, row, pair);
                finish_line(rec, phase, counter, {}, row);
                last_drawn = rec;
                ++row;
            }
            ++counter;
        }
        if (phase == PHASE_EMAIL && row <= LAST_ROW) {
            if (shows(r, FIELD_EMAIL)) {
                if (clear) blank_row(row);
                const std::string_view email = field_text(r, FIELD_EMAIL);
                put_text(50 - static_cast<int>(email.size()), row, email, pair);
                finish_line(rec, phase, fixed_counter(phase), {}, row);
                last_drawn = rec;
                ++row;
            }
            ++phase;
        }
        if (phase == PHASE_SPACER && row <= LAST_ROW) {
            if (notes_show(r)) {
                if (clear) blank_row(row);
                finish_line(rec, phase, fixed_counter(phase), {}, row);
                last_drawn = rec;
                ++row;
            }
            ++phase;
        }
        if (phase == PHASE_NOTES && row <= LAST_ROW) {
            if (switch_on(SWITCH_NOTES)) {
                const int from = rec == page.top && row == FIRST_ROW && page.has_top_note ? page.top_note : 0;
                const NoteLines lines(r, from);
                for (auto note = lines.begin(); note != lines.end() && row <= LAST_ROW; ++note) {
                    if (clear) blank_row(row);
                    if (!(*note).empty()) put_text(2, row, *note, pair);
                    finish_line(rec, phase, fixed_counter(phase), note.index, row);
                    last_drawn = rec;
                    ++row;
                }
            }
            if (row <= LAST_ROW) ++phase;
        }
        if (phase == PHASE_SEPARATOR && row <= LAST_ROW) {
            draw_separator(row);
            finish_line(rec, phase, COUNTER_SEPARATOR, {}, row);
            last_drawn = rec;
            ++row;
            ++rec;
            phase = 1;
            counter = 1;
        }
    }
    page.last_row = row - 1;

    if (page.cursor_row > page.last_row && last_drawn != book.addresses.end()) {
        // The page ends above the cursor: the cursor goes to the separator of the last address drawn.
        page.cursor_row = page.last_row;
        draw_cursor_marks(page.cursor_row);
        page.cursor_kind = -1;
        last_drawn->current_note = last_note(*last_drawn);
        book.current = last_drawn;
    }
    if (clear)
        for (int r = row; r <= LAST_ROW; ++r) blank_row(r);
}

void cursor_down(int clear) {
    if (page.top == book.addresses.end()) return;
    ++page.cursor_row;
    if (page.cursor_row > page.last_row) {
        page.cursor_row = page.last_row;
        if (page.last_row < LAST_ROW) return;
        if (step_forward()) draw_page(1);
        return;
    }
    draw_page(clear);
}

void cursor_up() {
    if (page.top == book.addresses.end()) return;
    --page.cursor_row;
    if (page.cursor_row < FIRST_ROW) {
        page.cursor_row = FIRST_ROW;
        if (step_back()) draw_page(1);
        return;
    }
    draw_page(0);
}

void page_down(int n) {
    if (page.top == book.addresses.end()) return;
    // A page that does not reach the bottom row already shows the end of the list.
    if (n == PAGE_LINES && page.last_row != LAST_ROW) return;
    int steps = 0;
    while (steps < n) {
        ++steps;
        if (!step_forward()) break;
        normalise_top();
    }
    if (steps > 1 || steps == n) draw_page(1);
}

void page_up(int n) {
    if (page.top == book.addresses.end()) return;
    int steps = 0;
    while (steps < n) {
        ++steps;
        if (!step_back()) break;
    }
    if (steps > 1 || steps == n) draw_page(1);
}

void browse_addresses(int menu_item, int clear, void (*once_drawn)()) {
    if (!has_current_address()) {
        leave_empty(menu_item);
        if (once_drawn) once_drawn();
        return;
    }
    const AddressRef stored_top = page.top;
    if (page.top == book.addresses.end()) page.top = book.current;
    AddressRef top = page.top;
    if (lists.active != 0) {
        // The nearest member at or before the top, else the nearest after it.
        top = in_active_list(*top) ? top : member_before(top);
        if (top == book.addresses.end()) top = member_from(std::next(page.top));
    }
    if (top == book.addresses.end()) {
        leave_empty(menu_item);
        if (once_drawn) once_drawn();
        return;
    }
    if (top != stored_top) {
        reset_page(1);
        page.top = top;
    }

    draw_menu_bar(0);
    draw_page(clear);
    show_hints(HINTS_MENU);
    if (once_drawn) once_drawn();

    BrowserVisit visit;
    run_key_loop(KeyLoop{.keys = BROWSER_KEYS,
                         .help = HELP_BROWSER,
                         .done = &visit.leave,
                         .keypad_as_cursor = false,
                         .context = &visit});
    draw_menu_bar(menu_item);
    show_hints(HINTS_CANCEL);
}
