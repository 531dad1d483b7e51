// The book file's codec: the whole book (settings, list slots, month memos,
// addresses with their notes) to the file layout and back. It draws nothing and
// reads no keys: progress and failures go back to the caller.
#pragma once

#include <string>
#include <string_view>

struct ByteStream;

constexpr int BOOK_HEADER_SIZE = 18;
// The first bytes of every book file.
inline constexpr std::string_view BOOK_HEADER{"\x09Quillmarker 1.0\x1A\x00", BOOK_HEADER_SIZE};

// Called once for every item the codec starts on (settings, list slot, memo, address, note).
using BookProgress = void (*)();

// Whether the first bytes of a file are the book header (letter case ignored); false when shorter.
bool is_book_header(const std::string& first_bytes);
// The whole book in the file layout, header first.
std::string encode_book(BookProgress progress = nullptr);

// What memory ran out for while a book was read; the record was not made and reading stopped.
enum class BookShortage { NONE, MEMO, ADDRESS, NOTE };

struct BookReadResult {
    bool stream_failed = false;                // the file could not be read to its end
    BookShortage shortage = BookShortage::NONE;
    bool failed() const { return stream_failed || shortage != BookShortage::NONE; }
};

// Fills the emptied book from a stream positioned after the header and closes the stream.
// The end of the file anywhere just ends the book; what was read before an error stays.
BookReadResult decode_book(ByteStream& stream, BookProgress progress = nullptr);

// Writes the whole book to a new file beside the book's file `book_path` (or in the
// current directory, else $HOME) named NAME.rescue-PID.LST or QUILLMARKER-RESCUE-PID.LST;
// returns its absolute path, empty when none could be written.
std::string write_rescue_file(const std::string& book_path);
