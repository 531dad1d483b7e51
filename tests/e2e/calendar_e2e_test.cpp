// The calendar in the real binary: tmux at 80 x 25, keys sent with send-keys,
// the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux {
public:
    explicit Tmux(const std::string& command, int columns = 80, int rows = 25) {
        socket_ = "qm_cal_e2e_" + std::to_string(getpid()) + "_" + std::to_string(counter_++);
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

private:
    static inline int counter_ = 0;
    std::string socket_, dir_;
};

const std::string BIN = QM_BINARY;

int this_year() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

TEST(CalendarEndToEnd, AMemoWrittenInTheCalendarShowsUnderItsMonth) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();

    // An empty book hands Down on the menu bar to the calendar.
    t.keys("Down");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << "the calendar did not take the keyboard\n" << t.screen();
    EXPECT_NE(t.row(3).find("╔"), std::string::npos) << t.screen();

    // Home goes to January, PgDn a year on: a month that is not today's.
    const std::string title = "January  " + std::to_string(this_year() + 1);
    t.keys("Home");
    t.keys("NPage");
    ASSERT_TRUE(t.wait_for(title)) << t.screen();
    EXPECT_NE(t.row(4).find(title), std::string::npos) << t.screen();

    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("-l 'Dentist at nine   '");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();

    const std::string screen = t.screen();
    EXPECT_NE(t.row(3).find("┌"), std::string::npos) << "the calendar frame is single again\n" << screen;
    EXPECT_NE(t.row(4).find(title), std::string::npos) << screen;
    EXPECT_NE(t.row(13).find("│Dentist at nine" + std::string(13, ' ') + "│"), std::string::npos)
        << "the memo starts the memo area\n" << screen;

    // The memo is an unsaved change, so Quit asks first.
    t.keys("q");
    ASSERT_TRUE(t.wait_for("Do you wish to save your changes?")) << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

}  // namespace
