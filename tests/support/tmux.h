// The real binary in a real terminal: a tmux server of its own at a given size,
// keys sent with send-keys, the screen read back with capture-pane.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace e2e {

// Runs a shell command and returns what it printed; *status gets its exit code.
inline std::string run_command(const std::string& command, int* status = nullptr) {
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

inline bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One tmux server running `command` through bash in a scratch directory.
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
        socket_path_ = tmux("display -p -t q '#{socket_path}'");
        socket_path_.erase(socket_path_.find_last_not_of('\n') + 1);
    }
    // The server goes, and with it every process of the pane. A program that still had
    // unsaved changes writes its rescue file on the hangup, so the scratch directory is
    // removed only once the pane's processes are gone; tmux leaves its socket file behind,
    // so that goes too.
    ~Tmux() {
        const std::string pids = run_command(
            "tree() { for p in \"$@\"; do echo $p; tree $(pgrep -P $p); done; }; tree " +
            tmux("display -p -t q '#{pane_pid}'"));
        tmux("kill-server");
        if (!pids.empty()) {
            // A process that has ended but is not yet reaped (its parent, the server, is gone) counts as gone.
            std::string alive = "for p in " + pids_in_line(pids) +
                                "; do ps -o stat= -p $p 2>/dev/null | grep -qv '^Z' && echo $p; done";
            std::string left = run_command(alive);
            for (int i = 0; i < 50 && !left.empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                left = run_command(alive);
            }
            if (!left.empty()) run_command("kill -9 " + pids_in_line(left) + " 2>/dev/null");
        }
        run_command("rm -rf " + dir_);
        if (!socket_path_.empty()) std::remove(socket_path_.c_str());
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    // The pane's shell is named here: tmux otherwise takes the user's login shell, which for
    // a system account is nologin, and the pane would end before the program starts.
    std::string tmux(const std::string& args) {
        return run_command("SHELL=/bin/bash tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    void keys(const std::string& k) { tmux("send-keys -t q " + k); }
    // The pane's text; with join_lines, lines the terminal wrapped read as one.
    std::string screen() { return tmux(join_lines ? "capture-pane -p -J -t q" : "capture-pane -p -t q"); }
    bool join_lines = false;
    std::string row(int n) {
        std::istringstream in(screen());
        std::string line;
        for (int i = 0; i < n && std::getline(in, line); ++i) {
        }
        return line;
    }
    // The pane as the program drew it: text, colours and the cursor. Two equal looks mean nothing
    // was drawn in between, so a change shows that a key has been taken.
    std::string look() { return tmux("capture-pane -p -e -t q") + tmux("display -p -t q '#{cursor_x},#{cursor_y}'"); }
    // Polls (up to a generous limit) until the check holds.
    template <typename Check>
    bool until(Check check) {
        for (int i = 0; i < 500; ++i) {
            if (check()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Sends one key and waits until the screen shows that the program took it. The next key then
    // arrives on its own: two Escapes are not read as Alt+Esc, and a second cursor key is not
    // dropped as a held key's repeat. For keys that change what is drawn only.
    bool press(const std::string& k) {
        const std::string before = look();
        keys(k);
        return until([&] { return look() != before; });
    }
    // Waits (up to a generous limit) until the screen shows the text.
    bool wait_for(const std::string& text) {
        return until([&] { return screen().find(text) != std::string::npos; });
    }
    // Waits until row n (1-based) holds the text.
    bool wait_for_row(int n, const std::string& text) {
        return until([&] { return row(n).find(text) != std::string::npos; });
    }
    // Waits until the text has left the screen.
    bool wait_gone(const std::string& text) {
        return until([&] { return screen().find(text) == std::string::npos; });
    }
    // Waits until the file in the scratch directory holds the text; returns what it holds then.
    std::string wait_for_file(const std::string& name, const std::string& text) {
        std::string got;
        until([&] { return (got = file(name)).find(text) != std::string::npos; });
        return got;
    }
    std::string file(const std::string& name) {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::string& dir() const { return dir_; }
    const std::string& socket_name() const { return socket_; }

private:
    static std::string pids_in_line(std::string pids) {
        for (char& c : pids)
            if (c == '\n') c = ' ';
        return pids;
    }
    static inline int counter_ = 0;
    std::string socket_, dir_, socket_path_;
};

const std::string BIN = QM_BINARY;
const std::string BOOK_BIN = QM_BOOK_BINARY;

// Runs the program between two snapshots of the terminal settings, then reports.
inline std::string wrapped(const std::string& args = "") {
    return "stty -g > before; echo BEFORE-RUN; " + BIN + " " + args +
           "; echo EXIT=$? > exit; stty -g > after; echo AFTER-RUN; sleep 60";
}

// Past the title screen, then File, Load of `book` (the only book in the directory). True
// once `shown` is on the address page and the page has the keyboard.
inline bool load_from_title(Tmux& t, const std::string& book, const std::string& shown) {
    if (!t.wait_for("PRESS ANY KEY TO CONTINUE")) return false;
    t.keys("Space");
    if (!t.wait_for("Entire List")) return false;
    t.keys("f");
    if (!t.wait_for(book)) return false;
    t.keys("l");
    t.keys("Enter");
    return t.wait_for(shown) && t.wait_for_row(25, "ESC-Menu");
}

}  // namespace e2e
