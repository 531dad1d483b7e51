/*
 * Drives the calendar's memo feature through its public calls and checks both the memo chain and
 * the screen cells. Each test starts from reset_all and a March 2024 calendar drawn with the
 * active title. The helpers set the calendar month with at() before every open, show or delete,
 * because those calls act on calendar.month and calendar.year. Keys are queued with script and
 * replayed by run_script, whose result tells whether the called routine returned before the queue
 * ran out; a false result leaves the screen mid-dialog so a test can inspect it. The memo area is
 * read back as one string from rows 13 to 23, columns 52 to 79.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

// Sets only the calendar's month and year without redrawing; the memo calls read these fields to
// pick the month they act on.
void at(int month, int year) {
    calendar.month = month;
    calendar.year = year;
}

// The panel as the calendar shows it while it has the keyboard.
class Memos : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        at(3, 2024);
        clear_screen(0x00, 0x00);
        draw_panel_frames(0);
        // The panel is drawn in the state the calendar keeps while it holds the keyboard, so later
        // checks on title attributes and hints compare against that state.
        draw_calendar_panel(TITLE_ACTIVE, 1);
    }
};

// Joins key sequences in order, so typed text and control keys can be built into one script.
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Opens the calendar month's memo as Enter in the calendar does; true when it returned.
bool open_memo(const std::vector<Step>& keys) {
    script(keys);
    // run_script returns false when the queued keys run out while open_month_memo still waits,
    // which is how tests look at the open editor.
    return run_script([] { open_month_memo(); });
}

// A memo for the calendar month, typed and accepted in the editor.
void write_memo(int month, int year, const std::string& text) {
    at(month, year);
    // Enter accepts the typed text; the assertion fails the calling test if the editor was still
    // waiting for keys.
    ASSERT_TRUE(open_memo(concat({::text(text), {key(KEY_ENTER)}})));
}

std::vector<int32_t> chain_keys() {
    std::vector<int32_t> keys;
    // The expected keys in these tests read as year times 100 plus month, so March 2024 is 202403,
    // and duplicate keys stay visible in the list.
    for (const MemoRecord& m : memos.chain) keys.push_back(memo_key(m));
    return keys;
}

// Iterator to the nth record counting from the chain's start; n must not exceed the chain size.
MemoRef nth_memo(size_t n) { return std::next(memos.chain.begin(), static_cast<long>(n)); }

// The memo area as 11 rows of 28 characters.
std::string memo_area() {
    std::string all;
    // Eleven rows of the 28 columns 52 through 79 are joined with no separators, 308 characters in
    // all, so a memo that wraps reads as one string.
    for (int row = 13; row <= 23; ++row) all += row_text(row, 52, 79);
    return all;
}

// Pads text with blanks to MEMO_TEXT_MAX so it can be compared with memo_area; text must be no
// longer than MEMO_TEXT_MAX.
std::string padded(const std::string& text) { return text + std::string(MEMO_TEXT_MAX - text.size(), ' '); }

TEST_F(Memos, TheChainStaysInCalendarOrderWhicheverMemoWasCurrent) {
    // Two memos far off on either side, so the lookup has something to walk over.
    const std::vector<int32_t> expected = {199006, 202312, 202401, 202403, 205006};
    // Before each insertion, each loop index makes every existing record current in turn: 2
    // choices with 2 records, 3 with 3 and 4 with 4, 24 runs in all. The chain must come out
    // sorted every time.
    for (size_t second = 0; second < 3; ++second)
        for (size_t third = 0; third < 4; ++third)
            for (size_t first = 0; first < 2; ++first) {
                reset_all();
                write_memo(6, 1990, "early");
                write_memo(6, 2050, "late");
                memos.current = nth_memo(first);
                write_memo(3, 2024, "March");
                memos.current = nth_memo(second);
                write_memo(1, 2024, "January");
                memos.current = nth_memo(third);
                write_memo(12, 2023, "December");
                const std::string name =
                    "current " + std::to_string(first) + "," + std::to_string(second) + "," + std::to_string(third);
                ASSERT_EQ(chain_keys(), expected) << name;
            }

    // Every month finds its own memo again, from wherever the last lookup left the cursor.
    struct Shown {
        int month, year;
        const char* text;
    };
    for (const Shown& s : {Shown{1, 2024, "January"}, Shown{6, 2050, "late"}, Shown{12, 2023, "December"},
                           Shown{6, 1990, "early"}, Shown{3, 2024, "March"}, Shown{2, 2024, ""}}) {
        at(s.month, s.year);
        // show_month_memo returns true only when the month has a memo with text; February 2024 has
        // none, so it must report false and leave the area blank.
        EXPECT_EQ(show_month_memo(), *s.text != '\0') << s.month << "/" << s.year;
        EXPECT_EQ(memo_area(), padded(s.text)) << s.month << "/" << s.year;
    }
}

TEST_F(Memos, TheFileLoadersFormAppendsAfterTheCurrentMemo) {
    at(3, 2024);
    // create_memo(0) links a new empty record right after the current one and makes it current,
    // without looking at key order, so three calls keep the order they were made in.
    ASSERT_TRUE(create_memo(0));
    at(12, 2023);
    ASSERT_TRUE(create_memo(0));
    at(6, 2050);
    ASSERT_TRUE(create_memo(0));
    EXPECT_EQ(chain_keys(), (std::vector<int32_t>{202403, 202312, 205006})) << "the file's order is kept";
    EXPECT_EQ(memo_key(*memos.current), 205006);
    EXPECT_EQ(memos.current->reserved, 0);
    EXPECT_EQ(memos.current->text, "");

    // With the first record current, the 1600 memo lands second, between 202403 and 202312, which
    // shows this insertion ignores calendar order.
    memos.current = memos.chain.begin();
    at(1, 1600);
    ASSERT_TRUE(create_memo(0));
    EXPECT_EQ(chain_keys(), (std::vector<int32_t>{202403, 160001, 202312, 205006}));
}

TEST_F(Memos, AFullMemoFillsAllElevenRows) {
    std::string full;
    // Cycles a to z up to MEMO_TEXT_MAX characters, so any dropped or shifted cell would change
    // the string.
    for (int i = 0; i < MEMO_TEXT_MAX; ++i) full += static_cast<char>('a' + i % 26);
    write_memo(3, 2024, full);
    ASSERT_EQ(memos.chain.size(), 1u);
    EXPECT_EQ(memos.chain.front().text, full);
    EXPECT_EQ(memo_area(), full);
    for (int row = 13; row <= 23; ++row) EXPECT_TRUE(attrs_are(row, 52, 79, 0x07)) << row;
    // Row 24 and the side frame cells at columns 51 and 80 bracket the area; they must survive a
    // memo that fills every cell.
    EXPECT_EQ(row_text(24, 51, 80), "╚════════════════════════════╝") << "nothing blanked below the area";
    EXPECT_EQ(row_text(13, 51, 51), "║");
    EXPECT_EQ(row_text(23, 80, 80), "║");

    // A shorter memo shown afterwards leaves nothing of the long one behind.
    write_memo(4, 2024, "Short");
    at(3, 2024);
    ASSERT_TRUE(show_month_memo());
    EXPECT_EQ(memo_area(), full);
    at(4, 2024);
    ASSERT_TRUE(show_month_memo());
    EXPECT_EQ(memo_area(), padded("Short"));
    // Short covers columns 52 to 56 of row 13, so from column 57 on, and on every later row, the
    // cells must carry 0x00 rather than the 0x07 left by the longer text.
    EXPECT_TRUE(attrs_are(13, 57, 79, 0x00));
    for (int row = 14; row <= 23; ++row) EXPECT_TRUE(attrs_are(row, 52, 79, 0x00)) << row;
}

TEST_F(Memos, AcceptingAndUndoingAnEdit) {
    struct Case {
        const char* name;
        const char* old_text;  // "" for a month without a memo
        std::vector<Step> keys;
        std::string stored;    // "" for none left
        bool modified;
    };
    // In the blanks-inside case, "a  b" leaves the cursor at offset 4 and Down moves one 28-cell
    // row to offset 32, so c is stored after 28 blanks. Trailing blanks are dropped on accept, and
    // text of only blanks removes the memo.
    const std::vector<Case> cases = {
        {"trailing blanks dropped", "", concat({text("Call Bob   "), {key(KEY_ENTER)}}), "Call Bob", true},
        {"blanks inside kept", "", concat({text("a  b"), {key(KEY_DOWN)}, text("c"), {key(KEY_ENTER)}}),
         "a  b" + std::string(28, ' ') + "c", true},
        {"blanks only delete the memo", "Old", concat({text("   "), {key(KEY_ENTER)}}), "", true},
        {"clearing the row deletes the memo", "Old", {key(KEY_DEL, SHIFT_LEFT), key(KEY_ENTER)}, "", true},
        {"ESC keeps the old text", "Old", concat({text("New"), {key(KEY_ESC)}}), "Old", false},
        {"Enter unchanged keeps it and counts as a change", "Old", {key(KEY_ENTER)}, "Old", true},
        {"typing over", "Old", concat({text("N"), {key(KEY_ENTER)}}), "Nld", true},
    };
    for (const Case& c : cases) {
        reset_all();
        at(3, 2024);
        if (*c.old_text) {
            write_memo(3, 2024, c.old_text);
            // Writing the old memo sets the modified flag, so it is cleared here to let each case
            // measure only its own edit.
            book.book_modified = false;
        }
        ASSERT_TRUE(open_memo(c.keys)) << c.name;
        EXPECT_EQ(book.book_modified, c.modified) << c.name;
        EXPECT_EQ(show_month_memo(), !c.stored.empty()) << c.name;
        EXPECT_EQ(memo_area(), padded(c.stored)) << c.name;
        // Records with text are counted because an escaped new memo may leave an empty record
        // behind; exactly one record must carry the stored text.
        size_t with_text = 0;
        for (const MemoRecord& m : memos.chain)
            if (!m.text.empty()) {
                ++with_text;
                EXPECT_EQ(m.text, c.stored) << c.name;
            }
        EXPECT_EQ(with_text, c.stored.empty() ? 0u : 1u) << c.name;
        // The Cancel hint and the 0x20 title show that the calendar's active state is restored
        // after the editor closes.
        EXPECT_EQ(row_text(25, 26, 32), "-Cancel") << c.name;
        EXPECT_TRUE(attrs_are(4, 52, 79, 0x20)) << c.name;
    }
}

TEST_F(Memos, TheEditorBoxAndItsLook) {
    write_memo(3, 2024, "Old memo");
    // One Down and no Enter leaves the editor waiting, so open_memo reports false and the screen
    // shows the open editor.
    ASSERT_FALSE(open_memo({key(KEY_DOWN)}));
    EXPECT_TRUE(attrs_are(4, 52, 79, 0x0E)) << "editing title";
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
    EXPECT_EQ(row_text(13, 52, 59), "Old memo");
    EXPECT_TRUE(attrs_are(13, 52, 79, 0x03));
    EXPECT_TRUE(attrs_are(23, 52, 79, 0x03)) << "all 308 cells belong to the editor";
    // attr_at takes column then row; after Down, the cursor cell is column 52 of row 14.
    EXPECT_EQ(attr_at(52, 14), 0x50) << "cursor moved down one row";
    EXPECT_EQ(row_text(6, 52, 79), "                      1   2 ") << "the grid stays while editing";
}

TEST_F(Memos, EscOnANewMemoLeavesAnEmptyRecordThatASecondOpeningGetsPast) {
    // ESC on a memo created for the month still leaves its empty record in the chain and does not
    // mark the book modified.
    ASSERT_TRUE(open_memo(concat({text("abc"), {key(KEY_ESC)}})));
    ASSERT_EQ(memos.chain.size(), 1u);
    EXPECT_EQ(memos.chain.front().text, "");
    EXPECT_FALSE(book.book_modified);
    EXPECT_FALSE(show_month_memo());
    EXPECT_EQ(memo_area(), padded(""));
    EXPECT_TRUE(attrs_are(13, 52, 79, 0x00));

    // The second opening does not reuse the empty record: a second record with the same key 202403
    // is linked after it and receives the text.
    ASSERT_TRUE(open_memo(concat({text("xyz"), {key(KEY_ENTER)}})));
    EXPECT_EQ(chain_keys(), (std::vector<int32_t>{202403, 202403}));
    EXPECT_EQ(memos.chain.front().text, "");
    EXPECT_EQ(memos.chain.back().text, "xyz");
    EXPECT_EQ(memo_area(), padded("xyz"));

    // The lookup ends on the record with text from either side.
    at(1, 2024);
    // The lookup is approached from January, which lies before March, and then from September,
    // which lies after; both times it must settle on the 202403 record that has text.
    show_month_memo();
    EXPECT_EQ(memos.current, memos.chain.begin());
    at(3, 2024);
    EXPECT_TRUE(show_month_memo());
    at(9, 2024);
    show_month_memo();
    at(3, 2024);
    EXPECT_TRUE(show_month_memo());

    // Editing it again changes that record, not the empty one.
    ASSERT_TRUE(open_memo(concat({text("X"), {key(KEY_ENTER)}})));
    // Typing X over xyz in the record found gives Xyz, and no third record appears.
    EXPECT_EQ(memos.chain.size(), 2u);
    EXPECT_EQ(memos.chain.back().text, "Xyz");
}

TEST_F(Memos, DeletingOnlyTakesTheCalendarMonthsMemo) {
    write_memo(1, 2024, "Jan");
    write_memo(2, 2024, "Feb");
    write_memo(4, 2024, "Apr");
    at(3, 2024);
    show_month_memo();
    const MemoRef before = memos.current;
    // March has no memo, so delete_month_memo must leave both the chain and the current record as
    // they were.
    delete_month_memo();
    EXPECT_EQ(memos.chain.size(), 3u) << "no memo for March, so nothing goes";
    EXPECT_EQ(memos.current, before);

    at(2, 2024);
    show_month_memo();
    delete_month_memo();
    EXPECT_EQ(chain_keys(), (std::vector<int32_t>{202401, 202404}));
    EXPECT_EQ(memo_key(*memos.current), 202404) << "the next memo becomes current";
    at(4, 2024);
    show_month_memo();
    delete_month_memo();
    EXPECT_EQ(memo_key(*memos.current), 202401) << "without a next, the previous one";
    at(1, 2024);
    // No show_month_memo is called here because the previous deletion already made January
    // current; once the last record is gone, current equals the chain's end.
    delete_month_memo();
    EXPECT_TRUE(memos.chain.empty());
    EXPECT_EQ(memos.current, memos.chain.end());
    EXPECT_FALSE(show_month_memo());
}

TEST_F(Memos, NoMemoryForANewMemo) {
    write_memo(1, 2024, "Jan");
    at(3, 2024);
    // Makes the next allocation fail, so creating the March record fails before the editor opens.
    heap.fail = true;
    // With no key queued, the message waits for a key and open_memo reports false; the prompt part
    // of the message carries a different attribute from the text.
    ASSERT_FALSE(open_memo({}));
    EXPECT_EQ(row_text(1, 2, 60), "Insufficient memory; unable to make a memo. . .press a key.");
    EXPECT_TRUE(attrs_are(1, 2, 48, 0x04));
    EXPECT_TRUE(attrs_are(1, 49, 60, 0x84));

    reset_all();
    write_memo(1, 2024, "Jan");
    at(3, 2024);
    heap.fail = true;
    // A key dismisses the message and returns to the calendar: row 1 is blanked, and the chain and
    // the current record stay as they were.
    ASSERT_TRUE(open_memo({ch('z')}));
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_EQ(chain_keys(), (std::vector<int32_t>{202401}));
    EXPECT_EQ(memo_key(*memos.current), 202401);
    EXPECT_TRUE(attrs_are(4, 52, 79, 0x20));
    EXPECT_EQ(memo_area(), padded(""));
}

TEST_F(Memos, NoMemoryForTheEditedText) {
    write_memo(3, 2024, "Old");
    book.book_modified = false;
    heap.fail = true;
    // Here the allocation fails only when the accepted text is stored, so the message names the
    // update.
    ASSERT_FALSE(open_memo(concat({text("New"), {key(KEY_ENTER)}})));
    EXPECT_EQ(row_text(1, 2, 55), "Insufficient memory; unable to update. . .press a key.");
    EXPECT_TRUE(attrs_are(1, 2, 43, 0x04));
    EXPECT_TRUE(attrs_are(1, 44, 55, 0x84));

    reset_all();
    write_memo(3, 2024, "Old");
    book.book_modified = false;
    heap.fail = true;
    ASSERT_TRUE(open_memo(concat({text("New"), {key(KEY_ENTER), ch('z')}})));
    EXPECT_TRUE(memos.chain.empty()) << "the old text was already given back, so the memo goes";
    EXPECT_TRUE(book.book_modified);
    EXPECT_EQ(memo_area(), padded(""));
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
}

}  // namespace
