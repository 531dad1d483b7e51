// The printer output operations against ports that are not ready: the error on
// the message row, the stop question, and what reaches the destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <vector>

#include "screens/print/print.h"
#include "print/print_support.h"
#include "support/harness.h"

namespace {

using namespace print_test;

// Runs the printer output calls and whole jobs against destinations that cannot take them: a
// missing directory, failing or slow shell commands, a directory and a device. It checks the
// message row, the stop question, the tones and the bytes that arrive. run() records the message
// row before each input wait and can act on the wait count, so a destination can become ready
// part-way through a job; seen() then looks for a row by how it starts. Each error text is the
// 16-column " Printer error: " followed by a message padded to 31 characters.
const std::string NOT_CONNECTED = " Printer error: OUT OF PAPER or NOT CONNECTED. ";
const std::string IO_PROBLEM = " Printer error: INPUT/OUTPUT PROBLEM.          ";
const std::string STOP_QUESTION = " Do you wish to stop printing?  Yes  No ";

class PrinterOutput : public PrintTest {
protected:
    // Runs fn over the keys; before every wait the message row is recorded, and
    // `on_wait` (when given) sees how many waits came before.
    bool run(const std::vector<Step>& keys, std::function<void()> fn, std::function<void(int)> on_wait = {}) {
        // rows_seen and the wrapped hook both persist across calls within one test, so tests that
        // run several jobs clear rows_seen themselves.
        auto inner = backend.wait_input;
        backend.wait_input = [this, inner, on_wait](int timeout) {
            rows_seen.push_back(row_text(1, 1, 61));
            if (on_wait) on_wait(static_cast<int>(rows_seen.size()));
            inner(timeout);
        };
        script(keys);
        return run_script(fn);
    }
    // Returns true when any recorded row begins with `start`.
    bool seen(const std::string& start) const {
        for (const std::string& r : rows_seen)
            if (r.rfind(start, 0) == 0) return true;
        return false;
    }
    std::vector<std::string> rows_seen;
};

// print_label with no current address prints six blank lines, so this is the whole job in tests
// that add no address.
const std::string LABEL_OF_NOBODY = lines(6);

TEST_F(PrinterOutput, OutputOperationsSendTheirBytesAndCounts) {
    struct Case {
        const char* what;
        std::function<int()> op;
        int result;
        std::string bytes;
    };
    // Each call returns the count it was asked for, not the number of bytes sent. print_bold("Hi")
    // returns 2 though six bytes go out, and print_new_lines(2) returns 2 for four bytes.
    const std::vector<Case> cases = {
        {"char", [] { return print_char('A'); }, 1, "A"},
        {"text", [] { return print_text("abc"); }, 3, "abc"},
        {"repeat", [] { return print_repeat(3, '*'); }, 3, "***"},
        {"bold", [] { return print_bold("Hi"); }, 2, "Hi\b\bHi"},
        {"bold of nothing", [] { return print_bold(""); }, 0, ""},
        {"spaces", [] { return print_spaces(2); }, 2, "  "},
        {"new lines", [] { return print_new_lines(2); }, 2, "\r\n\r\n"},
        {"line feeds", [] { return print_line_feeds(2); }, 2, "\n\n"},
        {"form feeds", [] { return print_form_feeds(1); }, 1, "\f"},
        {"backspaces", [] { return print_backspaces(2); }, 2, "\b\b"},
        {"carriage return", [] { return print_carriage_return(); }, 1, "\r"},
        {"a count of 0", [] { return print_spaces(0); }, 0, ""},
    };
    // The file is removed first since jobs append to it. The bytes are read only after
    // end_print_job reports true.
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ / "LPT1.out");
        begin_print_job();
        EXPECT_EQ(c.op(), c.result) << c.what;
        EXPECT_TRUE(end_print_job());
        EXPECT_EQ(printed(), c.bytes) << c.what;
    }

    // A stopped job sends nothing and every operation reports it.
    begin_print_job();
    // Clearing print_job_active by hand marks the job stopped; every call after that returns 0.
    print_state.print_job_active = false;
    EXPECT_EQ(print_text("abc"), 0);
    EXPECT_EQ(print_new_lines(1), 0);
    EXPECT_EQ(print_carriage_return(), 0);
}

TEST_F(PrinterOutput, AMissingDestinationWaitsUntilItAppearsAndNoKeepsWaiting) {
    const std::filesystem::path missing = dir_ / "later";
    // The port names a file in a directory that does not exist yet. The hook creates the directory
    // at the fifth wait, and the pause gives the job waits in which to retry.
    point_port(1, (missing / "out.prn").string());
    // ESC asks; No keeps waiting; the directory appears only after that.
    ASSERT_TRUE(run({key(KEY_ESC), ch('n'), pause(10)}, print_label, [&](int waits) {
        if (waits == 5) std::filesystem::create_directory(missing);
    }));
    EXPECT_TRUE(seen(NOT_CONNECTED)) << rows_seen.front();
    EXPECT_TRUE(seen(STOP_QUESTION));
    EXPECT_EQ(read_file(missing / "out.prn"), LABEL_OF_NOBODY);
    EXPECT_EQ(row_text(1, 1, 61), spaces(61)) << "the label's end clears the message row";
}

TEST_F(PrinterOutput, YesStopsTheJobAndNothingReachesTheDestinationThenTheNextJobPrints) {
    const std::filesystem::path missing = dir_ / "later";
    point_port(1, (missing / "out.prn").string());
    // The reason stays until the next key.
    ASSERT_TRUE(run({key(KEY_ESC), ch('y'), ch('q')}, print_label));
    EXPECT_TRUE(seen(NOT_CONNECTED));
    // After Yes, the failing path and the system's error text take the error's place and stay
    // until 'q' is read.
    EXPECT_TRUE(seen(" " + missing.string() + ": No such file or directory"));
    EXPECT_FALSE(print_state.print_job_active);
    std::filesystem::create_directory(missing);
    // The stopped job is not sent later, even once the directory exists.
    EXPECT_FALSE(std::filesystem::exists(missing / "out.prn")) << "a stopped job is not handed over";

    // A new job with no keys goes straight through.
    ASSERT_TRUE(run({}, print_label));
    EXPECT_EQ(read_file(missing / "out.prn"), LABEL_OF_NOBODY);
}

TEST_F(PrinterOutput, EscWhilePrintingAsksAfterTheCharacterAndYesDropsTheWholeJob) {
    // ESC typed before the job starts is seen after its first character.
    enqueue_key(KEY_ESC.scan, KEY_ESC.ascii, 0);
    ASSERT_TRUE(run({ch('n')}, print_label));
    EXPECT_EQ(printed(), LABEL_OF_NOBODY) << "No lets the job go on with the next character";

    std::filesystem::remove(dir_ / "LPT1.out");
    enqueue_key(KEY_ESC.scan, KEY_ESC.ascii, 0);
    ASSERT_TRUE(run({ch('y')}, print_label));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "LPT1.out"));
}

TEST_F(PrinterOutput, OtherKeysWhileWaitingAreRefusedAndTheJobGoesOn) {
    const std::filesystem::path missing = dir_ / "later";
    point_port(1, (missing / "out.prn").string());
    // 'q' during the wait is refused with the two tones, and the job keeps retrying until the
    // directory appears at the second wait.
    ASSERT_TRUE(run({ch('q')}, print_label, [&](int waits) {
        if (waits == 2) std::filesystem::create_directory(missing);
    }));
    EXPECT_EQ(speaker.tones, (std::vector<int>{1047, 523}));
    EXPECT_EQ(read_file(missing / "out.prn"), LABEL_OF_NOBODY);
}

TEST_F(PrinterOutput, ACommandThatFailsShowsTheIoProblemAndRunsAgainUntilItTakesTheJob) {
    // The command takes the job only once the flag file exists, and prints nothing before.
    const std::string flag = (dir_ / "ready").string(), out = (dir_ / "spool").string();
    // `test -e` fails until the flag exists and `&&` then skips cat, so each earlier attempt exits
    // non-zero and appends nothing. `cat >>` would append on every run that succeeds, so finding
    // one copy shows the job was taken once.
    point_port(1, "|test -e '" + flag + "' && cat >> '" + out + "'");
    ASSERT_TRUE(run({pause(10)}, print_label, [&](int waits) {
        if (waits == 2) std::ofstream(flag) << "";
    }));
    EXPECT_TRUE(seen(IO_PROBLEM));
    EXPECT_EQ(read_file(out), LABEL_OF_NOBODY) << "printed exactly once";
}

TEST_F(PrinterOutput, ACommandStillRunningCanBeStoppedAndIsEnded) {
    point_port(1, "|cat > /dev/null; sleep 30");
    // ESC arrives while the command runs; Yes stops the job and ends the command.
    bool sent = false;
    // Once the command has a process id (command_pid ≥ 0), the poll hook queues one ESC. While
    // `sleep 30` keeps the command running, that ESC reaches the stop question.
    backend.poll_input = [&sent] {
        if (!sent && print_state.job.command_pid >= 0) {
            enqueue_key(KEY_ESC.scan, KEY_ESC.ascii, 0);
            sent = true;
        }
    };
    int pid = -1;
    ASSERT_TRUE(run({ch('y')}, [&pid] {
        begin_print_job();
        print_text("abc");
        auto inner = backend.wait_input;
        // Keeps the process id seen during the waits, for the check after the job ends.
        backend.wait_input = [&pid, inner](int timeout) {
            if (print_state.job.command_pid >= 0) pid = print_state.job.command_pid;
            inner(timeout);
        };
        EXPECT_FALSE(end_print_job());
    }));
    EXPECT_TRUE(sent);
    ASSERT_GT(pid, 0);
    // kill with signal 0 only tests whether the process exists, so a nonzero result means the
    // command was ended.
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(PrinterOutput, WhyTheDestinationFailedShowsOnceTheUserStopsTheJob) {
    // The command writes its reason to standard error and exits 1. After Yes, the message row
    // shows that text.
    point_port(1, "|echo 'lp: Error - no default destination available.' >&2; exit 1");
    ASSERT_TRUE(run({key(KEY_ESC), ch('y'), ch('q')}, print_label));
    EXPECT_TRUE(seen(IO_PROBLEM));
    EXPECT_TRUE(seen(" lp: Error - no default destination available."));
    EXPECT_EQ(row_text(1, 1, 61), spaces(61)) << "the reason goes with the next key";
    // The 'q' that ends the reason stays queued for the screen.
    EXPECT_EQ(input.queue.size(), 1u) << "the key that ends the reason is left for the screen";

    // A reason longer than the row is cut to fit.
    reset_all();
    // rows_seen survives reset_all, so it is cleared here to keep the first run's rows from
    // matching.
    rows_seen.clear();
    point_port(1, "|echo " + std::string(80, 'w') + " >&2; exit 1");
    ASSERT_TRUE(run({key(KEY_ESC), ch('y'), ch('q')}, print_label));
    // The reason is cut to the 61-column row: a blank, 57 characters and "..." make 61.
    EXPECT_TRUE(seen(" " + std::string(57, 'w') + "..."));
}

TEST_F(PrinterOutput, F2SavesTheBookWhileTheJobWaits) {
    int saves = 0;
    // The lambda captures nothing and reaches `saves` through this static pointer.
    static int* counter = nullptr;
    counter = &saves;
    ui_hooks.quick_save = [] { ++*counter; };
    point_port(1, (dir_ / "later" / "out.prn").string());
    // F2 during the wait saves once and sounds no tone. ESC and Yes then stop the job so the run
    // can end.
    ASSERT_TRUE(run({key(KEY_F2), key(KEY_ESC), ch('y'), ch('q')}, print_label));
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(speaker.tones.empty()) << "F2 is no refused key";

    // The same while a command is still taking the job.
    saves = 0;
    point_port(1, "|cat > /dev/null; sleep 30");
    bool sent = false;
    // Here F2 and ESC are queued together while the command runs, and 'y' answers the stop
    // question.
    backend.poll_input = [&sent] {
        if (!sent && print_state.job.command_pid >= 0) {
            enqueue_key(KEY_F2.scan, KEY_F2.ascii, 0);
            enqueue_key(KEY_ESC.scan, KEY_ESC.ascii, 0);
            sent = true;
        }
    };
    ASSERT_TRUE(run({ch('y')}, print_label));
    EXPECT_EQ(saves, 1);
}

TEST_F(PrinterOutput, ErrorsOfDestinationsThatCannotTakeAJob) {
    struct Case {
        const char* what;
        std::string value;
        std::string message;
    };
    // A command that runs and exits with an error counts as an I/O problem, as does /dev/full,
    // whose writes fail. A command that cannot start, a bare bar and a directory are all reported
    // as not connected.
    const std::vector<Case> cases = {
        {"a command that ends with an error", "|cat > /dev/null; exit 3", IO_PROBLEM},
        {"a command that does not exist", "|no-such-command-for-quillmarker", NOT_CONNECTED},
        {"a bare bar names no command", "|", NOT_CONNECTED},
        {"a directory", dir_.string(), NOT_CONNECTED},
        {"a device that takes no bytes", "/dev/full", IO_PROBLEM},
    };
    for (const Case& c : cases) {
        // This case is skipped where the system has no /dev/full.
        if (c.value == "/dev/full" && !std::filesystem::exists("/dev/full")) continue;
        // The rows are cleared for each case, and the port is pointed anew each time.
        rows_seen.clear();
        point_port(1, c.value);
        ASSERT_TRUE(run({key(KEY_ESC), ch('y'), ch('q')}, print_label)) << c.what;
        EXPECT_TRUE(seen(c.message)) << c.what << ": " << (rows_seen.empty() ? "" : rows_seen.front());
        EXPECT_FALSE(print_state.print_job_active) << c.what;
    }
}

TEST_F(PrinterOutput, EveryJobIsAppendedToAFileAndGoesToThePortChosen) {
    // Two labels in a row leave both in LPT1's file, one after the other.
    print_label();
    print_label();
    EXPECT_EQ(printed(), LABEL_OF_NOBODY + LABEL_OF_NOBODY);
    // printer_port 3 is the fourth port, so this label lands in LPT4's file.
    print_state.printer_port = 3;
    print_label();
    EXPECT_EQ(printed(4), LABEL_OF_NOBODY);
}

TEST_F(PrinterOutput, MessagesArePaddedToOneWidth) {
    // All four messages pad to 31 characters, so a shorter message fully covers a longer one.
    // After " Printer error: " (16 columns), the message fills columns 17 to 47 in 0x04.
    for (PrinterError e : {PRINTER_ERROR_PAPER, PRINTER_ERROR_OFF_LINE, PRINTER_ERROR_IO, PRINTER_ERROR_TIME_OUT})
        EXPECT_EQ(printer_error_message(e).size(), 31u) << e;
    show_printer_error(PRINTER_ERROR_PAPER);
    show_printer_error(PRINTER_ERROR_OFF_LINE);
    EXPECT_EQ(row_text(1, 1, 61), " Printer error: PRINTER IS OFF LINE." + spaces(61 - 36));
    EXPECT_TRUE(attrs_are(1, 17, 47, 0x04));
    // PRINTER_ERROR_NONE draws nothing, so the previous message stays.
    show_printer_error(PRINTER_ERROR_NONE);
    EXPECT_EQ(row_text(1, 1, 61), " Printer error: PRINTER IS OFF LINE." + spaces(61 - 36)) << "nothing drawn";
}

}  // namespace
