// The real binary ended by a signal while the book has unsaved changes: the
// book must be waiting in a rescue file, and the terminal must say where.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "platform/fileio.h"
#include "support/harness.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

// The program's own pid is written to `pid`; its stderr stays on the terminal.
std::string wrapped_with_pid() {
    return "bash -c 'echo $$ > pid; exec " + BIN + "'; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60";
}

// Makes one address through the keys: E opens the form on a new address in an empty book.
void make_address(Tmux& t, const std::string& name) {
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"NEW\"")) << t.screen();
    t.keys("-l '" + name + "'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Department:  »")) << t.screen();
    // A lone Esc is told from an Alt prefix once nothing follows it: the x waits for its effect.
    ASSERT_TRUE(t.press("Escape")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for("►" + name)) << t.screen();
    t.keys("Escape");
}

std::string rescue_file_in(const std::string& dir) {
    for (int i = 0; i < 50; ++i) {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with("RESCUE")) return e.path().string();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

TEST(RescueEndToEnd, SigtermWritesTheRescueFileAndSaysWhere) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped_with_pid());
    t.join_lines = true;
    make_address(t, "Rescue Me");
    const std::string pid = t.file("pid");
    ASSERT_FALSE(pid.empty());
    kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=143\n");

    const std::string expected = t.dir() + "/RESCUE1.LST";
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("quillmarker: unsaved changes written to " + expected), std::string::npos)
        << "the note is on the normal screen, after the terminal was restored\n" << screen;
    EXPECT_EQ(screen.find("Entire List"), std::string::npos) << screen;
    EXPECT_EQ(book_file_names(expected), std::vector<std::string>{"Rescue Me"});
}

TEST(RescueEndToEnd, KillingThePaneLeavesTheRescueFile) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped_with_pid());
    t.join_lines = true;
    make_address(t, "Pane Gone");
    t.tmux("kill-pane -t q");
    const std::string rescue = rescue_file_in(t.dir());
    ASSERT_FALSE(rescue.empty()) << "no rescue file after the terminal went away";
    EXPECT_EQ(rescue, t.dir() + "/RESCUE1.LST");
    // The file is renamed into place whole, so it loads as soon as it is there.
    EXPECT_EQ(book_file_names(rescue), std::vector<std::string>{"Pane Gone"});
}

TEST(RescueEndToEnd, NothingIsWrittenWithoutUnsavedChanges) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped_with_pid());
    t.join_lines = true;
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    kill(static_cast<pid_t>(std::stol(t.file("pid"))), SIGHUP);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.screen().find("quillmarker:"), std::string::npos) << t.screen();
    for (const auto& e : std::filesystem::directory_iterator(t.dir()))
        EXPECT_FALSE(e.path().filename().string().starts_with("RESCUE")) << e.path();
}

}  // namespace
