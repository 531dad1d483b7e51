#include "book/book.h"
#include "calendar/calendar.h"
#include "files/files.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

constexpr int CALENDAR_HELP_TOPIC = 11;

// A handler returns true when its key gives the keyboard back.
using CalendarAction = bool (*)();

struct CalendarKey {
    KeyEvent key;
    CalendarAction act;
};

// Shows a month that has just become the calendar month.
void show_new_month() { draw_calendar_panel(TITLE_ACTIVE, 1); }

// The steps stop at the ends of the range without a redraw: holding a key
// there must neither flicker nor sound.
bool previous_month() {
    int month = calendar.month - 1;
    int year = calendar.year;
    if (month < 1) {
        month = 12;
        --year;
    }
    if (year < FIRST_YEAR) return false;
    calendar.month = month;
    calendar.year = year;
    show_new_month();
    return false;
}

bool next_month() {
    int month = calendar.month + 1;
    int year = calendar.year;
    if (month > 12) {
        month = 1;
        ++year;
    }
    if (year > LAST_YEAR) return false;
    calendar.month = month;
    calendar.year = year;
    show_new_month();
    return false;
}

bool previous_year() {
    if (calendar.year <= FIRST_YEAR) return false;
    --calendar.year;
    show_new_month();
    return false;
}

bool next_year() {
    if (calendar.year >= LAST_YEAR) return false;
    ++calendar.year;
    show_new_month();
    return false;
}

bool first_month() {
    if (calendar.month == 1) return false;
    calendar.month = 1;
    show_new_month();
    return false;
}

bool last_month() {
    if (calendar.month == 12) return false;
    calendar.month = 12;
    show_new_month();
    return false;
}

bool open_memo() {
    open_month_memo();
    return false;
}

// The title blinks while the question is up. Yes counts as a change of the
// book even when the month had no memo to lose.
bool delete_memo() {
    draw_calendar_panel(TITLE_ALERT, 0);
    if (confirm_delete()) {
        book.book_modified = true;
        delete_month_memo();
    }
    draw_calendar_panel(TITLE_ACTIVE, 0);
    return false;
}

bool help() {
    show_help(CALENDAR_HELP_TOPIC);
    return false;
}

bool save() {
    save_book(true);
    return false;
}

bool leave() { return true; }

// Keys with an ASCII code match on scan and ASCII code together, extended
// keys on their scan code, so keypad digits typed under Num Lock do not step.
constexpr CalendarKey CALENDAR_KEYS[] = {
    {KEY_ENTER, open_memo},       {{0x1E, 1}, open_memo},  {{0x12, 5}, open_memo},
    {{0x20, 4}, delete_memo},     {KEY_ESC, leave},        {KEY_LEFT, leave},
    {KEY_RIGHT, leave},           {KEY_F1, help},          {KEY_F2, save},
    {KEY_HOME, first_month},      {KEY_END, last_month},   {KEY_UP, previous_month},
    {KEY_DOWN, next_month},       {KEY_PGUP, previous_year}, {KEY_PGDN, next_year},
};

CalendarAction find_action(const KeyEvent& k) {
    for (const CalendarKey& entry : CALENDAR_KEYS)
        if (entry.key == k) return entry.act;
    return nullptr;
}

}  // namespace

void calendar_navigate() {
    draw_panel_frames(0);
    draw_calendar_panel(TITLE_ACTIVE, 0);
    for (;;) {
        KeyEvent k;
        if (poll_key(k)) {
            if (CalendarAction act = find_action(k)) {
                if (act()) break;
            } else {
                reject_key(k);
            }
        }
        idle_tick();
    }
    draw_calendar_panel(TITLE_PLAIN, 0);
    draw_panel_frames(1);
}
