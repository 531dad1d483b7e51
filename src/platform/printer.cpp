#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"

extern char** environ;

namespace {

// What /bin/sh exits with when the command is not there or cannot be executed.
constexpr int SHELL_CANNOT_EXECUTE = 126;
constexpr int SHELL_NOT_FOUND = 127;
// How long one hand-over waits for a running command before it reports it busy.
constexpr int COMMAND_SLICE_MS = 50;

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

PrinterCondition look_at_file(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0 ? PrinterCondition::READY
                                                                        : PrinterCondition::NOT_CONNECTED;
    if (errno != ENOENT) return PrinterCondition::NOT_CONNECTED;
    const std::string dir = directory_of(path);
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0
               ? PrinterCondition::READY
               : PrinterCondition::NOT_CONNECTED;
}

// Writes from job.delivered on, advancing it past every byte the file took.
PrinterCondition append_to_file(const std::string& path, PrinterJob& job) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return PrinterCondition::NOT_CONNECTED;
    PrinterCondition result = PrinterCondition::READY;
    while (job.delivered < job.bytes.size()) {
        const ssize_t n = write(fd, job.bytes.data() + job.delivered, job.bytes.size() - job.delivered);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            result = PrinterCondition::IO_PROBLEM;
            break;
        }
        job.delivered += static_cast<size_t>(n);
    }
    close(fd);
    return result;
}

// A command that stops reading its input must not end the program, so the
// program ignores SIGPIPE (the terminal layer does the same); the command
// itself starts with every signal at its default.
void ignore_broken_pipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

// The command text comes from the environment variable alone; the job goes
// to its standard input and is never part of the command line. Its output
// would land on the program's screen, so it goes nowhere.
PrinterCondition start_command(const std::string& command, PrinterJob& job) {
    ignore_broken_pipes();
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return PrinterCondition::NOT_CONNECTED;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string sh = "sh", dash_c = "-c", text = command;
    char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_fds[0]);
    if (spawned != 0) {
        close(pipe_fds[1]);
        return PrinterCondition::NOT_CONNECTED;
    }
    fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
    job.command_pid = pid;
    job.command_input = pipe_fds[1];
    job.sent = 0;
    return PrinterCondition::BUSY;
}

void close_command_input(PrinterJob& job) {
    if (job.command_input >= 0) close(job.command_input);
    job.command_input = -1;
}

// Feeds the running command what the pipe takes, waiting at most COMMAND_SLICE_MS,
// and reports its end. A command that leaves part of its input unread decides by
// its exit status whether it took the job.
PrinterCondition continue_command(PrinterJob& job) {
    if (job.command_input >= 0) {
        pollfd p{job.command_input, POLLOUT, 0};
        if (poll(&p, 1, COMMAND_SLICE_MS) > 0) {
            const ssize_t n = write(job.command_input, job.bytes.data() + job.sent, job.bytes.size() - job.sent);
            if (n > 0) job.sent += static_cast<size_t>(n);
            if (n < 0 && errno != EINTR && errno != EAGAIN) close_command_input(job);
        }
        if (job.sent >= job.bytes.size()) close_command_input(job);
    } else {
        poll(nullptr, 0, COMMAND_SLICE_MS);
    }

    int status = 0;
    const pid_t ended = waitpid(job.command_pid, &status, WNOHANG);
    if (ended == 0) return PrinterCondition::BUSY;
    close_command_input(job);
    job.command_pid = -1;
    if (ended < 0) return PrinterCondition::IO_PROBLEM;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        job.delivered = job.bytes.size();
        return PrinterCondition::READY;
    }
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

PrinterCondition printer_look(int port) {
    const PrinterDestination d = printer_destination(port);
    // Whether a command can start and take the job shows only when it runs.
    if (d.kind == DestinationKind::COMMAND) return blank_command(d.target) ? PrinterCondition::NOT_CONNECTED : PrinterCondition::READY;
    return look_at_file(d.target);
}

PrinterCondition printer_hand_over(int port, PrinterJob& job) {
    if (job.command_pid >= 0) return continue_command(job);
    if (job.delivered >= job.bytes.size()) return PrinterCondition::READY;
    const PrinterDestination d = printer_destination(port);
    encode_for(d, job);
    if (d.kind == DestinationKind::PATH) return append_to_file(d.target, job);
    // A bare '|' names no command; running it would swallow the job.
    if (blank_command(d.target)) return PrinterCondition::NOT_CONNECTED;
    const PrinterCondition started = start_command(d.target, job);
    return started == PrinterCondition::BUSY ? continue_command(job) : started;
}

void printer_abandon(PrinterJob& job) {
    close_command_input(job);
    if (job.command_pid < 0) return;
    kill(job.command_pid, SIGKILL);
    while (waitpid(job.command_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    job.command_pid = -1;
}
