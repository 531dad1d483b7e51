/*
 * Tests the calendar's key loop, calendar_navigate, by queueing keys with script and replaying
 * them with run_script from the main screen as the command loop leaves it: plain frames, the full
 * hints row and the plain title. Stepping keys move calendar.month and calendar.year between
 * January 1583 and December 9999 and redraw the grid and that month's memo. Enter, Ctrl-A and
 * Ctrl-E open the memo editor, Ctrl-D asks before deleting, F1 shows help, and ESC, Left and Right
 * give the keyboard back. Refused keys show up as tones in speaker.tones, and a false result from
 * navigate means the loop is still waiting for keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

// A key matches only when both members match: a case with Ctrl-D's first member but a different
// second one is refused with a tone.
constexpr KeyEvent KEY_CTRL_A{0x1E, 1}, KEY_CTRL_D{0x20, 4}, KEY_CTRL_E{0x12, 5};

// The main screen around the calendar panel as the command loop leaves it.
class CalendarNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        show_month(3, 2024);
    }

    static void show_month(int month, int year) {
        calendar.month = month;
        calendar.year = year;
        clear_screen(0x00, 0x00);
        // Frame style 1 and the plain title form the state the tests expect back after the
        // calendar gives up the keyboard.
        draw_panel_frames(1);
        show_hints(HINTS_FULL);
        draw_calendar_panel(TITLE_PLAIN, 1);
    }
};

// Runs the calendar's key loop; true when it gave the keyboard back.
bool navigate(std::vector<Step> keys) {
    script(keys);
    // Returns false when the keys run out while the loop still waits, which lets a test read the
    // screen mid-session or resume with another script.
    return run_script([] { calendar_navigate(); });
}

// A memo for the month, linked in through the program's own lookup and creation.
void add_memo(int month, int year, const std::string& text) {
    // Saves and restores the shown month so that adding memos never changes what the panel
    // displays. find_month_memo positions the current record so that create_memo(1) links the new
    // one where the lookup chose. The text is set directly, and the cases that expect
    // book_modified false rely on this leaving the flag unset.
    const int m = calendar.month, y = calendar.year;
    calendar.month = month;
    calendar.year = year;
    find_month_memo();
    ASSERT_TRUE(create_memo(1));
    memos.current->text = text;
    calendar.month = m;
    calendar.year = y;
}

// Builds the month name, two blanks and the year, for instance "March  2024" as it appears on row
// 4.
std::string month_title(int month, int year) { return month_name(month, 1) + "  " + std::to_string(year); }

// Only a redraw of the day grid rewrites the weekday header, so a mark left
// there shows whether the panel was drawn again.
constexpr int MARK_COLUMN = 53, MARK_ROW = 5;

TEST_F(CalendarNavigation, StepsAndTheEndsOfTheRange) {
    struct Case {
        const char* name;
        int month, year;
        std::vector<Step> keys;
        int end_month, end_year;
        bool redrawn, refused;
    };
    const std::vector<Case> cases = {
        {"Up in January 1583 stays", 1, 1583, {key(KEY_UP)}, 1, 1583, false, false},
        {"then Down gives February 1583", 1, 1583, {key(KEY_UP), key(KEY_DOWN)}, 2, 1583, true, false},
        {"Down in December 9999 stays", 12, 9999, {key(KEY_DOWN)}, 12, 9999, false, false},
        {"Up from December 9999", 12, 9999, {key(KEY_DOWN), key(KEY_UP)}, 11, 9999, true, false},
        {"PgUp anywhere in 1583 stays", 7, 1583, {key(KEY_PGUP)}, 7, 1583, false, false},
        {"PgUp into 1583", 12, 1584, {key(KEY_PGUP)}, 12, 1583, true, false},
        {"PgDn in March 9999 stays", 3, 9999, {key(KEY_PGDN)}, 3, 9999, false, false},
        {"PgDn then PgUp from March 9999", 3, 9999, {key(KEY_PGDN), key(KEY_PGUP)}, 3, 9998, true, false},
        {"PgDn into 9999", 12, 9998, {key(KEY_PGDN)}, 12, 9999, true, false},
        {"Down from December 2023", 12, 2023, {key(KEY_DOWN)}, 1, 2024, true, false},
        {"Up from January 2024", 1, 2024, {key(KEY_UP)}, 12, 2023, true, false},
        {"Home keeps the year", 8, 2024, {key(KEY_HOME)}, 1, 2024, true, false},
        {"End keeps the year", 8, 2024, {key(KEY_END)}, 12, 2024, true, false},
        {"Home in January", 1, 2024, {key(KEY_HOME)}, 1, 2024, false, false},
        {"End in December", 12, 2024, {key(KEY_END)}, 12, 2024, false, false},
        {"End in December 9999", 12, 9999, {key(KEY_END)}, 12, 9999, false, false},
        {"keypad 8 under Num Lock", 5, 2024, {key(KeyEvent{0x48, '8'})}, 5, 2024, false, true},
        {"a letter", 5, 2024, {ch('x')}, 5, 2024, false, true},
        {"Ctrl-D's scan code with another ASCII", 5, 2024, {key(KeyEvent{0x20, 'd'})}, 5, 2024, false, true},
    };
    // Each case draws its month, marks a header cell and appends ESC so the loop returns; the mark
    // survives only when nothing was redrawn. Keys at the ends of the range, such as Up in January
    // 1583 or PgDn in March 9999, are ignored with no tone and no redraw, as is Home in January; a
    // tone is expected only for keys the loop does not know.
    for (const Case& c : cases) {
        reset_all();
        show_month(c.month, c.year);
        put_char(MARK_COLUMN, MARK_ROW, '#', ATTR_PLAIN);
        std::vector<Step> keys = c.keys;
        keys.push_back(key(KEY_ESC));
        ASSERT_TRUE(navigate(keys)) << c.name;
        EXPECT_EQ(calendar.month, c.end_month) << c.name;
        EXPECT_EQ(calendar.year, c.end_year) << c.name;
        EXPECT_EQ(char_at(MARK_COLUMN, MARK_ROW) != '#', c.redrawn) << c.name;
        EXPECT_EQ(!speaker.tones.empty(), c.refused) << c.name;
        // The title on row 4 must name the final month even when nothing was redrawn.
        EXPECT_NE(row_text(4, 52, 79).find(month_title(c.end_month, c.end_year)), std::string::npos)
            << c.name << "\n" << screen_text();
    }
}

TEST_F(CalendarNavigation, SteppingRedrawsTheGridAndTheNewMonthsMemo) {
    add_memo(4, 2024, "Taxes");
    // Down moves to April 2024 and redraws the grid and the April memo; with no ESC queued the
    // loop keeps waiting, so navigate returns false.
    ASSERT_FALSE(navigate({key(KEY_DOWN)}));
    EXPECT_EQ(row_text(6, 52, 79), "      1   2   3   4   5   6 ") << "April 2024 starts on a Monday";
    EXPECT_EQ(row_text(11, 52, 79), std::string(28, ' '));
    EXPECT_EQ(row_text(13, 52, 57), "Taxes ");
    EXPECT_TRUE(attrs_are(4, 52, 79, 0x20));
    // A second script resumes the loop at May, which has no memo, so the memo area is blanked with
    // 0x00.
    script({key(KEY_DOWN)});
    ASSERT_FALSE(run_script([] { calendar_navigate(); }));
    EXPECT_EQ(row_text(13, 52, 79), std::string(28, ' '));
    EXPECT_TRUE(attrs_are(13, 52, 79, 0x00));
}

TEST_F(CalendarNavigation, EnteringMarksTheCalendarSide) {
    // With no keys the loop only enters: it draws double frame corners, the ESC-Cancel hint and a
    // title bar, and leaves the grid as it was.
    ASSERT_FALSE(navigate({}));
    EXPECT_EQ(char_at(51, 3), BOX_D_TL);
    EXPECT_EQ(char_at(80, 24), BOX_D_BR);
    EXPECT_EQ(char_at(51, 12), 0xC7);
    EXPECT_EQ(row_text(25, 23, 32), "ESC-Cancel");
    EXPECT_TRUE(attrs_are(4, 52, 79, 0x20)) << "the title is a bar";
    EXPECT_EQ(row_text(4, 61, 71), "March  2024");
    EXPECT_EQ(row_text(6, 52, 79), "                      1   2 ") << "the grid is left as it was";
}

TEST_F(CalendarNavigation, EscLeftAndRightGiveTheKeyboardBack) {
    for (KeyEvent leaving : {KEY_ESC, KEY_LEFT, KEY_RIGHT}) {
        reset_all();
        show_month(3, 2024);
        // Down comes first so the month can be checked to stay at April after leaving; each
        // leaving key restores the single frame, the ESC-Menu hint and the 0x07 title, and sounds
        // no tone.
        ASSERT_TRUE(navigate({key(KEY_DOWN), key(leaving)})) << int(leaving.scan);
        EXPECT_EQ(calendar.month, 4) << "the month stays where it was stepped to";
        EXPECT_EQ(calendar.year, 2024);
        EXPECT_EQ(char_at(51, 3), BOX_S_TL) << int(leaving.scan);
        EXPECT_EQ(char_at(51, 12), 0xC3) << int(leaving.scan);
        EXPECT_EQ(row_text(25, 23, 32), "ESC-Menu  ") << int(leaving.scan);
        EXPECT_TRUE(attrs_are(4, 52, 79, 0x07)) << int(leaving.scan);
        EXPECT_EQ(row_text(4, 61, 71), "April  2024");
        EXPECT_TRUE(speaker.tones.empty());
    }
}

TEST_F(CalendarNavigation, EnterCtrlAAndCtrlEOpenTheMemo) {
    for (KeyEvent opening : {KEY_ENTER, KEY_CTRL_A, KEY_CTRL_E}) {
        reset_all();
        show_month(3, 2024);
        // Enter is sent with no shift state and the two control keys with SHIFT_CTRL.
        const Step press = key(opening, opening == KEY_ENTER ? 0 : SHIFT_CTRL);
        // With only H typed the editor is still open, so navigate reports false and the cursor
        // sits one cell on, at column 53.
        ASSERT_FALSE(navigate({press, ch('H')})) << int(opening.scan);
        EXPECT_TRUE(attrs_are(4, 52, 79, 0x0E)) << "editing title " << int(opening.scan);
        EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
        EXPECT_EQ(attr_at(53, 13), 0x50) << "the cursor cell after one character";

        reset_all();
        show_month(3, 2024);
        // Enter accepts Hi and the final ESC leaves the loop, so this run returns true with one
        // memo stored and the book marked modified.
        ASSERT_TRUE(navigate({press, ch('H'), ch('i'), key(KEY_ENTER), key(KEY_ESC)})) << int(opening.scan);
        ASSERT_EQ(memos.chain.size(), 1u) << int(opening.scan);
        EXPECT_EQ(memos.chain.front().text, "Hi");
        EXPECT_EQ(row_text(13, 52, 54), "Hi ");
        EXPECT_TRUE(book.book_modified);
    }
}

TEST_F(CalendarNavigation, HelpOnCalendars) {
    ASSERT_FALSE(navigate({key(KEY_F1)}));
    EXPECT_NE(screen_text().find("Each month may have a memo attached to it."), std::string::npos) << screen_text();
    // The first ESC closes the help and the second leaves the calendar; after that the help text
    // must be gone from the screen.
    script({key(KEY_ESC), key(KEY_ESC)});
    ASSERT_TRUE(run_script([] { calendar_navigate(); }));
    EXPECT_EQ(screen_text().find("Each month may have a memo"), std::string::npos);
}

TEST_F(CalendarNavigation, TheTitleBlinksWhileTheDeleteQuestionIsUp) {
    add_memo(3, 2024, "Dentist");
    // With no answer queued the question stays up, so the screen shows the alert title and keeps
    // the memo drawn.
    ASSERT_FALSE(navigate({key(KEY_CTRL_D, SHIFT_CTRL)}));
    EXPECT_TRUE(attrs_are(4, 52, 79, 0x8E)) << "alert title";
    EXPECT_EQ(row_text(1, 2, 40), "Do you wish to delete this information?");
    EXPECT_EQ(row_text(13, 52, 58), "Dentist") << "the memo stays on screen while asked";
}

TEST_F(CalendarNavigation, CtrlDAsksBeforeDeleting) {
    struct Case {
        const char* name;
        bool month_has_memo;
        Step answer;
        bool deleted;
        bool modified;
    };
    const std::vector<Case> cases = {
        {"No keeps the memo", true, ch('n'), false, false},
        {"ESC keeps the memo", true, key(KEY_ESC), false, false},
        {"Yes deletes it", true, ch('y'), true, true},
        // The current memo belongs to February then; it must survive.
        {"Yes on a month without a memo", false, ch('y'), false, true},
    };
    // Each case builds February and May memos around an optional March one. After the answer, the
    // chain shrinks by one only for yes on March, and any yes sets the modified flag. Row 1 is
    // then cleared and the title is active again.
    for (const Case& c : cases) {
        reset_all();
        add_memo(2, 2024, "February");
        if (c.month_has_memo) add_memo(3, 2024, "Dentist");
        add_memo(5, 2024, "May");
        show_month(3, 2024);
        const size_t before = memos.chain.size();
        ASSERT_FALSE(navigate({key(KEY_CTRL_D, SHIFT_CTRL), c.answer})) << c.name;
        EXPECT_EQ(memos.chain.size(), c.deleted ? before - 1 : before) << c.name;
        EXPECT_EQ(book.book_modified, c.modified) << c.name;
        EXPECT_TRUE(attrs_are(4, 52, 79, 0x20)) << c.name << ": active again";
        EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' ')) << c.name;
        const bool shown = c.month_has_memo && !c.deleted;
        EXPECT_EQ(row_text(13, 52, 58), shown ? "Dentist" : "       ") << c.name;
        std::vector<std::string> texts;
        for (const MemoRecord& m : memos.chain) texts.push_back(m.text);
        EXPECT_EQ(texts.front(), "February") << c.name;
        EXPECT_EQ(texts.back(), "May") << c.name;
    }
}

}  // namespace
