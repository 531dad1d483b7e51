// Turning a plain text file into addresses: the check that the file is text,
// and the import screen on which the user lays the file's lines over the
// address lines, shapes that template and stores one address per Store.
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
constexpr int HELP_IMPORT = 9;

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

// Reads the whole stream: IS_TEXT, NOT_TEXT (an empty file too) or CHECK_CANCELLED (ESC).
// Shows "Analyzing" as it goes and looks at the keyboard with each label.
TextCheck check_text_file(ByteStream& stream);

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
// Makes an address of lines 1-9 in front of the current address; false when none could be made.
bool store_import_address();

// ---------------------------------------------------------------- the screen

// Analyses the stream Load opened and runs the import screen; true when addresses were stored.
bool run_ascii_import(ByteStream& stream);
// The import screen over rows 3-24; true when addresses were stored.
bool ascii_import_screen(ByteStream& stream);
// The ten lines: `marked` (0 none) blinks, `cursor` is the line being picked while picking.
void draw_import_lines(int marked, int cursor, bool picking);
// Lets the user pick a line with the cursor keys; Enter makes it `marked` (true), ESC gives false.
bool pick_import_line(int& cursor, int& marked);
// Exchanges picked pairs of lines until a first pick is cancelled; `rebuild` starts the record
// over from its first line.
void arrange_lines(bool rebuild);
// Empties picked lines after asking, until a pick is cancelled.
void delete_lines();
// Appends a first picked line to a second, until a first pick is cancelled.
void combine_lines();
// Edits the limiter; Enter reads the record again with the new one.
void edit_limiter();
// The menu at column 64: `item` 1..7 highlighted, `running` while its action runs.
void draw_import_menu(int item, bool running);
