#include <string>

#include "screens/edit/edit.h"
#include "ui/edit.h"
#include "ui/ui.h"

namespace {

constexpr int VALUE_COLUMN = FORM_VALUE_COLUMN;

EditScreenState& visit = edit_screen_state;

template <LineExit EXIT>
void finish(const KeyEvent&) {
    visit.line_exit = EXIT;
}
void refuse(const KeyEvent& k) { reject_key(k); }
void escape(const KeyEvent&) { visit.line_exit = visit.line_changed ? LINE_UNDO : LINE_LEAVE; }

// Ahead of the editor: the keys that move to another line, and the paging keys,
// which a one-row line has no use for.
constexpr KeyBinding LINE_KEYS[] = {
    {KEY_UP, false, finish<LINE_UP>},   {KEY_DOWN, false, finish<LINE_DOWN>},
    {KEY_TAB, false, finish<LINE_TAB>}, {KEY_SHIFT_TAB, false, finish<LINE_SHIFT_TAB>},
    {KEY_PGUP, false, refuse},          {KEY_PGDN, false, refuse},
};

// What the editor hands back: ESC undoes the visit's changes (or leaves), Enter goes on.
constexpr KeyBinding HANDED_BACK_KEYS[] = {
    {KEY_ESC, false, escape},
    {KEY_ENTER, false, finish<LINE_ENTER>},
};

// Handles one key of a form line: sets the exit when the key ends the visit
// and marks the line changed when it edits the text.
EditExit form_line_key(std::string& text, int width, const EditBox& box, EditCursor& cursor, const KeyEvent& k,
                       bool shifted) {
    if (const KeyBinding* b = find_binding(LINE_KEYS, k)) {
        b->act(k);
    } else {
        const EditorKey done = edit_key(text, width, box, cursor, k, shifted);
        if (done == EditorKey::CHANGED) visit.line_changed = true;
        if (done == EditorKey::NOT_OWNED) dispatch_key(HANDED_BACK_KEYS, k, HELP_TYPING);
    }
    // The book counts as changed from the first edit on, even if it is undone later.
    if (visit.line_changed && visit.line_exit == LINE_GOING_ON) {
        show_hints(HINTS_UNDO);
        book.book_modified = true;
    } else {
        show_hints(HINTS_MENU);
    }
    // The line's own exit says how the visit ended; the loop only needs to know that it did.
    return visit.line_exit == LINE_GOING_ON ? EDIT_GOING_ON : EDIT_ACCEPT;
}

void show_from_start(const std::string& text, int width, const EditBox& box) {
    show_edit_text(text, width, box, EditCursor{0, box.left, box.top}, 1);
}

}  // namespace

LineExit edit_form_line(int line) {
    if (line < FIRST_FORM_LINE || line > LAST_FORM_LINE || !has_current_address()) return LINE_LEAVE;
    const FormLine& form_line = FORM_LINES[line - FIRST_FORM_LINE];
    const int width = form_line.width;
    const EditBox box{VALUE_COLUMN, form_line.value_row, VALUE_COLUMN + width - 1, form_line.value_row};
    const std::string_view field = field_text(*book.current, form_line.field);

    BoxEdit edit = open_box_edit(box, width, field);
    std::string& text = edit.text;
    EditCursor& cursor = edit.cursor;
    // Esc after a change brings back the text the line had when it was entered.
    const std::string undo(field.substr(0, static_cast<size_t>(width)));
    show_from_start(text, width, box);
    draw_edit_cursor(text, cursor);
    const TextInEditScope in_edit({.record = &*book.current, .field = form_line.field, .buffer = &text, .length = width});

    visit.line_exit = LINE_GOING_ON;
    visit.line_changed = false;
    for (;;) {
        run_edit_loop([&](const KeyEvent& k, bool shifted) { return form_line_key(text, width, box, cursor, k, shifted); });
        if (visit.line_exit != LINE_UNDO) break;
        load_edit_text(text, width, undo);
        cursor = EditCursor{0, box.left, box.top};
        show_from_start(text, width, box);
        draw_edit_cursor(text, cursor);
        visit.line_changed = false;
        visit.line_exit = LINE_GOING_ON;
    }

    LineExit result = visit.line_exit;
    if (result != LINE_LEAVE && visit.line_changed) {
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
