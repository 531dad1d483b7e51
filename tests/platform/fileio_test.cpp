// Moving about in a file read through a byte stream: the import reads a file
// to its end and goes back to positions it remembered, across the read chunks.
#include "platform/fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

TEST(ByteStreamSeek, GoesBackAcrossChunksAfterTheEnd) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 26);
    const std::string path = "/tmp/qm_seek_" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary) << bytes;

    ByteStream stream;
    FileError err = FileError::NONE;
    ASSERT_TRUE(open_read_stream(path, stream, err));
    std::remove(path.c_str());  // the open file stays readable
    long long n = 0;
    while (stream_getc(stream) >= 0) ++n;
    EXPECT_EQ(n, 200000);
    EXPECT_TRUE(stream_at_end(stream));
    EXPECT_EQ(stream_tell(stream), 200000);

    for (long long at : {0LL, 70000LL, 199999LL, 65536LL, 5LL}) {
        ASSERT_TRUE(stream_seek(stream, at)) << at;
        EXPECT_FALSE(stream_at_end(stream));
        EXPECT_EQ(stream_tell(stream), at);
        EXPECT_EQ(stream_peek(stream), bytes[static_cast<size_t>(at)]) << at;
        EXPECT_EQ(stream_getc(stream), bytes[static_cast<size_t>(at)]) << at;
        EXPECT_EQ(stream_tell(stream), at + 1);
    }
    ASSERT_TRUE(stream_seek(stream, 199999));
    EXPECT_EQ(stream_getc(stream), bytes.back());
    EXPECT_EQ(stream_peek(stream), -1);
    EXPECT_FALSE(stream_at_end(stream)) << "a look past the end is no read past it";
    EXPECT_EQ(stream_getc(stream), -1);
    EXPECT_TRUE(stream_at_end(stream));
    EXPECT_FALSE(stream_seek(stream, -1));
    close_stream(stream);
}

TEST(ByteStreamSeek, InMemoryStreamsMoveWithinTheirBytes) {
    ByteStream stream;
    stream.data = "abc";
    EXPECT_EQ(stream_getc(stream), 'a');
    EXPECT_TRUE(stream_seek(stream, 3));
    EXPECT_EQ(stream_getc(stream), -1);
    EXPECT_TRUE(stream_seek(stream, 1));
    EXPECT_EQ(stream_getc(stream), 'b');
    EXPECT_FALSE(stream_seek(stream, 4)) << "nothing lies beyond the bytes";
    EXPECT_EQ(stream_tell(stream), 2);
}

// ---------------------------------------------------------------- two writers, one file

namespace fs = std::filesystem;

class TwoWriters : public ::testing::Test {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm_lock_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        book = dir + "/BOOK.LST";
        write(book, "first");
    }
    void TearDown() override { fs::remove_all(dir); }
    static void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    // Replaces the file as every save does: a new file renamed over it.
    void save_over(const std::string& bytes) {
        FileError err = FileError::NONE;
        ASSERT_TRUE(save_file_atomically(book, bytes, err));
    }
    static unsigned long long inode_of(int fd) {
        struct stat st {};
        fstat(fd, &st);
        return st.st_ino;
    }
    std::string dir, book;
};

// What other programs do to the file after it was looked at, and whether the identity tells.
TEST_F(TwoWriters, IdentityTellsEveryChangeBySomeoneElse) {
    struct Case {
        const char* what;
        std::function<void(TwoWriters&)> change;
        PathKind kind_after;
    };
    const Case cases[] = {
        {"nothing", [](TwoWriters&) {}, PathKind::REGULAR},
        {"a save that renames a new file over it, same size", [](TwoWriters& t) { t.save_over("other"); }, PathKind::REGULAR},
        {"an append", [](TwoWriters& t) { std::ofstream(t.book, std::ios::app) << "!"; }, PathKind::REGULAR},
        {"a rewrite in place, same size and inode, later time",
         [](TwoWriters& t) {
             write(t.book, "fir5t");
             const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             utimensat(AT_FDCWD, t.book.c_str(), later, 0);
         },
         PathKind::REGULAR},
        {"deletion", [](TwoWriters& t) { fs::remove(t.book); }, PathKind::MISSING},
        {"a directory in its place", [](TwoWriters& t) { fs::remove(t.book); fs::create_directory(t.book); }, PathKind::DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(book);
        write(book, "first");
        const FileIdentity before = file_identity(book);
        ASSERT_EQ(before.kind, PathKind::REGULAR);
        EXPECT_EQ(before.size, 5);
        c.change(*this);
        const FileIdentity after = file_identity(book);
        EXPECT_EQ(after.kind, c.kind_after);
        EXPECT_EQ(after == before, std::string(c.what) == "nothing");
    }
}

TEST_F(TwoWriters, IdentityFollowsALinkToTheFileItNames) {
    const std::string link = dir + "/LINK.LST";
    fs::create_symlink("BOOK.LST", link);
    EXPECT_EQ(file_identity(link), file_identity(book));
    EXPECT_EQ(file_identity(dir + "/NONE.LST").kind, PathKind::MISSING);
    EXPECT_EQ(file_identity("").kind, PathKind::MISSING);
}

// A second writer waits, retrying without blocking, and gets the lock once the first lets go,
// or gives up with LOCKED; every wait calls back so that signals can be handled meanwhile.
TEST_F(TwoWriters, ASecondWriterWaitsForTheFirstWithinItsBound) {
    struct Case {
        const char* what;
        bool book_exists;
        int release_after_calls;  // the holder lets go at this callback; -1: never
        FileError expected;
    };
    const Case cases[] = {
        {"held all the time", true, -1, FileError::LOCKED},
        {"let go while we wait", true, 3, FileError::NONE},
        {"a new book: the directory is held all the time", false, -1, FileError::LOCKED},
        {"a new book: let go while we wait", false, 2, FileError::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.book_exists) fs::remove(book);
        FileLock first;
        ASSERT_EQ(lock_file(book, first, 0), FileError::NONE);
        static int calls;
        static int release_at;
        static FileLock* holder;
        calls = 0;
        release_at = c.release_after_calls;
        holder = &first;
        FileLock second;
        const FileError got = lock_file(book, second, 300, [] {
            if (++calls == release_at) unlock_file(*holder);
        });
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(second.fd >= 0, c.expected == FileError::NONE);
        EXPECT_GE(calls, 1) << "the wait called back between its tries";
        if (c.release_after_calls > 0) {
            EXPECT_EQ(calls, c.release_after_calls);
        }
        write(book, "first");
    }
}

TEST_F(TwoWriters, TheLockIsAFlockOtherProgramsSee) {
    FileLock lock;
    ASSERT_EQ(lock_file(book, lock), FileError::NONE);
    const int other = open(book.c_str(), O_RDONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    unlock_file(lock);
    unlock_file(lock);  // safe to repeat
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    {
        FileLock scoped;
        EXPECT_EQ(lock_file(book, scoped, 0), FileError::LOCKED) << "held through the other descriptor";
    }
    close(other);
}

// Letting go of a book a save has just replaced: the lock goes at once, and the descriptor is
// closed (at once for a small file; a large one's pages are given back on a thread of its own).
TEST_F(TwoWriters, AReplacedFileIsLetGoAtOnceAndItsDescriptorClosed) {
    for (const size_t size : {size_t(100), size_t(3) << 20}) {
        SCOPED_TRACE(size);
        write(book, std::string(size, 'b'));
        FileLock lock;
        ASSERT_EQ(lock_file(book, lock), FileError::NONE);
        const int held = lock.fd;
        const int old_file = open(book.c_str(), O_RDONLY);
        save_over("saved");
        unlock_file(lock);
        EXPECT_EQ(lock.fd, -1);
        EXPECT_EQ(flock(old_file, LOCK_EX | LOCK_NB), 0) << "the lock went with the unlock";
        close(old_file);
        const auto open_still = [held] { return fcntl(held, F_GETFD) != -1; };
        if (size < (size_t(1) << 20)) {
            EXPECT_FALSE(open_still());
        }
        for (int waited = 0; open_still() && waited < 10000; ++waited) usleep(1000);
        EXPECT_FALSE(open_still());
    }
}

// The writer that held the lock replaced the file (its save) and let go: the waiter must end up
// holding the new file's lock, not the old inode's that nobody else will ever look at.
TEST_F(TwoWriters, AWaiterFollowsTheFileTheHolderSavedInItsPlace) {
    static FileLock first;
    ASSERT_EQ(lock_file(book, first, 0), FileError::NONE);
    static TwoWriters* self;
    self = this;
    FileLock second;
    ASSERT_EQ(lock_file(book, second, 1000, [] {
                  if (first.fd < 0) return;
                  self->save_over("saved by the first");
                  unlock_file(first);
              }),
              FileError::NONE);
    struct stat now {};
    ASSERT_EQ(stat(book.c_str(), &now), 0);
    EXPECT_EQ(inode_of(second.fd), now.st_ino);
    FileLock third;
    EXPECT_EQ(lock_file(book, third, 0), FileError::LOCKED);
}

TEST_F(TwoWriters, WhatCannotBeLocked) {
    struct Case {
        const char* what;
        std::string path;
        FileError expected;
    };
    fs::create_directory(dir + "/SUB.LST");
    mkfifo((dir + "/FIFO.LST").c_str(), 0600);
    const Case cases[] = {
        {"a directory in the book's place", dir + "/SUB.LST", FileError::IS_DIRECTORY},
        {"a FIFO, without hanging", dir + "/FIFO.LST", FileError::NOT_A_FILE},
        {"a missing directory", dir + "/NONE/BOOK.LST", FileError::NOT_FOUND},
        {"no name", "", FileError::NOT_FOUND},
    };
    for (const Case& c : cases) {
        FileLock lock;
        EXPECT_EQ(lock_file(c.path, lock, 0), c.expected) << c.what;
        EXPECT_EQ(lock.fd, -1) << c.what;
    }
}

TEST_F(TwoWriters, LeftoversOfKilledSavesOfThisBookGoAndNothingElse) {
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {".BOOK.LST.a1B2c3", true},     {".BOOK.LST.ZZZZZZ", true},     {".BOOK.LST.a1B2c", false},
        {".BOOK.LST.a1B2c3.x", false},  {".BOOK.LST.a1-2c3", false},    {".OTHER.LST.a1B2c3", false},
        {"BOOK.LST.a1B2c3", false},     {".BOOK.LST", false},           {"BOOK.rescue-1.LST", false},
    };
    for (const Case& c : cases) write(dir + "/" + c.name, "x");
    fs::create_directory(dir + "/.BOOK.LST.dirdir");
    EXPECT_EQ(remove_save_leftovers(book), 2);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir + "/.BOOK.LST.dirdir"));
    EXPECT_TRUE(fs::exists(book));

    // Through a link, the leftovers are those of the file the link names, where its saves make them.
    fs::create_directory(dir + "/real");
    write(dir + "/real/TARGET.LST", "book");
    write(dir + "/real/.TARGET.LST.q9w8e7", "x");
    fs::create_symlink("real/TARGET.LST", dir + "/LINK.LST");
    EXPECT_EQ(remove_save_leftovers(dir + "/LINK.LST"), 1);
}

}  // namespace
