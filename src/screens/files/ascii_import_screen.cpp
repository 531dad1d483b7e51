// The import screen: the file's lines over the address lines, the menu that
// shapes them, and the picking of lines for Arrange, Delete and Combine.

#include <span>
#include <vector>

#include "screens/edit/edit.h"
#include "screens/files/import_screen.h"
#include "platform/fileio.h"
#include "ui/edit.h"
#include "ui/menu.h"
#include "ui/ui.h"

namespace {

// The screen covers all 80 columns of rows 3 to 24. ascii_import_screen saves exactly this
// rectangle and restores it afterwards.
constexpr int SCREEN_TOP = 3, SCREEN_BOTTOM = 24;
constexpr int MENU_ROW = 5;
constexpr int VALUE_COLUMN = 17;
// draw_import_lines shows at most end − 17 characters. That is 31 for long lines and 14 for the
// short phone lines.
constexpr int LONG_LINE_END = 48, SHORT_LINE_END = 31;
constexpr int LIMITER_COLUMN = 74, LIMITER_ROW = 10;

// Import line n is drawn on LINE_ROWS[n-1]. The first nine rows match the form's value rows, and
// row 21 is the Next Line.
constexpr int LINE_ROWS[IMPORT_LINES] = {6, 8, 9, 10, 12, 14, 16, 17, 18, 21};

constexpr AttrPair ATTR_LINE{0x0E, 0x0F};
constexpr AttrPair ATTR_MARKED{0x8E, 0x8F};
constexpr AttrPair ATTR_PICKING_MARKED{0xA0, 0xF0};
constexpr AttrPair ATTR_RUNNING{0x0E, 0x0F};
constexpr AttrPair ATTR_MARKER{0x05, 0x07};

// Items count from 1 in menu order, so ITEM_EXIT also gives the number of items, 7.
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
constexpr MenuItem IMPORT_ITEMS[MENU_ITEMS] = {
    {{"~S~tore"}}, {{"~A~rrange"}}, {{"~D~elete"}}, {{"~C~ombine"}}, {{"~R~ebuild"}}, {{"~L~imiter"}}, {{"E~x~it"}},
};
// Columns 64 to 72, from row MENU_ROW down.
constexpr Menu IMPORT_MENU{.shape = MenuShape::COLUMN, .left = 62, .top = MENU_ROW - 1, .right = 74, .items = IMPORT_ITEMS};

// Import lines are numbered from 1, so line n is element n−1 of importing.lines.
std::string& line_text(int line) { return importing.lines[static_cast<size_t>(line - 1)]; }

AttrPair line_attr(int line, int marked, int cursor, bool picking) {
    if (line == cursor) {
        if (picking) return line == marked ? ATTR_PICKING_MARKED : ATTR_SELECTED;
        return marked != 0 ? ATTR_MARKED : ATTR_LINE;
    }
    return line == marked ? ATTR_MARKED : ATTR_LINE;
}

// The full MAX_LIMITER width is cleared first, so a shorter limiter leaves none of the old
// characters showing.
void show_limiter() {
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

// The analysis's look up from its work: the label, and a key if one is waiting.
bool analysis_look() {
    // analyze_text calls this while it works. It returns true only for Esc, which cancels the
    // analysis. Any other waiting key is rejected and the analysis goes on.
    show_busy(2, 1, "Analyzing");
    if (!key_waiting()) return false;
    const KeyEvent k = read_key();
    if (k == KEY_ESC) return true;
    reject_key(k);
    return false;
}

// ---------------------------------------------------------------- picking a line

template <int (*Move)(int)>
void pick_move(const KeyEvent&) {
    import_screen.cursor = Move(import_screen.cursor);
    draw_import_lines(import_screen.marked, import_screen.cursor, true);
}
int line_above(int line) { return line == 1 ? IMPORT_LINES : line - 1; }
int line_below(int line) { return line == IMPORT_LINES ? 1 : line + 1; }
int first_line(int) { return 1; }
int last_line(int) { return IMPORT_LINES; }

// Enter marks the cursor line and ends the pick with picked set. The lines are redrawn without the
// picking highlight.
void pick_take(const KeyEvent&) {
    import_screen.marked = import_screen.cursor;
    draw_import_lines(import_screen.marked, import_screen.cursor, false);
    import_screen.picked = import_screen.pick_done = true;
}

// Esc ends the pick without changing marked, so picked stays false.
void pick_cancel(const KeyEvent&) {
    draw_import_lines(import_screen.marked, import_screen.cursor, false);
    import_screen.pick_done = true;
}

constexpr KeyBinding PICK_KEYS[] = {
    {KEY_UP, false, pick_move<line_above>},  {KEY_DOWN, false, pick_move<line_below>},
    {KEY_HOME, false, pick_move<first_line>}, {KEY_END, false, pick_move<last_line>},
    {KEY_ENTER, false, pick_take},            {KEY_ESC, false, pick_cancel},
};

// Picks pairs of lines until a first pick is cancelled, handing each pair of
// different lines (first, second) to `act`.
void pick_pairs(void (*act)(int first, int second)) {
    // The cursor carries over from one pick to the next, so each pick starts where the last one
    // ended.
    int cursor = 1;
    for (;;) {
        int marked = 0;
        if (!pick_import_line(cursor, marked)) break;
        const int first = marked;
        // The second pick starts with marked still equal to first, so the first line stays shown
        // as marked. If the second pick is cancelled, or takes the same line again, nothing
        // happens and a new pair begins.
        if (pick_import_line(cursor, marked) && marked != first) act(first, marked);
    }
    draw_import_lines(0, 1, false);
}

// ---------------------------------------------------------------- the menu

// Whether the file has nothing left to import: the Next Line came back empty from its end.
bool file_used_up() { return stream_at_end(*importing.stream) && line_text(NEXT_LINE).empty(); }

// Once the file is used up, the screen closes. Otherwise the Next Line's position becomes the new
// record's start, which Rebuild and Limiter go back to, and the lines are filled again.
void store_command() {
    if (store_import_address()) importing.stored = true;
    if (file_used_up()) {
        import_screen.leave = true;
        return;
    }
    importing.record_start = importing.next_line_position;
    fill_import_lines(false);
    draw_import_lines(0, 1, false);
}

// Exit only asks to leave. Any other item shows the running look while its command works, then the
// plain look, unless the command itself asked to leave.
void run_item(int item) {
    import_screen.selected = item;
    if (item == ITEM_EXIT) {
        import_screen.leave = true;
        return;
    }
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
    if (!import_screen.leave) draw_import_menu(item, false);
}

// Choosing the item that is already selected draws nothing.
void select_item(int item) {
    if (item == import_screen.selected) return;
    import_screen.selected = item;
    draw_import_menu(item, false);
}

template <int Item>
void on_item(const KeyEvent&) {
    run_item(Item);
}
void on_enter(const KeyEvent&) { run_item(import_screen.selected); }
// Up from Store wraps round to Exit, and Down from Exit wraps round to Store.
void on_previous(const KeyEvent&) { select_item(import_screen.selected == ITEM_STORE ? ITEM_EXIT : import_screen.selected - 1); }
void on_next(const KeyEvent&) { select_item(import_screen.selected == ITEM_EXIT ? ITEM_STORE : import_screen.selected + 1); }
void on_first(const KeyEvent&) { select_item(ITEM_STORE); }
void on_last(const KeyEvent&) { select_item(ITEM_EXIT); }
void on_nothing(const KeyEvent&) {}

// Letter keys run their item at once, while the arrows only move the selection. Esc does nothing,
// so the screen closes only through Exit or a used-up file.
constexpr KeyBinding IMPORT_KEYS[] = {
    {letter_key('S'), true, on_item<ITEM_STORE>},   {letter_key('A'), true, on_item<ITEM_ARRANGE>},
    {letter_key('D'), true, on_item<ITEM_DELETE>},  {letter_key('C'), true, on_item<ITEM_COMBINE>},
    {letter_key('R'), true, on_item<ITEM_REBUILD>}, {letter_key('L'), true, on_item<ITEM_LIMITER>},
    {letter_key('X'), true, on_item<ITEM_EXIT>},    {KEY_UP, false, on_previous},
    {KEY_DOWN, false, on_next},                 {KEY_HOME, false, on_first},
    {KEY_END, false, on_last},                  {KEY_ENTER, false, on_enter},
    {KEY_ESC, false, on_nothing},
};

}  // namespace

// The cancel hints stay up only while the analysis runs. The message row and menu hints are
// restored whether it finished or was cancelled.
TextCheck check_text_file(ByteStream& stream) {
    show_hints(HINTS_CANCEL);
    const TextCheck result = analyze_text(stream, analysis_look);
    clear_message_row();
    show_hints(HINTS_MENU);
    return result;
}

// Only NO_ADDRESS counts as failure. SHORT_OF_MEMORY gives its message but still returns true.
bool store_import_address() {
    switch (make_import_address()) {
        case ImportStore::NO_ADDRESS: say_error("Insufficient memory; unable to make address. . ."); return false;
        case ImportStore::SHORT_OF_MEMORY: say_error("Insufficient memory; few addresses stored. . ."); break;
        case ImportStore::STORED: break;
    }
    return true;
}

// The stream is rewound both before the check and before the screen, because the analysis reads
// through it. behind redraws what lies under the screen once it closes. A non-text file gets a
// message, while a cancelled check ends silently. The result tells whether any address was stored.
bool run_ascii_import(ByteStream& stream, void (*behind)()) {
    bool stored = false;
    stream_seek(stream, 0);
    switch (check_text_file(stream)) {
        case NOT_TEXT: say_error("Invalid file; use Quillmarker or ASCII. . ."); break;
        case IS_TEXT:
            stream_seek(stream, 0);
            stored = ascii_import_screen(stream);
            if (behind) behind();
            if (stored) say_until_key("Save the imported file with the 'Save' command.");
            break;
        case CHECK_CANCELLED: break;
    }
    clear_message_row();
    return stored;
}

// The heap is probed for the saved rectangle's size before that buffer is allocated. If the probe
// fails, the screen does not open and nothing is stored.
bool ascii_import_screen(ByteStream& stream) {
    const size_t bytes = area_bytes(1, SCREEN_TOP, 80, SCREEN_BOTTOM);
    if (!heap_probe(bytes)) {
        say_error("Insufficient memory; unable to import file. . .");
        return false;
    }
    std::vector<uint8_t> saved(bytes);
    save_area(1, SCREEN_TOP, 80, SCREEN_BOTTOM, saved);
    import_screen = ImportScreenState{};
    draw_import_screen();

    importing.stream = &stream;
    importing.stored = false;
    // Reading starts at the stream's current position, which is 0 when the screen is called from
    // run_ascii_import. That point is also the first record's start.
    restart_import_at(stream_tell(stream));
    importing.record_start = importing.next_line_position;
    fill_import_lines(true);
    draw_import_lines(0, 1, false);

    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(IMPORT_KEYS); },
                         .help = HELP_IMPORT_MENU,
                         .done = &import_screen.leave});

    restore_area(1, SCREEN_TOP, 80, SCREEN_BOTTOM, saved);
    const bool stored = importing.stored;
    // Only the limiter outlives the screen.
    std::string limiter = std::move(importing.limiter);
    reset_import();
    importing.limiter = std::move(limiter);
    import_screen = ImportScreenState{};
    return stored;
}

// Column 16 is repainted, then the text is cut to the line's width, and the rest up to end is
// cleared in the same attribute, so a highlight spans the whole field. For example, a 40-character
// first line shows 31 characters in columns 17 to 47, and only column 48 is cleared.
void draw_import_lines(int marked, int cursor, bool picking) {
    for (int n = 1; n <= IMPORT_LINES; ++n) {
        const AttrPair attr = line_attr(n, marked, cursor, picking);
        const int row = LINE_ROWS[n - 1];
        const bool telephone = n >= 7 && n <= ADDRESS_IMPORT_LINES;
        const int end = telephone ? SHORT_LINE_END : LONG_LINE_END;
        const std::string text = line_text(n).substr(0, static_cast<size_t>(end - VALUE_COLUMN));
        put_char(VALUE_COLUMN - 1, row, ' ', attr);
        put_text(VALUE_COLUMN, row, text, attr);
        clear_area(VALUE_COLUMN + static_cast<int>(text.size()), row, end, row, attr);
    }
}

// cursor and marked go in as the starting state and come back as where the pick ended. The result
// is true only when Enter took a line.
bool pick_import_line(int& cursor, int& marked) {
    import_screen.cursor = cursor;
    import_screen.marked = marked;
    import_screen.pick_done = import_screen.picked = false;
    draw_import_lines(import_screen.marked, import_screen.cursor, true);
    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(PICK_KEYS); },
                         .help = HELP_IMPORT_MENU,
                         .done = &import_screen.pick_done});
    cursor = import_screen.cursor;
    marked = import_screen.marked;
    return import_screen.picked;
}

void arrange_lines(bool rebuild) {
    // Rebuild goes back to the current record's start before picking. After that it exchanges
    // pairs just as Arrange does.
    if (rebuild) restart_import_at(importing.record_start);
    pick_pairs(exchange_import_lines);
}

// Each picked line is deleted only after confirm_delete agrees. Picking goes on until a pick is
// cancelled with Esc.
void delete_lines() {
    int cursor = 1;
    for (;;) {
        int marked = 0;
        if (!pick_import_line(cursor, marked)) break;
        show_hints(HINTS_CANCEL);
        if (confirm_delete()) delete_import_line(marked);
        show_hints(HINTS_MENU);
    }
    draw_import_lines(0, 1, false);
}

void combine_lines() { pick_pairs(combine_import_lines); }

void edit_limiter() {
    show_hints(HINTS_UNDO);
    const EditBox box{LIMITER_COLUMN, LIMITER_ROW, LIMITER_COLUMN + MAX_LIMITER - 1, LIMITER_ROW};
    // Only an accepted edit returns a value. The limiter is then replaced, and the record is read
    // again from its start with the new limiter and redrawn.
    if (auto limiter = edit_line_in_box(box, MAX_LIMITER, importing.limiter, ATTR_MARKER)) {
        importing.limiter = std::move(*limiter);
        restart_import_at(importing.record_start);
        fill_import_lines(true);
        draw_import_lines(0, 1, false);
    }
    // The columns just outside the limiter box are blanked whether or not the edit was accepted.
    put_char(box.left - 1, LIMITER_ROW, ' ', ATTR_BLANK);
    put_char(box.right + 1, LIMITER_ROW, ' ', ATTR_BLANK);
    show_limiter();
    show_hints(HINTS_MENU);
}

// In the running look the hot letters are plain and the chosen item takes ATTR_RUNNING. The
// limiter beside the menu is redrawn with every menu draw.
void draw_import_menu(int item, bool running) {
    const AttrPair hot = running ? ATTR_PLAIN : ATTR_HOT;
    const AttrPair chosen = running ? ATTR_RUNNING : ATTR_SELECTED;
    draw_bar(IMPORT_MENU, item, hot, chosen);
    show_limiter();
}
