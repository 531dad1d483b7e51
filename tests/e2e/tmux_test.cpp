// The real binary in a real terminal: tmux at 80 x 25, keys sent with
// send-keys, the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string run_command(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux {
public:
    explicit Tmux(const std::string& command, int columns = 80, int rows = 25) {
        socket_ = "qm_e2e_" + std::to_string(getpid()) + "_" + std::to_string(counter_++);
        dir_ = "/tmp/" + socket_;
        run_command("mkdir -p " + dir_);
        std::ofstream(dir_ + "/cmd.sh") << "cd " << dir_ << "\n" << command << "\n";
        tmux("new-session -d -s q -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " 'env LANG=C.UTF-8 TERM=screen-256color bash " + dir_ + "/cmd.sh'");
        tmux("set -s escape-time 10");
    }
    ~Tmux() {
        tmux("kill-server");
        run_command("rm -rf " + dir_);
    }
    std::string tmux(const std::string& args) { return run_command("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null"); }
    void keys(const std::string& k) { tmux("send-keys -t q " + k); }
    std::string screen() { return tmux("capture-pane -p -t q"); }
    std::string row(int n) {
        std::istringstream in(screen());
        std::string line;
        for (int i = 0; i < n && std::getline(in, line); ++i) {
        }
        return line;
    }
    // Waits (up to a generous limit) until the screen shows the text.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string file(const std::string& name) {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::string& dir() const { return dir_; }

private:
    static inline int counter_ = 0;
    std::string socket_, dir_;
};

const std::string BIN = QM_BINARY;

// Runs the program between two snapshots of the terminal settings, then reports.
std::string wrapped(const std::string& args = "") {
    return "stty -g > before; echo BEFORE-RUN; " + BIN + " " + args +
           "; echo EXIT=$? > exit; stty -g > after; echo AFTER-RUN; sleep 60";
}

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
    EXPECT_EQ(t.screen().find("HELP for"), std::string::npos);
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
    EXPECT_EQ(t.file("before"), t.file("after")) << "terminal settings restored";
    const std::string s = t.screen();
    EXPECT_NE(s.find("BEFORE-RUN"), std::string::npos) << "the alternate screen was left: " << s;
    EXPECT_EQ(s.find("Entire List"), std::string::npos) << s;
}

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
    for (const char* sig : {"TERM", "HUP"}) {
        Tmux t(wrapped());
        ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
        t.keys("Space");
        ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
        const std::string shell_pid = t.tmux("display -p -t q '#{pane_pid}'");
        run_command(std::string("pkill -") + sig + " -P " + std::to_string(std::stol(shell_pid)));
        ASSERT_TRUE(t.wait_for("AFTER-RUN")) << sig << "\n" << t.screen();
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
    t.tmux("resize-window -t q -x 20 -y 5");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.keys("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.tmux("resize-window -t q -x 80 -y 25");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    EXPECT_NE(t.row(5).find("Sun Mon Tue Wed Thu Fri Sat"), std::string::npos) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

TEST(EndToEnd, TooSmallTerminalGetsTheMonitorMessage) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped(), 70, 20);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_NE(t.screen().find("Monitor error, terminal size 70 x 20"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("Monitor must be in 80 column text mode.  Program aborted."), std::string::npos);
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

TEST(EndToEnd, CommandWordsOutsideATerminal) {
    struct Case {
        const char* args;
        int status;
        bool usage;
    };
    for (const Case& c : {Case{"help", 0, true}, Case{"x", 0, true}, Case{"/?", 0, true}, Case{"COLOR", 1, false},
                          Case{"", 1, false}}) {
        int status = -2;
        const std::string out = run_command("echo | " + BIN + " '" + c.args + "' 2>/tmp/qm_e2e_err", &status);
        EXPECT_EQ(status, c.status) << c.args;
        EXPECT_EQ(out.find("Quillmarker (tm) a superb address book!") != std::string::npos, c.usage) << c.args;
        if (!c.usage) {
            EXPECT_EQ(out, "") << "nothing written to standard output";
        }
    }
}

}  // namespace
