#include "ui/edit.h"

#include <cstdlib>

#include "ui/ui.h"

namespace {

constexpr char BLANK = ' ';

int row_start(const EditBox& box, const EditCursor& cursor) { return cursor.index - (cursor.column - box.left); }
int row_end(const EditBox& box, const EditCursor& cursor) { return cursor.index + (box.right - cursor.column); }

uint8_t cell_char(const std::string& text, int index) { return static_cast<uint8_t>(text[static_cast<size_t>(index)]); }
char& cell(std::string& text, int index) { return text[static_cast<size_t>(index)]; }
bool is_blank(const std::string& text, int index) { return text[static_cast<size_t>(index)] == BLANK; }

// The cell under the cursor in the text pair, as it looks once the cursor has left it.
void draw_plain_cell(const std::string& text, const EditCursor& cursor) {
    put_char(cursor.column, cursor.row, cell_char(text, cursor.index), ATTR_EDIT_TEXT);
}

// Moves the cursor to another cell of its own row, redrawing both cells.
int move_within_row(const std::string& text, EditCursor& cursor, int index) {
    draw_plain_cell(text, cursor);
    cursor.column += index - cursor.index;
    cursor.index = index;
    draw_edit_cursor(text, cursor);
    return 1;
}

// Moves the cursor by whole rows in its column, redrawing both cells.
int move_rows(const std::string& text, const EditBox& box, EditCursor& cursor, int rows) {
    draw_plain_cell(text, cursor);
    cursor.index += rows * box.width();
    cursor.row += rows;
    draw_edit_cursor(text, cursor);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- set-up and take-down

void init_edit_buffer(std::string& text, int len, const EditBox& box) {
    if (box.width() * box.height() > len) {
        // A text shorter than its box is a programming fault; nothing sensible
        // can be edited, so the program stops without its shutdown steps.
        clear_area(1, 1, 80, 25, 0x07, 0x07);
        put_text(1, 1, "Fatal error: editing matrix incorrectly initialized", ATTR_ERROR);
        if (backend.present) backend.present();
        if (ui_hooks.fatal_exit) ui_hooks.fatal_exit(0);
        std::exit(0);
    }
    text.assign(static_cast<size_t>(len), BLANK);
}

void load_edit_text(std::string& text, int len, std::string_view source) {
    text.assign(static_cast<size_t>(len), BLANK);
    for (int i = 0; i < len && static_cast<size_t>(i) < source.size() && source[static_cast<size_t>(i)] != '\0'; ++i)
        cell(text, i) = source[static_cast<size_t>(i)];
}

void show_edit_text(const std::string& text, int len, const EditBox& box, const EditCursor& cursor, int from_start) {
    int i = from_start ? 0 : cursor.index;
    int column = from_start ? box.left : cursor.column;
    int row = from_start ? box.top : cursor.row;
    for (; i < len; ++i) {
        put_char(column, row, cell_char(text, i), ATTR_EDIT_TEXT);
        if (++column > box.right) {
            column = box.left;
            ++row;
        }
    }
}

void draw_edit_cursor(const std::string& text, const EditCursor& cursor) {
    put_char(cursor.column, cursor.row, cell_char(text, cursor.index), ATTR_EDIT_CURSOR);
}

int trimmed_length(const std::string& text, int len) {
    int n = len;
    while (n > 0 && is_blank(text, n - 1)) --n;
    return n;
}

std::string store_edit_text(const std::string& text, int len) {
    return text.substr(0, static_cast<size_t>(trimmed_length(text, len)));
}

// ---------------------------------------------------------------- moves

int edit_cursor_right(const std::string& text, const EditBox& box, EditCursor& cursor) {
    if (cursor.column < box.right) {
        draw_plain_cell(text, cursor);
        ++cursor.index;
        ++cursor.column;
    } else if (cursor.row < box.bottom) {
        draw_plain_cell(text, cursor);
        ++cursor.index;
        cursor.column = box.left;
        ++cursor.row;
    } else {
        // Typing at the last cell redraws it here, so the new character shows under the cursor.
        draw_edit_cursor(text, cursor);
        return 0;
    }
    draw_edit_cursor(text, cursor);
    return 1;
}

int edit_cursor_left(const std::string& text, const EditBox& box, EditCursor& cursor) {
    if (cursor.column > box.left) {
        draw_plain_cell(text, cursor);
        --cursor.index;
        --cursor.column;
    } else if (cursor.row > box.top) {
        draw_plain_cell(text, cursor);
        --cursor.index;
        cursor.column = box.right;
        --cursor.row;
    } else {
        draw_edit_cursor(text, cursor);
        return 0;
    }
    draw_edit_cursor(text, cursor);
    return 1;
}

int edit_cursor_up(const std::string& text, const EditBox& box, EditCursor& cursor) {
    if (cursor.row <= box.top) return 0;
    return move_rows(text, box, cursor, -1);
}

int edit_cursor_down(const std::string& text, const EditBox& box, EditCursor& cursor) {
    if (cursor.row >= box.bottom) return 0;
    return move_rows(text, box, cursor, 1);
}

int edit_top_row(const std::string& text, const EditBox& box, EditCursor& cursor) {
    if (cursor.row <= box.top) return 0;
    return move_rows(text, box, cursor, box.top - cursor.row);
}

int edit_bottom_row(const std::string& text, const EditBox& box, EditCursor& cursor) {
    if (cursor.row >= box.bottom) return 0;
    return move_rows(text, box, cursor, box.bottom - cursor.row);
}

int edit_home(const std::string& text, const EditBox& box, EditCursor& cursor) {
    const int start = row_start(box, cursor), end = row_end(box, cursor);
    int first = start;
    while (first < end && is_blank(text, first)) ++first;
    const int first_column = box.left + (first - start);
    const bool at_left = cursor.column == box.left;
    if ((at_left && first_column == box.left) || (at_left && is_blank(text, first))) return 0;
    // The first press goes to the first character, a second one to the row start.
    const int target = (cursor.index != first && !is_blank(text, first)) ? first : start;
    return move_within_row(text, cursor, target);
}

int edit_end(const std::string& text, const EditBox& box, EditCursor& cursor) {
    const int start = row_start(box, cursor), end = row_end(box, cursor);
    int last = end;
    while (last > start && is_blank(text, last)) --last;
    int last_column = box.left + (last - start);
    if (last_column < box.right && !is_blank(text, last)) {
        ++last;
        ++last_column;
    }
    if (cursor.column == last_column && last_column == box.right) return 0;
    // The first press goes just past the last character, a second one to the row end.
    const int target = cursor.index != last ? last : end;
    return move_within_row(text, cursor, target);
}

// ---------------------------------------------------------------- changes

void edit_type_char(std::string& text, int len, const EditBox& box, EditCursor& cursor, char ch) {
    if (!shift_state(8)) {
        cell(text, cursor.index) = ch;
    } else {
        // Push the text on to the first row that ends in two blanks, so a
        // character pushed off one row continues at the start of the next and
        // rows with room to spare stop the push; without one, the text's last
        // character is lost.
        const int width = box.width();
        int e = row_end(box, cursor);
        for (int row = cursor.row; row <= box.bottom; ++row) {
            if (e >= 1 && is_blank(text, e - 1) && is_blank(text, e)) break;
            e += width;
            if (e >= len) {
                e = len - 1;
                break;
            }
        }
        for (int i = e; i > cursor.index; --i) cell(text, i) = cell(text, i - 1);
        cell(text, cursor.index) = ch;
        show_edit_text(text, len, box, cursor, 0);
    }
    edit_cursor_right(text, box, cursor);
}

void edit_delete_char(std::string& text, int len, const EditBox& box, EditCursor& cursor) {
    const int e = row_end(box, cursor);
    int k = cursor.index;
    while (k <= e && is_blank(text, k)) ++k;
    if (k <= e) {
        for (int i = cursor.index; i < e; ++i) cell(text, i) = cell(text, i + 1);
        cell(text, e) = BLANK;
    } else {
        // Nothing left on this row: the following text moves up to the cursor,
        // joining the next row onto this one.
        const int w = box.right - cursor.column + 1;
        for (int i = cursor.index; i + w < len; ++i) {
            cell(text, i) = cell(text, i + w);
            cell(text, i + w) = BLANK;
        }
    }
    show_edit_text(text, len, box, cursor, 0);
    draw_edit_cursor(text, cursor);
}

int edit_backspace(std::string& text, int len, const EditBox& box, EditCursor& cursor) {
    // Rows are never joined from their left column: that takes Delete at the end of the row above.
    if (cursor.index == 0 || cursor.column == box.left) return 0;
    const int e = row_end(box, cursor);
    for (int i = cursor.index - 1; i < e; ++i) cell(text, i) = cell(text, i + 1);
    cell(text, e) = BLANK;
    show_edit_text(text, len, box, cursor, 0);
    edit_cursor_left(text, box, cursor);
    return 1;
}

void edit_clear_to_row_end(std::string& text, int len, const EditBox& box, EditCursor& cursor) {
    (void)len;
    const int e = row_end(box, cursor);
    int column = cursor.column;
    for (int i = cursor.index; i <= e; ++i, ++column) {
        cell(text, i) = BLANK;
        put_char(column, cursor.row, BLANK, ATTR_EDIT_TEXT);
    }
    draw_edit_cursor(text, cursor);
}

void edit_clear_to_row_start(std::string& text, int len, const EditBox& box, EditCursor& cursor) {
    (void)len;
    int column = box.left;
    for (int i = row_start(box, cursor); i < cursor.index; ++i, ++column) {
        cell(text, i) = BLANK;
        put_char(column, cursor.row, BLANK, ATTR_EDIT_TEXT);
    }
}

// ---------------------------------------------------------------- the key table

bool editor_types(const KeyEvent& key) { return is_text_char(key.ascii); }

namespace {

struct EditCall {
    std::string& text;
    int len;
    const EditBox& box;
    EditCursor& cursor;
    KeyEvent key;
    bool shifted;
};

enum class Match {
    EXACT,          // scan and ASCII both
    SHIFTED_DEL,    // Del or the keypad's '.' with Shift held
    SHIFTED_EXACT,  // scan and ASCII both, with Shift held
    TYPED,          // a character the editor types (editor_types; only ASCII in a box for file names)
};

struct KeyRow {
    Match match;
    KeyEvent key;
    void (*act)(EditCall&);
    EditorKey outcome;
};

bool row_matches(const KeyRow& row, const EditCall& call) {
    const KeyEvent k = call.key;
    switch (row.match) {
        case Match::EXACT: return k == row.key;
        case Match::SHIFTED_DEL: return call.shifted && k.scan == KEY_DEL.scan && (k.ascii == 0 || k.ascii == '.');
        case Match::SHIFTED_EXACT: return call.shifted && k == row.key;
        case Match::TYPED: return call.box.ascii_only ? k.ascii >= 0x20 && k.ascii <= 0x7E : editor_types(k);
    }
    return false;
}

void act_clear_to_end(EditCall& c) { edit_clear_to_row_end(c.text, c.len, c.box, c.cursor); }
void act_clear_to_start(EditCall& c) { edit_clear_to_row_start(c.text, c.len, c.box, c.cursor); }
void act_type(EditCall& c) { edit_type_char(c.text, c.len, c.box, c.cursor, static_cast<char>(c.key.ascii)); }
void act_left(EditCall& c) { edit_cursor_left(c.text, c.box, c.cursor); }
void act_right(EditCall& c) { edit_cursor_right(c.text, c.box, c.cursor); }
void act_up(EditCall& c) { edit_cursor_up(c.text, c.box, c.cursor); }
void act_down(EditCall& c) { edit_cursor_down(c.text, c.box, c.cursor); }
void act_home(EditCall& c) { edit_home(c.text, c.box, c.cursor); }
void act_end(EditCall& c) { edit_end(c.text, c.box, c.cursor); }
void act_top(EditCall& c) { edit_top_row(c.text, c.box, c.cursor); }
void act_bottom(EditCall& c) { edit_bottom_row(c.text, c.box, c.cursor); }
void act_delete(EditCall& c) { edit_delete_char(c.text, c.len, c.box, c.cursor); }
void act_backspace(EditCall& c) { edit_backspace(c.text, c.len, c.box, c.cursor); }

constexpr EditorKey CHANGED = EditorKey::CHANGED, MOVED = EditorKey::MOVED;

// The keys the editor owns. First matching row wins, so the Shift rows come
// before the plain Del and Backspace rows. A key found in no row goes back to
// the caller: Enter, ESC, Tab, F1, F2 and every other key mean what the calling
// screen says.
constexpr KeyRow KEY_TABLE[] = {
    {Match::SHIFTED_DEL, KEY_DEL, act_clear_to_end, CHANGED},
    {Match::SHIFTED_EXACT, KEY_BACKSPACE, act_clear_to_start, CHANGED},
    {Match::TYPED, {}, act_type, CHANGED},
    {Match::EXACT, KEY_LEFT, act_left, MOVED},
    {Match::EXACT, KEY_RIGHT, act_right, MOVED},
    {Match::EXACT, KEY_UP, act_up, MOVED},
    {Match::EXACT, KEY_DOWN, act_down, MOVED},
    {Match::EXACT, KEY_HOME, act_home, MOVED},
    {Match::EXACT, KEY_END, act_end, MOVED},
    {Match::EXACT, KEY_PGUP, act_top, MOVED},
    {Match::EXACT, KEY_PGDN, act_bottom, MOVED},
    {Match::EXACT, KEY_DEL, act_delete, CHANGED},
    {Match::EXACT, KEY_BACKSPACE, act_backspace, CHANGED},
};

}  // namespace

bool read_edit_key(KeyEvent& key, bool& shifted) {
    // Shift counts as it is held with the key, so it is read while the key is
    // still waiting. A key that only arrives while poll_key sleeps was not
    // there to be asked about; then its own recorded modifiers decide.
    const bool was_waiting = key_waiting();
    shifted = shift_state(0);
    if (!poll_key(key)) return false;
    if (!was_waiting) shifted = (input.last_held & (SHIFT_LEFT | SHIFT_RIGHT)) != 0;
    // No keypad translation here: under Num Lock the keypad types digits.
    return true;
}

EditorKey edit_key(std::string& text, int len, const EditBox& box, EditCursor& cursor, const KeyEvent& key,
                   bool shifted) {
    EditCall call{text, len, box, cursor, key, shifted};
    for (const KeyRow& row : KEY_TABLE)
        if (row_matches(row, call)) {
            row.act(call);
            return row.outcome;
        }
    return EditorKey::NOT_OWNED;
}

namespace {

// The keys the editor hands back in a plain visit.
EditExit plain_key(std::string& text, int len, const EditBox& box, EditCursor& cursor, const KeyEvent& key,
                   bool shifted) {
    if (edit_key(text, len, box, cursor, key, shifted) != EditorKey::NOT_OWNED) return EDIT_GOING_ON;
    if (key == KEY_ESC) return EDIT_CANCEL;
    if (key == KEY_ENTER) return EDIT_ACCEPT;
    dispatch_key({}, key, ui_hooks.typing_help);
    return EDIT_GOING_ON;
}

}  // namespace

void edit_field(std::string& text, int len, const EditBox& box, EditCursor& cursor, int& result) {
    KeyEvent key;
    bool shifted = false;
    if (!read_edit_key(key, shifted)) return;
    const EditExit exit = plain_key(text, len, box, cursor, key, shifted);
    if (exit != EDIT_GOING_ON) result = exit;
}

EditExit run_edit_field(std::string& text, int len, const EditBox& box, EditCursor& cursor) {
    show_edit_text(text, len, box, cursor, 1);
    draw_edit_cursor(text, cursor);
    return run_edit_loop(
        [&](const KeyEvent& key, bool shifted) { return plain_key(text, len, box, cursor, key, shifted); });
}

BoxEdit open_box_edit(const EditBox& box, int len, std::string_view initial) {
    BoxEdit edit{box, len, {}, EditCursor{0, box.left, box.top}};
    init_edit_buffer(edit.text, len, box);
    load_edit_text(edit.text, len, initial);
    return edit;
}

void draw_box_markers(const EditBox& box, AttrPair attr) {
    put_char(box.left - 1, box.top, 0xAF, attr);
    put_char(box.right + 1, box.top, 0xAE, attr);
}

EditExit run_box_edit(BoxEdit& edit) { return run_edit_field(edit.text, edit.len, edit.box, edit.cursor); }

std::optional<std::string> edit_line_in_box(const EditBox& box, int len, std::string_view initial,
                                            std::optional<AttrPair> markers) {
    if (markers) draw_box_markers(box, *markers);
    BoxEdit edit = open_box_edit(box, len, initial);
    if (run_box_edit(edit) != EDIT_ACCEPT) return std::nullopt;
    return store_edit_text(edit.text, len);
}
