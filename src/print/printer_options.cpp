// The printer options: paper commands that go out at once, and the port that
// every later job of the run goes to.

#include <string>
#include <vector>

#include "print/menu_item.h"
#include "print/print.h"
#include "ui/ui.h"

namespace {

constexpr int BOX_LEFT = 54, BOX_TOP = 5, BOX_RIGHT = 68, BOX_BOTTOM = 10;
constexpr int ITEM_LINE_FEED = 1, ITEM_FORM_FEED = 2, ITEM_PORT = 3, ITEM_EXIT = 4;
constexpr int PORT_NAME_COLUMN = 61;

constexpr MenuItemText OPTION_ITEMS[4] = {
    {6, 0, "", 56, " L", 58, "ine Feed ", 56, " Line Feed "},
    {7, 0, "", 56, " F", 58, "orm Feed ", 56, " Form Feed "},
    {8, 0, "", 56, " P", 58, "ort ", 56, " Port "},
    {9, 56, " E", 58, "x", 59, "it      ", 56, " Exit      "},
};

constexpr const char* PORT_NAMES[PRINTER_PORTS] = {" LPT1 ", " LPT2 ", " LPT3 ", " LPT4 "};

PrinterOptionsState& options = printer_options_state;

const char* port_name(int port) { return port >= 0 && port < PRINTER_PORTS ? PORT_NAMES[port] : "      "; }

void select(int item) {
    options.item = options.remembered = item;
    draw_printer_options(item);
}

// A paper command is a job of its own, so a printer that is not ready holds it with the usual offer to stop.
void feed(int item, int (*send)(int)) {
    select(item);
    show_hints(HINTS_CANCEL);
    begin_print_job();
    send(1);
    end_print_job();
    show_hints(HINTS_MENU);
}

void choose(int item) {
    switch (item) {
        case ITEM_LINE_FEED: feed(item, print_line_feeds); return;
        case ITEM_FORM_FEED: feed(item, print_form_feeds); return;
        case ITEM_PORT:
            print_state.printer_port = (print_state.printer_port + 1) % PRINTER_PORTS;
            select(item);
            return;
        default: options.leave = true; return;
    }
}

void on_line_feed(const KeyEvent&) { choose(ITEM_LINE_FEED); }
void on_form_feed(const KeyEvent&) { choose(ITEM_FORM_FEED); }
void on_port(const KeyEvent&) { choose(ITEM_PORT); }
void on_exit(const KeyEvent&) { choose(ITEM_EXIT); }
void on_enter(const KeyEvent&) { choose(options.item); }
void on_escape(const KeyEvent&) { select(options.remembered); }
void on_up(const KeyEvent&) { select(options.item == ITEM_LINE_FEED ? ITEM_EXIT : options.item - 1); }
void on_down(const KeyEvent&) { select(options.item == ITEM_EXIT ? ITEM_LINE_FEED : options.item + 1); }
void on_home(const KeyEvent&) {
    if (options.item != ITEM_LINE_FEED) select(ITEM_LINE_FEED);
}
void on_end(const KeyEvent&) {
    if (options.item != ITEM_EXIT) select(ITEM_EXIT);
}

constexpr KeyBinding OPTION_KEYS[] = {
    {{0x26, 'L'}, true, on_line_feed}, {{0x21, 'F'}, true, on_form_feed}, {{0x19, 'P'}, true, on_port},
    {{0x2D, 'X'}, true, on_exit},      {KEY_ENTER, false, on_enter},      {KEY_ESC, false, on_escape},
    {KEY_UP, false, on_up},            {KEY_DOWN, false, on_down},        {KEY_HOME, false, on_home},
    {KEY_END, false, on_end},
};

// Where the chosen port's jobs go, on the message row: the file or the command.
void show_destination() {
    const std::string text = std::string(port_name(print_state.printer_port)).substr(1, 4) + ": " +
                             printer_destination_text(print_state.printer_port);
    put_text(2, 1, fit_message_row(text), ATTR_PLAIN);
}

// A job stopped earlier must never block the paper commands; and the row above loses
// the "Printing" label and any printer error once a key has been dealt with, and
// shows where the port goes instead.
void before_each_key() {
    print_state.print_job_active = true;
    clear_message_row();
    show_destination();
}

}  // namespace

void draw_printer_options(int item) {
    for (int i = ITEM_LINE_FEED; i <= ITEM_EXIT; ++i) {
        if (i == item)
            draw_chosen_item(OPTION_ITEMS[i - 1], ATTR_SELECTED);
        else
            draw_menu_item(OPTION_ITEMS[i - 1], ATTR_HOT);
    }
    put_text(PORT_NAME_COLUMN, OPTION_ITEMS[ITEM_PORT - 1].row, port_name(print_state.printer_port),
             item == ITEM_PORT ? ATTR_SELECTED : ATTR_PLAIN);
}

void printer_options() {
    const size_t bytes = area_bytes(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM);
    if (!heap_probe(bytes)) {
        say_error("Insufficient memory; unable to modify. . .");
        return;
    }
    std::vector<uint8_t> saved(bytes);
    save_area(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, saved);
    show_hints(HINTS_MENU);
    draw_frame(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, 0, 0, ATTR_FRAME);
    // Where the box hangs from the Print menu's lower edge.
    put_char(BOX_LEFT, BOX_TOP, 0xCB, ATTR_FRAME);
    put_char(BOX_RIGHT, BOX_TOP, 0xCB, ATTR_FRAME);
    options = PrinterOptionsState{};
    draw_printer_options(options.item);
    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(OPTION_KEYS); },
                         .help = HELP_PRINT_MENU,
                         .done = &options.leave,
                         .before_key = before_each_key});

    restore_area(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, saved);
}
