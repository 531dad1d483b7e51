// The only place the command meets the program's book-file reader and writer.
// The reader draws its activity label and its messages into the video grid and
// waits for a key after a message; without a terminal the grid is plain memory
// that nobody shows, and the wait is answered at once, as in the tests.
#include <cerrno>
#include <cstdio>
#include <string>

#include "book_tool/book_tool.h"
#include "files/files.h"
#include "platform/fileio.h"
#include "platform/platform.h"
#include "shell/shell.h"

void start_headless_book() {
    use_headless_backend();
    backend.wait_input = [](int) { enqueue_key(0x1C, 13, 0); };
    reset_program_state();
}

void new_empty_book() {
    free_all_addresses();
    reset_program_state();
}

BookOpen load_book_file(const std::string& path, int& err) {
    err = 0;
    ByteStream stream;
    if (!open_read_stream(path, stream, err)) return err == ENOENT ? BookOpen::MISSING : BookOpen::UNREADABLE;
    std::string header(BOOK_HEADER_SIZE, '\0');
    if (!stream_read(stream, header.data(), header.size()) || !is_book_header(header)) {
        if (stream.error) {
            err = EIO;
            return BookOpen::UNREADABLE;
        }
        return BookOpen::NOT_A_BOOK;
    }
    const bool stopped = read_book_file(stream);
    book.book_modified = false;
    return stopped ? BookOpen::DAMAGED : BookOpen::LOADED;
}

int check_book_target(const std::string& path) { return check_save_target(path); }

std::string encoded_book() { return book_file_bytes(); }

bool save_book_file(const std::string& path, int& err) { return save_file_atomically(path, book_file_bytes(), err); }

bool read_whole_file(const std::string& path, std::string& bytes, int& err) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = errno;
        return false;
    }
    bytes.clear();
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) err = EIO;
    return !failed;
}
