#include <string>

#include "edit/edit.h"
#include "files/files.h"
#include "shell/shell.h"
#include "ui/edit.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

constexpr int VALUE_COLUMN = FORM_VALUE_COLUMN;
constexpr int HELP_TYPING = 12;

// Exit codes of a line (the scan codes of the keys that give them, where they have one).
constexpr int LINE_ENTER = 1, LINE_LEAVE = 2, LINE_UNDO = 3, LINE_TAB = 9, LINE_SHIFT_TAB = 15, LINE_UP = 72,
              LINE_DOWN = 80;

constexpr uint8_t SCAN_BACKSPACE = 0x0E, SCAN_DEL = 0x53;

// Everything one key of a line may touch.
struct LineKeyState {
    std::string& text;
    int width;
    const EditBox& box;
    EditCursor& cursor;
    int& result;
    bool& changed;
    bool shifted;
};

using LineAction = void (*)(LineKeyState&, const KeyEvent&);
using LineMatch = bool (*)(const LineKeyState&, const KeyEvent&);

bool shifted_del(const LineKeyState& s, const KeyEvent& k) {
    return s.shifted && k.scan == SCAN_DEL && (k.ascii == 0 || k.ascii == '.');
}
bool shifted_backspace(const LineKeyState& s, const KeyEvent& k) { return s.shifted && k == KEY_BACKSPACE; }
bool printable(const LineKeyState&, const KeyEvent& k) { return is_text_char(k.ascii); }
bool extended(const LineKeyState&, const KeyEvent& k) { return k.ascii == 0; }
bool anything(const LineKeyState&, const KeyEvent&) { return true; }

template <uint8_t SCAN, uint8_t ASCII>
bool is(const LineKeyState&, const KeyEvent& k) {
    return k.scan == SCAN && k.ascii == ASCII;
}

void clear_to_end(LineKeyState& s, const KeyEvent&) {
    edit_clear_to_row_end(s.text, s.width, s.box, s.cursor);
    s.changed = true;
}
void clear_to_start(LineKeyState& s, const KeyEvent&) {
    edit_clear_to_row_start(s.text, s.width, s.box, s.cursor);
    s.changed = true;
}
void type_char(LineKeyState& s, const KeyEvent& k) {
    edit_type_char(s.text, s.width, s.box, s.cursor, static_cast<char>(k.ascii));
    s.changed = true;
}
void left(LineKeyState& s, const KeyEvent&) { edit_cursor_left(s.text, s.box, s.cursor); }
void right(LineKeyState& s, const KeyEvent&) { edit_cursor_right(s.text, s.box, s.cursor); }
void home(LineKeyState& s, const KeyEvent&) { edit_home(s.text, s.box, s.cursor); }
void end(LineKeyState& s, const KeyEvent&) { edit_end(s.text, s.box, s.cursor); }
void delete_char(LineKeyState& s, const KeyEvent&) {
    edit_delete_char(s.text, s.width, s.box, s.cursor);
    s.changed = true;
}
void backspace(LineKeyState& s, const KeyEvent&) {
    edit_backspace(s.text, s.width, s.box, s.cursor);
    s.changed = true;
}
void help(LineKeyState&, const KeyEvent&) { show_help(HELP_TYPING); }
void save(LineKeyState&, const KeyEvent&) { save_book(true); }
void refuse(LineKeyState&, const KeyEvent& k) { reject_key(k); }
void escape(LineKeyState& s, const KeyEvent&) { s.result = s.changed ? LINE_UNDO : LINE_LEAVE; }

template <int CODE>
void finish(LineKeyState& s, const KeyEvent&) {
    s.result = CODE;
}

struct LineKey {
    LineMatch matches;
    LineAction act;
};

// Tested from the top: the first matching row handles the key. The shifted
// rows come before the plain ones, and the catch-all for extended keys comes
// after every extended key the line knows.
constexpr LineKey LINE_KEYS[] = {
    {shifted_del, clear_to_end},
    {shifted_backspace, clear_to_start},
    {printable, type_char},
    {is<0x4B, 0>, left},
    {is<0x4D, 0>, right},
    {is<0x47, 0>, home},
    {is<0x4F, 0>, end},
    {is<SCAN_DEL, 0>, delete_char},
    {is<0x48, 0>, finish<LINE_UP>},
    {is<0x50, 0>, finish<LINE_DOWN>},
    {is<0x0F, 0>, finish<LINE_SHIFT_TAB>},
    {is<0x3B, 0>, help},
    {is<0x3C, 0>, save},
    {extended, refuse},
    {is<SCAN_BACKSPACE, 8>, backspace},
    {is<0x0F, 9>, finish<LINE_TAB>},
    {is<0x01, 27>, escape},
    {is<0x1C, 13>, finish<LINE_ENTER>},
    {anything, refuse},
};

// Handles at most one key of a form line: sets result when the key ends the
// visit and changed when it edits the text.
void form_line_key(std::string& text, int width, const EditBox& box, EditCursor& cursor, int& result, bool& changed) {
    // Shift counts as it is held with the key. A key that only arrives while
    // poll_key sleeps was not there to be asked about; its own recorded
    // modifiers decide then.
    const bool was_waiting = key_waiting();
    bool shifted = shift_state(0);
    KeyEvent k;
    if (!poll_key(k)) return;
    if (!was_waiting) shifted = (input.last_held & (SHIFT_LEFT | SHIFT_RIGHT)) != 0;
    LineKeyState s{text, width, box, cursor, result, changed, shifted};
    for (const LineKey& row : LINE_KEYS)
        if (row.matches(s, k)) {
            row.act(s, k);
            break;
        }
    // The book counts as changed from the first edit on, even if it is undone later.
    if (changed && result == 0) {
        show_hints(3);
        book.book_modified = true;
    } else {
        show_hints(1);
    }
}

void show_from_start(const std::string& text, int width, const EditBox& box) {
    show_edit_text(text, width, box, EditCursor{0, box.left, box.top}, 1);
}

}  // namespace

int edit_form_line(int line) {
    if (line < 5 || line > 13 || !has_current_address()) return LINE_LEAVE;
    const FormLine& form_line = FORM_LINES[line - 5];
    const int width = form_line.width;
    const EditBox box{VALUE_COLUMN, form_line.value_row, VALUE_COLUMN + width - 1, form_line.value_row};
    const std::string_view field = field_text(*book.current, form_line.field);

    std::string text;
    init_edit_buffer(text, width, box);
    // Esc after a change brings back the text the line had when it was entered.
    const std::string undo(field.substr(0, static_cast<size_t>(width)));
    if (!field.empty()) load_edit_text(text, width, field);
    EditCursor cursor{0, box.left, box.top};
    show_from_start(text, width, box);
    draw_edit_cursor(text, cursor);
    const TextInEditScope in_edit({.record = &*book.current, .field = form_line.field, .buffer = &text, .length = width});

    int result = 0;
    bool changed = false;
    for (;;) {
        while (result == 0) {
            form_line_key(text, width, box, cursor, result, changed);
            idle_tick();
        }
        if (result != LINE_UNDO) break;
        load_edit_text(text, width, undo);
        cursor = EditCursor{0, box.left, box.top};
        show_from_start(text, width, box);
        draw_edit_cursor(text, cursor);
        changed = false;
        result = 0;
    }

    if (result != LINE_LEAVE && changed) {
        const std::string stored = store_edit_text(text, width);
        set_field(*book.current, form_line.field, {});
        if (!stored.empty()) {
            if (heap_probe(stored.size() + 1)) {
                set_field(*book.current, form_line.field, stored);
            } else {
                // The old text is already gone: the field stays empty.
                say_error("Insufficient memory; unable to update. . .");
                result = LINE_LEAVE;
            }
        }
    }
    show_from_start(text, width, box);
    return result;
}
