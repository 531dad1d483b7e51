// The program shell: start-up and shutdown, the title screen, the main screen
// with its menu bar and command loop, and the idle work every input loop runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/menu.h"

struct ShellState {
    int selected = 1;             // menu-bar item 1..8
    bool clock_shown = false;     // the time and date are on screen
    uint8_t indicators_shown = 0; // 1 INSERT, 2 CAPS, 4 NUM on screen
    // Where the main screen looks for rescue files when it first opens: the current directory
    // and that of a book given on the command line.
    std::vector<std::string> rescue_directories;
};
inline ShellState shell;

// Start-up state of the shell (tests call this).
void reset_shell();

// Every subsystem back to its start-up state, with the toolkit's hooks installed
// (start-up, tests, benchmarks and fuzzing use it).
void reset_program_state();
// Gives the toolkit what it needs from above: the idle work, help, the quick save, the sound switch.
void install_ui_hooks();
// The whole program: command word, display mode, title, main screen, shutdown. Returns the exit code.
int run_program(int argc, char** argv);
// What the command line asks for: `quillmarker [WORD] [BOOK]`.
struct StartOptions {
    char letter = '\0';  // the word's first letter in capitals, 0 for none
    std::string book;    // the book to open after the title, "" for none
    bool usage = false;  // the usage text instead of the program
};
// An argument naming an existing file, or a name ending in .LST, is the book; the other is the word.
StartOptions read_command_line(int argc, char** argv);
// Whether the argument is taken as a book: an existing regular file, or a name ending in .LST (any case).
bool names_a_book(const std::string& argument);
// The usage text, every line ended by a newline.
const char* usage_text();
// Colour flag and mode for the command letter (0 for none); false when the letter asks for the usage text.
bool select_display_mode(char letter);

// Clock, keyboard indicators and the parked cursor; runs on every pass of every input loop.
void idle_tick();
// The time and date at the right of row 1 while the clock is on; blanks them once when it goes off.
void show_clock();
// The current time in 12-hour form from the column (eight cells, the sixth untouched).
void draw_time(int column, int row, uint8_t colour, uint8_t mono);
// The current date as month/day/year right-aligned in eight cells from the column.
void draw_date(int column, int row, uint8_t colour, uint8_t mono);
// INSERT, CAPS and NUM on row 25 following the keyboard's state.
void show_status_indicators();

// The title screen: 0 when the user left with ESC, 1 to go on.
int title_screen();
// The three growing frames, then the final frame.
void title_animation();
// The page behind F1 on the title screen; returns after one key.
void information_page();
// With Shift, Ctrl and Alt held, shows the hidden line and replaces the key with the next one.
void show_hidden_line(uint8_t& scan, uint8_t& ascii);

// Draws the main screen, opens the book named on the command line (if any) and runs the
// command loop until Quit is confirmed.
void show_main_screen(const std::string& book = "");
// The main menu bar: each item opens its screen's pull-down; Quit asks about unsaved changes.
extern const Menu MAIN_BAR;
// The menu bar's key loop; returns when the user has chosen to quit.
void command_loop();
