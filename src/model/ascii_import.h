// Reading a text file for the import: whether the file is text, the import
// lines read from it, and the template of lines that every Store turns into
// an address. Nothing here draws or reads keys; the import screen does.
//
// Text files here are UTF-8. A well-formed sequence for a character that code
// page 437 has counts as one character and arrives as its code page 437 byte,
// as typed characters do; any other byte above 126 is not text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ByteStream;

constexpr int IMPORT_LINES = 10;             // nine address lines and the Next Line
constexpr int NEXT_LINE = 10;                // the Next Line's number
constexpr int ADDRESS_IMPORT_LINES = 9;
constexpr int LONG_IMPORT_WIDTH = 32;        // a line of up to 31 characters
constexpr int SHORT_IMPORT_WIDTH = 15;       // a telephone line of up to 14
constexpr int IMPORT_LINE_MAX = LONG_IMPORT_WIDTH - 1;
constexpr int MAX_LIMITER = 4;
// The whole content of a line that the file gave as an empty field (the limiter alone).
constexpr char EMPTY_FIELD_MARK = '\xFE';

enum TextCheck : int { NOT_TEXT = 0, IS_TEXT = 1, CHECK_CANCELLED = 255 };

struct ImportState {
    std::string limiter;  // at most MAX_LIMITER characters, no trailing blanks; lasts for the run
    // The rest exists while the import screen is open.
    ByteStream* stream = nullptr;
    std::array<std::string, IMPORT_LINES> lines;  // lines 1..10 at index 0..9
    long long record_start = 0;                   // where the record on the screen starts in the file
    long long next_line_position = 0;             // where the Next Line starts
    bool stored = false;                          // a Store made an address
};
inline ImportState importing;

// Start-up state: no limiter, no screen.
void reset_import();

// ---------------------------------------------------------------- reading the file

// One character of the file: a code page 437 byte (0..255), NO_CHARACTER for a byte or
// UTF-8 sequence that stands for nothing code page 437 has, SKIPPED_MARK for a UTF-8 byte
// order mark at the start of the file, or -1 at the end of the file.
constexpr int NO_CHARACTER = 0x100;
constexpr int SKIPPED_MARK = 0x101;
int read_file_char(ByteStream& stream);
// Whether a character of read_file_char is text for the analysis.
bool is_text_char(int c);
// Whether a character of read_file_char can be part of an import line.
bool is_line_char(int c);

// How often the analysis lets its caller look up: once per this many characters.
constexpr int ANALYSIS_LOOK_EVERY = 50;
// Called at the first character and then every ANALYSIS_LOOK_EVERY (on an 8-bit count);
// true stops the analysis as cancelled.
using AnalysisLook = bool (*)();
// Reads the whole stream: IS_TEXT, NOT_TEXT (an empty file or one that failed to read
// too) or CHECK_CANCELLED.
TextCheck analyze_text(ByteStream& stream, AnalysisLook look);

// The next import line of the stream, at most width - 1 characters. Line ends and
// blank lines before it are skipped. Without a limiter a longer physical line goes
// on in the next import line; with one, the limiter ends the line and is dropped,
// a limiter alone giving EMPTY_FIELD_MARK, and what does not fit is dropped.
std::string read_import_line(ByteStream& stream, int width, std::string_view limiter);

// ---------------------------------------------------------------- the template

// The width a line is read with: 32 for lines 1-6 and the Next Line, 15 for the telephones.
int import_line_width(int line);
// Fills lines 1-9 (only those not empty unless `all`): the first takes the Next Line, the
// others read on; then reads a new Next Line, remembering where it starts.
void fill_import_lines(bool all);
// Reads a new Next Line when the Next Line has become empty.
void refill_next_line();
// Exchanges two lines.
void exchange_import_lines(int a, int b);
// Empties a line.
void delete_import_line(int line);
// Appends as much of line `from` to line `to` as fits in 31 characters, then empties `from`.
void combine_import_lines(int from, int to);
// Empties every line, moves to `position` and reads the Next Line there.
void restart_import_at(long long position);
enum class ImportStore {
    NO_ADDRESS,       // no memory for the record
    STORED,
    SHORT_OF_MEMORY,  // the record was made, but memory ran out among its texts
};
// Makes an address of lines 1-9 in front of the current address (an empty field's line
// becomes a blank that stores nothing).
ImportStore make_import_address();
