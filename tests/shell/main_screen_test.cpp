/*
 * Drives show_main_screen through scripted keys and checks the screen it leaves: the menu bar on
 * row 2, the calendar panel on the right, the key legend on row 25 and the clock on row 1.
 * run_main feeds the keys and reports whether the screen ended through Quit. When the script runs
 * out the screen is left waiting, and the test reads the cells as they stand. SetUp fixes the
 * calendar on March 2024 so that the panel's rows are known.
 */
#include <gtest/gtest.h>

#include "model/book.h"
#include "screens/book/browser.h"
#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

class MainScreen : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        calendar.month = 3;
        calendar.year = 2024;
    }
};

// Runs the main screen; true when it ended through Quit.
bool run_main(std::vector<Step> keys) {
    script(keys);
    return run_script([] { show_main_screen(); });
}

const char* const MENU_ROW = " Edit   Display   Print   Sort   Link   Utility   File   Quit ";

TEST_F(MainScreen, LayoutOfTheRows) {
    EXPECT_FALSE(run_main({}));
    // The menu text is framed by one blank on each side, starting at column 1, so Edit's name
    // begins at column 3.
    EXPECT_EQ(row_text(2, 1, 64), std::string(" ") + MENU_ROW + " ");
    EXPECT_TRUE(attrs_are(2, 2, 7, 0x20)) << "Edit highlighted";
    EXPECT_EQ(attr_at(10, 2), 0x02) << "hot letter D";
    EXPECT_EQ(attr_at(11, 2), 0x07);
    EXPECT_EQ(row_text(3, 19, 31), " Entire List ");
    EXPECT_EQ(row_text(3, 1, 1), "═");
    EXPECT_EQ(row_text(3, 51, 80), "┌────────────────────────────┐");
    EXPECT_EQ(row_text(4, 51, 80), "│         March  2024        │");
    EXPECT_EQ(row_text(5, 52, 79), " Sun Mon Tue Wed Thu Fri Sat");
    // March 2024 begins on a Friday, so the first row of days has 1 under Fri and 2 under Sat, and
    // 31 falls alone on the sixth row.
    EXPECT_EQ(row_text(6, 52, 79), "                      1   2 ");
    EXPECT_EQ(row_text(10, 52, 79), " 24  25  26  27  28  29  30 ");
    EXPECT_EQ(row_text(11, 52, 79), " 31                         ");
    EXPECT_EQ(row_text(12, 51, 80), "├────────────────────────────┤");
    EXPECT_EQ(row_text(24, 51, 80), "└────────────────────────────┘");
    EXPECT_EQ(row_text(25, 1, 32), "  F1-Help   F2-Save   ESC-Menu  ");
    // No time was set, so the clock shows the fake clock as reset_all leaves it.
    EXPECT_EQ(row_text(1, 62, 79), " 9:07 am    3/1/24");
}

TEST_F(MainScreen, MenuBarMovesAndWraps) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        int selected;
    };
    const std::vector<Case> cases = {
        {"left from Edit wraps to Quit", {key(KEY_LEFT)}, 8},
        {"right from Quit wraps to Edit", {key(KEY_END), key(KEY_RIGHT)}, 1},
        {"right twice", {key(KEY_RIGHT), key(KEY_RIGHT)}, 3},
        {"PgDn then PgUp", {key(KEY_PGDN), key(KEY_PGUP)}, 1},
        {"Home on Edit stays", {key(KEY_HOME)}, 1},
        {"keypad 6 under Num Lock", {key(KeyEvent{0x4D, '6'})}, 2},
        {"keypad 4 under Num Lock", {key(KeyEvent{0x4B, '4'})}, 8},
    };
    // The column of the blank before each item's name on row 2, indexed by item number from 1
    // (Edit) to 8 (Quit); index 0 is a filler. Adding 1 gives the item's first letter, e.g. 9 + 1
    // = 10 for the D of Display.
    static constexpr int WHOLE_COLUMN[9] = {0, 2, 9, 19, 27, 34, 41, 51, 58};
    for (const Case& c : cases) {
        reset_all();
        // With Num Lock on, the keypad digits arrive with their characters, as in the last two
        // cases; 6 must still move right and 4 left.
        input.num_lock = true;
        EXPECT_FALSE(run_main(c.keys)) << c.name;
        EXPECT_EQ(shell.selected, c.selected) << c.name;
        EXPECT_EQ(attr_at(WHOLE_COLUMN[c.selected] + 1, 2), 0x20) << c.name;
        for (int item = 1; item <= 8; ++item)
            if (item != c.selected) {
                EXPECT_NE(attr_at(WHOLE_COLUMN[item] + 1, 2), 0x20) << c.name << " item " << item;
            }
        // Moving along the bar never sounds a tone.
        EXPECT_TRUE(speaker.tones.empty()) << c.name;
    }
}

TEST_F(MainScreen, KeysWithoutAMeaningAreRefused) {
    struct Case {
        const char* name;
        Step key;
        int bells;
    };
    const Case cases[] = {
        {"Alt+E", key(KeyEvent{0x12, 0}), 1},
        {"Ctrl-Break", brk(), 1},
        {"x", ch('x'), 1},
        {"ESC with an empty book", key(KEY_ESC), 0},
        {"F10 with an empty book", key(KEY_F10), 0},
        {"Ins is refused silently", key(KEY_INS), 0},
    };
    for (const Case& c : cases) {
        reset_all();
        EXPECT_FALSE(run_main({c.key})) << c.name;
        EXPECT_EQ(speaker.bells, c.bells) << c.name;
        // A refused key leaves the bar on Edit.
        EXPECT_EQ(shell.selected, 1) << c.name;
    }
}

TEST_F(MainScreen, QuitWithoutChangesEndsAtOnce) {
    for (Step quit : {ch('q'), ch('Q'), key(KEY_END)}) {
        reset_all();
        std::vector<Step> keys{quit};
        // End only moves the bar to Quit; Enter is needed to choose it.
        if (quit.keys[0].scan == KEY_END.scan) keys.push_back(key(KEY_ENTER));
        EXPECT_TRUE(run_main(keys));
        // No question appears on row 1 when nothing was changed.
        EXPECT_EQ(row_text(1, 2, 40), std::string(39, ' '));
    }
}

TEST_F(MainScreen, QuitWithChangesAsks) {
    struct Case {
        const char* name;
        std::vector<Step> answer;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"No drops the changes", {ch('n')}, true},
        {"ESC stays", {key(KEY_ESC)}, false},
        // The save's message waits for a key and leaves it to the menu bar: ESC there does nothing.
        {"Yes without a file fails to save and stays", {ch('y'), key(KEY_ESC)}, false},
    };
    for (const Case& c : cases) {
        reset_all();
        book.book_modified = true;
        script({ch('q')});
        bool asked = false;
        // Stop right at the question to read it.
        run_script([] { show_main_screen(); });
        EXPECT_EQ(row_text(1, 2, 34), "Do you wish to save your changes?") << c.name;
        EXPECT_EQ(row_text(1, 36, 44), " Yes  No ");
        EXPECT_EQ(row_text(25, 26, 32), "-Cancel");
        asked = true;
        // A fresh run from the same start then feeds q followed by the case's answer.
        reset_all();
        book.book_modified = true;
        std::vector<Step> keys{ch('q')};
        keys.insert(keys.end(), c.answer.begin(), c.answer.end());
        EXPECT_EQ(run_main(keys), c.ends) << c.name;
        EXPECT_TRUE(asked);
        if (!c.ends) {
            // Staying leaves the bar on Quit, highlighted over columns 58 to 63, and puts row 25
            // back to the menu legend.
            EXPECT_EQ(shell.selected, 8) << c.name;
            EXPECT_TRUE(attrs_are(2, 58, 63, 0x20)) << c.name;
            EXPECT_EQ(row_text(25, 26, 32), "-Menu  ") << c.name;
        }
    }
}

TEST_F(MainScreen, F1ShowsHelpAndRestoresTheScreenExactly) {
    EXPECT_FALSE(run_main({}));
    const auto before = video.cells;
    // The calendar is set again after each reset_all, as in SetUp, so the panel matches the screen
    // saved in before.
    reset_all();
    calendar.month = 3;
    calendar.year = 2024;
    EXPECT_FALSE(run_main({key(KEY_F1)}));
    EXPECT_NE(row_text(3).find("HELP for the MAIN MENU"), std::string::npos) << screen_text();
    reset_all();
    calendar.month = 3;
    calendar.year = 2024;
    // Down inside the help, then ESC, must leave every cell and attribute as it was before F1.
    EXPECT_FALSE(run_main({key(KEY_F1), key(KEY_DOWN), key(KEY_ESC)}));
    EXPECT_EQ(video.cells, before);
}

TEST_F(MainScreen, PanelFramesShowWhichSideIsActive) {
    EXPECT_FALSE(run_main({}));
    // Side 0 gives the calendar panel double corners and tees on rows 3 and 12 and the legend
    // "-Cancel". Side 1 turns them back to single lines and doubles row 3 at column 1 instead.
    draw_panel_frames(0);
    EXPECT_EQ(row_text(3, 51, 51), "╔");
    EXPECT_EQ(row_text(12, 51, 51), "╟");
    EXPECT_EQ(row_text(12, 80, 80), "╢");
    EXPECT_EQ(row_text(3, 1, 1), "─");
    EXPECT_EQ(row_text(25, 26, 32), "-Cancel");
    draw_panel_frames(1);
    EXPECT_EQ(row_text(12, 51, 51), "├");
    EXPECT_EQ(row_text(3, 1, 1), "═");
}

TEST_F(MainScreen, IdleMainScreenSleepsUntilTheNextMinute) {
    set_fake_time(2024, 3, 1, 9, 7, 30);
    // The clock starts at 9:07:30, and the 40-second pause crosses into 9:08. At most three waits
    // shows that the screen sleeps until the minute changes rather than polling.
    EXPECT_FALSE(run_main({pause(40000)}));
    EXPECT_EQ(row_text(1, 62, 69), " 9:08 am");
    EXPECT_LE(fake.waits, 3) << "no busy waiting";
}

}  // namespace
