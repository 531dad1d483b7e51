// Display and printing on screen: the Display menu with its switches and lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/book.h"
#include "model/display.h"

enum class DisplayFocus { BAR, LISTS, SWITCHES };

struct DisplayMenuState {
    DisplayFocus focus = DisplayFocus::BAR;
    int item = 1;  // the bar's item, kept while a column has the focus
    int row = 0;   // the focused column's row
    bool switch_changed = false;
    bool leave = false;
};
inline DisplayMenuState display_menu_state;

// The Display command: the switches and the active list, then the browser.
void display_menu();
// The Display menu's Everything/Nothing/Exit bar; item 0 when a column has the focus.
void draw_display_bar(int item);
// The list column, one row per list from the Entire List; `row` 0 highlights none.
void draw_list_column(int row);
// The five switch rows with their yes/no values; `row` 0 highlights none.
void draw_switch_column(int row);

// ---------------------------------------------------------------- printer output

// What the message row says about a port that is not ready, in the order the
// conditions are looked at; PRINTER_ERROR_NONE shows nothing.
enum PrinterError : int {
    PRINTER_ERROR_TIME_OUT = 0,
    PRINTER_ERROR_IO = 4,
    PRINTER_ERROR_OFF_LINE = 5,
    PRINTER_ERROR_PAPER = 6,
    PRINTER_ERROR_NONE = 7,
};

// How long the wait for a port that is not ready sleeps between two looks,
// unless a key comes first.
constexpr int PRINTER_LOOK_MS = 500;

// Starts a print job: the flag set, nothing sent yet.
void begin_print_job();
// Hands what the job sent to the port, waiting (with the offer to stop) while the
// port cannot take it; a stopped job is dropped. Whether the job is still running.
bool end_print_job();

// Every output operation returns 0 once the job is stopped (now or earlier)
// and sends nothing then; otherwise the number given below.
// One character; 1.
int print_char(uint8_t ch);
// Every character of the text; its length.
int print_text(std::string_view text);
// ch, count times; count.
int print_repeat(int count, uint8_t ch);
// The text, one backspace per character, the text again: struck twice; its length.
int print_bold(std::string_view text);
// count blanks; count.
int print_spaces(int count);
// count carriage returns with line feeds; count.
int print_new_lines(int count);
// count line feeds; count.
int print_line_feeds(int count);
// count form feeds; count.
int print_form_feeds(int count);
// count backspaces; count.
int print_backspaces(int count);
// One carriage return; 1.
int print_carriage_return();

// The error the current port's destination reports right now.
PrinterError printer_error_code();
// "Printer error: " and the code's message on row 1; PRINTER_ERROR_NONE shows nothing.
void show_printer_error(PrinterError code);
// The message of a code, padded to 31 characters ("" for PRINTER_ERROR_NONE).
std::string_view printer_error_message(PrinterError code);
// A text as the message row shows it from column 2: what is not plain ASCII becomes '?',
// and a text longer than the row is cut, ending in "...".
std::string fit_message_row(std::string_view text);

// ---------------------------------------------------------------- layouts

constexpr int ADDRESS_SHEET_MARGIN = 7;
constexpr int LABEL_LINES = 5;
constexpr int SEND_INDENT = 25;

// The current address as an address-sheet entry (nothing when it is outside the active list).
void print_address();
// The current address as one mailing label of six lines.
void print_label();
// Prints the next name line at or after `position` (1 name .. 5 city, state and zip) that is
// switched on and set, as margin blanks and its text; width becomes the characters printed.
bool next_name_line(const AddressRecord& record, int& position, int margin, int& width);
// The calendar month as a month sheet: the bold title, the day grid and the memo.
void print_calendar();
void print_calendar_title();
void print_calendar_grid();
void print_calendar_memo();
// An envelope: the return address at the margin, the send address further right (null: empty box).
void print_envelope(const AddressRecord* return_address, const AddressRecord* send_address);
// The address's name lines at margin blanks, made up to five lines; whether the job still runs.
bool print_envelope_block(int margin, const AddressRecord* address);

// ---------------------------------------------------------------- the print screens

// The Print command of the menu bar: envelopes, address sheets, labels, month sheets and
// the printer options; then the browser.
void print_menu();
// Line Feed, Form Feed and the port, in a box under the Print menu.
void printer_options();
// The envelope picture with its two address boxes, its menu and the margin.
void envelope_screen();
// The neighbour of an address along the chain (whole_chain false: within the active list);
// the address itself when it has none; end() stays end().
AddressRef next_address_for_box(AddressRef address, bool whole_chain);
AddressRef prev_address_for_box(AddressRef address, bool whole_chain);
