// The real terminal behind the PC-shaped platform: ncurses draws the grid,
// the tty is read raw and decoded here, and signals arrive through a
// self-pipe. Only src/platform includes this besides start-up.
#pragma once

#include <string>

// ---------------------------------------------------------------- terminal

enum class TerminalStart { OK, NOT_A_TTY, TOO_SMALL, FAILED };

// Takes over the terminal on stdin/stdout and installs itself as `backend`; columns/rows get its size.
// NOT_A_TTY, TOO_SMALL and FAILED leave the terminal exactly as it was (nothing written, modes untouched).
TerminalStart terminal_open(int& columns, int& rows);
// Puts the terminal back as terminal_open found it; idempotent, also runs from atexit and the fatal paths.
void terminal_close();
// Runs, outside signal context, when SIGTERM/SIGHUP/SIGINT arrives, before the terminal is closed and the
// process exits with 128 + signal (the place for a rescue save).
inline void (*terminal_on_quit_signal)() = nullptr;
// Restores the terminal and ends the process with `code`.
[[noreturn]] void terminal_fatal_exit(int code);

// ---------------------------------------------------------------- presenter

// Copies the cells that changed since the last frame to the terminal (installed as backend.present).
void present_grid();

// ---------------------------------------------------------------- between terminal.cpp and presenter.cpp

struct screen;  // ncurses' SCREEN

// Sets the presenter up on the ncurses screen that newterm just made.
void presenter_attach(screen* terminal_screen, bool utf8, int columns, int rows);
// The terminal changed size: resize ncurses and repaint everything at the next present.
void presenter_resize(int columns, int rows);
// Forgets the screen (after endwin); present_grid does nothing until the next attach.
void presenter_detach();
// Whether the attached terminal can show the sixteen PC colours (as colours or with bold).
bool presenter_has_colour();
