// The four printer ports. A port is a destination named by QUILLMARKER_LPT1..4:
// a command ("|lp -d office") that gets each job on its standard input, or a
// file or device each job is appended to. What a destination reports is one of
// the printer conditions below; nothing above this layer sees errno.
#pragma once

#include <cstddef>
#include <string>

constexpr int PRINTER_PORTS = 4;

// What a look at a destination, or a hand-over to it, found. A destination
// that cannot tell a condition (off line, time-out) never reports it.
enum class PrinterCondition {
    READY,
    NOT_CONNECTED,  // cannot be opened, or the command cannot start
    OFF_LINE,
    IO_PROBLEM,     // a write failed, or the command ended with an error
    TIME_OUT,
    BUSY,           // a command is still taking the job; hand over again
};

enum class DestinationKind { COMMAND, PATH };

struct PrinterDestination {
    DestinationKind kind = DestinationKind::PATH;
    std::string target;  // the command line (without its '|') or the path
};

// A job on its way to a port: everything one print command sends, and how
// much of it a file has already taken (a command takes all of it or nothing).
struct PrinterJob {
    std::string bytes;      // code page 437 until the first hand-over encodes them for the destination
    size_t delivered = 0;
    bool encoded = false;
    // While a command runs: its process, the pipe to its input (-1 once closed), and the bytes written to it.
    int command_pid = -1;
    int command_input = -1;
    size_t sent = 0;
};

// The destination of port 0..3: its variable, else `|lp` for LPT1 when lp is
// on the PATH, else LPTn.PRN in the current directory.
PrinterDestination printer_destination(int port);
// Whether the port's destination could take a job now; sends nothing and creates nothing.
PrinterCondition printer_look(int port);
// Hands the bytes not yet delivered to the port; READY once the whole job is there.
// A command is started through /bin/sh -c with the job on its standard input; while
// it runs each call waits for it a moment and answers BUSY, so the caller can keep
// an eye on the keyboard. A command that fails is started afresh by the next call.
PrinterCondition printer_hand_over(int port, PrinterJob& job);
// Ends a job's running command, if any (the user stopped the job).
void printer_abandon(PrinterJob& job);
