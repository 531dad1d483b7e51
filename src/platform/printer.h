// The four printer ports. A port is a destination named by QUILLMARKER_LPT1..4:
// a command ("|lp -d office") that gets each job on its standard input, or a
// file or device each job is appended to. What a destination reports is one of
// the printer conditions below, with a line of text that says why; nothing
// above this layer sees errno. Nothing here ever waits for long: a destination
// that would block (a FIFO nobody reads, a slow device, a command that takes
// its time) is reported not ready or busy, and looked at again by the caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
    // While a command runs: its process (the leader of a process group of its own), the pipe
    // to its input (-1 once closed), the bytes written to it, and the pipe from its errors.
    int command_pid = -1;
    int command_input = -1;
    size_t sent = 0;
    int command_errors = -1;
    std::string errors = {};  // what the command wrote to its standard error so far (the start of it)
    // A file or device that takes the job in parts: open until the job is all there.
    int file_output = -1;
    // Why the last hand-over did not deliver: the first line of a failed command's
    // standard error, or what is wrong with the file; empty when nothing is wrong.
    std::string reason = {};
};

// Whether the first bytes of a file say it must never be printed into (an address
// book): a short description of what it is ("an address book"), or null. Installed
// by the shell; bytes are at most PRINTER_HEAD_BYTES.
inline const char* (*printer_refused_file)(std::string_view first_bytes) = nullptr;
constexpr size_t PRINTER_HEAD_BYTES = 64;

// The destination of port 0..3: its variable, else `|lp` for LPT1 when lp is
// on the PATH, else LPTn.PRN in the current directory.
PrinterDestination printer_destination(int port);
// Whether the port's destination could take a job now; sends nothing and creates nothing.
// A FIFO is never opened here (that would end its reader's input): whether anything
// reads it shows at the hand-over. *reason, when given, gets why it could not.
PrinterCondition printer_look(int port, std::string* reason = nullptr);
// Hands the bytes not yet delivered to the port; READY once the whole job is there.
// A file or device is opened without blocking: a FIFO that nobody reads is
// NOT_CONNECTED, one that takes the job slowly BUSY. A command is started through
// /bin/sh -c, in a process group of its own, with the job on its standard input;
// while it runs each call waits for it a moment and answers BUSY, so the caller can
// keep an eye on the keyboard. A command that fails is started afresh by the next call.
// Whatever the answer, job.reason says what went wrong.
PrinterCondition printer_hand_over(int port, PrinterJob& job);
// Ends what a job has open: its running command with every process of its group, its file.
void printer_abandon(PrinterJob& job);
// How a port's destination reads on one line: "|lp -d office" or the path.
std::string printer_destination_text(int port);
