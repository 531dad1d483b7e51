// Files as the book reader and writer see them: a file read through a byte
// stream, and a save that replaces a file only once the new one is safely on disk.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A source of bytes with the two indicators of a C stream. Either a file read in
// chunks (open_read_stream) or, with fd -1, just the bytes put into `data`.
struct ByteStream {
    std::string data;    // the bytes not yet consumed start at pos
    size_t pos = 0;
    long long base = 0;  // where data[0] lies in the file
    int fd = -1;         // the file still being read; -1 when `data` is all there is
    bool eof = false;    // set by the first read that finds too little data
    bool error = false;  // set when the file could not be read to its end

    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    ~ByteStream();
};

// Why a file operation failed, as the screens tell it apart; no errno value leaves this layer.
enum class FileError {
    NONE,
    NOT_FOUND,        // the path leads nowhere
    NOT_A_DIRECTORY,  // a part of the path that should be a directory is not
    NAME_TOO_LONG,
    LINK_LOOP,
    ACCESS_DENIED,
    READ_ONLY,        // a read-only file system
    IS_DIRECTORY,
    NOT_A_FILE,       // a device, FIFO or the like
    NO_SPACE,         // disk full or over quota
    LOCKED,           // another program held the file's lock all the time we waited
    OTHER,
};

// What a path names.
enum class PathKind { MISSING, REGULAR, DIRECTORY, OTHER };

// Opens a regular file for reading; false with the reason in err (IS_DIRECTORY for a directory).
bool open_read_stream(const std::string& path, ByteStream& stream, FileError& err);
// Copies n bytes from the stream; a short read copies what is there, sets eof and returns false.
bool stream_read(ByteStream& stream, void* out, size_t n);
// Makes up to `want` bytes from the stream's position readable in one piece at
// stream.data[stream.pos]; returns how many there are (fewer only at the end of the
// file or on a read error, which sets error). The indicators are otherwise left alone,
// so a reader may look at the bytes and still read them the ordinary way.
size_t stream_window(ByteStream& stream, size_t want);
// Passes over n bytes as stream_read would.
bool stream_skip(ByteStream& stream, size_t n);
// The next byte (0..255), or -1 with eof set when there is none.
inline int stream_getc(ByteStream& stream);
// The next byte without taking it, or -1 when there is none (eof is left alone).
int stream_peek(ByteStream& stream);
// The position of the next byte, counted from the start of the file.
inline long long stream_tell(const ByteStream& stream) { return stream.base + static_cast<long long>(stream.pos); }
// Moves to a position from the start of the file and clears both indicators; false when
// the position cannot be reached (the stream is then unchanged).
bool stream_seek(ByteStream& stream, long long offset);
// Whether the stream has been read past its end.
inline bool stream_at_end(const ByteStream& stream) { return stream.eof; }
// The slow path of stream_getc: refills the buffer.
int stream_getc_refill(ByteStream& stream);
inline int stream_getc(ByteStream& stream) {
    if (stream.pos < stream.data.size()) return static_cast<unsigned char>(stream.data[stream.pos++]);
    return stream_getc_refill(stream);
}
// Closes the file behind the stream (the bytes already buffered stay readable); safe to repeat.
void close_stream(ByteStream& stream);

// Writes the bytes to a temporary file beside path, syncs it and renames it over path
// (through a symlink to its target, keeping the old file's permissions); the old file
// is untouched on failure. false with the reason in err.
bool save_file_atomically(const std::string& path, const std::string& bytes, FileError& err);
// The same with the new contents written by `body` into the open temporary file; body returns
// false (errno set) when it could not write everything.
bool save_file_atomically(const std::string& path, const std::function<bool(int fd)>& body, FileError& err);
// Writes all n bytes to fd, honouring the test seam that fills the disk part-way; false with errno
// set. Allocates nothing, so a crash handler may use it.
bool write_fully(int fd, const char* data, size_t n);

// A file written front to back. The disk is asked to start on each stretch as soon as it is
// written, so that the sync that ends a large save has little left to wait for. Allocates
// nothing, so a crash handler may write through it.
struct FileOut {
    static constexpr size_t WRITEBACK_STRETCH = size_t{1} << 20;
    int fd = -1;
    size_t written = 0;
    size_t handed_to_disk = 0;
    // false with errno set when not every byte went in.
    bool write(const char* bytes, size_t n);
};

// A thread of its own that writes buffers to a file in turn while the caller fills the next:
// the kernel's copy into the page cache then runs on another core. A few buffers go round
// between the two, so that what is written is never held whole.
class WriterThread {
public:
    WriterThread() = default;
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;
    ~WriterThread() { finish(); }

    // Starts writing to `out`; false when no thread could be started (the caller then writes
    // itself). Buffers made new are given room for `capacity` bytes.
    bool start(FileOut& out, size_t capacity);
    // Hands on the first n bytes of `buffer` and puts a free one in its place: one written
    // before (of the size it had), or a new empty one while fewer than BUFFERS go round.
    void send(std::string& buffer, size_t n);
    // Waits until everything handed on is written and ends the thread: the errno of the first
    // write that failed, or 0. After a failure the rest is taken and dropped, so the caller
    // never waits for ever. Safe to repeat.
    int finish();
    // The errno of the first write that failed so far, or 0.
    int error();

private:
    static constexpr size_t BUFFERS = 3;
    static void* run(void* self);
    FileOut* out_ = nullptr;
    pthread_t thread_{};
    bool running_ = false;
    size_t capacity_ = 0;
    std::mutex mutex_;
    std::condition_variable moved_;  // a buffer was handed on or given back, or the filling ended
    std::deque<std::pair<std::string, size_t>> full_;
    std::vector<std::string> spare_;
    size_t made_ = 1;  // buffers going round, counting the one being filled
    bool ended_ = false;
    int error_ = 0;
};
// Whether save_file_atomically could replace (or create) path, checked without touching
// anything: NONE, or what it would fail with (NOT_FOUND for a missing directory,
// ACCESS_DENIED for a write-protected file or directory, IS_DIRECTORY for a directory).
FileError check_save_target(const std::string& path);
// What the path names (following links); MISSING with the reason when it cannot be looked at.
FileError path_kind(const std::string& path, PathKind& kind);
// Makes a file that must not exist yet, holding the bytes, synced; nothing is left behind on
// failure. `made` (if any) runs once the file exists, before the bytes go in.
FileError create_new_file(const std::string& path, std::string_view bytes, void (*made)() = nullptr);
// Whether a new file could be made under the name: makes it and removes it again.
FileError probe_new_file(const std::string& path);
// Removes a file.
FileError remove_file(const std::string& path);
// Free bytes on the file system holding path's directory, -1 when unknown.
long long free_space_for(const std::string& path);
// The mount point of the file system holding path (for messages that would name a drive); "" when unknown.
std::string mount_point_for(const std::string& path);

// ---------------------------------------------------------------- two writers, one file

// What a path named at a moment: enough to tell, later, whether another program has
// written, replaced or removed the file since (an atomic save makes a new inode; an
// append changes the size and the time).
struct FileIdentity {
    PathKind kind = PathKind::MISSING;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modified_ns = 0;  // modification time, nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

// What the path (following links) names now; kind MISSING when nothing is there.
FileIdentity file_identity(const std::string& path);
// The file an open stream reads; kind MISSING for a stream of bytes in memory.
FileIdentity file_identity(const ByteStream& stream);

// An advisory lock that every writer of a book takes for its read-change-write, so that
// two of them never interleave. Held on the file itself, or on its directory while no
// file is there yet (so that two first saves of a new book do not cross either).
struct FileLock {
    int fd = -1;
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
};

// How long a writer waits by default for another's lock; a save of a large book is over well within it.
constexpr int LOCK_WAIT_MS = 5000;
// Between two tries for a lock another program holds.
constexpr int LOCK_RETRY_MS = 20;

// Takes the exclusive lock for the file at path (following links). Never blocks: tries at once,
// then every LOCK_RETRY_MS for at most wait_ms, and calls `between` (when given) before each
// retry, so that a program can still handle its signals while it waits. When another writer
// replaced the file while we waited, the lock moves to the file now there. NONE when taken;
// LOCKED when it stayed with another program; the reason the file could not be opened else.
FileError lock_file(const std::string& path, FileLock& lock, int wait_ms = LOCK_WAIT_MS,
                    void (*between)() = nullptr);
// Lets the lock go (closing its descriptor); safe to repeat.
void unlock_file(FileLock& lock);
// Removes the temporary files that saves of path left behind when they were killed before their
// rename (".NAME.XXXXXX" beside the file). Only under the file's lock: no other save is then under way.
// The number removed.
int remove_save_leftovers(const std::string& path);
