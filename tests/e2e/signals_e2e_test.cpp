// Every way the real binary can be ended from outside: the terminal is given
// back as it was, and an address typed but not saved is waiting in a rescue file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/book.h"
#include "model/book_file.h"
#include "screens/files/files.h"
#include "platform/fileio.h"
#include "support/harness.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

// The program's pid goes to `pid`; the terminal settings are taken before and after it.
std::string run_between_snapshots(const std::string& environment = "") {
    return "ulimit -c 0; stty -g > before; bash -c 'echo $$ > pid; exec " + environment + BIN +
           "'; echo EXIT=$? > exit; stty -g > after; echo AFTER-RUN; sleep 60";
}

void make_unsaved_address(Tmux& t, const std::string& name) {
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"NEW\"")) << t.screen();
    t.keys("-l '" + name + "'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Department:  »")) << t.screen();
}

std::string rescue_file_in(const std::string& dir) {
    for (int i = 0; i < 50; ++i) {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with("RESCUE") && e.path().extension() == ".LST")
                return e.path().string();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

struct SignalCase {
    int number;
    const char* name;
    bool crash = false;
};

// Under AddressSanitizer its own handler was there before the program's for SEGV, BUS and
// FPE, so such a crash, once the program has done its part, ends in its report and code 1.
#ifdef __SANITIZE_ADDRESS__
constexpr bool SANITIZER_ENDS_CRASHES = true;
#else
constexpr bool SANITIZER_ENDS_CRASHES = false;
#endif

// Sends the signal while an address is unsaved and checks what is left behind.
void end_with_signal(const SignalCase& c) {
    SCOPED_TRACE(c.name);
    Tmux t(run_between_snapshots());
    t.join_lines = true;
    make_unsaved_address(t, "Kept Safe");
    const std::string pid = t.file("pid");
    ASSERT_FALSE(pid.empty());
    kill(static_cast<pid_t>(std::stol(pid)), c.number);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    const std::string ended = t.file("exit");
    if (c.crash && SANITIZER_ENDS_CRASHES && ended == "EXIT=1\n") {
        // the sanitizer's own handler ended it
    } else {
        EXPECT_EQ(ended, "EXIT=" + std::to_string(128 + c.number) + "\n");
    }
    EXPECT_EQ(t.file("before"), t.file("after")) << "terminal settings restored";
    EXPECT_EQ(t.tmux("display -p -t q '#{alternate_on}'"), "0\n") << "the alternate screen was left";
    EXPECT_EQ(t.tmux("display -p -t q '#{cursor_flag}'"), "1\n") << "the cursor shows again";
    const std::string screen = t.screen();
    EXPECT_EQ(screen.find("Entire List"), std::string::npos) << screen;
    const std::string rescue = rescue_file_in(t.dir());
    ASSERT_FALSE(rescue.empty()) << screen;
    EXPECT_EQ(rescue, t.dir() + "/RESCUE1.LST");
    // The whole scrollback: a sanitizer's report may have pushed the note off the screen.
    const std::string history = t.tmux("capture-pane -p -J -S -5000 -t q");
    EXPECT_NE(history.find("quillmarker: unsaved changes written to " + rescue), std::string::npos) << history;
    EXPECT_EQ(book_file_names(rescue), std::vector<std::string>{"Kept Safe"});
}

TEST(SignalsEndToEnd, SignalsThatEndTheProgramRestoreTheTerminalAndRescueTheBook) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    for (const SignalCase& c : {SignalCase{SIGQUIT, "QUIT"}, SignalCase{SIGUSR1, "USR1"}, SignalCase{SIGUSR2, "USR2"},
                                SignalCase{SIGALRM, "ALRM"}, SignalCase{SIGVTALRM, "VTALRM"}, SignalCase{SIGPROF, "PROF"},
                                SignalCase{SIGXCPU, "XCPU"}, SignalCase{SIGXFSZ, "XFSZ"}})
        end_with_signal(c);
}

TEST(SignalsEndToEnd, CrashSignalsRestoreTheTerminalAndRescueTheBook) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    for (const SignalCase& c : {SignalCase{SIGSEGV, "SEGV", true}, SignalCase{SIGABRT, "ABRT", true},
                                SignalCase{SIGBUS, "BUS", true}, SignalCase{SIGFPE, "FPE", true},
                                SignalCase{SIGILL, "ILL", true}})
        end_with_signal(c);
}

TEST(SignalsEndToEnd, SigquitDuringAnEditRescuesTheLineNotYetAccepted) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(run_between_snapshots());
    t.join_lines = true;
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"NEW\"")) << t.screen();
    t.keys("-l 'Half Typed'");
    ASSERT_TRUE(t.wait_for("Half Typed")) << t.screen();
    const std::string pid = t.file("pid");
    kill(static_cast<pid_t>(std::stol(pid)), SIGQUIT);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=131\n");
    EXPECT_EQ(t.file("before"), t.file("after")) << "terminal settings restored";
    EXPECT_EQ(t.tmux("display -p -t q '#{alternate_on}'"), "0\n") << "the alternate screen was left";
    const std::string rescue = rescue_file_in(t.dir());
    ASSERT_FALSE(rescue.empty()) << t.screen();
    EXPECT_EQ(book_file_names(rescue), std::vector<std::string>{"Half Typed"});
}

TEST(SignalsEndToEnd, ATerminalWithoutCursorAddressingIsRefused) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(run_between_snapshots("env TERM=dumb "));
    t.join_lines = true;
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=1\n");
    EXPECT_EQ(t.file("before"), t.file("after"));
    EXPECT_NE(t.screen().find("quillmarker: the terminal \"dumb\" cannot place the cursor; a full-screen terminal "
                              "such as xterm, screen or linux is needed."),
              std::string::npos)
        << t.screen();
    EXPECT_EQ(t.screen().find("PRESS ANY KEY"), std::string::npos) << "nothing was drawn";
}

}  // namespace
