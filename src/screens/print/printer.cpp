// Printer output: every print layout sends its characters through these
// operations. A job collects what it sends and goes to the port when the
// layout ends; while the port's destination is not ready the user sees why
// and may stop the job, and a stopped job sends nothing at all. Every wait
// here keeps the keyboard (ESC, F2) and the quit signals going.

#include "screens/print/print.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t CARRIAGE_RETURN = 0x0D, LINE_FEED = 0x0A, FORM_FEED = 0x0C, BACKSPACE = 0x08;

struct ErrorText {
    PrinterError code;
    const char* message;  // padded so that a shorter message covers a longer one
};

constexpr ErrorText ERROR_TEXTS[] = {
    {PRINTER_ERROR_PAPER, "OUT OF PAPER or NOT CONNECTED. "},
    {PRINTER_ERROR_OFF_LINE, "PRINTER IS OFF LINE.           "},
    {PRINTER_ERROR_IO, "INPUT/OUTPUT PROBLEM.          "},
    {PRINTER_ERROR_TIME_OUT, "DEVICE TIME-OUT.               "},
};

PrinterError error_for(PrinterCondition condition) {
    switch (condition) {
        case PrinterCondition::NOT_CONNECTED: return PRINTER_ERROR_PAPER;
        case PrinterCondition::OFF_LINE: return PRINTER_ERROR_OFF_LINE;
        case PrinterCondition::IO_PROBLEM: return PRINTER_ERROR_IO;
        case PrinterCondition::TIME_OUT: return PRINTER_ERROR_TIME_OUT;
        case PrinterCondition::READY:
        case PrinterCondition::BUSY: break;
    }
    return PRINTER_ERROR_NONE;
}

std::string& trouble = print_state.trouble;

// "Do you wish to stop printing?"; true when the answer stopped the job. The
// message row is too short for the printer error and its reason together, so
// the reason comes when the user stops the job, until the next key.
bool stop_question() {
    clear_message_row();
    put_text(2, 1, "Do you wish to stop printing?", ATTR_PLAIN);
    const bool stop = ask_yes_no(32, 1, 0) == 1;
    if (stop) print_state.print_job_active = false;
    clear_message_row();
    if (stop && !trouble.empty()) say_until_key(fit_message_row(trouble));
    return stop;
}

// One look at the keyboard without waiting: ESC asks whether to stop (true when
// the job was stopped); F2 saves the book, so that a port that never gets ready
// cannot keep the user from it; other keys are refused with a sound only while waiting.
bool stopped_by_key(bool refuse_others) {
    if (!key_waiting()) return false;
    KeyEvent k;
    if (!poll_key(k)) return false;
    if (k == KEY_ESC) return stop_question();
    if (k == KEY_F2 && ui_hooks.quick_save) {
        ui_hooks.quick_save();
        clear_message_row();
        // While waiting the error comes back on the next pass; while printing the label does now.
        if (!refuse_others) show_busy(2, 1, "Printing");
        return false;
    }
    if (refuse_others) reject_key(k);
    return false;
}

// One pass of the wait for a port that is not ready: the message, the keyboard,
// the idle work, then a sleep until a key comes or it is time to look again.
// False when the user stopped the job.
bool wait_for_port(PrinterError error) {
    show_printer_error(error);
    if (stopped_by_key(true)) return false;
    run_idle_work();
    if (!key_waiting()) wait_for_input(PRINTER_LOOK_MS);
    return true;
}

int send_run(int count, uint8_t ch) {
    if (count <= 0) return 0;
    for (int i = 0; i < count; ++i)
        if (!print_char(ch)) return 0;
    return count;
}

}  // namespace

std::string_view printer_error_message(PrinterError code) {
    for (const ErrorText& e : ERROR_TEXTS)
        if (e.code == code) return e.message;
    return {};
}

std::string fit_message_row(std::string_view text) {
    constexpr size_t ROOM = 60;  // columns 2 to 61
    std::string fitted(text.substr(0, text.size() > ROOM ? ROOM - 3 : ROOM));
    for (char& c : fitted)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    if (text.size() > ROOM) fitted += "...";
    return fitted;
}

PrinterError printer_error_code() { return error_for(printer_look(print_state.printer_port, &trouble)); }

void show_printer_error(PrinterError code) {
    const std::string_view message = printer_error_message(code);
    if (message.empty()) return;
    put_text(2, 1, "Printer error: ", ATTR_PLAIN);
    put_text(17, 1, message, ATTR_ERROR);
}

void begin_print_job() {
    print_state.print_job_active = true;
    print_state.job = PrinterJob{};
}

bool end_print_job() {
    PrinterJob& job = print_state.job;
    trouble.clear();
    while (print_state.print_job_active && job.delivered < job.bytes.size()) {
        const PrinterCondition condition = printer_hand_over(print_state.printer_port, job);
        // A command that failed runs again; while it does, its last failure is still the reason.
        if (condition != PrinterCondition::BUSY) trouble = job.reason;
        if (condition == PrinterCondition::READY) break;
        if (condition == PrinterCondition::BUSY) {
            // The hand-over itself waited a moment for the command or the file.
            if (stopped_by_key(false)) break;
            run_idle_work();
            present_now_and_then();
            continue;
        }
        if (!wait_for_port(error_for(condition))) break;
    }
    printer_abandon(job);
    job = PrinterJob{};
    return print_state.print_job_active;
}

int print_char(uint8_t ch) {
    if (!print_state.print_job_active) return 0;
    for (PrinterError e; (e = printer_error_code()) != PRINTER_ERROR_NONE;)
        if (!wait_for_port(e)) return 0;
    show_busy(2, 1, "Printing");
    clear_area(14, 1, 61, 1, ATTR_BLANK);
    print_state.job.bytes.push_back(static_cast<char>(ch));
    if (stopped_by_key(false)) return 0;
    return 1;
}

int print_text(std::string_view text) {
    for (char c : text)
        if (!print_char(static_cast<uint8_t>(c))) return 0;
    return static_cast<int>(text.size());
}

int print_repeat(int count, uint8_t ch) { return send_run(count, ch); }

int print_bold(std::string_view text) {
    if (text.empty()) return 0;
    if (!print_text(text)) return 0;
    if (!print_backspaces(static_cast<int>(text.size()))) return 0;
    if (!print_text(text)) return 0;
    return static_cast<int>(text.size());
}

int print_spaces(int count) { return send_run(count, ' '); }

int print_new_lines(int count) {
    if (count <= 0) return 0;
    for (int i = 0; i < count; ++i)
        if (!print_char(CARRIAGE_RETURN) || !print_char(LINE_FEED)) return 0;
    return count;
}

int print_line_feeds(int count) { return send_run(count, LINE_FEED); }

int print_form_feeds(int count) { return send_run(count, FORM_FEED); }

int print_backspaces(int count) { return send_run(count, BACKSPACE); }

int print_carriage_return() { return print_char(CARRIAGE_RETURN); }
