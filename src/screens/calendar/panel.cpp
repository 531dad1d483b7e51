// The calendar panel: the month's title and day grid, and its memo shown and edited in place.
#include <string>

#include "model/book.h"
#include "screens/calendar/panel.h"
#include "ui/edit.h"
#include "ui/ui.h"

namespace {

// Rows and columns of the panel's contents.
constexpr int TITLE_ROW = 4;
constexpr int TITLE_LEFT = 52;
constexpr int TITLE_RIGHT = 79;
constexpr int TITLE_CENTRE = 66;
constexpr int HEADER_ROW = 5;
constexpr int GRID_LEFT = 53;
constexpr int GRID_RIGHT = 78;
constexpr int FIRST_WEEK_ROW = 6;
constexpr int LAST_WEEK_ROW = 11;
constexpr int SATURDAY_COLUMN = 77;

// The memo area below the day grid; the editor uses the same rectangle, so a
// memo is edited exactly where it is shown.
constexpr EditBox MEMO_BOX{.left = 52, .top = 13, .right = 79, .bottom = 23};
static_assert(MEMO_BOX.width() * MEMO_BOX.height() == MEMO_TEXT_MAX);

bool has_current_memo() { return memos.current != memos.chain.end(); }

AttrPair title_pair(int style) {
    switch (style) {
        case TITLE_EDITING: return AttrPair{0x0E, 0x0F};
        case TITLE_ACTIVE: return AttrPair{0x20, 0x70};
        case TITLE_ALERT: return AttrPair{0x8E, 0x8F};
        default: return ATTR_PLAIN;
    }
}

}  // namespace

void draw_calendar_panel(int style, int with_grid) {
    draw_calendar_title(style);
    if (with_grid) draw_calendar_grid();
    show_month_memo();
}

void draw_calendar_title(int style) {
    AttrPair pair = title_pair(style);
    clear_area(TITLE_LEFT, TITLE_ROW, TITLE_RIGHT, TITLE_ROW, pair);
    // The name, two blanks and the year, centred on the panel.
    std::string name = month_name(calendar.month, 1);
    int name_column = TITLE_CENTRE - (static_cast<int>(name.size()) + 6) / 2;
    put_text(name_column, TITLE_ROW, name, pair);
    put_text(name_column + static_cast<int>(name.size()) + 2, TITLE_ROW, std::to_string(calendar.year), pair);
}

void draw_calendar_grid() {
    put_text(GRID_LEFT, HEADER_ROW, "Sun Mon Tue Wed Thu Fri Sat", ATTR_PLAIN);
    int row = FIRST_WEEK_ROW;
    int column = 4 * day_of_week(calendar.month, 1, calendar.year) + 50;
    int days = days_in_month(calendar.month, calendar.year);
    clear_area(GRID_LEFT, row, column - 1, row, ATTR_BLANK);
    for (int day = 1; day <= days; ++day) {
        // The blank before each number wipes the tens digit a longer month left there.
        put_char(column - 1, row, ' ', ATTR_BLANK);
        put_text(column, row, std::to_string(day), ATTR_PLAIN);
        if (column >= SATURDAY_COLUMN) {
            ++row;
            column = day <= 9 ? 54 : 53;
        } else {
            column += 4;
        }
        // Two-digit numbers start a column further left, so the units stay aligned.
        if (day == 9) --column;
    }
    clear_area(column, row, GRID_RIGHT, row, ATTR_BLANK);
    if (row < LAST_WEEK_ROW) clear_area(GRID_LEFT, LAST_WEEK_ROW, GRID_RIGHT, LAST_WEEK_ROW, ATTR_BLANK);
}

bool show_month_memo() {
    const EditBox& box = MEMO_BOX;
    if (!find_month_memo()) {
        clear_area(box.left, box.top, box.right, box.bottom, ATTR_BLANK);
        return false;
    }
    int column = box.left;
    int row = box.top;
    for (char c : memos.current->text) {
        put_char(column, row, static_cast<uint8_t>(c), ATTR_PLAIN);
        if (++column > box.right) {
            column = box.left;
            ++row;
        }
    }
    // After a full memo the next position is below the box and both rectangles are empty.
    clear_area(column, row, box.right, box.bottom, ATTR_BLANK);
    clear_area(box.left, row + 1, box.right, box.bottom, ATTR_BLANK);
    return true;
}

void edit_month_memo() {
    if (!has_current_memo()) return;
    MemoRecord& memo = *memos.current;
    show_hints(HINTS_UNDO);

    BoxEdit edit = open_box_edit(MEMO_BOX, MEMO_TEXT_MAX, memo.text);
    EditExit result = EDIT_GOING_ON;
    {
        const TextInEditScope in_edit({.memo = &memo, .buffer = &edit.text, .length = edit.len});
        result = run_box_edit(edit);
    }

    if (result == EDIT_ACCEPT) {
        book.book_modified = true;
        const std::string stored = store_edit_text(edit.text, edit.len);
        memo.text.clear();
        if (!stored.empty()) {
            if (heap_probe(stored.size() + 1))
                memo.text = stored;
            else
                say_error("Insufficient memory; unable to update. . .");
        }
        // An emptied memo, or one whose new text could not be kept, is no memo at all.
        if (memo.text.empty()) delete_month_memo();
    }
    show_month_memo();
    show_hints(HINTS_CANCEL);
}

void open_month_memo() {
    draw_calendar_panel(TITLE_EDITING, 0);
    if (show_month_memo()) {
        edit_month_memo();
    } else if (create_memo(1)) {
        warn_if_low_memory();
        edit_month_memo();
    } else {
        say_error("Insufficient memory; unable to make a memo. . .");
    }
    draw_calendar_panel(TITLE_ACTIVE, 1);
}
