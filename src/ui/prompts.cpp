/*
 * Shows short messages and small questions on the message row (row 1) and the hint bar (row 25),
 * and formats a few values for display. The message row is shared: say_error, say_until_key,
 * confirm_delete and warn_if_low_memory write from column 2 and blank columns 1 to 61 when they
 * finish. The timed character note keeps copies of those 61 cells in the global prompts, so
 * expire_character_note can undo it later. expire_character_note does nothing before the deadline,
 * so it must be called again after that for the note ever to go.
 */
#include <cctype>
#include <cstdio>

#include "ui/ui.h"

// Sets the note deadline back to -1, so a note left over from earlier is neither expired nor taken
// as the note a new one covers.
void reset_prompts() { prompts = PromptState{}; }

namespace {

constexpr int NOTE_COLUMNS = 61;

// Copies columns 1 to 61 of row 1; index c - 1 holds column c.
std::array<Cell, NOTE_COLUMNS> message_row_cells() {
    std::array<Cell, NOTE_COLUMNS> cells;
    for (int c = 1; c <= NOTE_COLUMNS; ++c) cells[static_cast<size_t>(c - 1)] = cell_at(c, 1);
    return cells;
}

}  // namespace

std::string character_note_text(char32_t character) {
    char code[16];
    // The code point is printed in hex with at least four digits, so one below U+1000 is
    // zero-padded and one above U+FFFF gets five or six digits.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return std::string("Character ") + code + " is not available.";
}

void show_character_note(char32_t character) {
    // A second note in a row covers the first; what lay under the first comes back.
    if (prompts.character_note_until < 0) prompts.under_note = message_row_cells();
    clear_message_row();
    put_text(2, 1, character_note_text(character), ATTR_ERROR);
    prompts.note = message_row_cells();
    // From here expire_character_note counts the note as shown until this moment has passed.
    prompts.character_note_until = now_ms() + CHARACTER_NOTE_MS;
}

void expire_character_note() {
    // Nothing happens while no note is shown or before its deadline; the deadline goes back to -1
    // before restoring, so the restore runs once.
    if (prompts.character_note_until < 0 || now_ms() < prompts.character_note_until) return;
    prompts.character_note_until = -1;
    // The screen may have written on the row meanwhile: that stays, the rest of the note goes.
    const std::array<Cell, NOTE_COLUMNS> now = message_row_cells();
    // If no cell changed since the note was drawn, the whole row gets its earlier cells back.
    // Otherwise a cell is blanked only where it still shows the note and the note had changed it,
    // so text written over the note later stays, and a cell the note left as it was is not
    // touched.
    const bool untouched = now == prompts.note;
    for (int c = 1; c <= NOTE_COLUMNS; ++c) {
        const auto i = static_cast<size_t>(c - 1);
        if (untouched)
            cell_at(c, 1) = prompts.under_note[i];
        else if (now[i] == prompts.note[i] && prompts.note[i] != prompts.under_note[i])
            put_char(c, 1, ' ', ATTR_BLANK);
    }
}

void clear_message_row() { clear_area(1, 1, 61, 1, ATTR_BLANK); }

void say_error(std::string_view text) {
    put_text(2, 1, text, ATTR_ERROR);
    // The prompt follows straight after the text, so the text plus these 12 characters must fit
    // from column 2, or put_text drops that part whole.
    put_text(2 + static_cast<int>(text.size()), 1, "press a key.", ATTR_PRESS_KEY);
    wait_key(1);
    clear_message_row();
}

void say_until_key(std::string_view text) {
    put_text(2, 1, text, ATTR_ERROR);
    // wait_key(0) only waits, so the key that ends the message is still waiting for the caller's
    // own key loop.
    wait_key(0);
    clear_message_row();
}

static void draw_yes_no(int column, int row, int yes) {
    put_text(column, row, " Yes ", yes ? ATTR_EDIT_CURSOR : ATTR_OTHER_BUTTON);
    put_text(column + 5, row, " No ", yes ? ATTR_OTHER_BUTTON : ATTR_EDIT_CURSOR);
}

// Polls instead of blocking, so idle work runs between keys, and the buttons are redrawn after
// each handled key.
int ask_yes_no(int column, int row, int default_yes) {
    int yes = default_yes ? 1 : 0;
    draw_yes_no(column, row, yes);
    for (;;) {
        KeyEvent k;
        if (poll_key(k)) {
            translate_keypad(k);
            bool final_choice = false;
            // Keys with no character: the left and right arrows swap the choice, and any other is
            // refused.
            if (k.ascii == 0) {
                if (k.scan == KEY_LEFT.scan || k.scan == KEY_RIGHT.scan)
                    yes = !yes;
                else
                    reject_key(k);
            } else if (k.scan == 0x15 && (k.ascii == 'Y' || k.ascii == 'y')) {
                // Scan code and letter must both match, so Y or N typed with Ctrl or Alt gives no
                // answer; the choice is drawn before it is returned.
                yes = 1;
                final_choice = true;
            } else if (k.scan == 0x31 && (k.ascii == 'N' || k.ascii == 'n')) {
                yes = 0;
                final_choice = true;
            } else if (k == KEY_ENTER) {
                // Enter returns the current choice without a redraw; Esc returns -1 and leaves the
                // buttons as drawn.
                return yes;
            } else if (k == KEY_ESC) {
                return -1;
            } else {
                reject_key(k);
            }
            draw_yes_no(column, row, yes);
            if (final_choice) return yes;
        }
        run_idle_work();
    }
}

bool confirm_delete() {
    put_text(2, 1, "Do you wish to delete this information?", ATTR_PLAIN);
    // Starts on No, and Esc (-1) counts as No. The question ends at column 40, so the buttons
    // begin one blank after it.
    int answer = ask_yes_no(42, 1, 0);
    clear_message_row();
    return answer == 1;
}

void warn_if_low_memory() {
    // Returns at once when heap_probe finds 3660 bytes. The prompt at column 33 follows the
    // 31-character warning, which starts at column 2.
    if (heap_probe(3660)) return;
    put_text(2, 1, "System warning; low memory. . .", ATTR_ERROR);
    put_text(33, 1, "press a key.", ATTR_PRESS_KEY);
    wait_key(1);
    clear_message_row();
}

void show_hints(HintKind kind) {
    switch (kind) {
        // The short kinds rewrite only the ESC label at column 26, padded to seven cells so a
        // longer earlier label is fully covered; HINTS_FULL draws the whole bar.
        case HINTS_MENU: put_text(26, 25, "-Menu  ", ATTR_PLAIN); return;
        case HINTS_CANCEL: put_text(26, 25, "-Cancel", ATTR_PLAIN); return;
        case HINTS_UNDO: put_text(26, 25, "-Undo  ", ATTR_PLAIN); return;
        case HINTS_FULL: break;
    }
    put_text(3, 25, "F1", ATTR_HOT);
    put_text(5, 25, "-Help", ATTR_PLAIN);
    put_text(13, 25, "F2", ATTR_HOT);
    put_text(15, 25, "-Save", ATTR_PLAIN);
    put_text(23, 25, "ESC", ATTR_HOT);
    put_text(26, 25, "-Menu  ", ATTR_PLAIN);
}

void show_busy(int column, int row, std::string_view label) {
    const int length = static_cast<int>(label.size());
    // The two end markers swap on each call, so repeated calls make them alternate. The whole
    // label takes length + 4 cells.
    const uint8_t left = prompts.busy_phase ? 0x07 : 0x09;
    const uint8_t right = prompts.busy_phase ? 0x09 : 0x07;
    put_char(column, row, left, ATTR_OTHER_BUTTON);
    put_char(column + 1, row, ' ', ATTR_BLANK);
    put_text(column + 2, row, label, ATTR_PLAIN);
    put_char(column + length + 2, row, ' ', ATTR_BLANK);
    put_char(column + length + 3, row, right, ATTR_OTHER_BUTTON);
    prompts.busy_phase = !prompts.busy_phase;
    // Long work waits for no key, so the label reaches the terminal from here.
    present_now_and_then();
}

std::string month_name(int month, int mixed_case) {
    static constexpr const char* NAMES[12] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    // Months outside 1 to 12 give an empty string; mixed_case 0 gives the name in capitals.
    if (month < 1 || month > 12) return {};
    std::string name = NAMES[month - 1];
    if (!mixed_case)
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string format_number(int value, int radix, int width) {
    if (radix < 2 || radix > 36 || width < 1) return {};
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Only the low 16 bits count, so 70000 becomes 4464. Widening to long keeps the magnitude of
    // -32768 exact.
    const int v = static_cast<int16_t>(value);
    long magnitude = v < 0 ? -static_cast<long>(v) : v;
    std::string digits;
    do {
        digits.insert(digits.begin(), DIGITS[magnitude % radix]);
        magnitude /= radix;
    } while (magnitude > 0);
    if (v < 0) digits.insert(digits.begin(), '-');
    // One cell of the width is always left unused: format_number(-5, 10, 4) gives " -5". Width 1
    // always returns an empty string, because no digit fits in zero cells.
    if (static_cast<int>(digits.size()) > width - 1) return {};
    return std::string(static_cast<size_t>(width - 1) - digits.size(), ' ') + digits;
}

std::string without_blanks(std::string text) {
    // Only spaces are removed; tabs and other whitespace stay.
    std::erase(text, ' ');
    return text;
}
