// The book file's codec: the whole book (settings, list slots, month memos,
// addresses with their notes) to the file layout and back. It draws nothing and
// reads no keys: progress and failures go back to the caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct ByteStream;

constexpr int BOOK_HEADER_SIZE = 18;
// The first bytes of every book file.
inline constexpr std::string_view BOOK_HEADER{"\x09Quillmarker 1.0\x1A\x00", BOOK_HEADER_SIZE};

// Called once for every item the codec starts on (settings, list slot, memo, address, note).
using BookProgress = void (*)();

// Writes the book to path through a small buffer, without ever destroying the old file
// (temporary file, fsync, rename); false when it could not be written whole.
bool save_book_file(const std::string& path, BookProgress progress = nullptr);

// Whether the first bytes of a file are the book header (letter case ignored); false when shorter.
bool is_book_header(const std::string& first_bytes);
// The whole book in the file layout, header first.
std::string encode_book(BookProgress progress = nullptr);

// What memory ran out for while a book was read; the record was not made and reading stopped.
enum class BookShortage { NONE, MEMO, ADDRESS, NOTE };

struct BookReadResult {
    bool stream_failed = false;                // the file could not be read to its end
    BookShortage shortage = BookShortage::NONE;
    bool cut_off = false;  // the file ends inside a part: bytes after the last whole one, or cut short
    bool failed() const { return stream_failed || shortage != BookShortage::NONE; }
};

// Fills the emptied book from a stream positioned after the header and closes the stream.
// The end of the file just ends the book; what was read before an error stays. An end
// inside a part (an address, a memo, a list slot) is told in cut_off.
BookReadResult decode_book(ByteStream& stream, BookProgress progress = nullptr);

// Rescue files are RESCUE1.LST, RESCUE2.LST ...: short enough for the file list to show whole,
// and ending in .LST so that File, Load lists them.
inline constexpr char RESCUE_STEM[] = "RESCUE";
// Whether a file name is one a rescue is given.
bool is_rescue_file_name(std::string_view name);
// Writes the whole book to a new file named RESCUE<n>.LST (the first n not taken) in the first
// of these directories that takes it: the book's file's own, the current directory, $HOME,
// $TMPDIR, /tmp. It gets the book file's mode, or 0600 when the book has no file. Returns its
// absolute path, empty when none could be written. No earlier file is ever replaced.
// The text on screen in an editor, not yet accepted, is written in place of the stored one.
std::string write_rescue_file(const std::string& book_path);
// Takes the current directory, $HOME, $TMPDIR and the process id that rescue files are made
// with (every reset does; the program never changes its directory afterwards).
void prepare_rescue_places();
// write_rescue_file for a crash handler: async-signal-safe, allocates nothing. The path goes
// to written_to; false when none could be written.
bool write_rescue_file_after_crash(const std::string& book_path, char* written_to, size_t size);
// The directories a rescue of the book would try, in order, joined by ", " (async-signal-safe,
// for the message that none of them took it).
void rescue_places_tried(const std::string& book_path, char* out, size_t size);
// Room for any rescue file's path, and for the list of places.
constexpr size_t RESCUE_PATH_BYTES = 6 * 4096;
