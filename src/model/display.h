// The display switches that decide which parts of an address are shown and printed.
#pragma once

#include <cstdint>

#include "platform/printer.h"

// Bits 0 to 10 follow the address texts in their record order; bit 11 is the notes.
constexpr int SWITCH_NOTES = 11;
constexpr uint16_t ALL_DISPLAY_SWITCHES = 0x0FFF;

struct PrintState {
    uint16_t display_switches = ALL_DISPLAY_SWITCHES;
    // Which column of the Display menu was used last: 1 the lists, 0 the switches.
    int display_last_column = 1;
    // The port every print job goes to: 0..3 for LPT1..LPT4; not kept in the book.
    int printer_port = 0;
    // Cleared when the user stops a job; every job sets it again when it starts.
    bool print_job_active = true;
    // What the job in progress has sent so far; handed to the port when it ends.
    PrinterJob job;
    // Why the port was not ready when it was last looked at or handed the job: the first
    // line of a failed command's errors, or what is wrong with the file; shown when the
    // user stops the job.
    std::string trouble;
    // Blanks in front of every return-address line of an envelope, 0..99.
    int envelope_margin = 1;
};
inline PrintState print_state;

// Start-up state of display and printing (tests call this).
void reset_print();
// Whether switch `bit` (a field number, or SWITCH_NOTES) is on.
bool switch_on(int bit);
// Sets the twelve display switches all on (1) or all off (0); bits 12 to 15 stay as they are.
void set_all_display_switches(int on);
