// The perpetual calendar (January 1583 to December 9999): weekday arithmetic,
// the calendar panel on the main screen, and its month.
#pragma once

#include <cstdint>

#include "ui/ui.h"

constexpr int FIRST_YEAR = 1583;
constexpr int LAST_YEAR = 9999;

// Styles of the panel's title row.
constexpr int TITLE_PLAIN = 0;
constexpr int TITLE_EDITING = 1;
constexpr int TITLE_ACTIVE = 2;
constexpr int TITLE_ALERT = 3;

struct CalendarState {
    int month = 1;     // 1..12
    int year = 2000;   // FIRST_YEAR..LAST_YEAR
};
inline CalendarState calendar;

// Start-up state of the calendar (tests call this).
void reset_calendar();
// Weekday of a date: 1 Sunday .. 7 Saturday.
int day_of_week(int month, int day, int year);
// Days in the month of the year; -1 for a month outside 1..12.
int days_in_month(int month, int year);
// Whether the year is a Gregorian leap year.
bool is_leap_year(int year);
// Makes today's month the calendar month.
void set_calendar_today();
// The title in the style, the weekday header and day grid when asked, then the memo area.
void draw_calendar_panel(int style, int with_grid);
// The month name and year on row 4 in the style's attributes.
void draw_calendar_title(int style);
// The weekday header and the day numbers on rows 5 to 11.
void draw_calendar_grid();
// The memo area (rows 13 to 23, columns 52 to 79) for the calendar month.
void show_month_memo();
