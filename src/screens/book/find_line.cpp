#include "screens/book/find_line.h"

#include <string_view>

#include "model/book.h"
#include "model/find.h"
#include "ui/edit.h"

namespace {

constexpr int FIND_LENGTH = 31;
constexpr EditBox FIND_BOX{8, 1, 8 + FIND_LENGTH - 1, 1};
constexpr int NOT_FOUND_COLUMN = 41;
constexpr std::string_view NOT_FOUND = "not found";
constexpr AttrPair ATTR_NOT_FOUND{0x04, 0x0F};

// One visit of the find line.
struct FindVisit {
    const FindScreen* screen;
    AddressRef start;         // current when the find began; ESC goes back to it
    PageState start_page;
    bool moved = false;       // a match other than the start has been shown
    std::string text;         // the text the current address was found for
    AddressRef match;         // where `text` was found; end() when it was not
    bool failing = false;     // `text` has no match; its refusal has sounded
};

void show_not_found(bool shown) {
    if (shown)
        put_text(NOT_FOUND_COLUMN, 1, NOT_FOUND, ATTR_NOT_FOUND);
    else
        clear_area(NOT_FOUND_COLUMN, 1, NOT_FOUND_COLUMN + static_cast<int>(NOT_FOUND.size()) - 1, 1, ATTR_BLANK);
}

void make_current(FindVisit& v, AddressRef a) {
    if (a == book.current) return;
    book.current = a;
    v.moved = true;
    v.screen->show_found();
}

void go_back(FindVisit& v) {
    if (!v.moved) return;
    book.current = v.start;
    page = v.start_page;
    v.moved = false;
    v.screen->show_start();
}

// The text changed: the first match at or after the start. A longer text can
// only match where the shorter one did or later, and never where it failed,
// so typing on narrows from the last match instead of walking the book again.
void refind(FindVisit& v, const std::string& text) {
    if (text.empty()) {
        go_back(v);
        v.text.clear();
        v.match = book.addresses.end();
        v.failing = false;
        show_not_found(false);
        return;
    }
    const bool narrower = !v.text.empty() && text.starts_with(v.text);
    AddressRef found = book.addresses.end();
    if (!(narrower && v.failing)) found = find_address(narrower ? v.match : v.start, text, true);
    v.text = text;
    v.match = found;
    if (found != book.addresses.end()) {
        v.failing = false;
        show_not_found(false);
        make_current(v, found);
        return;
    }
    show_not_found(true);
    if (!v.failing) sound_refusal();
    v.failing = true;
}

void draw_find_line(const FindVisit& v, const std::string& buffer, const EditCursor& cursor) {
    clear_message_row();
    put_text(2, 1, "Find:", ATTR_PLAIN);
    show_edit_text(buffer, FIND_LENGTH, FIND_BOX, cursor, 1);
    draw_edit_cursor(buffer, cursor);
    show_not_found(v.failing);
}

}  // namespace

void reset_find_line() { find_line = FindLineState{}; }

void find_command(const FindScreen& screen) {
    FindVisit v{&screen, book.current, page, false, {}, book.addresses.end(), false};
    BoxEdit edit = open_box_edit(FIND_BOX, FIND_LENGTH);
    show_hints(HINTS_UNDO);
    draw_find_line(v, edit.text, edit.cursor);
    run_edit_loop([&](const KeyEvent& key, bool shifted) {
        switch (edit_key(edit.text, edit.len, edit.box, edit.cursor, key, shifted)) {
        case EditorKey::CHANGED:
            refind(v, store_edit_text(edit.text, edit.len));
            return EDIT_GOING_ON;
        case EditorKey::MOVED:
            return EDIT_GOING_ON;
        case EditorKey::NOT_OWNED:
            break;
        }
        if (key == KEY_ENTER) return EDIT_ACCEPT;
        if (key == KEY_ESC) {
            go_back(v);
            return EDIT_CANCEL;
        }
        // F1 and F2 may use the message row; the find line comes back after them.
        dispatch_key({}, key, HELP_TYPING);
        draw_find_line(v, edit.text, edit.cursor);
        return EDIT_GOING_ON;
    });
    if (!v.text.empty()) find_line.last_text = v.text;
    clear_message_row();
    show_hints(HINTS_MENU);
}

void find_next_command(const FindScreen& screen) {
    if (find_line.last_text.empty()) {
        find_command(screen);
        return;
    }
    const AddressRef found = find_address(book.current, find_line.last_text, false);
    if (found == book.addresses.end()) {
        show_not_found(true);
        sound_refusal();
        wait_key(0);  // the key that comes next also acts
        clear_message_row();
        return;
    }
    if (found == book.current) return;
    book.current = found;
    screen.show_found();
}
