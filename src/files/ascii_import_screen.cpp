// The import screen: the file's lines over the address lines, the menu that
// shapes them, and the picking of lines for Arrange, Delete and Combine.

#include <span>
#include <vector>

#include "book/book.h"
#include "edit/edit.h"
#include "files/import_screen.h"
#include "platform/fileio.h"
#include "shell/shell.h"
#include "ui/edit.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace {

// Screen rows 3 to 24 are saved when the screen opens and restored when it closes, so everything
// drawn here must stay inside them.
constexpr int SCREEN_TOP = 3, SCREEN_BOTTOM = 24;
constexpr int MENU_COLUMN = 64, MENU_ROW = 5;
constexpr int VALUE_COLUMN = 17;
// A line is shown from VALUE_COLUMN to its end column: 48 - 17 gives 31 cells for a long line
// (IMPORT_LINE_MAX), and 31 - 17 gives 14 for a telephone line.
constexpr int LONG_LINE_END = 48, SHORT_LINE_END = 31;
constexpr int LIMITER_COLUMN = 74, LIMITER_ROW = 10;

constexpr int LINE_ROWS[IMPORT_LINES] = {6, 8, 9, 10, 12, 14, 16, 17, 18, 21};

constexpr AttrPair ATTR_LINE{0x0E, 0x0F};
constexpr AttrPair ATTR_MARKED{0x8E, 0x8F};
constexpr AttrPair ATTR_PICKING_MARKED{0xA0, 0xF0};
constexpr AttrPair ATTR_RUNNING{0x0E, 0x0F};
constexpr AttrPair ATTR_MARKER{0x05, 0x07};

enum ImportItem : int {
    ITEM_STORE = 1,
    ITEM_ARRANGE,
    ITEM_DELETE,
    ITEM_COMBINE,
    ITEM_REBUILD,
    ITEM_LIMITER,
    ITEM_EXIT,
};
constexpr int MENU_ITEMS = ITEM_EXIT;

// Exit's hot letter is its x, so its " E" is plain text.
constexpr BarItem IMPORT_MENU[MENU_ITEMS] = {
    {.hot_column = 64, .hot = " S", .rest_column = 66, .rest = "tore   ", .whole_column = 64, .whole = " Store   ", .letter_scan = 0x1F},
    {.hot_column = 64, .hot = " A", .rest_column = 66, .rest = "rrange ", .whole_column = 64, .whole = " Arrange ", .letter_scan = 0x1E},
    {.hot_column = 64, .hot = " D", .rest_column = 66, .rest = "elete  ", .whole_column = 64, .whole = " Delete  ", .letter_scan = 0x20},
    {.hot_column = 64, .hot = " C", .rest_column = 66, .rest = "ombine ", .whole_column = 64, .whole = " Combine ", .letter_scan = 0x2E},
    {.hot_column = 64, .hot = " R", .rest_column = 66, .rest = "ebuild ", .whole_column = 64, .whole = " Rebuild ", .letter_scan = 0x13},
    {.hot_column = 64, .hot = " L", .rest_column = 66, .rest = "imiter ", .whole_column = 64, .whole = " Limiter ", .letter_scan = 0x26},
    {.hot_column = 66, .hot = "x", .rest_column = 67, .rest = "it    ", .whole_column = 64, .whole = " Exit    ", .letter_scan = 0x2D},
};
// Hot letter of each item at index item - 1, paired with IMPORT_MENU's letter_scan; the extra
// element holds the terminating NUL.
constexpr char ITEM_LETTERS[MENU_ITEMS + 1] = "SADCRLX";

std::string& line_text(int line) { return importing.lines[static_cast<size_t>(line - 1)]; }

AttrPair line_attr(int line, int marked, int cursor, bool picking) {
    if (line == cursor) {
        if (picking) return line == marked ? ATTR_PICKING_MARKED : ATTR_SELECTED;
        return marked != 0 ? ATTR_MARKED : ATTR_LINE;
    }
    return line == marked ? ATTR_MARKED : ATTR_LINE;
}

void show_limiter() {
    // The four cells are blanked first so that a shorter limiter leaves none of the old one's
    // characters behind.
    clear_area(LIMITER_COLUMN, LIMITER_ROW, LIMITER_COLUMN + MAX_LIMITER - 1, LIMITER_ROW, ATTR_BLANK);
    put_text(LIMITER_COLUMN, LIMITER_ROW, importing.limiter, ATTR_PLAIN);
}

void draw_import_screen() {
    draw_frame(1, SCREEN_TOP, 80, SCREEN_BOTTOM, 0, 0, ATTR_FRAME);
    put_char(51, SCREEN_TOP, 0xCF, ATTR_FRAME);
    put_char(56, SCREEN_TOP, 0xCF, ATTR_FRAME);
    draw_import_menu(ITEM_STORE, false);
    draw_form_labels();
    put_text(3, 21, "Next Line:", ATTR_PLAIN);
    put_text(13, 4, " Importing an ASCII file into Quillmarker ", ATTR_PLAIN);
}

// Moves the cursor of a line pick; true when the key was one of the moves.
bool move_pick_cursor(const KeyEvent& k, int& cursor) {
    if (k == KEY_UP) cursor = cursor == 1 ? IMPORT_LINES : cursor - 1;
    else if (k == KEY_DOWN) cursor = cursor == IMPORT_LINES ? 1 : cursor + 1;
    else if (k == KEY_HOME) cursor = 1;
    else if (k == KEY_END) cursor = IMPORT_LINES;
    else return false;
    return true;
}

// Picks pairs of lines until a first pick is cancelled, handing each pair of
// different lines (first, second) to `act`.
template <class Act>
void pick_pairs(Act act) {
    // The cursor outlives each pick, so every pick starts on the line where the last one ended.
    int cursor = 1;
    for (;;) {
        int marked = 0;
        if (!pick_import_line(cursor, marked)) break;
        const int first = marked;
        // marked still holds the first line, so it stays highlighted during the second pick.
        // Cancelling the second pick or choosing the same line again does nothing and starts a
        // fresh pair.
        if (pick_import_line(cursor, marked) && marked != first) act(first, marked);
    }
    draw_import_lines(0, 1, false);
}

// ---------------------------------------------------------------- the screen's loop

struct ImportScreen {
    // The highlighted menu item; leave ends the screen's key loop. Both are reset each time the
    // screen opens.
    int selected = ITEM_STORE;
    bool leave = false;
};

ImportScreen screen;

// Whether the file has nothing left to import: the Next Line came back empty from its end.
bool file_used_up() { return stream_at_end(*importing.stream) && line_text(NEXT_LINE).empty(); }

void store_command() {
    if (store_import_address()) importing.stored = true;
    // Checked even when no address could be made, so Store on a used-up file closes the screen.
    if (file_used_up()) {
        screen.leave = true;
        return;
    }
    // The new record starts where the Next Line started; Rebuild and a new limiter reread from
    // this position.
    importing.record_start = importing.next_line_position;
    fill_import_lines(false);
    draw_import_lines(0, 1, false);
}

void run_item(int item) {
    screen.selected = item;
    if (item == ITEM_EXIT) {
        screen.leave = true;
        return;
    }
    // The item is drawn in its running attributes while its action runs, and drawn normally
    // afterwards unless the action closed the screen.
    draw_import_menu(item, true);
    switch (item) {
        case ITEM_STORE: store_command(); break;
        case ITEM_ARRANGE: arrange_lines(false); break;
        case ITEM_DELETE: delete_lines(); break;
        case ITEM_COMBINE: combine_lines(); break;
        case ITEM_REBUILD: arrange_lines(true); break;
        case ITEM_LIMITER: edit_limiter(); break;
        default: break;
    }
    if (!screen.leave) draw_import_menu(item, false);
}

void select_item(int item) {
    // Skips the redraw when the item is already highlighted.
    if (item == screen.selected) return;
    screen.selected = item;
    draw_import_menu(item, false);
}

void import_screen_key(const KeyEvent& k) {
    // Hot letters are tested first, so a letter runs its item at once, whichever item is
    // highlighted.
    for (int item = 1; item <= MENU_ITEMS; ++item)
        if (key_matches({IMPORT_MENU[item - 1].letter_scan, static_cast<uint8_t>(ITEM_LETTERS[item - 1])}, true, k)) {
            run_item(item);
            return;
        }
    // Up and Down wrap between Store and Exit. ESC is neither rejected nor a way out: only Exit
    // leaves the screen.
    if (k == KEY_UP) select_item(screen.selected == ITEM_STORE ? ITEM_EXIT : screen.selected - 1);
    else if (k == KEY_DOWN) select_item(screen.selected == ITEM_EXIT ? ITEM_STORE : screen.selected + 1);
    else if (k == KEY_HOME) select_item(ITEM_STORE);
    else if (k == KEY_END) select_item(ITEM_EXIT);
    else if (k == KEY_ENTER) run_item(screen.selected);
    else if (k == KEY_F1) show_help(HELP_IMPORT);
    else if (k != KEY_ESC) reject_key(k);
}

// The analysis's look up from its work: the label, and a key if one is waiting.
bool analysis_look() {
    // The label is redrawn on each call. Returning true cancels the analysis; any key other than
    // ESC is rejected and the analysis goes on.
    show_busy(2, 1, "Analyzing");
    if (!key_waiting()) return false;
    const KeyEvent k = read_key();
    if (k == KEY_ESC) return true;
    reject_key(k);
    return false;
}

}  // namespace

TextCheck check_text_file(ByteStream& stream) {
    show_hints(2);
    const TextCheck result = analyze_text(stream, analysis_look);
    // Removes the "Analyzing" label whatever the result.
    clear_message_row();
    show_hints(1);
    return result;
}

bool store_import_address() {
    switch (make_import_address()) {
        case ImportStore::NO_ADDRESS: return false;
        // Being short of memory still returns true, so the caller counts the import as having
        // stored addresses.
        case ImportStore::SHORT_OF_MEMORY: say_error("Insufficient memory; few addresses stored. . ."); break;
        case ImportStore::STORED: break;
    }
    return true;
}

bool run_ascii_import(ByteStream& stream) {
    bool stored = false;
    // The analysis reads the whole stream, so the stream is moved back to its start both before
    // and after it.
    stream_seek(stream, 0);
    switch (check_text_file(stream)) {
        // CHECK_CANCELLED says nothing; the message row is cleared in every case.
        case NOT_TEXT: say_error("Invalid file; use Quillmarker or ASCII. . ."); break;
        case IS_TEXT:
            stream_seek(stream, 0);
            stored = ascii_import_screen(stream);
            if (stored) say_until_key("Save the imported file with the 'Save' command.");
            break;
        case CHECK_CANCELLED: break;
    }
    clear_message_row();
    return stored;
}

bool ascii_import_screen(ByteStream& stream) {
    // Memory for the saved rows is probed before the vector is made; without it the screen returns
    // false before drawing anything.
    const size_t bytes = area_bytes(1, SCREEN_TOP, 80, SCREEN_BOTTOM);
    if (!heap_probe(bytes)) {
        say_error("Insufficient memory; unable to import file. . .");
        return false;
    }
    std::vector<uint8_t> saved(bytes);
    save_area(1, SCREEN_TOP, 80, SCREEN_BOTTOM, saved);
    draw_import_screen();

    importing.stream = &stream;
    importing.stored = false;
    // The stream was just moved to 0, so the first record starts where the first Next Line is
    // read.
    restart_import_at(stream_tell(stream));
    importing.record_start = importing.next_line_position;
    fill_import_lines(true);
    draw_import_lines(0, 1, false);
    // Reset after the drawing so that each visit starts on Store with leave false.
    screen = ImportScreen{};

    while (!screen.leave) {
        KeyEvent k;
        if (poll_key(k)) {
            translate_keypad(k);
            import_screen_key(k);
            if (screen.leave) break;
        }
        // Runs whether or not a key arrived.
        idle_tick();
    }

    restore_area(1, SCREEN_TOP, 80, SCREEN_BOTTOM, saved);
    const bool stored = importing.stored;
    // Only the limiter outlives the screen.
    std::string limiter = std::move(importing.limiter);
    reset_import();
    importing.limiter = std::move(limiter);
    return stored;
}

void draw_import_lines(int marked, int cursor, bool picking) {
    for (int n = 1; n <= IMPORT_LINES; ++n) {
        const AttrPair attr = line_attr(n, marked, cursor, picking);
        const int row = LINE_ROWS[n - 1];
        const bool telephone = n >= 7 && n <= ADDRESS_IMPORT_LINES;
        const int end = telephone ? SHORT_LINE_END : LONG_LINE_END;
        const std::string text = line_text(n).substr(0, static_cast<size_t>(end - VALUE_COLUMN));
        // The cell before the value takes the line's attribute, framing the line's highlight.
        put_char(VALUE_COLUMN - 1, row, ' ', attr);
        put_text(VALUE_COLUMN, row, text, attr);
        // Clears from the end of the text to the line's end column, so a shorter text leaves
        // nothing of the old one.
        clear_area(VALUE_COLUMN + static_cast<int>(text.size()), row, end, row, attr);
    }
}

// Loops until Enter or ESC; F1 and rejected keys keep the pick open.
bool pick_import_line(int& cursor, int& marked) {
    draw_import_lines(marked, cursor, true);
    for (;;) {
        KeyEvent k;
        if (poll_key(k)) {
            translate_keypad(k);
            if (move_pick_cursor(k, cursor)) {
                draw_import_lines(marked, cursor, true);
            } else if (k == KEY_ENTER) {
                marked = cursor;
                // Drawn with picking false so that the chosen line shows as marked rather than as
                // the moving cursor.
                draw_import_lines(marked, cursor, false);
                return true;
            } else if (k == KEY_ESC) {
                draw_import_lines(marked, cursor, false);
                return false;
            } else if (k == KEY_F1) {
                show_help(HELP_IMPORT);
            } else {
                reject_key(k);
            }
        }
        idle_tick();
    }
}

void arrange_lines(bool rebuild) {
    // Rebuild first empties every line and rereads the Next Line at the record's start before any
    // exchange.
    if (rebuild) restart_import_at(importing.record_start);
    pick_pairs([](int first, int second) { exchange_import_lines(first, second); });
}

void delete_lines() {
    int cursor = 1;
    for (;;) {
        // Each deletion needs its own pick and a confirmation; ESC on a pick ends Delete.
        int marked = 0;
        if (!pick_import_line(cursor, marked)) break;
        show_hints(2);
        if (confirm_delete()) delete_import_line(marked);
        show_hints(1);
    }
    draw_import_lines(0, 1, false);
}

void combine_lines() {
    pick_pairs([](int first, int second) { combine_import_lines(first, second); });
}

void edit_limiter() {
    show_hints(3);
    const EditBox box{LIMITER_COLUMN, LIMITER_ROW, LIMITER_COLUMN + MAX_LIMITER - 1, LIMITER_ROW};
    std::string text;
    init_edit_buffer(text, MAX_LIMITER, box);
    load_edit_text(text, MAX_LIMITER, importing.limiter);
    // The markers on either side of the four-cell box show that the limiter is being edited, and
    // they are erased afterwards whatever the outcome.
    put_char(box.left - 1, LIMITER_ROW, 0xAF, ATTR_MARKER);
    put_char(box.right + 1, LIMITER_ROW, 0xAE, ATTR_MARKER);
    EditCursor cursor{0, box.left, box.top};
    if (run_edit_field(text, MAX_LIMITER, box, cursor) == EDIT_ACCEPT) {
        // Only an accepted edit changes the limiter, and the record on the screen is then read
        // again from its start with the new limiter.
        importing.limiter = store_edit_text(text, MAX_LIMITER);
        restart_import_at(importing.record_start);
        fill_import_lines(true);
        draw_import_lines(0, 1, false);
    }
    put_char(box.left - 1, LIMITER_ROW, ' ', ATTR_BLANK);
    put_char(box.right + 1, LIMITER_ROW, ' ', ATTR_BLANK);
    // Redraws the limiter in its plain attribute, whether or not it changed.
    show_limiter();
    show_hints(1);
}

void draw_import_menu(int item, bool running) {
    const AttrPair hot = running ? ATTR_PLAIN : ATTR_HOT;
    const AttrPair chosen = running ? ATTR_RUNNING : ATTR_SELECTED;
    for (int i = 1; i <= MENU_ITEMS; ++i)
        draw_bar(std::span(&IMPORT_MENU[i - 1], 1), MENU_ROW + i - 1, i == item ? 1 : 0, hot, chosen);
    // The limiter is redrawn with every menu draw.
    show_limiter();
}
