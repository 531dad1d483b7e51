// The month sheet: the calendar month with its memo, as plain text from the
// left edge of the paper.

#include <string>

#include "model/calendar.h"
#include "screens/print/print.h"
#include "ui/ui.h"

namespace {

constexpr int WEEKDAY_HEADER_WIDTH = 27;
constexpr int MEMO_LINE = 28;  // the width of the memo area on screen

}  // namespace

void print_calendar_title() {
    const std::string name = month_name(calendar.month, 1);
    // Centres "name  year" over the weekday header.
    print_spaces(WEEKDAY_HEADER_WIDTH / 2 - (static_cast<int>(name.size()) + 6) / 2);
    print_bold(name);
    print_spaces(2);
    print_bold(std::to_string(calendar.year));
    print_new_lines(2);
}

void print_calendar_grid() {
    const int first = day_of_week(calendar.month, 1, calendar.year);
    const int days = days_in_month(calendar.month, calendar.year);
    print_text("Sun Mon Tue Wed Thu Fri Sat");
    print_new_lines(1);
    // Every day number ends in the third of its weekday's four columns.
    print_spaces((first - 1) * 4 + 2);
    int weekday = first - 1;
    for (int day = 1; day <= days; ++day) {
        print_text(std::to_string(day));
        ++weekday;
        const bool two_digits_next = day >= 9;
        if (weekday % 7 == 0) {
            print_new_lines(1);
            print_spaces(two_digits_next ? 1 : 2);
        } else {
            print_spaces(two_digits_next ? 2 : 3);
        }
    }
    print_new_lines(1);
}

void print_calendar_memo() {
    if (!find_month_memo()) return;
    const std::string& text = memos.current->text;
    print_new_lines(1);
    for (size_t i = 0; i < text.size() && print_state.print_job_active; ++i) {
        if (i % MEMO_LINE == 0) print_new_lines(1);
        print_char(static_cast<uint8_t>(text[i]));
    }
    print_new_lines(1);
}

void print_calendar() {
    begin_print_job();
    show_hints(HINTS_CANCEL);
    if (print_new_lines(1)) {
        print_calendar_title();
        if (print_state.print_job_active) print_calendar_grid();
        if (print_state.print_job_active) print_calendar_memo();
    }
    end_print_job();
    show_hints(HINTS_MENU);
    clear_message_row();
}
