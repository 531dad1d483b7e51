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

#include "book/book.h"
#include "files/files.h"
#include "platform/fileio.h"
#include "support/harness.h"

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
        socket_ = "qm_rescue_e2e_" + std::to_string(getpid()) + "_" + std::to_string(counter_++);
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
    // Wrapped lines joined, so that a long path reads as one line.
    std::string screen() { return tmux("capture-pane -p -J -t q"); }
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

// The program's own pid is written to `pid`; its stderr stays on the terminal.
std::string wrapped() {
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
    t.keys("Escape");
    // A lone Esc is told from an Alt prefix only after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.keys("x");
    ASSERT_TRUE(t.wait_for("►" + name)) << t.screen();
    t.keys("Escape");
}

std::string rescue_file_in(const std::string& dir) {
    for (int i = 0; i < 50; ++i) {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with("QUILLMARKER-RESCUE-")) return e.path().string();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// The names in the book file at path, first to last; empty when it is not a book.
std::vector<std::string> names_in(const std::string& path) {
    reset_all();
    ByteStream stream;
    int err = 0;
    std::string head(18, '\0');
    if (!open_read_stream(path, stream, err) || !stream_read(stream, head.data(), head.size()) || !is_book_header(head))
        return {};
    read_book_file(stream);
    std::vector<std::string> names;
    for (const AddressRecord& r : book.addresses) names.emplace_back(field_text(r, FIELD_NAME));
    return names;
}

TEST(RescueEndToEnd, SigtermWritesTheRescueFileAndSaysWhere) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    make_address(t, "Rescue Me");
    const std::string pid = t.file("pid");
    ASSERT_FALSE(pid.empty());
    kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=143\n");

    const std::string expected = t.dir() + "/QUILLMARKER-RESCUE-" + std::to_string(std::stol(pid)) + ".LST";
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("quillmarker: unsaved changes written to " + expected), std::string::npos)
        << "the note is on the normal screen, after the terminal was restored\n" << screen;
    EXPECT_EQ(screen.find("Entire List"), std::string::npos) << screen;
    EXPECT_EQ(names_in(expected), std::vector<std::string>{"Rescue Me"});
}

TEST(RescueEndToEnd, KillingThePaneLeavesTheRescueFile) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    make_address(t, "Pane Gone");
    const std::string pid = t.file("pid");
    t.tmux("kill-pane -t q");
    const std::string rescue = rescue_file_in(t.dir());
    ASSERT_FALSE(rescue.empty()) << "no rescue file after the terminal went away";
    EXPECT_EQ(rescue, t.dir() + "/QUILLMARKER-RESCUE-" + std::to_string(std::stol(pid)) + ".LST");
    // The file is renamed into place whole, so it loads as soon as it is there.
    EXPECT_EQ(names_in(rescue), std::vector<std::string>{"Pane Gone"});
}

TEST(RescueEndToEnd, NothingIsWrittenWithoutUnsavedChanges) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    kill(static_cast<pid_t>(std::stol(t.file("pid"))), SIGHUP);
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.screen().find("quillmarker:"), std::string::npos) << t.screen();
    for (const auto& e : std::filesystem::directory_iterator(t.dir()))
        EXPECT_FALSE(e.path().filename().string().starts_with("QUILLMARKER-RESCUE-")) << e.path();
}

}  // namespace
