// The PC-shaped machine the screens run on: video memory, the keyboard queue,
// the clock, the speaker and the heap probe. Only this layer knows about the
// terminal; everything above sees cells, (scan, ASCII) keys and tones.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- video memory

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

struct VideoState {
    std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells{};
    // The "display": which mode it is in and whether it can show colour at all.
    int mode = 3;
    bool can_colour = true;
    bool colour_flag = true;
    int cursor_column = 1;
    int cursor_row = 1;
    bool cursor_visible = false;
    int cursor_start = 6;
    int cursor_end = 7;
    int64_t last_present_ms = 0;  // when the grid last went to the display
};
inline VideoState video;

// Puts the video memory and display back to their start-up state (tests call this).
void reset_video();
// The cell at 1-based (column, row); the caller guarantees the range.
inline Cell& cell_at(int column, int row) { return video.cells[(row - 1) * SCREEN_COLUMNS + (column - 1)]; }

// ---------------------------------------------------------------- keyboard queue

// BIOS shift-flag bits as the PC keeps them.
constexpr uint8_t SHIFT_RIGHT = 0x01;
constexpr uint8_t SHIFT_LEFT = 0x02;
constexpr uint8_t SHIFT_CTRL = 0x04;
constexpr uint8_t SHIFT_ALT = 0x08;
constexpr uint8_t SHIFT_SCROLL_LOCK = 0x10;
constexpr uint8_t SHIFT_NUM_LOCK = 0x20;
constexpr uint8_t SHIFT_CAPS_LOCK = 0x40;
constexpr uint8_t SHIFT_INSERT = 0x80;

struct QueuedKey {
    uint8_t scan = 0;
    uint8_t ascii = 0;
    uint8_t held = 0;    // SHIFT_RIGHT..SHIFT_ALT held with this key
    uint16_t paste = 0;  // the bracketed paste the key came in (its number), 0 when typed
    char32_t character = 0;  // for an untypable key, the character that was typed or pasted
    bool operator==(const QueuedKey&) const = default;
};

// What a character the PC's code page lacks, and that has no one-letter spelling
// either, arrives as: a key with neither scan code nor character, which every screen refuses.
constexpr uint8_t SCAN_UNTYPABLE = 0, ASCII_UNTYPABLE = 0;

struct InputState {
    std::deque<QueuedKey> queue;
    uint8_t last_held = 0;  // modifiers of the key taken last
    bool insert_on = false;
    bool caps_lock = false;
    bool num_lock = false;
    bool break_pending = false;
    bool found_nothing = false;  // the previous look at the queue found it empty
    uint16_t last_paste = 0;     // the paste of the key taken last, 0 when it was typed
    uint16_t toned_paste = 0;    // the paste whose refused character has sounded the tone
    char32_t last_character = 0; // the character of the untypable key taken last, 0 for other keys
};
inline InputState input;

// Empties the key queue and the lock and toggle states (tests call this).
void reset_input();
// Adds one key as the keyboard delivers it; the Ins key flips the insert toggle here, as on the PC.
void enqueue_key(uint8_t scan, uint8_t ascii, uint8_t held, uint16_t paste = 0);
// The same for a key as queued_key_for makes it (an untypable key keeps its character).
void enqueue_key(const QueuedKey& key);
// The queued key for a key decoded from the terminal (see keydecode.h): its (scan, ASCII) on the
// PC keyboard, its modifiers as held keys. A character code page 437 lacks is typed as its
// one-letter Latin spelling (Ł as L), and becomes (SCAN_UNTYPABLE, ASCII_UNTYPABLE) with the
// character kept when it has none; false for keys that are not passed on at all.
bool queued_key_for(uint32_t code, uint8_t mods, uint16_t paste, QueuedKey& key);
// Records a Ctrl-Break: sets break_pending.
void enqueue_break();
// Takes whatever input is waiting without blocking (reads the terminal, runs the decoder).
void pump_input();
// Shows the grid, then waits until input arrives or timeout_ms passes (-1: no limit).
void wait_for_input(int timeout_ms);
// Shows the grid during long work, at most every PRESENT_INTERVAL_MS.
void present_now_and_then();
constexpr int PRESENT_INTERVAL_MS = 50;

// ---------------------------------------------------------------- time

struct LocalTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// ---------------------------------------------------------------- backend

// What the real terminal, or a test, provides. Everything above the platform
// layer reaches the outside world only through these.
struct Backend {
    std::function<void(int timeout_ms)> wait_input;  // block up to timeout for input, enqueueing keys
    std::function<void()> poll_input;                 // enqueue what is waiting, never block
    std::function<int64_t()> now_ms;                  // monotonic milliseconds
    std::function<LocalTime()> local_time;            // wall-clock date and time
    std::function<void()> present;                    // copy the grid to the display
    std::function<void()> bell;                       // audible signal for one rejected key
};
inline Backend backend;

// Installs a backend that has no terminal: no input, the real clocks, nothing presented.
void use_headless_backend();

// Milliseconds from the monotonic clock, through the backend.
int64_t now_ms();
// The wall-clock time, through the backend.
LocalTime local_time();
// Milliseconds until the wall clock's next minute starts.
int ms_to_next_minute();

// ---------------------------------------------------------------- speaker

struct SpeakerState {
    std::vector<int> tones;  // every frequency asked for, in order
    int sounding = 0;        // frequency now on, 0 when silent
    bool toned_since_off = false;
    int bells = 0;           // signals handed to the backend
};
inline SpeakerState speaker;

// Starts a tone of the frequency (recorded; the terminal gets one bell per signal).
void speaker_on(int frequency);
// Silences the speaker; a signal that sounded since the last call rings the bell once.
void speaker_off();

// ---------------------------------------------------------------- heap

// Whether `bytes` could be allocated right now; the memory is released at once.
bool heap_probe(size_t bytes);

// ---------------------------------------------------------------- code page 437

// The Unicode character that shows CP437 byte `ch` (0x00 shows as a blank).
char32_t cp437_to_unicode(uint8_t ch);
// The CP437 byte for a Unicode character, or 0 when code page 437 has none.
uint8_t unicode_to_cp437(char32_t cp);
// A stand-in that a terminal without UTF-8 can show: an ASCII character, or 0
// for the box-drawing bytes that want the terminal's line-drawing set.
char cp437_ascii_standin(uint8_t ch);
// UTF-8 text of a run of CP437 bytes.
std::string cp437_to_utf8(const std::string& bytes);
