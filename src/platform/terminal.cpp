// The real terminal: raw tty, keyboard-protocol negotiation, signals and the
// input half of the backend. Output goes through ncurses (presenter.cpp);
// input never does: the bytes are read here and decoded by keydecode.
#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/platform.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
// curses.h defines OK, which would rewrite TerminalStart::OK.
#undef OK

namespace {

constexpr int IN_FD = STDIN_FILENO;
constexpr int OUT_FD = STDOUT_FILENO;
// The Linux console tells lock changes to nobody; look this often while waiting.
constexpr int CONSOLE_LOCK_POLL_MS = 250;
// How long start-up waits for the terminal to answer the device-attributes query.

constexpr const char* KITTY_QUERY = "\x1b[?u";
constexpr const char* DEVICE_ATTRIBUTES_QUERY = "\x1b[c";
constexpr const char* KITTY_PUSH = "\x1b[>1u";
constexpr const char* KITTY_POP = "\x1b[<u";
constexpr const char* MODIFY_OTHER_KEYS_ON = "\x1b[>4;1m";
constexpr const char* MODIFY_OTHER_KEYS_OFF = "\x1b[>4m";
constexpr const char* PASTE_ON = "\x1b[?2004h";
constexpr const char* PASTE_OFF = "\x1b[?2004l";

// Every signal whose default action would end the process. Those that arrive from
// outside end the program the careful way, outside signal context (SIGINT and
// SIGQUIT can only come from kill, since ISIG is off); those that mean the program
// itself went wrong are handled at once, in the handler. SIGPIPE is ignored: a
// print command that ends early fails its job instead.
constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2,  SIGALRM, SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGSTKFLT, SIGPWR};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// A crash may come from a stack that has no room left; its handler runs on a stack of its own.
constexpr size_t CRASH_STACK_BYTES = 64 * 1024;
// A rescue that hangs on damaged data must not keep a crashed program alive.
constexpr unsigned CRASH_RESCUE_SECONDS = 10;

struct TerminalState {
    bool open = false;
    SCREEN* screen = nullptr;
    termios saved_termios{};
    int pipe_read = -1;
    KeyDecoder decoder;
    bool on_console = false;  // KDGKBLED answers: the lock states can be read
    bool kitty_replied = false;
    bool attributes_replied = false;
    bool kitty_pushed = false;
    bool modify_other_keys = false;
    int quit_signal = 0;
    bool quitting = false;
    bool atexit_registered = false;
};

TerminalState state;

// What the signal handlers may touch.
volatile sig_atomic_t signal_pipe_write = -1;
volatile sig_atomic_t crash_armed = 0;
termios crash_termios{};
char crash_reset[512];
volatile sig_atomic_t crash_reset_length = 0;
struct sigaction previous_actions[NSIG];
alignas(16) char crash_stack[CRASH_STACK_BYTES];

// The real-time signals end the process too; their numbers are known only at run time.
template <class F>
void for_each_quit_signal(F&& f) {
    for (int s : QUIT_SIGNALS) f(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

bool is_quit_signal(int signal_number) {
    if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) return true;
    for (int s : QUIT_SIGNALS)
        if (s == signal_number) return true;
    return false;
}

int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void write_text(const char* text) { write_all(OUT_FD, text, std::strlen(text)); }

std::string terminfo_string(const char* name) {
    char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

// The bytes a crash writes to leave the terminal usable; rebuilt whenever the
// keyboard protocol changes, because the handler may not build anything.
void prepare_crash_reset() {
    std::string reset;
    if (state.kitty_pushed) reset += KITTY_POP;
    if (state.modify_other_keys) reset += MODIFY_OTHER_KEYS_OFF;
    reset += PASTE_OFF;
    reset += terminfo_string("sgr0");
    reset += terminfo_string("cnorm");
    reset += terminfo_string("rmcup");
    crash_reset_length = 0;
    size_t length = std::min(reset.size(), sizeof crash_reset);
    std::memcpy(crash_reset, reset.data(), length);
    crash_reset_length = static_cast<sig_atomic_t>(length);
}

extern "C" void on_pipe_signal(int signal_number) {
    int saved_errno = errno;
    char byte = static_cast<char>(signal_number);
    if (signal_pipe_write >= 0) {
        ssize_t ignored = write(signal_pipe_write, &byte, 1);
        (void)ignored;
    }
    errno = saved_errno;
}

extern "C" void on_crash_signal(int signal_number) {
    // Back to whatever handled the signal before; it arrives once this handler returns,
    // and a second crash inside the rescue below ends the process at once.
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
    if (crash_armed) {
        crash_armed = 0;
        tcsetattr(IN_FD, TCSANOW, &crash_termios);
        ssize_t ignored = write(OUT_FD, crash_reset, static_cast<size_t>(crash_reset_length));
        (void)ignored;
        if (terminal_on_crash_signal) {
            signal(SIGALRM, SIG_DFL);
            alarm(CRASH_RESCUE_SECONDS);
            terminal_on_crash_signal();
            alarm(0);
        }
    }
    raise(signal_number);
}

void install_handler(int signal_number, void (*handler)(int), int flags = SA_RESTART) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, &previous_actions[signal_number]);
}

void restore_handler(int signal_number) { sigaction(signal_number, &previous_actions[signal_number], nullptr); }

bool read_size(int& columns, int& rows) {
    winsize size{};
    if ((ioctl(OUT_FD, TIOCGWINSZ, &size) == 0 || ioctl(IN_FD, TIOCGWINSZ, &size) == 0) && size.ws_col > 0 &&
        size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        return true;
    }
    return false;
}

// Reads the Linux console's lock states; true when they changed.
bool read_console_locks() {
    char flags = 0;
    if (ioctl(IN_FD, KDGKBLED, &flags) != 0) return false;
    bool caps = (flags & K_CAPSLOCK) != 0;
    bool num = (flags & K_NUMLOCK) != 0;
    bool changed = caps != input.caps_lock || num != input.num_lock;
    input.caps_lock = caps;
    input.num_lock = num;
    return changed;
}

void send_protocol_request() {
    if (state.kitty_replied) {
        write_text(KITTY_PUSH);
        state.kitty_pushed = true;
    } else {
        write_text(MODIFY_OTHER_KEYS_ON);
        state.modify_other_keys = true;
    }
    prepare_crash_reset();
}


// Hands decoded events on; true when a lock state changed.
bool dispatch(const std::vector<TermEvent>& events) {
    bool locks_changed = false;
    for (const TermEvent& event : events) {
        switch (event.type) {
            case TermEventType::KEY: {
                QueuedKey key;
                if (queued_key_for(event.code, event.mods, event.paste, key))
                    enqueue_key(key);
                break;
            }
            case TermEventType::BREAK:
                enqueue_break();
                break;
            case TermEventType::KITTY_FLAGS:
                if (!state.attributes_replied) state.kitty_replied = true;
                break;
            case TermEventType::DEVICE_ATTRS:
                if (!state.attributes_replied) {
                    state.attributes_replied = true;
                    if (state.open) send_protocol_request();
                }
                break;
            case TermEventType::LOCKS:
                if (!state.on_console) {
                    bool caps = (event.value & 1) != 0;
                    bool num = (event.value & 2) != 0;
                    if (caps != input.caps_lock || num != input.num_lock) locks_changed = true;
                    input.caps_lock = caps;
                    input.num_lock = num;
                }
                break;
        }
    }
    return locks_changed;
}

[[noreturn]] void quit_now() {
    state.quitting = true;
    if (terminal_on_quit_signal) terminal_on_quit_signal();
    int code = 128 + state.quit_signal;
    terminal_close();
    std::exit(code);
}

void handle_resize(bool repaint) {
    int columns = 0, rows = 0;
    if (!read_size(columns, rows)) return;
    presenter_resize(columns, rows);
    if (repaint) present_grid();
}

// Empties the self-pipe: a resize is handled, a quit signal remembered.
void drain_signals(bool repaint) {
    if (state.pipe_read < 0) return;
    char bytes[64];
    bool resized = false;
    for (;;) {
        ssize_t n = read(state.pipe_read, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            int signal_number = static_cast<unsigned char>(bytes[i]);
            if (signal_number == SIGWINCH) resized = true;
            if (is_quit_signal(signal_number) && state.quit_signal == 0) state.quit_signal = signal_number;
        }
    }
    if (resized && state.open) handle_resize(repaint);
}

// Reads whatever the tty has without blocking; false once it has hung up.
bool read_available(std::string& bytes) {
    char buffer[4096];
    for (;;) {
        pollfd fd{IN_FD, POLLIN, 0};
        int ready = poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return true;
        if (fd.revents & POLLNVAL) return false;
        ssize_t n = read(IN_FD, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// One pass over everything pending: signals, tty bytes, the decoder's timeout.
// True when a lock state changed. A quit signal or a hang-up ends the process here.
bool pump(bool in_wait) {
    drain_signals(in_wait);
    std::string bytes;
    bool alive = read_available(bytes);
    int64_t now = steady_ms();
    std::vector<TermEvent> events;
    if (!bytes.empty()) decode_bytes(state.decoder, bytes, now, events);
    decode_timeout(state.decoder, now, events);
    bool locks_changed = dispatch(events);
    if (state.on_console && read_console_locks()) locks_changed = true;
    if (!alive && state.quit_signal == 0) state.quit_signal = SIGHUP;
    if (state.quit_signal != 0 && !state.quitting) quit_now();
    return locks_changed;
}

void terminal_poll() {
    if (!state.open) return;
    pump(false);
}

void terminal_wait(int timeout_ms) {
    if (!state.open) {
        // Nothing to read any more; still never spin.
        poll(nullptr, 0, timeout_ms < 0 ? 1000 : timeout_ms);
        return;
    }
    int64_t deadline = timeout_ms < 0 ? -1 : steady_ms() + timeout_ms;
    size_t queued = input.queue.size();
    bool break_before = input.break_pending;
    for (;;) {
        int64_t now = steady_ms();
        int wait_ms = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - now));
        int decoder_ms = decoder_wait_ms(state.decoder, now);
        if (decoder_ms >= 0) wait_ms = wait_ms < 0 ? decoder_ms : std::min(wait_ms, decoder_ms);
        if (state.on_console) wait_ms = wait_ms < 0 ? CONSOLE_LOCK_POLL_MS : std::min(wait_ms, CONSOLE_LOCK_POLL_MS);
        pollfd fds[2] = {{IN_FD, POLLIN, 0}, {state.pipe_read, POLLIN, 0}};
        poll(fds, 2, wait_ms);
        bool locks_changed = pump(true);
        if (input.queue.size() != queued || input.break_pending != break_before || locks_changed) return;
        if (deadline >= 0 && steady_ms() >= deadline) return;
    }
}

void terminal_bell() {
    if (state.open) beep();
}

bool open_signal_pipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    state.pipe_read = fds[0];
    signal_pipe_write = fds[1];
    return true;
}

void close_signal_pipe() {
    if (state.pipe_read >= 0) close(state.pipe_read);
    int write_end = signal_pipe_write;
    signal_pipe_write = -1;
    if (write_end >= 0) close(write_end);
    state.pipe_read = -1;
}

void install_backend() {
    use_headless_backend();
    backend.wait_input = terminal_wait;
    backend.poll_input = terminal_poll;
    backend.present = present_grid;
    backend.bell = terminal_bell;
}

// Asks for the better key reporting without waiting for the answer: the title
// screen must not be held up by a terminal that answers late or never. Keys
// typed before the answer arrive in the legacy forms, which always decode.
void negotiate_keyboard() {
    write_text(KITTY_QUERY);
    write_text(DEVICE_ATTRIBUTES_QUERY);
}

}  // namespace

TerminalStart terminal_open(int& columns, int& rows) {
    if (state.open) {
        read_size(columns, rows);
        return TerminalStart::OK;
    }
    if (!isatty(IN_FD) || !isatty(OUT_FD)) return TerminalStart::NOT_A_TTY;
    columns = SCREEN_COLUMNS;
    rows = SCREEN_ROWS;
    read_size(columns, rows);
    if (columns < SCREEN_COLUMNS || rows < SCREEN_ROWS) return TerminalStart::TOO_SMALL;
    if (tcgetattr(IN_FD, &state.saved_termios) != 0) return TerminalStart::FAILED;

    std::fflush(stdout);
    std::setlocale(LC_CTYPE, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) return TerminalStart::FAILED;
    // A terminal that cannot move the cursor would get the whole grid as one long line.
    if (terminfo_string("cup").empty()) {
        delscreen(screen);
        // newterm has already changed the tty's line settings.
        tcsetattr(IN_FD, TCSANOW, &state.saved_termios);
        return TerminalStart::NO_CURSOR_ADDRESSING;
    }
    state.screen = screen;
    state.open = true;
    state.decoder = KeyDecoder{};
    state.quit_signal = 0;
    state.quitting = false;
    state.kitty_replied = state.attributes_replied = false;
    state.kitty_pushed = state.modify_other_keys = false;
    if (!state.atexit_registered) {
        std::atexit(terminal_close);
        state.atexit_registered = true;
    }

    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    termios mode{};
    if (tcgetattr(IN_FD, &mode) == 0) {
        mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
        mode.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        tcsetattr(IN_FD, TCSANOW, &mode);
        def_prog_mode();
    }

    presenter_attach(screen, utf8, columns, rows);
    video.can_colour = presenter_has_colour() && !(std::getenv("NO_COLOR") && *std::getenv("NO_COLOR"));
    // The first update clears the screen and, with it, enters the alternate screen.
    wnoutrefresh(stdscr);
    doupdate();

    open_signal_pipe();
    install_handler(SIGWINCH, on_pipe_signal);
    for_each_quit_signal([](int s) { install_handler(s, on_pipe_signal); });
    crash_termios = state.saved_termios;
    prepare_crash_reset();
    crash_armed = 1;
    stack_t crash_stack_info{};
    crash_stack_info.ss_sp = crash_stack;
    crash_stack_info.ss_size = sizeof crash_stack;
    sigaltstack(&crash_stack_info, nullptr);
    // SA_NODEFER: a second crash inside the rescue meets the default action at once.
    for (int s : CRASH_SIGNALS) install_handler(s, on_crash_signal, SA_ONSTACK | SA_NODEFER);
    // A print command that ends early must fail the job, not end the program.
    signal(SIGPIPE, SIG_IGN);

    write_text(PASTE_ON);
    install_backend();

    char flags = 0;
    state.on_console = ioctl(IN_FD, KDGKBLED, &flags) == 0;
    if (state.on_console) read_console_locks();
    negotiate_keyboard();
    return TerminalStart::OK;
}

void terminal_close() {
    if (!state.open) return;
    state.open = false;
    crash_armed = 0;
    if (state.kitty_pushed) write_text(KITTY_POP);
    if (state.modify_other_keys) write_text(MODIFY_OTHER_KEYS_OFF);
    write_text(PASTE_OFF);
    state.kitty_pushed = state.modify_other_keys = false;
    set_term(state.screen);
    curs_set(1);
    endwin();
    tcsetattr(IN_FD, TCSANOW, &state.saved_termios);
    for (int s : CRASH_SIGNALS) restore_handler(s);
    for_each_quit_signal(restore_handler);
    restore_handler(SIGWINCH);
    close_signal_pipe();
    presenter_detach();
    delscreen(state.screen);
    state.screen = nullptr;
}

std::string terminal_type() {
    const char* term = std::getenv("TERM");
    return term ? term : "";
}

void terminal_fatal_exit(int code) {
    // The fatal message stands on row 1; leaving the alternate screen would
    // take it away, so it is repeated on the normal screen.
    std::string message;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) message += static_cast<char>(cell_at(column, 1).ch);
    message.erase(message.find_last_not_of(' ') + 1);
    terminal_close();
    if (!message.empty()) std::fprintf(stderr, "quillmarker: %s\n", message.c_str());
    std::exit(code);
}
