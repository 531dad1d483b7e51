// The text-mode toolkit every screen is drawn and driven with: cells and boxes,
// keys and the speaker, the message row, the Yes/No selector and the hint bar.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

// ---------------------------------------------------------------- attribute pairs

struct AttrPair {
    uint8_t colour;
    uint8_t mono;
};

constexpr AttrPair ATTR_PLAIN{0x07, 0x07};
constexpr AttrPair ATTR_HOT{0x02, 0x0F};
constexpr AttrPair ATTR_SELECTED{0x20, 0x70};
constexpr AttrPair ATTR_FRAME{0x06, 0x07};
constexpr AttrPair ATTR_ERROR{0x04, 0x0F};
constexpr AttrPair ATTR_PRESS_KEY{0x84, 0x8F};
constexpr AttrPair ATTR_EDIT_TEXT{0x03, 0x0F};
constexpr AttrPair ATTR_EDIT_CURSOR{0x50, 0x70};
constexpr AttrPair ATTR_OTHER_BUTTON{0x0E, 0x0F};
constexpr AttrPair ATTR_INDICATOR{0x60, 0x70};
constexpr AttrPair ATTR_BLANK{0x00, 0x00};

// Box-drawing bytes of code page 437.
constexpr uint8_t BOX_D_TL = 0xC9, BOX_D_TR = 0xBB, BOX_D_BL = 0xC8, BOX_D_BR = 0xBC, BOX_D_H = 0xCD, BOX_D_V = 0xBA;
constexpr uint8_t BOX_S_TL = 0xDA, BOX_S_TR = 0xBF, BOX_S_BL = 0xC0, BOX_S_BR = 0xD9, BOX_S_H = 0xC4, BOX_S_V = 0xB3;

// ---------------------------------------------------------------- text screen

// Writes the text from (column, row) rightward, whole or not at all.
void put_text(int column, int row, std::string_view text, uint8_t colour, uint8_t mono);
inline void put_text(int column, int row, std::string_view text, AttrPair a) { put_text(column, row, text, a.colour, a.mono); }
// Writes one cell; dropped when outside the screen.
void put_char(int column, int row, uint8_t ch, uint8_t colour, uint8_t mono);
inline void put_char(int column, int row, uint8_t ch, AttrPair a) { put_char(column, row, ch, a.colour, a.mono); }
// Blanks the inclusive rectangle; nothing when it leaves the screen or is inverted.
void clear_area(int column1, int row1, int column2, int row2, uint8_t colour, uint8_t mono);
inline void clear_area(int c1, int r1, int c2, int r2, AttrPair a) { clear_area(c1, r1, c2, r2, a.colour, a.mono); }
// Blanks all 2000 cells.
void clear_screen(uint8_t colour, uint8_t mono);
// Draws a box with the given corners, single or double lined, leaving `gap` top-edge cells around the middle.
void draw_frame(int column1, int row1, int column2, int row2, int single, int gap, uint8_t colour, uint8_t mono);
inline void draw_frame(int c1, int r1, int c2, int r2, int single, int gap, AttrPair a) {
    draw_frame(c1, r1, c2, r2, single, gap, a.colour, a.mono);
}
// Writes the character across columns column1..column2 of the row, from the middle outward.
void draw_hline(int column1, int row, int column2, uint8_t ch, uint8_t colour, uint8_t mono);
// Writes the character down rows row1..row2 of the column, from the middle outward.
void draw_vline(int column, int row1, int row2, uint8_t ch, uint8_t colour, uint8_t mono);
// Bytes a buffer needs to save the rectangle (two per cell).
size_t area_bytes(int column1, int row1, int column2, int row2);
// Copies the rectangle into the buffer (sized by area_bytes) and blanks it black on screen.
void save_area(int column1, int row1, int column2, int row2, std::vector<uint8_t>& buffer);
// Writes a rectangle saved by save_area back.
void restore_area(int column1, int row1, int column2, int row2, const std::vector<uint8_t>& buffer);
// Moves the hardware cursor; ignored off screen.
void set_cursor(int column, int row);
// Hides (0) or shows the hardware cursor in the mode's usual shape.
void show_cursor(int on);
// Sets the cursor's scan lines, hiding it for shapes the mode cannot show.
void set_cursor_shape(int start_line, int end_line);
// The display's current video mode.
int get_video_mode();
// Asks the display to switch modes; a switch it cannot make leaves the old mode.
void set_video_mode(int mode);
// The character byte at a cell (0 off screen).
uint8_t char_at(int column, int row);
// The attribute byte at a cell (0 off screen).
uint8_t attr_at(int column, int row);

// ---------------------------------------------------------------- keyboard

struct KeyEvent {
    uint8_t scan = 0;
    uint8_t ascii = 0;
    bool operator==(const KeyEvent&) const = default;
};

constexpr KeyEvent KEY_F1{0x3B, 0}, KEY_F2{0x3C, 0}, KEY_F3{0x3D, 0}, KEY_F10{0x44, 0};
constexpr KeyEvent KEY_HOME{0x47, 0}, KEY_UP{0x48, 0}, KEY_PGUP{0x49, 0};
constexpr KeyEvent KEY_LEFT{0x4B, 0}, KEY_RIGHT{0x4D, 0};
constexpr KeyEvent KEY_END{0x4F, 0}, KEY_DOWN{0x50, 0}, KEY_PGDN{0x51, 0};
constexpr KeyEvent KEY_INS{0x52, 0}, KEY_DEL{0x53, 0};
constexpr KeyEvent KEY_ENTER{0x1C, 13}, KEY_ESC{0x01, 27}, KEY_BACKSPACE{0x0E, 8}, KEY_TAB{0x0F, 9};
constexpr KeyEvent KEY_SHIFT_TAB{0x0F, 0};
constexpr KeyEvent KEY_BREAK{0x01, 0x01};

// The scan code of each letter's key on the PC keyboard, A to Z.
constexpr uint8_t LETTER_SCAN[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The key of a letter (either case), as a binding with any_case_letter matches it.
constexpr KeyEvent letter_key(char letter) {
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter;
    return KeyEvent{LETTER_SCAN[upper - 'A'], static_cast<uint8_t>(upper)};
}

// The key of Ctrl with a letter: the letter's scan code and its control character.
constexpr KeyEvent ctrl_key(char letter) {
    const KeyEvent plain = letter_key(letter);
    return KeyEvent{plain.scan, static_cast<uint8_t>(plain.ascii - 'A' + 1)};
}

// Whether a text field takes the character: printable ASCII, and the letters and signs of code
// page 437 (0x80-0xFE) that arrive from the terminal as UTF-8, as the PC's Alt+number typed them.
constexpr bool is_text_char(uint8_t ascii) { return (ascii >= 0x20 && ascii <= 0x7E) || (ascii >= 0x80 && ascii <= 0xFE); }

// Whether k is the key `want`; with any_case_letter, want's letter key typed in either case
// (the scan code must match, so Alt or Ctrl with the letter never does).
bool key_matches(const KeyEvent& want, bool any_case_letter, const KeyEvent& k);
// Takes a waiting key (a pending Ctrl-Break first); false when none. Drops a pile-up of held-key repeats.
bool poll_key(KeyEvent& key);
// Waits for a key without idle work and takes it.
KeyEvent read_key();
// Under Num Lock, turns a keypad digit into the cursor key printed on it.
void translate_keypad(KeyEvent& key);
// The shift flag `which` (0 Shift, 1 right Shift, 2 left Shift, 3 Ctrl, 4 Alt, 5 Scroll, 6 Num, 7 Caps, 8 Insert).
bool shift_state(int which);
// consume != 0: runs idle work until a key comes, takes it, returns its ASCII code;
// consume == 0: runs idle work until a key or break is waiting, takes nothing, returns 0.
uint8_t wait_key(int consume);
// Flushes the keyboard and, with sound on, plays the two-tone refusal (never for Ins).
void reject_key(const KeyEvent& key);
// The two-tone refusal alone, with sound on; keys typed ahead stay waiting.
void sound_refusal();
// Discards every waiting key and a pending Ctrl-Break.
void flush_keyboard();
// Waits `count` 55 ms clock ticks; 1 at once when a key is waiting (left in place), else 0.
bool delay_ticks(int count);
// Whether a key or a Ctrl-Break is waiting, without taking it.
bool key_waiting();

// ---------------------------------------------------------------- what the toolkit asks of the program

// Which help page F1 opens: an id that only the help screen's own table gives a meaning to
// (the toolkit passes it on to the help hook and knows no screen's page).
struct HelpTopic {
    int page = 0;
    bool operator==(const HelpTopic&) const = default;
};
// A key loop with no help: F1 and F2 are refused like other keys.
constexpr HelpTopic HELP_NONE{};

// The toolkit sits below every screen, so what it needs from above is installed
// here once at start-up (and by reset_program_state); a hook left null does nothing.
struct UiHooks {
    void (*idle)() = nullptr;                // clock, indicators, parked cursor: every pass of every key loop
    void (*help)(HelpTopic topic) = nullptr; // F1: the help page of the topic
    HelpTopic typing_help = HELP_NONE;       // F1's page while a line in a box is typed
    void (*quick_save)() = nullptr;          // F2: the book to its current file
    bool (*sound_on)() = nullptr;            // whether a refused key sounds; null: it does
    void (*fatal_exit)(int code) = nullptr;  // instead of std::exit after a fatal fault: restores the terminal first
};
inline UiHooks ui_hooks;

// Runs the idle work once.
void run_idle_work();

// ---------------------------------------------------------------- key bindings

// One key of a screen's table and what it does, handed the state of the screen that runs the
// table (the key loop's context).
struct KeyBinding {
    KeyEvent key;
    bool any_case_letter;  // the key's scan code with either case of its letter
    void (*act)(void* context, const KeyEvent& key);
};

// The state type a screen's action is written on: the first parameter's.
template <typename F>
struct ActionState;
template <typename S, typename... Rest>
struct ActionState<void (*)(S&, Rest...)> {
    using type = S;
};
template <typename S, typename... Rest>
struct ActionState<bool (*)(S&, Rest...)> {
    using type = S;
};

// A binding's action from a function on the screen's own state, `void f(State&, const KeyEvent&)`,
// or on the key alone for a screen whose keys need no state.
template <auto F>
void key_action(void* context, const KeyEvent& key) {
    if constexpr (std::is_invocable_v<decltype(F), const KeyEvent&>)
        F(key);
    else
        F(*static_cast<typename ActionState<decltype(F)>::type*>(context), key);
}
// The same for a hook that takes the state alone, `R f(State&)`.
template <auto F>
auto state_hook(void* context) {
    return F(*static_cast<typename ActionState<decltype(F)>::type*>(context));
}
// And for a key hook that says whether it used the key, `bool f(State&, const KeyEvent&)`.
template <auto F>
bool key_hook(void* context, const KeyEvent& key) {
    return F(*static_cast<typename ActionState<decltype(F)>::type*>(context), key);
}

// The first binding of the table that matches the key, or null.
const KeyBinding* find_binding(std::span<const KeyBinding> table, const KeyEvent& key);
// Takes a key that no binding matched (typed characters, say); true when it used it.
using KeyHook = bool (*)(void* context, const KeyEvent& key);
// Runs the key's binding (handed `context`); a key without one gets F1 (help on the topic) or
// F2 (the quick save) when the topic is not HELP_NONE, then goes to `unbound`, and is refused
// when nothing took it.
void dispatch_key(std::span<const KeyBinding> table, const KeyEvent& key, HelpTopic help, KeyHook unbound = nullptr,
                  void* context = nullptr);

// A screen's key loop: which keys answer, on which help topic, until when. Every hook and binding
// is handed `context`, the state of the screen that runs the loop.
struct KeyLoop {
    std::span<const KeyBinding> keys = {};  // the screen's table
    HelpTopic help = HELP_NONE;
    const bool* done = nullptr;             // set by a binding to end the loop
    void (*before_key)(void* context) = nullptr;  // runs before each look at the keyboard
    bool keypad_as_cursor = true;           // under Num Lock the keypad digits move
    KeyHook unbound = nullptr;              // keys without a binding, before they are refused
    bool idle_work = true;                  // false where the clock and indicators are covered
    // Keys asked before the table (a menu's, or those of a screen whose focus moves); false for a
    // key it has no use for.
    KeyHook first = nullptr;
    void* context = nullptr;
};
// Polls, dispatches and runs the idle work until *done (checked before the idle work).
void run_key_loop(const KeyLoop& loop);

// ---------------------------------------------------------------- prompts and small helpers

// The Yes/No selector at (column, row): 1 Yes, 0 No, -1 ESC.
int ask_yes_no(int column, int row, int default_yes);
// Asks "Do you wish to delete this information?"; true only for Yes.
bool confirm_delete();
// Warns on the message row when 3660 bytes could not be had; never stops the caller.
void warn_if_low_memory();
// What the hint bar on row 25 offers.
enum HintKind : int {
    HINTS_FULL = 0,    // F1-Help  F2-Save  ESC-Menu
    HINTS_MENU = 1,    // ESC "-Menu  "
    HINTS_CANCEL = 2,  // ESC "-Cancel"
    HINTS_UNDO = 3,    // ESC "-Undo  "
};
void show_hints(HintKind kind);
// The activity label with its flickering end markers at (column, row).
void show_busy(int column, int row, std::string_view label);
// The name of month 1..12, as stored or in capitals.
std::string month_name(int month, int mixed_case);
// The value's digits right-aligned in width - 1 characters, or "" when they do not fit.
std::string format_number(int value, int radix, int width);
// The text with every blank taken out (typed file names and patterns).
std::string without_blanks(std::string text);
// An error at (2, 1) followed by "press a key.", a consumed key, and the row cleared.
void say_error(std::string_view text);
// An error at (2, 1) until a key is waiting (not taken), then the row cleared.
void say_until_key(std::string_view text);
// Blanks the message row's columns 1 to 61.
void clear_message_row();

// How long the note about a refused character stays on the message row.
constexpr int CHARACTER_NOTE_MS = 2000;
// "Character U+20AC is not available." for a character that can be neither stored nor spelled.
std::string character_note_text(char32_t character);
// Shows that note on the message row, over what was there, until CHARACTER_NOTE_MS have passed.
void show_character_note(char32_t character);
// Once its time is up, puts back what the note covered (where nothing has drawn over it since).
void expire_character_note();

struct PromptState {
    bool busy_phase = true;
    int64_t character_note_until = -1;  // when the note goes; -1 while none is shown
    std::array<Cell, 61> under_note{};  // message row columns 1-61 as they were before the note
    std::array<Cell, 61> note{};        // the same columns as the note drew them
};
inline PromptState prompts;
// Start-up state of the prompts (tests call this).
void reset_prompts();
