#include "model/calendar.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Days before each month in a common year; the leap day is taken care of separately.
constexpr int16_t DAYS_BEFORE_MONTH[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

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
