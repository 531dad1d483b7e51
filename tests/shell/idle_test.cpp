/*
 * Checks idle_tick, the pass the shell runs while it waits. The pass draws the clock at the right
 * end of row 1 and the INSERT, CAPS and NUM indicators in the middle of row 25, and it puts the
 * cursor back at the top left. Each test sets the fake clock or the input flags, runs one or more
 * passes and reads the cells back through the harness.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "support/harness.h"
#include "screens/utility/utility.h"

namespace {

class Idle : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        clear_screen(0x00, 0x00);
    }
};

TEST_F(Idle, ClockCellsFollowTheTwelveHourForm) {
    struct Case {
        int year, month, day, hour, minute;
        const char* cells;  // columns 62..79 of row 1
    };
    // Hour 0 shows as 12 am, 12 as 12 pm and 13 as 1 pm. The hour is padded to two cells. The date
    // has no leading zeros and a two-digit year, and it is right-aligned to end at column 79.
    const Case cases[] = {
        {1994, 12, 25, 0, 5, "12:05 am  12/25/94"},
        {1994, 3, 7, 12, 0, "12:00 pm    3/7/94"},
        {2001, 3, 17, 9, 7, " 9:07 am   3/17/01"},
        {2024, 11, 5, 13, 59, " 1:59 pm   11/5/24"},
        {2000, 1, 1, 23, 10, "11:10 pm    1/1/00"},
    };
    for (const Case& c : cases) {
        clear_screen(0x00, 0x00);
        set_fake_time(c.year, c.month, c.day, c.hour, c.minute);
        idle_tick();
        EXPECT_EQ(row_text(1, 62, 79), c.cells);
        // Columns 67, 70 and 71 are the gaps around am/pm, and column 80 lies past the date; none
        // of them gets an attribute. Columns 62 and 72 do get one even when they hold padding
        // blanks, as in " 9:07" and "    3/7/94".
        EXPECT_EQ(attr_at(67, 1), 0x00) << "column 67 is never written";
        EXPECT_EQ(attr_at(70, 1), 0x00);
        EXPECT_EQ(attr_at(71, 1), 0x00);
        EXPECT_EQ(attr_at(80, 1), 0x00);
        EXPECT_EQ(attr_at(62, 1), 0x06);
        EXPECT_EQ(attr_at(72, 1), 0x06);
    }
}

TEST_F(Idle, SwitchingTheClockOffBlanksItOnce) {
    idle_tick();
    utility.clock_on = false;
    idle_tick();
    // Turning the clock off clears columns 62 to 80 on the next pass; the put_char after it shows
    // that later passes leave the area alone.
    EXPECT_EQ(row_text(1, 62, 80), std::string(19, ' '));
    put_char(65, 1, 'x', 0x07, 0x07);
    idle_tick();
    EXPECT_EQ(char_at(65, 1), 'x') << "blanked only once";
}

TEST_F(Idle, IndicatorsShareTheirEdgeBlanks) {
    input.insert_on = true;
    input.caps_lock = true;
    input.num_lock = true;
    idle_tick();
    // Cells 35–42 hold " INSERT ", 42–47 " CAPS " and 47–51 " NUM ", so columns 42 and 47 are each
    // shared by two neighbours.
    EXPECT_EQ(row_text(25, 35, 51), " INSERT CAPS NUM ");
    EXPECT_TRUE(attrs_are(25, 35, 51, 0x60));
    input.caps_lock = false;
    idle_tick();
    EXPECT_EQ(row_text(25, 35, 51), " INSERT      NUM ");
    EXPECT_TRUE(attrs_are(25, 42, 46, 0x07)) << "CAPS blanked once, INSERT's last blank with it";
    EXPECT_EQ(attr_at(47, 25), 0x60) << "NUM, drawn after CAPS, keeps the shared blank";
    idle_tick();
    EXPECT_EQ(attr_at(42, 25), 0x60) << "INSERT repaints its last blank on the following pass";
    EXPECT_TRUE(attrs_are(25, 43, 46, 0x07));
    input.insert_on = false;
    input.num_lock = false;
    idle_tick();
    EXPECT_EQ(row_text(25, 35, 51), std::string(17, ' '));
    // With every flag off the whole area is blank and the shell's count of shown indicators is
    // back to zero.
    EXPECT_EQ(shell.indicators_shown, 0);
}

TEST_F(Idle, IdleParksTheCursor) {
    set_cursor(40, 10);
    idle_tick();
    EXPECT_EQ(video.cursor_column, 1);
    EXPECT_EQ(video.cursor_row, 1);
}

}  // namespace
