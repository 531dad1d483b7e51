/*
 * Checks the calendar's date arithmetic against std::chrono's proleptic Gregorian calendar and
 * checks what the calendar panel draws into the fake screen. The grid tests read rows 6 to 11 and
 * columns 53 to 78, and usually draw one month over another so numbers left from the first must be
 * erased. expected_grid rebuilds the grid from the chrono reference, and the last grid test tries
 * every pair of month shapes. The title and panel tests check where the name and year fall in row
 * 4, the attribute of each style in colour and mono, and that the memo rows are cleared.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "support/harness.h"

namespace {

namespace chr = std::chrono;

class Calendar : public ::testing::Test {
protected:
    // Every test starts from reset global state and fake screen.
    void SetUp() override { reset_all(); }
};

// 1 Sunday .. 7 Saturday, from the standard library's proleptic Gregorian calendar.
int reference_weekday(int month, int day, int year) {
    chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)}, chr::day{static_cast<unsigned>(day)}};
    // c_encoding gives 0 for Sunday to 6 for Saturday, so adding 1 gives the 1..7 scale; 1 Jan
    // 2000 is a Saturday, so 6 + 1 = 7.
    return static_cast<int>(chr::weekday{chr::sys_days{ymd}}.c_encoding()) + 1;
}

int reference_length(int month, int year) {
    // year_month_day_last gives the month's last day, for example 28 for February 1900 and 29 for
    // February 2000.
    chr::year_month_day_last last{chr::year{year}, chr::month_day_last{chr::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

TEST_F(Calendar, ArithmeticAgreesWithTheGregorianCalendarForEveryMonth) {
    std::vector<std::string> wrong;
    // The loop stops at the first year that ends with ten or more mismatches, so the failure
    // message stays short.
    for (int year = FIRST_YEAR; year <= LAST_YEAR && wrong.size() < 10; ++year) {
        if (is_leap_year(year) != chr::year{year}.is_leap()) wrong.push_back("leap " + std::to_string(year));
        for (int month = 1; month <= 12; ++month) {
            int length = reference_length(month, year);
            std::string when = std::to_string(month) + "/" + std::to_string(year);
            if (days_in_month(month, year) != length) wrong.push_back("length " + when);
            // The first, fifteenth and last day of each month are compared.
            for (int day : {1, 15, length})
                if (day_of_week(month, day, year) != reference_weekday(month, day, year))
                    wrong.push_back("weekday " + std::to_string(day) + " " + when);
        }
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST_F(Calendar, KnownDatesAndLengths) {
    struct Weekday {
        int month, day, year, weekday;
    };
    // Includes the first and last supported dates and the century rules, for example 1 Mar 1700
    // after a non-leap February.
    for (const Weekday& c : {Weekday{1, 1, 1583, 7}, Weekday{12, 31, 9999, 6}, Weekday{3, 1, 1700, 2},
                             Weekday{1, 1, 2000, 7}, Weekday{2, 29, 2000, 3}, Weekday{3, 1, 1600, 4}})
        EXPECT_EQ(day_of_week(c.month, c.day, c.year), c.weekday) << c.month << "/" << c.day << "/" << c.year;

    struct Length {
        int month, year, days;
    };
    // Months 0 and 13 are outside 1..12 and give -1.
    for (const Length& c : {Length{2, 1900, 28}, Length{2, 2000, 29}, Length{2, 1996, 29}, Length{2, 2023, 28},
                            Length{9, 2024, 30}, Length{12, 2024, 31}, Length{13, 2000, -1}, Length{0, 2000, -1}})
        EXPECT_EQ(days_in_month(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST_F(Calendar, TodayBecomesTheCalendarMonth) {
    // The fake clock's date is what set_calendar_today copies into the calendar's month and year.
    set_fake_time(2031, 7, 15, 12, 0);
    set_calendar_today();
    EXPECT_EQ(calendar.month, 7);
    EXPECT_EQ(calendar.year, 2031);
}

// ---------------------------------------------------------------- the day grid

void show_month(int month, int year) {
    calendar.month = month;
    calendar.year = year;
    draw_calendar_grid();
}

std::vector<std::string> grid_rows() {
    std::vector<std::string> rows;
    // Six grid rows, each read as the 26 columns 53 to 78.
    for (int row = 6; row <= 11; ++row) rows.push_back(row_text(row, 53, 78));
    return rows;
}

// The grid as it should read: each number right-aligned in its weekday's two columns.
std::vector<std::string> expected_grid(int month, int year) {
    // Six blank rows of 26 columns, enough for any month.
    std::vector<std::string> rows(6, std::string(26, ' '));
    // Offset 0 means the month starts on Sunday, the first column.
    int offset = reference_weekday(month, 1, year) - 1;
    for (int day = 1; day <= reference_length(month, year); ++day) {
        int slot = offset + day - 1;
        std::string digits = std::to_string(day);
        // Each weekday takes four columns, and a number ends in the second of them. For 1 Aug
        // 2015, a Saturday, slot 6 gives last_digit 25, the last column of row 0.
        int last_digit = 4 * (slot % 7) + 1;
        // Numbers are right-aligned: for 10 Sep 2015 slot 11 falls in row 1, with last_digit 17,
        // so "10" fills columns 16 and 17.
        rows[slot / 7].replace(last_digit + 1 - digits.size(), digits.size(), digits);
    }
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::ostringstream out;
    // The bars around each row show trailing blanks in a failure message.
    for (const std::string& r : rows) out << '|' << r << "|\n";
    return out.str();
}

TEST_F(Calendar, FebruaryStartingOnSundayFillsFourRows) {
    // August 2015 is drawn first so rows 10 and 11 hold numbers that February must erase.
    show_month(8, 2015);  // six rows, so rows 10 and 11 have numbers to lose
    show_month(2, 2015);
    EXPECT_EQ(row_text(5, 53, 79), "Sun Mon Tue Wed Thu Fri Sat");
    EXPECT_EQ(joined(grid_rows()), joined({
                                       " 1   2   3   4   5   6   7",
                                       " 8   9  10  11  12  13  14",
                                       "15  16  17  18  19  20  21",
                                       "22  23  24  25  26  27  28",
                                       "                          ",
                                       "                          ",
                                   }));
    // The erased rows must also take attribute 0, not only blanks.
    EXPECT_TRUE(attrs_are(10, 53, 78, 0x00));
    EXPECT_TRUE(attrs_are(11, 53, 78, 0x00));
    // In row 6 the cells holding digits (columns 54 and 58) have attribute 0x07 and the blanks
    // between them 0.
    EXPECT_EQ(row_attrs(6, 53, 58), (std::vector<uint8_t>{0x00, 0x07, 0x00, 0x00, 0x00, 0x07}));
}

TEST_F(Calendar, MonthStartingOnSaturdayUsesSixRows) {
    show_month(2, 2015);
    show_month(8, 2015);
    EXPECT_EQ(joined(grid_rows()), joined({
                                       "                         1",
                                       " 2   3   4   5   6   7   8",
                                       " 9  10  11  12  13  14  15",
                                       "16  17  18  19  20  21  22",
                                       "23  24  25  26  27  28  29",
                                       "30  31                    ",
                                   }));
    // Leading blanks before the 1 keep attribute 0; only the cell holding the 1 has 0x07.
    EXPECT_TRUE(attrs_are(6, 53, 77, 0x00));
    EXPECT_EQ(attr_at(78, 6), 0x07);
}

TEST_F(Calendar, FiveRowMonthAfterSixRowMonthLeavesNoStaleRow) {
    show_month(8, 2015);  // Saturday start, 31 days: six rows
    show_month(9, 2015);  // Tuesday start, 30 days: five rows
    EXPECT_EQ(joined(grid_rows()), joined({
                                       "         1   2   3   4   5",
                                       " 6   7   8   9  10  11  12",
                                       "13  14  15  16  17  18  19",
                                       "20  21  22  23  24  25  26",
                                       "27  28  29  30            ",
                                       "                          ",
                                   }));
}

TEST_F(Calendar, AnyMonthDrawnOverAnyOtherReadsCleanly) {
    // One month for each weekday of the first day and each length: every shape the grid can take.
    std::vector<std::pair<int, int>> shapes;
    // Indexed by weekday 1..7 and length 28..31, so each shape is kept only once.
    bool seen[8][32] = {};
    for (int year = 2000; year <= 2030; ++year)
        for (int month = 1; month <= 12; ++month) {
            int first = reference_weekday(month, 1, year), length = reference_length(month, year);
            if (!seen[first][length]) {
                seen[first][length] = true;
                shapes.emplace_back(month, year);
            }
        }
    // Seven first weekdays times four lengths gives 28 shapes, all of which occur from 2000 to
    // 2030.
    ASSERT_EQ(shapes.size(), 28u);
    clear_screen(0x00, 0x00);
    // 28 × 28 pairs, each drawn over the other, so every overlap of a longer month by a shorter
    // one is tried.
    for (auto [before_month, before_year] : shapes)
        for (auto [month, year] : shapes) {
            show_month(before_month, before_year);
            show_month(month, year);
            ASSERT_EQ(joined(grid_rows()), joined(expected_grid(month, year)))
                << month << "/" << year << " after " << before_month << "/" << before_year;
        }
}

// ---------------------------------------------------------------- the title row

TEST_F(Calendar, TitlePlacesNameAndYearByMonth) {
    struct Case {
        int month;
        // name_at and year_at are absolute screen columns.
        int name_at, year_at;
    };
    const Case cases[] = {{1, 60, 69}, {2, 59, 69}, {3, 61, 68}, {4, 61, 68},  {5, 62, 67},  {6, 61, 67},
                          {7, 61, 67}, {8, 60, 68}, {9, 59, 70}, {10, 60, 69}, {11, 59, 69}, {12, 59, 69}};
    for (const Case& c : cases) {
        // Reset per case, so no earlier title is left in the row.
        reset_all();
        calendar.month = c.month;
        calendar.year = 1583;
        draw_calendar_title(TITLE_PLAIN);
        std::string name = month_name(c.month, 1);
        std::string expected(28, ' ');
        // Row 4 is read from column 52, so columns are shifted by 52; January's name starts at 60
        // (offset 8) and its year at 69 (offset 17).
        expected.replace(c.name_at - 52, name.size(), name);
        expected.replace(c.year_at - 52, 4, "1583");
        EXPECT_EQ(row_text(4, 52, 79), expected) << name;
    }
}

TEST_F(Calendar, TitleStylesColourTheWholeRow) {
    struct Case {
        int style;
        uint8_t colour, mono;
    };
    // Each style has a colour and a mono attribute; style 9 matches no style and draws like
    // TITLE_PLAIN.
    const Case cases[] = {{TITLE_PLAIN, 0x07, 0x07},
                          {TITLE_EDITING, 0x0E, 0x0F},
                          {TITLE_ACTIVE, 0x20, 0x70},
                          {TITLE_ALERT, 0x8E, 0x8F},
                          {9, 0x07, 0x07}};
    for (const Case& c : cases)
        for (bool colour : {true, false}) {
            reset_all();
            video.colour_flag = colour;
            calendar.month = 6;
            calendar.year = 2024;
            draw_calendar_title(c.style);
            EXPECT_TRUE(attrs_are(4, 52, 79, colour ? c.colour : c.mono)) << "style " << c.style << " colour " << colour;
            // The cells just outside columns 52 to 79 keep attribute 0x07.
            EXPECT_EQ(attr_at(51, 4), 0x07);
            EXPECT_EQ(attr_at(80, 4), 0x07);
        }
}

TEST_F(Calendar, PanelWithoutGridRedrawsTitleAndBlanksTheMemoArea) {
    calendar.month = 3;
    calendar.year = 2024;
    // Drawn once with a grid so there is a grid to be left alone afterwards.
    draw_calendar_panel(TITLE_PLAIN, 1);
    std::string grid_before = joined(grid_rows());
    // Fills the memo rows so the clearing can be seen.
    for (int row = 13; row <= 23; ++row) put_text(52, row, std::string(28, 'x'), ATTR_PLAIN);

    draw_calendar_panel(TITLE_ACTIVE, 0);
    // "March" starts at 61 and "2024" at 68, as in the title placement table.
    EXPECT_EQ(row_text(4, 61, 71), "March  2024");
    EXPECT_TRUE(attrs_are(4, 52, 79, 0x20));
    // Drawing the panel without a grid leaves the grid rows as they were.
    EXPECT_EQ(joined(grid_rows()), grid_before);
    for (int row = 13; row <= 23; ++row) {
        EXPECT_EQ(row_text(row, 52, 79), std::string(28, ' ')) << row;
        EXPECT_TRUE(attrs_are(row, 52, 79, 0x00)) << row;
    }
    // The clearing stays within columns 52 to 79.
    EXPECT_EQ(char_at(51, 13), ' ');
    EXPECT_EQ(attr_at(80, 13), 0x07);
}

}  // namespace
