// The printer options: paper commands that go out at once, and the port that
// every later job of the run goes to.

#include <string>
#include <vector>

#include "screens/print/print.h"
#include "ui/menu.h"
#include "ui/ui.h"

namespace {

constexpr int BOX_LEFT = 54, BOX_TOP = 5, BOX_RIGHT = 68, BOX_BOTTOM = 10;

constexpr const char* PORT_NAMES[PRINTER_PORTS] = {" LPT1 ", " LPT2 ", " LPT3 ", " LPT4 "};

const char* port_name(int port) { return port >= 0 && port < PRINTER_PORTS ? PORT_NAMES[port] : "      "; }

// A paper command is a job of its own, so a printer that is not ready holds it with the usual offer to stop.
void feed(int (*send)(int)) {
    show_hints(HINTS_CANCEL);
    begin_print_job();
    send(1);
    end_print_job();
    show_hints(HINTS_MENU);
}

constexpr MenuItem OPTION_ITEMS[] = {
    {{"~L~ine Feed"}, [](MenuRun&) { feed(print_line_feeds); }},
    {{"~F~orm Feed"}, [](MenuRun&) { feed(print_form_feeds); }},
    {{"~P~ort"}, [](MenuRun&) { print_state.printer_port = (print_state.printer_port + 1) % PRINTER_PORTS; },
     [](const MenuRun&) { return std::string_view(port_name(print_state.printer_port)); }},
    {{"E~x~it"}},
};
constexpr Menu OPTIONS{.shape = MenuShape::COLUMN, .left = BOX_LEFT, .top = BOX_TOP, .right = BOX_RIGHT,
                       .items = OPTION_ITEMS, .value_width = 6};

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
    MenuRun run{.menu = &OPTIONS};
    draw_menu(run);
    run_menu(run, HELP_PRINT_MENU, before_each_key);

    restore_area(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, saved);
}
