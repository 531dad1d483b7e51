// The real binary in a real terminal: tmux at 80 x 25, keys sent with
// send-keys, the screen read back with capture-pane.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

// Walks the title screen, the main screen, help and quit in the 80 x 25 pane, reading the menu bar
// from row 2, the weekday header from row 5 and the key hints from row 25, then checks what the
// wrapped command left once the program ended.
TEST(EndToEnd, TitleMainScreenHelpAndQuitRestoreTheTerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    EXPECT_NE(t.row(2).find(" Edit   Display   Print   Sort   Link   Utility   File   Quit"), std::string::npos)
        << t.screen();
    EXPECT_NE(t.row(5).find("Sun Mon Tue Wed Thu Fri Sat"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(25).find("F1-Help   F2-Save   ESC-Menu"), std::string::npos) << t.screen();
    t.keys("F1");
    ASSERT_TRUE(t.wait_for("HELP for the MAIN MENU")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    // Returning to "Entire List" is not enough here: the help text must be gone from the whole
    // screen, not just covered by part of the main screen.
    EXPECT_EQ(t.screen().find("HELP for"), std::string::npos);
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
    // The "before" and "after" files are compared whole, so any terminal setting the program
    // changed and did not put back fails this check.
    EXPECT_EQ(t.file("before"), t.file("after")) << "terminal settings restored";
    const std::string s = t.screen();
    // "BEFORE-RUN" visible with no trace of "Entire List" means the program's screen was replaced
    // by what the shell had shown before it started.
    EXPECT_NE(s.find("BEFORE-RUN"), std::string::npos) << "the alternate screen was left: " << s;
    EXPECT_EQ(s.find("Entire List"), std::string::npos) << s;
}

// Esc on the title screen ends the program at once with status 0 and the terminal settings
// unchanged.
TEST(EndToEnd, EscOnTheTitleScreenEndsTheProgram) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
    EXPECT_EQ(t.file("before"), t.file("after"));
}

TEST(EndToEnd, SignalsEndTheProgramWithTheTerminalRestored) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    // Each signal gets a fresh tmux session, so one signal's leftovers cannot hide a fault in the
    // next.
    for (const char* sig : {"TERM", "HUP"}) {
        Tmux t(wrapped());
        ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
        t.keys("Space");
        ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
        // pane_pid is the pane's shell, not the program; pkill -P then signals that shell's
        // children, which is where the program runs. std::stol reads the leading digits and stops
        // at the trailing newline.
        const std::string shell_pid = t.tmux("display -p -t q '#{pane_pid}'");
        run_command(std::string("pkill -") + sig + " -P " + std::to_string(std::stol(shell_pid)));
        ASSERT_TRUE(t.wait_for("AFTER-RUN")) << sig << "\n" << t.screen();
        // A program ended by a signal must not report status 0, yet the terminal must still be
        // restored.
        EXPECT_NE(t.file("exit"), "EXIT=0\n") << sig;
        EXPECT_EQ(t.file("before"), t.file("after")) << sig;
    }
}

TEST(EndToEnd, ResizingToATinyWindowAndBackRepaints) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    // 20 x 5 is far below the 80 x 25 the program needs; the key pressed next is still expected to
    // be taken while the window is this small.
    t.tmux("resize-window -t q -x 20 -y 5");
    // The bar's highlight moves off Edit in the corner that is left: the key was taken while tiny.
    ASSERT_TRUE(t.press("Right")) << t.screen();
    // Back at full size the whole screen must be drawn again, including the weekday header on row
    // 5.
    t.tmux("resize-window -t q -x 80 -y 25");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    EXPECT_NE(t.row(5).find("Sun Mon Tue Wed Thu Fri Sat"), std::string::npos) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

// A 70 x 20 window is refused at start: both lines of the monitor message show, yet the exit
// status is 0.
TEST(EndToEnd, TooSmallTerminalGetsTheMonitorMessage) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped(), 70, 20);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_NE(t.screen().find("Monitor error, terminal size 70 x 20"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("Monitor must be in 80 column text mode.  Program aborted."), std::string::npos);
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

// The binary runs with stdin a pipe from echo and stderr thrown away. "help", "x" and "/?" print
// the usage line and exit 0; "COLOR" and an empty word print nothing on stdout and exit 1.
TEST(EndToEnd, CommandWordsOutsideATerminal) {
    struct Case {
        const char* args;
        int status;
        bool usage;
    };
    for (const Case& c : {Case{"help", 0, true}, Case{"x", 0, true}, Case{"/?", 0, true}, Case{"COLOR", 1, false},
                          Case{"", 1, false}}) {
        // -2 is a value no real exit status takes, so a run_command that never sets the status
        // fails the check.
        int status = -2;
        // The word is single-quoted so "/?" is not globbed and the empty case still reaches the
        // binary as one empty argument.
        const std::string out = run_command("echo | " + BIN + " '" + c.args + "' 2>/dev/null", &status);
        EXPECT_EQ(status, c.status) << c.args;
        EXPECT_EQ(out.find("Quillmarker (tm) a superb address book!") != std::string::npos, c.usage) << c.args;
        if (!c.usage) {
            EXPECT_EQ(out, "") << "nothing written to standard output";
        }
    }
}

// A test's tmux server and scratch directory go with it, whatever the program left running.
TEST(EndToEnd, TheTerminalOfATestLeavesNoServerOrFileBehind) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    // The socket path and the directory are read inside the block and checked after it, once the
    // Tmux destructor has run.
    std::string socket, dir;
    {
        Tmux t(wrapped());
        ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
        socket = t.tmux("display -p -t q '#{socket_path}'");
        // tmux ends its output with a newline; it is cut off so the path can be given to
        // std::filesystem and to tmux -S.
        socket.erase(socket.find_last_not_of('\n') + 1);
        dir = t.dir();
        ASSERT_FALSE(socket.empty());
        EXPECT_TRUE(std::filesystem::exists(socket)) << socket;
        EXPECT_TRUE(std::filesystem::exists(dir + "/cmd.sh")) << dir;
    }
    int status = 0;
    // has-session on the old socket must fail: a zero status means a server is still listening
    // there.
    run_command("tmux -S '" + socket + "' has-session 2>/dev/null", &status);
    EXPECT_NE(status, 0) << "the server still answers on " << socket;
    EXPECT_FALSE(std::filesystem::exists(socket)) << socket;
    EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
}

}  // namespace
