#include "calendar/calendar.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Days before each month in a common year; the leap day is taken care of separately.
constexpr int16_t DAYS_BEFORE_MONTH[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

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

AttrPair title_pair(int style) {
    switch (style) {
        case TITLE_EDITING: return AttrPair{0x0E, 0x0F};
        case TITLE_ACTIVE: return AttrPair{0x20, 0x70};
        case TITLE_ALERT: return AttrPair{0x8E, 0x8F};
        default: return ATTR_PLAIN;
    }
}

}  // namespace

void reset_calendar() {
    calendar = CalendarState{};
    free_all_memos();
}

bool is_leap_year(int year) {
    if (year % 100 != 0) return year % 4 == 0;
    return (year / 100) % 4 == 0;
}

// Kept in 16-bit arithmetic throughout: for every date from 1583 to 9999 the
// running sum stays between 2 and 10,823, and truncating division is what the
// century correction relies on.
int day_of_week(int month, int day, int year) {
    int16_t y = static_cast<int16_t>(year);
    int16_t s = (month >= 2 && month <= 12) ? DAYS_BEFORE_MONTH[month] : 0;
    s = static_cast<int16_t>(s + day);
    s = static_cast<int16_t>(s + (y - 1582));
    s = static_cast<int16_t>(s + (y - 1580) / 4);
    if (y > 1600) {
        int16_t t = static_cast<int16_t>(y / 100 - 16);
        s = static_cast<int16_t>(s - (t - t / 4));
    }
    if (is_leap_year(y) && month <= 2) s = static_cast<int16_t>(s - 1);
    int r = s % 7 - 2;
    if (r <= 0) r += 7;
    return r;
}

int days_in_month(int month, int year) {
    switch (month) {
        case 2: return is_leap_year(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11: return 30;
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12: return 31;
        default: return -1;
    }
}

void set_calendar_today() {
    LocalTime today = local_time();
    calendar.month = std::clamp(today.month, 1, 12);
    calendar.year = std::clamp(today.year, FIRST_YEAR, LAST_YEAR);
}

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
