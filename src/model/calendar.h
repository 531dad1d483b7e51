// The perpetual calendar (January 1583 to December 9999): the calendar month,
// weekday arithmetic, and the memo chain that keeps one memo per month.
#pragma once

#include <cstdint>
#include <list>
#include <string>

constexpr int FIRST_YEAR = 1583;
constexpr int LAST_YEAR = 9999;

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

// ---------------------------------------------------------------- month memos

constexpr int MEMO_TEXT_MAX = 308;  // 28 columns by 11 rows
constexpr int32_t LAST_MEMO_KEY = LAST_YEAR * 100 + 12;

// The memo of one month. Records live in place in the chain, which is kept in
// ascending memo key (year * 100 + month).
struct MemoRecord {
    uint8_t reserved = 0;  // written to the file as it was read
    uint8_t month = 1;
    int16_t year = FIRST_YEAR;
    std::string text;      // no trailing blanks; empty: the record holds no memo
};

using MemoChain = std::list<MemoRecord>;
using MemoRef = MemoChain::iterator;

struct MemoState {
    MemoChain chain;                  // head (smallest key) to tail
    MemoRef current = chain.end();    // the lookup's cursor; end(): none

    MemoState() = default;
    MemoState(const MemoState&) = delete;
    MemoState& operator=(const MemoState&) = delete;
};
inline MemoState memos;

// The key a memo is ordered by.
int32_t memo_key(const MemoRecord& memo);
// The key of the calendar month.
int32_t calendar_key();
// Moves the current memo next to the calendar month's place; true when it is that month's memo with text.
bool find_month_memo();
// A new textless record for the calendar month, made current: placed by key, or (placed == 0, the
// file loader) appended after the current memo. False (current memo unchanged) when memory is short.
bool create_memo(int placed);
// Removes the current memo when it belongs to the calendar month.
void delete_month_memo();
// Frees every memo; no memo is current.
void free_all_memos();
