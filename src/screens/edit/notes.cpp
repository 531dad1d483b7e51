// The note commands of the address browser: a note line is inserted, edited
// and deleted in place on the page, 48 columns wide, with the field editor.

#include <string>

#include "screens/book/browser.h"
#include "screens/edit/edit.h"
#include "model/display.h"
#include "ui/edit.h"
#include "ui/ui.h"

namespace {

constexpr int FIRST_ROW = 4;
constexpr int NOTE_LEFT = 2;
constexpr int NOTE_RIGHT = 49;
constexpr AttrPair PAIR_BRACKET{0x05, 0x07};
constexpr AttrPair PAIR_CURSOR{0x0A, 0x0F};
constexpr uint8_t BRACKET_LEFT = 0xAF;
constexpr uint8_t BRACKET_RIGHT = 0xAE;
constexpr uint8_t CURSOR_LEFT_MARK = 0x10;
constexpr uint8_t CURSOR_RIGHT_MARK = 0x11;
constexpr int PHASE_SEPARATOR = 9;
constexpr int COUNTER_SEPARATOR = 12;

enum NoteCommand { NOTE_INSERT = 1, NOTE_DELETE = 2, NOTE_EDIT = 3 };

bool notes_shown() { return switch_on(SWITCH_NOTES); }

// Removes the record's current note. When that line is the page's top line
// (the cursor is on row 4), the top moves on to the line that followed it, so
// the page never holds a line that no longer exists.
void remove_current_note(AddressRecord& r) {
    if (r.current_note == NO_NOTE) return;
    if (page.has_top_note && page.top != book.addresses.end() && &*page.top == &r && page.top_note == r.current_note) {
        // The line that follows takes the removed one's place, and with it its index.
        if (r.current_note + 1 >= note_count(r)) {
            page.top_phase = PHASE_SEPARATOR;
            page.top_counter = COUNTER_SEPARATOR;
            page.has_top_note = false;
        }
    }
    delete_current_note(r);
}

// The page after a line was edited (kept) or removed with Esc. A removed
// line on row 4 has already taken the top of the page on to the line that
// followed it.
void redraw_after_edit(int kept) { draw_page(kept ? 0 : 1); }

}  // namespace

bool new_note_line(int before) {
    if (insert_note_line(before)) return true;
    if (has_current_address()) say_error("Insufficient memory; unable to make a note. . .");
    return false;
}

void note_message(int which) {
    const char* text = "Select 'yes' for note within the \"Display\" menu.";
    if (notes_shown()) {
        switch (which) {
            case NOTE_INSERT: text = "Unable to insert a note at this location."; break;
            case NOTE_DELETE: text = "Unable to delete a note at this location."; break;
            default: text = "Unable to edit a note at this location."; break;
        }
    }
    // The key that ends the message is left waiting, so it also acts in the browser.
    say_until_key(text);
}

int insert_note_here(int kind) {
    if (!notes_shown()) {
        note_message(NOTE_INSERT);
        return 0;
    }
    const bool first = has_current_address() && book.current->current_note == NO_NOTE;
    if (kind == 0) {
        note_message(NOTE_INSERT);
        return 0;
    }
    // On a note line the new line goes above it; on a separator after the last line.
    if (!new_note_line(kind == 1 ? 1 : 0)) return 0;
    warn_if_low_memory();
    return first ? -1 : 1;
}

int edit_note_line(int row) {
    if (!has_current_address()) return 1;
    AddressRecord& r = *book.current;
    if (r.current_note == NO_NOTE) return 1;
    const int line = r.current_note;
    const std::string old_text(note_text(r, line));

    put_char(1, row, BRACKET_LEFT, PAIR_BRACKET);
    put_char(50, row, BRACKET_RIGHT, PAIR_BRACKET);
    show_hints(HINTS_UNDO);

    const EditBox box{NOTE_LEFT, row, NOTE_RIGHT, row};
    BoxEdit edit = open_box_edit(box, NOTE_TEXT, old_text);
    EditExit result = EDIT_GOING_ON;
    {
        const TextInEditScope in_edit({.record = &r, .note = line, .buffer = &edit.text, .length = edit.len});
        result = run_box_edit(edit);
    }

    int kept = 1;
    if (result == EDIT_CANCEL) {
        // A line without text (new, or blank before) is not worth keeping.
        if (old_text.empty()) {
            remove_current_note(r);
            kept = 0;
        }
        load_edit_text(edit.text, edit.len, old_text);
    } else {
        book.book_modified = true;
        const std::string stored = store_edit_text(edit.text, edit.len);
        set_note_text(r, line, {});
        if (!stored.empty()) {
            if (heap_probe(stored.size() + 1))
                set_note_text(r, line, stored);
            else
                say_error("Insufficient memory; unable to make a note. . .");
        }
    }

    show_edit_text(edit.text, edit.len, box, edit.cursor, 1);
    put_char(1, row, CURSOR_LEFT_MARK, PAIR_CURSOR);
    put_char(50, row, CURSOR_RIGHT_MARK, PAIR_CURSOR);
    show_hints(HINTS_MENU);
    return kept;
}

void note_insert_command() {
    const int inserted = insert_note_here(page.cursor_kind);
    if (inserted == 0) return;
    draw_page(1);
    if (page.cursor_row == FIRST_ROW) {
        // The new line lies just above the old top line.
        cursor_up();
    } else if (inserted == -1) {
        // The address's new spacer took the cursor row; the new line is the next one.
        cursor_down(1);
    }
    redraw_after_edit(edit_note_line(page.cursor_row));
}

void note_edit_command() {
    if (page.cursor_kind != 1 || !notes_shown()) {
        note_message(NOTE_EDIT);
        return;
    }
    redraw_after_edit(edit_note_line(page.cursor_row));
}

void note_delete_command() {
    if (page.cursor_kind != 1 || !notes_shown()) {
        note_message(NOTE_DELETE);
        return;
    }
    if (!confirm_delete()) return;
    book.book_modified = true;
    if (has_current_address()) remove_current_note(*book.current);
    draw_page(1);
}
