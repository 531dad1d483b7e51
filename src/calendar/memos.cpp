#include <iterator>
#include <string>

#include "book/book.h"
#include "calendar/calendar.h"
#include "shell/shell.h"
#include "ui/edit.h"
#include "ui/ui.h"

namespace {

// The memo area below the day grid; the editor uses the same rectangle, so a
// memo is edited exactly where it is shown.
constexpr EditBox MEMO_BOX{.left = 52, .top = 13, .right = 79, .bottom = 23};
static_assert(MEMO_BOX.width() * MEMO_BOX.height() == MEMO_TEXT_MAX);

// Room for a full memo text and its terminator: what a new memo may come to need.
constexpr size_t MEMO_RESERVE = MEMO_TEXT_MAX + 1;

bool has_current_memo() { return memos.current != memos.chain.end(); }

}  // namespace

int32_t memo_key(const MemoRecord& memo) { return static_cast<int32_t>(memo.year) * 100 + memo.month; }

int32_t calendar_key() { return static_cast<int32_t>(calendar.year) * 100 + calendar.month; }

// Two walks from wherever the cursor was left: down while keys are too large,
// then up while they are not too large. The cursor ends on the last record with
// a key <= k, or on the first record above k when nothing lies below, so that
// a new record for k can be linked next to it, and on the last of several
// records that share k (the earlier ones are left-over empty ones).
bool find_month_memo() {
    const int32_t k = calendar_key();
    MemoRef& current = memos.current;
    for (MemoRef r = current; r != memos.chain.end() && memo_key(*r) >= k;) {
        current = r;
        if (r == memos.chain.begin()) break;
        --r;
    }
    for (MemoRef r = current; r != memos.chain.end() && memo_key(*r) <= k; ++r) current = r;
    if (!has_current_memo() || current->text.empty()) return false;
    return memo_key(*current) == k;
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

bool create_memo(int placed) {
    const MemoRef anchor = memos.current;
    if (!heap_probe(sizeof(MemoRecord)) || !heap_probe(MEMO_RESERVE)) {
        say_error("Insufficient memory; unable to make a memo. . .");
        memos.current = anchor;
        return false;
    }
    MemoRecord memo;
    memo.month = static_cast<uint8_t>(calendar.month);
    memo.year = static_cast<int16_t>(calendar.year);

    // The file loader hands the records over in chain order, so they go after
    // the last one read whatever month they carry.
    const int32_t placing_key = placed ? calendar_key() : LAST_MEMO_KEY;
    if (placed) warn_if_low_memory();

    MemoRef where = memos.chain.end();
    if (anchor != memos.chain.end()) where = memo_key(*anchor) <= placing_key ? std::next(anchor) : anchor;
    memos.current = memos.chain.insert(where, memo);
    return true;
}

void delete_month_memo() {
    if (!has_current_memo() || memo_key(*memos.current) != calendar_key()) return;
    const MemoRef gone = memos.current;
    if (std::next(gone) != memos.chain.end())
        memos.current = std::next(gone);
    else if (gone != memos.chain.begin())
        memos.current = std::prev(gone);
    else
        memos.current = memos.chain.end();
    memos.chain.erase(gone);
}

void free_all_memos() {
    memos.chain.clear();
    memos.current = memos.chain.end();
}

void edit_month_memo() {
    if (!has_current_memo()) return;
    MemoRecord& memo = *memos.current;
    show_hints(3);

    std::string text;
    init_edit_buffer(text, MEMO_TEXT_MAX, MEMO_BOX);
    if (!memo.text.empty()) load_edit_text(text, MEMO_TEXT_MAX, memo.text);
    EditCursor cursor{0, MEMO_BOX.left, MEMO_BOX.top};
    int result = 0;
    {
        const TextInEditScope in_edit({.memo = &memo, .buffer = &text, .length = MEMO_TEXT_MAX});
        result = run_edit_field(text, MEMO_TEXT_MAX, MEMO_BOX, cursor);
    }

    if (result == EDIT_ACCEPT) {
        book.book_modified = true;
        const std::string stored = store_edit_text(text, MEMO_TEXT_MAX);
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
    show_hints(2);
}

void open_month_memo() {
    draw_calendar_panel(TITLE_EDITING, 0);
    if (show_month_memo())
        edit_month_memo();
    else if (create_memo(1))
        edit_month_memo();
    draw_calendar_panel(TITLE_ACTIVE, 1);
}
