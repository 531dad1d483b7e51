// Which destination each port names, with and without its variable.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace {

// Hands the job over until the port has answered for good.
PrinterCondition hand_over(int port, PrinterJob& job) {
    PrinterCondition c;
    // Spins with no pause between calls, so it returns only once a call reports something other
    // than BUSY; a destination that stayed BUSY for good would hang the test here.
    while ((c = printer_hand_over(port, job)) == PrinterCondition::BUSY) {
    }
    return c;
}

// Every test gets a clean environment: no port variable set, PATH restored afterwards, and a fresh
// private directory that TearDown deletes with everything in it.
class PrinterPorts : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears QUILLMARKER_LPT1 through QUILLMARKER_LPT<PRINTER_PORTS>, so each port shows its
        // default unless the test sets its variable.
        for (int port = 1; port <= PRINTER_PORTS; ++port) unsetenv(variable(port).c_str());
        const char* path = std::getenv("PATH");
        // A missing PATH is saved as an empty string, so TearDown then sets PATH to empty rather
        // than unsetting it.
        old_path_ = path ? path : "";
        // mkdtemp rewrites the six trailing X characters in place, so the pattern must be a
        // writable array, not a string literal.
        char pattern[] = "/tmp/qm_ports_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (int port = 1; port <= PRINTER_PORTS; ++port) unsetenv(variable(port).c_str());
        setenv("PATH", old_path_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    // Variable names count ports from 1, while the printer functions take indexes from 0: index 2
    // reads QUILLMARKER_LPT3.
    static std::string variable(int port) { return "QUILLMARKER_LPT" + std::to_string(port); }
    std::string old_path_;
    std::filesystem::path dir_;
};

TEST_F(PrinterPorts, VariablesNameCommandsFilesAndDevices) {
    struct Case {
        const char* value;
        DestinationKind kind;
        const char* target;
    };
    // Only a leading '|' marks a command, and it is stripped from the target; a '|' anywhere else
    // stays part of a file path.
    const std::vector<Case> cases = {
        {"|lp", DestinationKind::COMMAND, "lp"},
        {"|lpr -P office", DestinationKind::COMMAND, "lpr -P office"},
        {"/dev/usb/lp0", DestinationKind::PATH, "/dev/usb/lp0"},
        {"printout.txt", DestinationKind::PATH, "printout.txt"},
        {"with |bar inside", DestinationKind::PATH, "with |bar inside"},
    };
    for (const Case& c : cases) {
        setenv("QUILLMARKER_LPT3", c.value, 1);
        const PrinterDestination d = printer_destination(2);
        EXPECT_EQ(d.kind, c.kind) << c.value;
        EXPECT_EQ(d.target, c.target) << c.value;
    }
}

TEST_F(PrinterPorts, DefaultsAreLpForTheFirstPortWhenThereIsOneElseFilesInTheCurrentDirectory) {
    const std::filesystem::path bin = dir_ / "bin";
    std::filesystem::create_directory(bin);
    // PATH holds only the empty bin directory, so no lp installed on the machine can be found.
    setenv("PATH", bin.c_str(), 1);
    // The default file name is relative, so it resolves against the test's current directory.
    EXPECT_EQ(printer_destination(0).target, "LPT1.PRN");
    EXPECT_EQ(printer_destination(0).kind, DestinationKind::PATH);

    std::ofstream(bin / "lp") << "#!/bin/sh\n";
    EXPECT_EQ(printer_destination(0).kind, DestinationKind::PATH) << "an lp that cannot run does not count";
    // Execute permission is what makes lp count; the file's contents play no part in the check.
    chmod((bin / "lp").c_str(), 0755);
    EXPECT_EQ(printer_destination(0).kind, DestinationKind::COMMAND);
    EXPECT_EQ(printer_destination(0).target, "lp");
    // Only index 0 falls back to lp; index 1 gets LPT2.PRN, index 2 LPT3.PRN, and so on, even with
    // lp on PATH.
    for (int port = 1; port < PRINTER_PORTS; ++port) {
        EXPECT_EQ(printer_destination(port).kind, DestinationKind::PATH);
        EXPECT_EQ(printer_destination(port).target, "LPT" + std::to_string(port + 1) + ".PRN");
    }
    setenv("QUILLMARKER_LPT1", "", 1);
    EXPECT_EQ(printer_destination(0).target, "lp") << "an empty variable counts as unset";
}

TEST_F(PrinterPorts, LookingCreatesNothingAndAJobIsAppendedWhole) {
    const std::filesystem::path file = dir_ / "out.prn";
    setenv("QUILLMARKER_LPT2", file.c_str(), 1);
    // Looking at a file destination that does not exist yet still reports READY, as long as the
    // file could be created.
    EXPECT_EQ(printer_look(1), PrinterCondition::READY);
    EXPECT_FALSE(std::filesystem::exists(file));

    // delivered counts how many bytes of bytes the destination has taken; a fresh job starts at 0.
    PrinterJob job{"first\r\n", 0};
    EXPECT_EQ(printer_hand_over(1, job), PrinterCondition::READY);
    EXPECT_EQ(job.delivered, job.bytes.size());
    // With delivered equal to the size nothing is written, so the file keeps a single copy of the
    // first job.
    EXPECT_EQ(printer_hand_over(1, job), PrinterCondition::READY) << "a delivered job is not sent again";
    PrinterJob second{"second\r\n", 0};
    // A second job is appended after the first rather than replacing the file.
    EXPECT_EQ(printer_hand_over(1, second), PrinterCondition::READY);
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first\r\nsecond\r\n");

    // A missing parent directory makes both looking and handing over report NOT_CONNECTED, with no
    // bytes counted as delivered.
    setenv("QUILLMARKER_LPT2", (dir_ / "none" / "out.prn").c_str(), 1);
    EXPECT_EQ(printer_look(1), PrinterCondition::NOT_CONNECTED);
    PrinterJob lost{"x", 0};
    EXPECT_EQ(printer_hand_over(1, lost), PrinterCondition::NOT_CONNECTED);
    EXPECT_EQ(lost.delivered, 0u);
}

TEST_F(PrinterPorts, ACommandGetsTheJobOnItsInputAndNeverInItsCommandLine) {
    const std::filesystem::path out = dir_ / "got";
    // The path is single-quoted for the shell; cat copies whatever it reads on input into that
    // file.
    setenv("QUILLMARKER_LPT1", ("|cat > '" + out.string() + "'").c_str(), 1);
    // Shell syntax in the job stays data.
    PrinterJob job{"$(touch " + (dir_ / "pwned").string() + ")'; `x`\n", 0};
    EXPECT_EQ(hand_over(0, job), PrinterCondition::READY);
    std::ifstream in(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, job.bytes);
    // Had the job text been put on the command line, the shell would have run the touch and this
    // file would exist.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));

    // A command that reads nothing and succeeds has taken the job; the program survives the broken pipe.
    setenv("QUILLMARKER_LPT1", "|true", 1);
    // 1 << 20 is 1048576 bytes, more than a pipe buffers, so writes continue after true has exited
    // and closed its input.
    PrinterJob big{std::string(1 << 20, 'x'), 0};
    EXPECT_EQ(hand_over(0, big), PrinterCondition::READY);
}

TEST_F(PrinterPorts, CodePage437TextReachesFilesAndCommandsAsUtf8) {
    const std::filesystem::path file = dir_ / "out.prn", piped = dir_ / "piped";
    setenv("QUILLMARKER_LPT1", file.c_str(), 1);
    setenv("QUILLMARKER_LPT2", ("|cat > '" + piped.string() + "'").c_str(), 1);
    // "Zoë" struck twice, as the layouts send it.
    const std::string job = "Zo\x89\b\b\bZo\x89\r\n\f";
    const std::string utf8 = "Zo\xC3\xAB\b\b\bZo\xC3\xAB\r\n\f";
    // Port 0 is the file and port 1 the command, so both kinds of destination get the same
    // conversion.
    for (int port : {0, 1}) {
        PrinterJob j{job, 0};
        EXPECT_EQ(hand_over(port, j), PrinterCondition::READY);
    }
    for (const std::filesystem::path& p : {file, piped}) {
        std::ifstream in(p, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), utf8) << p;
    }
}

TEST_F(PrinterPorts, ACommandThatTakesLongIsWaitedForInSlicesAndCanBeAbandoned) {
    setenv("QUILLMARKER_LPT1", "|sleep 30", 1);
    PrinterJob job{"x", 0};
    // Each call returns BUSY after a short wait instead of blocking for the full 30 seconds the
    // command runs.
    EXPECT_EQ(printer_hand_over(0, job), PrinterCondition::BUSY);
    EXPECT_EQ(printer_hand_over(0, job), PrinterCondition::BUSY);
    const int pid = job.command_pid;
    ASSERT_GT(pid, 0);
    // Abandoning stops and reaps the command, resets command_pid to -1 and leaves delivered at 0.
    printer_abandon(job);
    EXPECT_EQ(job.command_pid, -1);
    EXPECT_EQ(job.delivered, 0u);
    // Signal 0 only probes whether the pid still exists; a killed but unreaped child would still
    // pass the probe.
    EXPECT_NE(kill(pid, 0), 0) << "the command is gone and reaped";
}

// Destinations that cannot take a job now: what the hand-over says, and why.
TEST_F(PrinterPorts, ADestinationThatCannotTakeTheJobSaysWhyWithoutWaiting) {
    const std::filesystem::path fifo = dir_ / "port.fifo", book = dir_ / "BOOK.LST";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(book, std::ios::binary) << "BOOK HEADER and the rest";
    // The hook gets the start of an existing file and returns what the file is, or nullptr to
    // accept it; the test clears it at the end so later tests do not see it.
    printer_refused_file = [](std::string_view head) -> const char* {
        return head.starts_with("BOOK HEADER") ? "an address book" : nullptr;
    };
    struct Case {
        std::string value;
        PrinterCondition condition;
        std::string reason;
    };
    // A non-zero exit gives IO_PROBLEM, with the command's error output as the reason when it
    // wrote any and its exit status otherwise; a command the shell cannot find, a FIFO without a
    // reader, a refused file and a missing directory all give NOT_CONNECTED.
    const std::vector<Case> cases = {
        {fifo.string(), PrinterCondition::NOT_CONNECTED, fifo.string() + ": nothing reads from it"},
        {book.string(), PrinterCondition::NOT_CONNECTED, book.string() + " is an address book, not a printer"},
        {"|echo 'lp: Error - no default destination available.' >&2; echo more >&2; exit 1", PrinterCondition::IO_PROBLEM,
         "lp: Error - no default destination available."},
        {"|cat > /dev/null; exit 3", PrinterCondition::IO_PROBLEM, "the print command ended with status 3"},
        {"|no-such-command-for-quillmarker", PrinterCondition::NOT_CONNECTED, "not found"},
        {(dir_ / "none" / "x").string(), PrinterCondition::NOT_CONNECTED, (dir_ / "none" / "x").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        setenv("QUILLMARKER_LPT1", c.value.c_str(), 1);
        PrinterJob job{"label\r\n", 0};
        EXPECT_EQ(hand_over(0, job), c.condition) << c.value;
        // Only a substring of the reason is checked, so it may carry more text, such as the stderr
        // line that follows.
        EXPECT_NE(job.reason.find(c.reason), std::string::npos) << c.value << ": " << job.reason;
        EXPECT_EQ(job.delivered, 0u) << c.value;
        // Abandoning after each case ensures no command from one case is still running when the
        // next case starts.
        printer_abandon(job);
    }
    // Looking says the same of the book, and never opens the FIFO (that would end a reader's input).
    setenv("QUILLMARKER_LPT1", book.c_str(), 1);
    std::string reason;
    EXPECT_EQ(printer_look(0, &reason), PrinterCondition::NOT_CONNECTED);
    EXPECT_EQ(reason, book.string() + " is an address book, not a printer");
    setenv("QUILLMARKER_LPT1", fifo.c_str(), 1);
    // Because looking leaves the FIFO unopened, it reports READY even with no reader, unlike the
    // hand-over in the cases above.
    EXPECT_EQ(printer_look(0, &reason), PrinterCondition::READY);
    printer_refused_file = nullptr;
}

TEST_F(PrinterPorts, AFifoTakesTheJobOnceSomethingReadsItAndAgainAfterItsReaderLeft) {
    const std::filesystem::path fifo = dir_ / "port.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("QUILLMARKER_LPT1", fifo.c_str(), 1);
    PrinterJob job{std::string(200000, 'x'), 0};  // more than the pipe holds
    // With no reader at all the hand-over refuses at once instead of waiting for one to appear.
    EXPECT_EQ(printer_hand_over(0, job), PrinterCondition::NOT_CONNECTED);

    // The reader is non-blocking, so the open returns at once and each read returns -1 on an empty
    // pipe, which ends the inner loops.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    PrinterCondition c = printer_hand_over(0, job);
    EXPECT_EQ(c, PrinterCondition::BUSY) << "the pipe is full and nobody has read yet";
    std::string got;
    char buffer[65536];
    // Alternates draining the pipe and handing over again; each call writes what fits and returns
    // BUSY until delivered reaches the job's size.
    while (c == PrinterCondition::BUSY) {
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
        c = printer_hand_over(0, job);
    }
    EXPECT_EQ(c, PrinterCondition::READY);
    // One last drain collects the bytes written by the call that returned READY.
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(got, job.bytes);
    close(reader);

    PrinterJob next{"again", 0};
    // Once the only reader has closed, a new job is refused just like the first hand-over.
    EXPECT_EQ(printer_hand_over(0, next), PrinterCondition::NOT_CONNECTED) << "the reader has left";
}

TEST_F(PrinterPorts, StoppingAJobEndsEveryProcessItsCommandStarted) {
    const std::filesystem::path pid_file = dir_ / "sleeper.pid";
    // The shell puts sleep in the background, writes its pid to the file and then waits, so the
    // command itself keeps running.
    setenv("QUILLMARKER_LPT1", ("|sleep 30 & echo $! > '" + pid_file.string() + "'; wait").c_str(), 1);
    PrinterJob job{"x", 0};
    // The size check covers the moment when the redirect has created the file but echo has not yet
    // written the pid.
    while (!std::filesystem::exists(pid_file) || std::filesystem::file_size(pid_file) == 0)
        ASSERT_EQ(printer_hand_over(0, job), PrinterCondition::BUSY);
    std::ifstream in(pid_file);
    int sleeper = 0;
    in >> sleeper;
    ASSERT_GT(sleeper, 0);
    // The sleep's group is the command's own pid, so the command leads its group and stopping the
    // group reaches the background sleep too.
    EXPECT_EQ(getpgid(sleeper), job.command_pid) << "the command leads a group of its own";
    printer_abandon(job);
    // The sleep was the shell's child, so nothing here reaps it; it is gone once it is a zombie.
    bool gone = false;
    // Polls at most 200 times, 10 ms apart, which allows about two seconds for the sleep to die.
    for (int i = 0; i < 200 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string pid, name, state;
        // The third field of /proc/<pid>/stat is the process state; a file that cannot be read
        // means the process is gone altogether.
        gone = !(stat >> pid >> name >> state) || state == "Z";
        if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "sleep " << sleeper << " outlived the stopped job";
}

}  // namespace
