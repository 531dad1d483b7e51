#include "platform/fileio.h"

#include "platform/seams.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Big enough that a large book costs few system calls, small enough that a
// loaded book is never held twice in memory.
constexpr size_t READ_CHUNK = 64 * 1024;
constexpr int MAX_SYMLINK_HOPS = 40;
// Leaves room in a file name for the temporary name's dot and random tail.
constexpr size_t MAX_TEMP_BASE = 200;
// The random tail mkostemp puts in place of XXXXXX.
constexpr size_t TEMP_TAIL = 6;

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the next chunk of the file; false at its end or on a read error.
// The file stays open at its end so that the stream can still be moved back.
bool refill(ByteStream& s) {
    if (s.fd < 0) return false;
    s.base += static_cast<long long>(s.data.size());
    s.data.resize(READ_CHUNK);
    s.pos = 0;
    ssize_t got;
    do {
        got = read(s.fd, s.data.data(), READ_CHUNK);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0) s.error = true;
        s.data.clear();
        return false;
    }
    s.data.resize(static_cast<size_t>(got));
    return true;
}

bool take(ByteStream& s, char* out, size_t n) {
    if (s.eof) return false;
    while (n > 0) {
        const size_t have = s.data.size() - s.pos;
        if (have == 0) {
            if (!refill(s)) {
                s.eof = true;
                return false;
            }
            continue;
        }
        const size_t step = std::min(have, n);
        if (out) {
            std::memcpy(out, s.data.data() + s.pos, step);
            out += step;
        }
        s.pos += step;
        n -= step;
    }
    return true;
}

// Follows symlinks to the file that a save really replaces (which need not exist yet).
bool resolve_target(const std::string& path, std::string& target, int& err) {
    target = path;
    for (int hop = 0; hop < MAX_SYMLINK_HOPS; ++hop) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0) {
            err = errno;
            return false;
        }
        link.resize(static_cast<size_t>(n));
        target = link.starts_with('/') ? link : directory_of(target) + "/" + link;
    }
    err = ELOOP;
    return false;
}

// What every temporary file of a save of target starts with; the random tail follows.
std::string temp_prefix(const std::string& target) {
    return "." + base_name_of(target).substr(0, MAX_TEMP_BASE) + ".";
}

bool is_temp_tail(std::string_view tail) {
    if (tail.size() != TEMP_TAIL) return false;
    return std::all_of(tail.begin(), tail.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

void sleep_ms(int ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);  // a signal cuts it short, which only makes the next try sooner
}

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The descriptor a lock is held on: the file itself when there is one, else its directory.
// -1 with errno set when neither can be opened.
int open_for_lock(const std::string& target, bool& on_directory) {
    on_directory = false;
    // Non-blocking, as every open here, so that a FIFO in the book's place cannot hang us.
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == EACCES) fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }
    if (errno != ENOENT) return -1;
    on_directory = true;
    return open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the lock on fd still guards what target names: the same file, or (for a directory
// lock) still no file at all. Another writer's save replaces the file by a new inode.
bool lock_still_guards(int fd, bool on_directory, const std::string& target) {
    struct stat now {};
    const bool exists = stat(target.c_str(), &now) == 0;
    if (on_directory) return !exists && errno == ENOENT;
    struct stat held {};
    return exists && fstat(fd, &held) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

mode_t default_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ByteStream::~ByteStream() { close_stream(*this); }

void reset_seams() {
    fileio = FileIoState{};
    heap = HeapState{};
}

bool open_stream_errno(const std::string& path, ByteStream& stream, int& err) {
    close_stream(stream);
    stream.data.clear();
    stream.pos = 0;
    stream.base = 0;
    stream.eof = stream.error = false;
    if (path.empty()) {
        err = ENOENT;
        return false;
    }
    // Non-blocking so that a FIFO chosen by mistake cannot hang the program in open().
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    stream.fd = fd;
    err = 0;
    return true;
}

bool stream_read(ByteStream& stream, void* out, size_t n) { return take(stream, static_cast<char*>(out), n); }

bool stream_skip(ByteStream& stream, size_t n) { return take(stream, nullptr, n); }

size_t stream_window(ByteStream& s, size_t want) {
    if (s.data.size() - s.pos >= want || s.fd < 0 || s.eof) return s.data.size() - s.pos;
    // The bytes not yet read move to the front and the file is read in behind them.
    s.data.erase(0, s.pos);
    s.base += static_cast<long long>(s.pos);
    s.pos = 0;
    while (s.data.size() < want) {
        const size_t had = s.data.size();
        s.data.resize(had + READ_CHUNK);
        ssize_t got;
        do {
            got = read(s.fd, s.data.data() + had, READ_CHUNK);
        } while (got < 0 && errno == EINTR);
        s.data.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) s.error = true;
        if (got <= 0) break;
    }
    return s.data.size();
}

int stream_getc_refill(ByteStream& stream) {
    unsigned char c = 0;
    return take(stream, reinterpret_cast<char*>(&c), 1) ? c : -1;
}

int stream_peek(ByteStream& stream) {
    if (stream.eof) return -1;
    if (stream.pos == stream.data.size() && !refill(stream)) return -1;
    return static_cast<unsigned char>(stream.data[stream.pos]);
}

bool stream_seek(ByteStream& stream, long long offset) {
    if (offset < 0) return false;
    const long long end = stream.base + static_cast<long long>(stream.data.size());
    if (offset >= stream.base && offset <= end) {
        stream.pos = static_cast<size_t>(offset - stream.base);
    } else {
        if (stream.fd < 0 || lseek(stream.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
        stream.data.clear();
        stream.pos = 0;
        stream.base = offset;
    }
    stream.eof = stream.error = false;
    return true;
}

void close_stream(ByteStream& stream) {
    if (stream.fd >= 0) close(stream.fd);
    stream.fd = -1;
}

bool save_atomically_errno(const std::string& path, const std::function<bool(int fd)>& body, int& err) {
    err = 0;
    fileio.written = 0;
    if (path.empty()) {
        err = ENOENT;
        return false;
    }
    std::string target;
    if (!resolve_target(path, target, err)) return false;

    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        err = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // A write-protected file stays protected, as it would if it were opened for writing.
    if (exists && access(target.c_str(), W_OK) != 0) {
        err = errno;
        return false;
    }

    const std::string dir = directory_of(target);
    std::string temp = dir + "/" + temp_prefix(target) + std::string(TEMP_TAIL, 'X');
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    bool ok = true;
    if (exists) {
        // Best effort: only the owner or root can hand the file back to its owner.
        [[maybe_unused]] const int kept_owner = fchown(fd, old.st_uid, old.st_gid);
        ok = fchmod(fd, old.st_mode & 07777) == 0;
    } else {
        ok = fchmod(fd, default_file_mode()) == 0;
    }
    if (!ok) err = errno;
    if (ok && !body(fd)) {
        err = errno ? errno : EIO;
        ok = false;
    }
    if (ok && fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk too; a failure here no longer endangers the old data.
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
    return true;
}

int check_target_errno(const std::string& path) {
    if (path.empty()) return ENOENT;
    std::string target;
    int err = 0;
    if (!resolve_target(path, target, err)) return err;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return EINVAL;
        if (access(target.c_str(), W_OK) != 0) return errno;
    }
    // The temporary file is made in the directory, so it must take new files.
    const std::string dir = directory_of(target);
    struct stat dst {};
    if (stat(dir.c_str(), &dst) != 0) return errno;
    if (!S_ISDIR(dst.st_mode)) return ENOTDIR;
    if (access(dir.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

long long free_space_for(const std::string& path) {
    if (fileio.free_bytes >= 0) return fileio.free_bytes;
    struct statvfs fs {};
    if (statvfs(directory_of(path).c_str(), &fs) != 0) return -1;
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

std::string mount_point_for(const std::string& path) {
    if (!fileio.mount_point.empty()) return fileio.mount_point;
    char* real = realpath(directory_of(path).c_str(), nullptr);
    if (!real) return {};
    std::string here = real;
    std::free(real);
    struct stat st {};
    if (stat(here.c_str(), &st) != 0) return {};
    // Climb while the parent is still on the same file system.
    while (here != "/") {
        const std::string parent = directory_of(here);
        struct stat up {};
        if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        here = parent;
    }
    return here;
}

// ---------------------------------------------------------------- errors as the program sees them

FileError file_error_from_errno(int err) {
    switch (err) {
        case 0: return FileError::NONE;
        case ENOENT: return FileError::NOT_FOUND;
        case ENOTDIR: return FileError::NOT_A_DIRECTORY;
        case ENAMETOOLONG: return FileError::NAME_TOO_LONG;
        case ELOOP: return FileError::LINK_LOOP;
        case EACCES:
        case EPERM: return FileError::ACCESS_DENIED;
        case EROFS: return FileError::READ_ONLY;
        case EISDIR: return FileError::IS_DIRECTORY;
        case EINVAL: return FileError::NOT_A_FILE;
        case ENOSPC:
        case EDQUOT: return FileError::NO_SPACE;
        default: return FileError::OTHER;
    }
}

bool open_read_stream(const std::string& path, ByteStream& stream, FileError& err) {
    int e = 0;
    const bool ok = open_stream_errno(path, stream, e);
    err = file_error_from_errno(e);
    return ok;
}

bool write_fully(int fd, const char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t want = n - done;
        if (fileio.fail_write_after >= 0) {
            const long long room = fileio.fail_write_after - fileio.written;
            if (room <= 0) {
                errno = ENOSPC;
                return false;
            }
            want = std::min(want, static_cast<size_t>(room));
        }
        const ssize_t got = write(fd, data + done, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(got);
        fileio.written += got;
    }
    return true;
}

bool FileOut::write(const char* bytes, size_t n) {
    if (!write_fully(fd, bytes, n)) return false;
    written += n;
    if (written - handed_to_disk >= WRITEBACK_STRETCH) {
        sync_file_range(fd, static_cast<off_t>(handed_to_disk), static_cast<off_t>(written - handed_to_disk),
                        SYNC_FILE_RANGE_WRITE);
        handed_to_disk = written;
    }
    return true;
}

bool WriterThread::start(FileOut& out, size_t capacity) {
    finish();
    out_ = &out;
    capacity_ = capacity;
    ended_ = false;
    error_ = 0;
    made_ = 1;
    spare_.clear();
    running_ = pthread_create(&thread_, nullptr, run, this) == 0;
    return running_;
}

void WriterThread::send(std::string& buffer, size_t n) {
    if (n == 0) return;
    std::unique_lock lock(mutex_);
    full_.emplace_back(std::move(buffer), n);
    moved_.notify_all();
    if (spare_.empty() && made_ < BUFFERS) {
        ++made_;
        buffer = std::string();
        buffer.reserve(capacity_);
        return;
    }
    moved_.wait(lock, [&] { return !spare_.empty(); });
    buffer = std::move(spare_.back());
    spare_.pop_back();
}

int WriterThread::finish() {
    if (!running_) return error_;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        moved_.notify_all();
    }
    pthread_join(thread_, nullptr);
    running_ = false;
    return error_;
}

int WriterThread::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

void* WriterThread::run(void* self) {
    auto& w = *static_cast<WriterThread*>(self);
    std::unique_lock lock(w.mutex_);
    for (;;) {
        w.moved_.wait(lock, [&] { return !w.full_.empty() || w.ended_; });
        if (w.full_.empty()) return nullptr;
        auto [bytes, n] = std::move(w.full_.front());
        w.full_.pop_front();
        const bool failed = w.error_ != 0;
        lock.unlock();
        const int err = failed || w.out_->write(bytes.data(), n) ? 0 : errno ? errno : EIO;
        lock.lock();
        if (err != 0 && w.error_ == 0) w.error_ = err;
        w.spare_.push_back(std::move(bytes));
        w.moved_.notify_all();
    }
}

bool save_file_atomically(const std::string& path, const std::string& bytes, FileError& err) {
    return save_file_atomically(path, [&](int fd) { return write_fully(fd, bytes.data(), bytes.size()); }, err);
}

bool save_file_atomically(const std::string& path, const std::function<bool(int fd)>& body, FileError& err) {
    int e = 0;
    const bool ok = save_atomically_errno(path, body, e);
    err = ok ? FileError::NONE : file_error_from_errno(e ? e : EIO);
    return ok;
}

FileError check_save_target(const std::string& path) { return file_error_from_errno(check_target_errno(path)); }

FileError path_kind(const std::string& path, PathKind& kind) {
    kind = PathKind::MISSING;
    if (path.empty()) return FileError::NOT_FOUND;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return file_error_from_errno(errno);
    kind = S_ISDIR(st.st_mode) ? PathKind::DIRECTORY : S_ISREG(st.st_mode) ? PathKind::REGULAR : PathKind::OTHER;
    return FileError::NONE;
}

FileError create_new_file(const std::string& path, std::string_view bytes, void (*made)()) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return file_error_from_errno(errno);
    if (made) made();
    int err = 0;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) unlink(path.c_str());
    return file_error_from_errno(err);
}

FileError probe_new_file(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return file_error_from_errno(errno);
    close(fd);
    unlink(path.c_str());
    return FileError::NONE;
}

FileError remove_file(const std::string& path) {
    return unlink(path.c_str()) == 0 ? FileError::NONE : file_error_from_errno(errno);
}

// ---------------------------------------------------------------- two writers, one file

namespace {

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.kind = S_ISDIR(st.st_mode) ? PathKind::DIRECTORY : S_ISREG(st.st_mode) ? PathKind::REGULAR : PathKind::OTHER;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<long long>(st.st_size);
    id.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

FileIdentity file_identity(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return {};
    return identity_of(st);
}

FileIdentity file_identity(const ByteStream& stream) {
    struct stat st {};
    if (stream.fd < 0 || fstat(stream.fd, &st) != 0) return {};
    return identity_of(st);
}

FileLock::~FileLock() { unlock_file(*this); }

namespace {

// Files from this size on are let go on a thread of their own once a save has replaced them.
constexpr off_t LARGE_REPLACED_FILE = off_t{1} << 20;

void* close_descriptor(void* fd) {
    close(static_cast<int>(reinterpret_cast<intptr_t>(fd)));
    return nullptr;
}

}  // namespace

void unlock_file(FileLock& lock) {
    if (lock.fd < 0) return;
    const int fd = std::exchange(lock.fd, -1);
    // The lock goes at once. Its descriptor is often the last hold on the file a save has
    // just replaced, and its close then gives all that file's pages back to the system: for
    // a large book that takes longer than the save's own writing did, so it is done on
    // another core while the program goes on answering the keys.
    flock(fd, LOCK_UN);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0 && st.st_size >= LARGE_REPLACED_FILE) {
        pthread_attr_t attributes;
        pthread_t thread;
        if (pthread_attr_init(&attributes) == 0) {
            const bool started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                                 pthread_create(&thread, &attributes, close_descriptor,
                                                reinterpret_cast<void*>(static_cast<intptr_t>(fd))) == 0;
            pthread_attr_destroy(&attributes);
            if (started) return;
        }
    }
    close(fd);
}

FileError lock_file(const std::string& path, FileLock& lock, int wait_ms, void (*between)()) {
    unlock_file(lock);
    if (path.empty()) return FileError::NOT_FOUND;
    if (fileio.lock_wait_ms >= 0) wait_ms = fileio.lock_wait_ms;
    const long long deadline = now_ms() + std::max(0, wait_ms);
    for (;;) {
        std::string target;
        int err = 0;
        if (!resolve_target(path, target, err)) return file_error_from_errno(err);
        bool on_directory = false;
        const int fd = open_for_lock(target, on_directory);
        if (fd < 0) return file_error_from_errno(errno);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (lock_still_guards(fd, on_directory, target)) {
                lock.fd = fd;
                return FileError::NONE;
            }
            // Replaced (or made) while we opened it: the lock to take is the new file's, at once.
            close(fd);
            if (now_ms() < deadline) continue;
            return FileError::LOCKED;
        }
        const int lock_err = errno;
        close(fd);
        if (lock_err != EWOULDBLOCK && lock_err != EINTR) return file_error_from_errno(lock_err);
        if (now_ms() >= deadline) return FileError::LOCKED;
        if (between) between();
        sleep_ms(LOCK_RETRY_MS);
    }
}

int remove_save_leftovers(const std::string& path) {
    std::string target;
    int err = 0;
    if (path.empty() || !resolve_target(path, target, err)) return 0;
    const std::string dir = directory_of(target);
    const std::string prefix = temp_prefix(target);
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> leftovers;
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.starts_with(prefix) && is_temp_tail(name.substr(prefix.size()))) leftovers.emplace_back(name);
    }
    closedir(d);
    int removed = 0;
    for (const std::string& name : leftovers) {
        const std::string leftover = dir + "/" + name;
        struct stat st {};
        // Only plain files of our own: a directory or someone else's file of that name is not ours to take.
        if (lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (unlink(leftover.c_str()) == 0) ++removed;
    }
    return removed;
}
