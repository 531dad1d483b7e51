#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace {

// What /bin/sh exits with when the command is not there or cannot be executed.
constexpr int SHELL_CANNOT_EXECUTE = 126;
constexpr int SHELL_NOT_FOUND = 127;
// How long one hand-over waits for a running command before it reports it busy.
constexpr int COMMAND_SLICE_MS = 50;
// How long stopping a job waits for its command to go, in steps.
constexpr int ABANDON_WAITS = 100, ABANDON_WAIT_MS = 10;

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    for (;;) {
        const size_t colon = dirs.find(':', start);
        std::string_view dir = std::string_view(dirs).substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";  // an empty entry means the current directory
        std::string candidate(dir);
        candidate += '/';
        candidate += program;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The first line of some text, as the message row can show it: ASCII kept, every
// other character (a UTF-8 sequence counts once) a '?', blanks at both ends dropped.
std::string first_line(std::string_view text) {
    std::string line;
    for (size_t i = 0; i < text.size() && text[i] != '\n'; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && c < 0xC0) continue;  // the rest of a UTF-8 sequence
        line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : c == '\t' ? ' ' : '?';
    }
    const size_t first = line.find_first_not_of(" ?");
    if (first == std::string::npos) return {};
    line.erase(0, first);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string file_trouble(const std::string& path, int err) { return first_line(path + ": " + std::strerror(err)); }

// What a file that is no printer holds, by its first bytes: a description, or null.
// A file that cannot be read cannot be told and is taken as it is.
const char* refused_content(int fd) {
    if (!printer_refused_file) return nullptr;
    char head[PRINTER_HEAD_BYTES];
    ssize_t n;
    do {
        n = pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? printer_refused_file(std::string_view(head, static_cast<size_t>(n))) : nullptr;
}

// Whether the regular file `st` (at path) is one that must not be printed into; the
// reason says why. A job looks at its destination before every character, so the
// answer is kept for as long as the file stays the same.
bool refused_regular_file(const std::string& path, const struct stat& st, std::string& reason) {
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        const char* what = nullptr;
    };
    static Seen seen;
    const bool same = seen.size == st.st_size && seen.device == st.st_dev && seen.inode == st.st_ino &&
                      seen.modified.tv_sec == st.st_mtim.tv_sec && seen.modified.tv_nsec == st.st_mtim.tv_nsec;
    if (!same) {
        seen = Seen{st.st_dev, st.st_ino, st.st_size, st.st_mtim, nullptr};
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat opened {};
        if (fd >= 0 && fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev)
            seen.what = refused_content(fd);
        if (fd >= 0) close(fd);
    }
    if (!seen.what) return false;
    reason = first_line(path + " is " + seen.what + ", not a printer");
    return true;
}

PrinterCondition look_at_file(const std::string& path, std::string& reason) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            reason = file_trouble(path, EISDIR);
            return PrinterCondition::NOT_CONNECTED;
        }
        if (access(path.c_str(), W_OK) != 0) {
            reason = file_trouble(path, errno);
            return PrinterCondition::NOT_CONNECTED;
        }
        if (S_ISREG(st.st_mode) && refused_regular_file(path, st, reason)) return PrinterCondition::NOT_CONNECTED;
        return PrinterCondition::READY;
    }
    if (errno != ENOENT) {
        reason = file_trouble(path, errno);
        return PrinterCondition::NOT_CONNECTED;
    }
    const std::string dir = directory_of(path);
    int err = 0;
    if (stat(dir.c_str(), &st) != 0)
        err = errno;
    else if (!S_ISDIR(st.st_mode))
        err = ENOTDIR;
    else if (access(dir.c_str(), W_OK | X_OK) != 0)
        err = errno;
    if (err == 0) return PrinterCondition::READY;
    reason = file_trouble(dir, err);
    return PrinterCondition::NOT_CONNECTED;
}

void close_file_output(PrinterJob& job) {
    if (job.file_output >= 0) close(job.file_output);
    job.file_output = -1;
}

// Opens the destination without ever blocking: a FIFO with no reader, or a device
// that is not there, is not connected; a book file is refused.
PrinterCondition open_file_output(const std::string& path, PrinterJob& job) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        job.reason = errno == ENXIO ? first_line(path + ": nothing reads from it") : file_trouble(path, errno);
        return PrinterCondition::NOT_CONNECTED;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && refused_regular_file(path, st, job.reason)) {
        close(fd);
        return PrinterCondition::NOT_CONNECTED;
    }
    job.file_output = fd;
    return PrinterCondition::READY;
}

// Writes from job.delivered on, advancing it past every byte the file took. A
// destination that takes no more for now (a full FIFO, a slow device) is waited
// for at most COMMAND_SLICE_MS and reported busy.
PrinterCondition append_to_file(const std::string& path, PrinterJob& job) {
    if (job.file_output < 0) {
        const PrinterCondition opened = open_file_output(path, job);
        if (opened != PrinterCondition::READY) return opened;
    }
    while (job.delivered < job.bytes.size()) {
        const ssize_t n = write(job.file_output, job.bytes.data() + job.delivered, job.bytes.size() - job.delivered);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{job.file_output, POLLOUT, 0};
            poll(&p, 1, COMMAND_SLICE_MS);
            return PrinterCondition::BUSY;
        }
        if (n <= 0) {
            job.reason = n < 0 && errno == EPIPE ? first_line(path + ": its reader left") : file_trouble(path, n < 0 ? errno : EIO);
            close_file_output(job);
            return PrinterCondition::IO_PROBLEM;
        }
        job.delivered += static_cast<size_t>(n);
    }
    close_file_output(job);
    return PrinterCondition::READY;
}

// A command that stops reading its input must not end the program, so the
// program ignores SIGPIPE (the terminal layer does the same); the command
// itself starts with every signal at its default.
void ignore_broken_pipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

// The process group of the command now running, if any: the program's end takes it along.
pid_t running_group = -1;
// Commands that were ended but had not gone yet; they are reaped whenever a job starts or ends.
std::vector<pid_t> ended_commands;

void end_running_group() {
    if (running_group > 0) kill(-running_group, SIGKILL);
}

void reap_ended_commands() {
    std::erase_if(ended_commands, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// How much of a command's standard error is kept: its first line is what the user sees.
constexpr size_t ERRORS_KEPT = 1024;

// Takes what the command has written to its standard error without waiting.
void read_errors(PrinterJob& job) {
    char buffer[4096];
    while (job.command_errors >= 0) {
        const ssize_t n = read(job.command_errors, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            close(job.command_errors);
            job.command_errors = -1;
            return;
        }
        if (job.errors.size() < ERRORS_KEPT)
            job.errors.append(buffer, std::min(static_cast<size_t>(n), ERRORS_KEPT - job.errors.size()));
    }
}

// The command text comes from the environment variable alone; the job goes
// to its standard input and is never part of the command line. Its output
// would land on the program's screen, so it goes nowhere; its errors come back
// to say why it failed. It leads a process group of its own, so that stopping
// the job ends whatever the command started, too.
PrinterCondition start_command(const std::string& command, PrinterJob& job) {
    ignore_broken_pipes();
    static const bool registered = std::atexit(end_running_group) == 0;
    (void)registered;
    int input[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        job.reason = first_line(std::string("pipe: ") + std::strerror(errno));
        return PrinterCondition::NOT_CONNECTED;
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
        job.reason = first_line(std::string("pipe: ") + std::strerror(errno));
        close(input[0]);
        close(input[1]);
        return PrinterCondition::NOT_CONNECTED;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::string sh = "sh", dash_c = "-c", text = command;
    char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(input[0]);
    close(errors[1]);
    if (spawned != 0) {
        close(input[1]);
        close(errors[0]);
        job.reason = first_line(std::string("/bin/sh: ") + std::strerror(spawned));
        return PrinterCondition::NOT_CONNECTED;
    }
    fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
    fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    job.command_pid = running_group = pid;
    job.command_input = input[1];
    job.command_errors = errors[0];
    job.errors.clear();
    job.sent = 0;
    return PrinterCondition::BUSY;
}

void close_command_input(PrinterJob& job) {
    if (job.command_input >= 0) close(job.command_input);
    job.command_input = -1;
}

void close_command_errors(PrinterJob& job) {
    if (job.command_errors >= 0) close(job.command_errors);
    job.command_errors = -1;
}

// Why a command that ended with `status` did not take the job.
std::string command_trouble(const PrinterJob& job, int status) {
    std::string line = first_line(job.errors);
    if (!line.empty()) return line;
    if (WIFSIGNALED(status)) return "the print command was ended by signal " + std::to_string(WTERMSIG(status));
    return "the print command ended with status " + std::to_string(WEXITSTATUS(status));
}

// Feeds the running command what the pipe takes and gathers its errors, waiting
// at most COMMAND_SLICE_MS, and reports its end. A command that leaves part of its
// input unread decides by its exit status whether it took the job.
PrinterCondition continue_command(PrinterJob& job) {
    pollfd fds[2];
    nfds_t count = 0;
    if (job.command_input >= 0) fds[count++] = pollfd{job.command_input, POLLOUT, 0};
    if (job.command_errors >= 0) fds[count++] = pollfd{job.command_errors, POLLIN, 0};
    poll(count > 0 ? fds : nullptr, count, COMMAND_SLICE_MS);
    if (job.command_input >= 0) {
        const ssize_t n = write(job.command_input, job.bytes.data() + job.sent, job.bytes.size() - job.sent);
        if (n > 0) job.sent += static_cast<size_t>(n);
        if (n < 0 && errno != EINTR && errno != EAGAIN) close_command_input(job);
        if (job.sent >= job.bytes.size()) close_command_input(job);
    }
    read_errors(job);

    int status = 0;
    const pid_t ended = waitpid(job.command_pid, &status, WNOHANG);
    if (ended == 0) return PrinterCondition::BUSY;
    // What it wrote just before its end is still in the pipe; whatever it left
    // running in the background may hold the pipe open, so nothing waits for that.
    read_errors(job);
    close_command_input(job);
    close_command_errors(job);
    job.command_pid = running_group = -1;
    if (ended < 0) {
        job.reason = first_line(std::string("waitpid: ") + std::strerror(errno));
        return PrinterCondition::IO_PROBLEM;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        job.delivered = job.bytes.size();
        job.reason.clear();
        return PrinterCondition::READY;
    }
    job.reason = command_trouble(job, status);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == SHELL_NOT_FOUND || WEXITSTATUS(status) == SHELL_CANNOT_EXECUTE))
        return PrinterCondition::NOT_CONNECTED;
    return PrinterCondition::IO_PROBLEM;
}

// Texts are kept in code page 437, while a spooler or a file on Linux takes UTF-8.
// ASCII and the control bytes stay as they are, so line ends, feeds and the
// backspaces of bold print survive. A character device is a printer of its own
// and gets the bytes unchanged.
void encode_for(const PrinterDestination& d, PrinterJob& job) {
    if (job.encoded) return;
    job.encoded = true;
    struct stat st {};
    if (d.kind == DestinationKind::PATH && stat(d.target.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return;
    std::string out;
    out.reserve(job.bytes.size());
    for (char c : job.bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += cp437_to_utf8(std::string(1, c));
    }
    job.bytes = std::move(out);
}

bool blank_command(const std::string& command) { return command.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

PrinterDestination printer_destination(int port) {
    if (port < 0 || port >= PRINTER_PORTS) port = 0;
    const std::string name = "LPT" + std::to_string(port + 1);
    const char* value = std::getenv(("QUILLMARKER_" + name).c_str());
    if (value && *value) {
        if (value[0] == '|') return {DestinationKind::COMMAND, value + 1};
        return {DestinationKind::PATH, value};
    }
    if (port == 0 && on_path("lp")) return {DestinationKind::COMMAND, "lp"};
    return {DestinationKind::PATH, name + ".PRN"};
}

PrinterCondition printer_look(int port, std::string* reason) {
    const PrinterDestination d = printer_destination(port);
    std::string why;
    PrinterCondition condition = PrinterCondition::READY;
    // Whether a command can start and take the job shows only when it runs.
    if (d.kind == DestinationKind::COMMAND) {
        if (blank_command(d.target)) {
            condition = PrinterCondition::NOT_CONNECTED;
            why = "a bare '|' names no print command";
        }
    } else {
        condition = look_at_file(d.target, why);
    }
    if (reason) *reason = std::move(why);
    return condition;
}

PrinterCondition printer_hand_over(int port, PrinterJob& job) {
    reap_ended_commands();
    if (job.command_pid >= 0) return continue_command(job);
    if (job.delivered >= job.bytes.size()) return PrinterCondition::READY;
    const PrinterDestination d = printer_destination(port);
    encode_for(d, job);
    job.reason.clear();
    if (d.kind == DestinationKind::PATH) return append_to_file(d.target, job);
    // A bare '|' names no command; running it would swallow the job.
    if (blank_command(d.target)) {
        job.reason = "a bare '|' names no print command";
        return PrinterCondition::NOT_CONNECTED;
    }
    const PrinterCondition started = start_command(d.target, job);
    return started == PrinterCondition::BUSY ? continue_command(job) : started;
}

void printer_abandon(PrinterJob& job) {
    close_file_output(job);
    close_command_input(job);
    close_command_errors(job);
    reap_ended_commands();
    if (job.command_pid < 0) return;
    const pid_t pid = job.command_pid;
    job.command_pid = running_group = -1;
    // The whole group: a shell's children (a pipeline, a sleep) would outlive the shell.
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
    // SIGKILL takes effect at once unless the process is stuck in the kernel (a hung
    // disk); that must not hold the program, nor keep a quit signal from its rescue.
    for (int i = 0; i < ABANDON_WAITS; ++i) {
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) return;
        pump_input();
        poll(nullptr, 0, ABANDON_WAIT_MS);
    }
    ended_commands.push_back(pid);
}

std::string printer_destination_text(int port) {
    const PrinterDestination d = printer_destination(port);
    return d.kind == DestinationKind::COMMAND ? "|" + d.target : d.target;
}
