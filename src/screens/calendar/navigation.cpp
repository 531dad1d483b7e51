#include "screens/book/browser.h"
#include "screens/calendar/panel.h"
#include "ui/ui.h"

namespace {

// Shows a month that has just become the calendar month.
void show_new_month() { draw_calendar_panel(TITLE_ACTIVE, 1); }

// The steps stop at the ends of the range without a redraw: holding a key
// there must neither flicker nor sound.
void previous_month(const KeyEvent&) {
    int month = calendar.month - 1;
    int year = calendar.year;
    if (month < 1) {
        month = 12;
        --year;
    }
    if (year < FIRST_YEAR) return;
    calendar.month = month;
    calendar.year = year;
    show_new_month();
}

void next_month(const KeyEvent&) {
    int month = calendar.month + 1;
    int year = calendar.year;
    if (month > 12) {
        month = 1;
        ++year;
    }
    if (year > LAST_YEAR) return;
    calendar.month = month;
    calendar.year = year;
    show_new_month();
}

void previous_year(const KeyEvent&) {
    if (calendar.year <= FIRST_YEAR) return;
    --calendar.year;
    show_new_month();
}

void next_year(const KeyEvent&) {
    if (calendar.year >= LAST_YEAR) return;
    ++calendar.year;
    show_new_month();
}

void first_month(const KeyEvent&) {
    if (calendar.month == 1) return;
    calendar.month = 1;
    show_new_month();
}

void last_month(const KeyEvent&) {
    if (calendar.month == 12) return;
    calendar.month = 12;
    show_new_month();
}

void open_memo(const KeyEvent&) {
    open_month_memo();
}

// The title blinks while the question is up. Yes counts as a change of the
// book even when the month had no memo to lose.
void delete_memo(const KeyEvent&) {
    draw_calendar_panel(TITLE_ALERT, 0);
    if (confirm_delete()) {
        book.book_modified = true;
        delete_month_memo();
    }
    draw_calendar_panel(TITLE_ACTIVE, 0);
}

void leave(const KeyEvent&) { calendar_panel.leave = true; }

// Keys with an ASCII code match on scan and ASCII code together, extended
// keys on their scan code, so keypad digits typed under Num Lock do not step.
constexpr KeyBinding CALENDAR_KEYS[] = {
    {KEY_ENTER, false, open_memo},       {{0x1E, 1}, false, open_memo},    {{0x12, 5}, false, open_memo},
    {{0x20, 4}, false, delete_memo},     {KEY_ESC, false, leave},          {KEY_LEFT, false, leave},
    {KEY_RIGHT, false, leave},           {KEY_HOME, false, first_month},   {KEY_END, false, last_month},
    {KEY_UP, false, previous_month},     {KEY_DOWN, false, next_month},    {KEY_PGUP, false, previous_year},
    {KEY_PGDN, false, next_year},
};

}  // namespace

void calendar_navigate() {
    draw_panel_frames(0);
    draw_calendar_panel(TITLE_ACTIVE, 0);
    calendar_panel.leave = false;
    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(CALENDAR_KEYS); },
                         .help = HELP_CALENDAR,
                         .done = &calendar_panel.leave,
                         .keypad_as_cursor = false});
    draw_calendar_panel(TITLE_PLAIN, 0);
    draw_panel_frames(1);
}

void reset_calendar_panel() { calendar_panel = CalendarPanelState{}; }
