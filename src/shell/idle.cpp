/*
 * Draws the time, date and keyboard indicators that every input loop refreshes. ShellState records
 * what is on screen, so an item switched off is blanked once and not on every pass. idle_tick runs
 * the clock, then the indicators, then parks the cursor.
 */
#include "shell/shell.h"
#include "ui/ui.h"
#include "screens/utility/utility.h"

void reset_shell() { shell = ShellState{}; }

static void put_digit(int column, int row, int digit, uint8_t colour, uint8_t mono) {
    put_char(column, row, static_cast<uint8_t>('0' + digit), colour, mono);
}

void draw_time(int column, int row, uint8_t colour, uint8_t mono) {
    LocalTime t = local_time();
    int h = t.hour;
    const char* suffix = "am";
    // Converts to 12-hour form: hour 0 gives 12 am, 12 stays 12 pm and 23 gives 11 pm.
    if (h > 11) {
        suffix = "pm";
        if (h > 12) h -= 12;
    } else if (h == 0) {
        h = 12;
    }
    // A one-digit hour gets a leading blank, so the colon always lands in the third cell, as in "
    // 9:05".
    if (h <= 9) {
        put_char(column, row, ' ', colour, mono);
        put_digit(column + 1, row, h, colour, mono);
    } else {
        put_digit(column, row, h / 10, colour, mono);
        put_digit(column + 1, row, h % 10, colour, mono);
    }
    put_char(column + 2, row, ':', colour, mono);
    put_digit(column + 3, row, t.minute / 10, colour, mono);
    put_digit(column + 4, row, t.minute % 10, colour, mono);
    // The cell at column + 5 is never written; the suffix starts in the seventh cell.
    put_text(column + 6, row, suffix, colour, mono);
}

void draw_date(int column, int row, uint8_t colour, uint8_t mono) {
    LocalTime t = local_time();
    const int y = t.year % 100, mo = t.month, d = t.day;
    std::string s;
    // A one-digit day and a one-digit month each add a leading blank, keeping eight cells: month
    // 3, day 7, year ending 05 gives "  3/7/05".
    if (d < 10) s += ' ';
    if (mo < 10) s += ' ';
    s += std::to_string(mo) + '/' + std::to_string(d) + '/';
    if (y < 10) s += '0';
    s += std::to_string(y);
    put_text(column, row, s, colour, mono);
}

void show_clock() {
    // The message standing there now is neither drawn over nor blanked.
    if (utility.clock_held) return;
    if (utility.clock_on) {
        draw_time(62, 1, 0x06, 0x07);
        draw_date(72, 1, 0x06, 0x07);
        shell.clock_shown = true;
    } else if (shell.clock_shown) {
        // Blanks columns 62 to 80 of row 1; clearing clock_shown stops this from repeating on
        // later passes.
        clear_area(62, 1, 80, 1, ATTR_BLANK);
        shell.clock_shown = false;
    }
}

void show_status_indicators() {
    struct Indicator {
        int which;  // shift_state bit
        uint8_t bit;
        int column;
        int width;
        const char* label;
    };
    static constexpr Indicator INDICATORS[] = {
        {.which = 8, .bit = 1, .column = 35, .width = 8, .label = " INSERT "},
        {.which = 7, .bit = 2, .column = 42, .width = 6, .label = " CAPS "},
        {.which = 6, .bit = 4, .column = 47, .width = 5, .label = " NUM "},
    };
    // Each label is drawn while its key state holds. Its indicators_shown bit makes the clearing
    // happen only on the first pass after the key state goes off.
    for (const Indicator& ind : INDICATORS) {
        if (shift_state(ind.which)) {
            put_text(ind.column, 25, ind.label, ATTR_INDICATOR);
            shell.indicators_shown |= ind.bit;
        } else if (shell.indicators_shown & ind.bit) {
            clear_area(ind.column, 25, ind.column + ind.width - 1, 25, ATTR_PLAIN);
            shell.indicators_shown &= static_cast<uint8_t>(~ind.bit);
        }
    }
}

void idle_tick() {
    show_clock();
    show_status_indicators();
    // The cursor is set after all the drawing above, so it always ends at the top-left cell.
    set_cursor(1, 1);
}
