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
};

enum class DestinationKind { COMMAND, FILE };

struct PrinterDestination {
    DestinationKind kind = DestinationKind::FILE;
    std::string target;  // the command line (without its '|') or the path
};

// A job on its way to a port: everything one print command sends, and how
// much of it a file has already taken (a command takes all of it or nothing).
struct PrinterJob {
    std::string bytes;
    size_t delivered = 0;
};

// The destination of port 0..3: its variable, else `|lp` for LPT1 when lp is
// on the PATH, else LPTn.PRN in the current directory.
PrinterDestination printer_destination(int port);
// Whether the port's destination could take a job now; sends nothing and creates nothing.
PrinterCondition printer_look(int port);
// Hands the bytes not yet delivered to the port; READY once the whole job is there.
// A command is run once per call, through /bin/sh -c, with the job on its standard input.
PrinterCondition printer_hand_over(int port, PrinterJob& job);
