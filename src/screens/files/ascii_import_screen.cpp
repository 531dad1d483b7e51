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
#include "screens/help_topics.h"

namespace {

constexpr int SCREEN_TOP = 3, SCREEN_BOTTOM = 24;
constexpr int MENU_ROW = 5;
constexpr int VALUE_COLUMN = 17;
constexpr int LONG_LINE_END = 48, SHORT_LINE_END = 31;
constexpr int LIMITER_COLUMN = 74, LIMITER_ROW = 10;

constexpr int LINE_ROWS[IMPORT_LINES] = {6, 8, 9, 10, 12, 14, 16, 17, 18, 21};

constexpr AttrPair ATTR_LINE{0x0E, 0x0F};
constexpr AttrPair ATTR_MARKED{0x8E, 0x8F};
constexpr AttrPair ATTR_PICKING_MARKED{0xA0, 0xF0};
constexpr AttrPair ATTR_RUNNING{0x0E, 0x0F};
constexpr AttrPair ATTR_MARKER{0x05, 0x07};

// The file's place in it all: the lines of the record being shaped, and its end.
bool file_used_up();

// An item's work runs with the menu in its running look.
void running(MenuRun& run, void (*work)()) {
    draw_menu(run, ATTR_PLAIN, ATTR_RUNNING);
    work();
}

void store_item(MenuRun& run) {
    running(run, [] {
        if (store_import_address()) importing.stored = true;
    });
    if (file_used_up()) {
        run.leave = true;
        return;
    }
    importing.record_start = importing.next_line_position;
    fill_import_lines(false);
    draw_import_lines(0, 1, false);
}

constexpr MenuItem IMPORT_ITEMS[] = {
    {{"~S~tore"}, store_item},
    {{"~A~rrange"}, [](MenuRun& run) { running(run, [] { arrange_lines(false); }); }},
    {{"~D~elete"}, [](MenuRun& run) { running(run, delete_lines); }},
    {{"~C~ombine"}, [](MenuRun& run) { running(run, combine_lines); }},
    {{"~R~ebuild"}, [](MenuRun& run) { running(run, [] { arrange_lines(true); }); }},
    {{"~L~imiter"}, [](MenuRun& run) { running(run, edit_limiter); }},
    {{"E~x~it"}},
};
// Columns 64 to 72, from row MENU_ROW down.
constexpr Menu IMPORT_MENU{.shape = MenuShape::COLUMN, .left = 62, .top = MENU_ROW - 1, .right = 74, .items = IMPORT_ITEMS};

std::string& line_text(int line) { return importing.lines[static_cast<size_t>(line - 1)]; }

AttrPair line_attr(int line, int marked, int cursor, bool picking) {
    if (line == cursor) {
        if (picking) return line == marked ? ATTR_PICKING_MARKED : ATTR_SELECTED;
        return marked != 0 ? ATTR_MARKED : ATTR_LINE;
    }
    return line == marked ? ATTR_MARKED : ATTR_LINE;
}

void show_limiter() {
    clear_area(LIMITER_COLUMN, LIMITER_ROW, LIMITER_COLUMN + MAX_LIMITER - 1, LIMITER_ROW, ATTR_BLANK);
    put_text(LIMITER_COLUMN, LIMITER_ROW, importing.limiter, ATTR_PLAIN);
}

void draw_import_screen() {
    draw_frame(1, SCREEN_TOP, 80, SCREEN_BOTTOM, 0, 0, ATTR_FRAME);
    put_char(51, SCREEN_TOP, 0xCF, ATTR_FRAME);
    put_char(56, SCREEN_TOP, 0xCF, ATTR_FRAME);
    draw_menu(MenuRun{.menu = &IMPORT_MENU});
    show_limiter();
    draw_form_labels();
    put_text(3, 21, "Next Line:", ATTR_PLAIN);
    put_text(13, 4, " Importing an ASCII file into Quillmarker ", ATTR_PLAIN);
}

// The analysis's look up from its work: the label, and a key if one is waiting.
bool analysis_look() {
    show_busy(2, 1, "Analyzing");
    if (!key_waiting()) return false;
    const KeyEvent k = read_key();
    if (k == KEY_ESC) return true;
    reject_key(k);
    return false;
}

// ---------------------------------------------------------------- picking a line

// One pick: the line the cursor is on, the line picked last (0 none), and how it ended.
struct Pick {
    int cursor = 1;
    int marked = 0;
    bool done = false;
    bool picked = false;  // the pick ended with Enter
};

template <int (*Move)(int)>
void pick_move(Pick& pick, const KeyEvent&) {
    pick.cursor = Move(pick.cursor);
    draw_import_lines(pick.marked, pick.cursor, true);
}
int line_above(int line) { return line == 1 ? IMPORT_LINES : line - 1; }
int line_below(int line) { return line == IMPORT_LINES ? 1 : line + 1; }
int first_line(int) { return 1; }
int last_line(int) { return IMPORT_LINES; }

void pick_take(Pick& pick, const KeyEvent&) {
    pick.marked = pick.cursor;
    draw_import_lines(pick.marked, pick.cursor, false);
    pick.picked = pick.done = true;
}

void pick_cancel(Pick& pick, const KeyEvent&) {
    draw_import_lines(pick.marked, pick.cursor, false);
    pick.done = true;
}

constexpr KeyBinding PICK_KEYS[] = {
    {KEY_UP, false, key_action<pick_move<line_above>>},   {KEY_DOWN, false, key_action<pick_move<line_below>>},
    {KEY_HOME, false, key_action<pick_move<first_line>>}, {KEY_END, false, key_action<pick_move<last_line>>},
    {KEY_ENTER, false, key_action<pick_take>},            {KEY_ESC, false, key_action<pick_cancel>},
};

// Picks pairs of lines until a first pick is cancelled, handing each pair of
// different lines (first, second) to `act`.
void pick_pairs(void (*act)(int first, int second)) {
    int cursor = 1;
    for (;;) {
        int marked = 0;
        if (!pick_import_line(cursor, marked)) break;
        const int first = marked;
        if (pick_import_line(cursor, marked) && marked != first) act(first, marked);
    }
    draw_import_lines(0, 1, false);
}

// ---------------------------------------------------------------- the menu

// Whether the file has nothing left to import: the Next Line came back empty from its end.
bool file_used_up() { return stream_at_end(*importing.stream) && line_text(NEXT_LINE).empty(); }

}  // namespace

TextCheck check_text_file(ByteStream& stream) {
    show_hints(HINTS_CANCEL);
    const TextCheck result = analyze_text(stream, analysis_look);
    clear_message_row();
    show_hints(HINTS_MENU);
    return result;
}

bool store_import_address() {
    switch (make_import_address()) {
        case ImportStore::NO_ADDRESS: say_error("Insufficient memory; unable to make address. . ."); return false;
        case ImportStore::SHORT_OF_MEMORY: say_error("Insufficient memory; few addresses stored. . ."); break;
        case ImportStore::STORED: break;
    }
    return true;
}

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

bool ascii_import_screen(ByteStream& stream) {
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
    restart_import_at(stream_tell(stream));
    importing.record_start = importing.next_line_position;
    fill_import_lines(true);
    draw_import_lines(0, 1, false);

    MenuRun run{.menu = &IMPORT_MENU};
    run_menu(run, HELP_IMPORT_MENU);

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
        put_char(VALUE_COLUMN - 1, row, ' ', attr);
        put_text(VALUE_COLUMN, row, text, attr);
        clear_area(VALUE_COLUMN + static_cast<int>(text.size()), row, end, row, attr);
    }
}

bool pick_import_line(int& cursor, int& marked) {
    Pick pick{.cursor = cursor, .marked = marked};
    draw_import_lines(pick.marked, pick.cursor, true);
    run_key_loop(KeyLoop{.keys = PICK_KEYS, .help = HELP_IMPORT_MENU, .done = &pick.done, .context = &pick});
    cursor = pick.cursor;
    marked = pick.marked;
    return pick.picked;
}

void arrange_lines(bool rebuild) {
    if (rebuild) restart_import_at(importing.record_start);
    pick_pairs(exchange_import_lines);
}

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
    if (auto limiter = edit_line_in_box(box, MAX_LIMITER, importing.limiter, ATTR_MARKER)) {
        importing.limiter = std::move(*limiter);
        restart_import_at(importing.record_start);
        fill_import_lines(true);
        draw_import_lines(0, 1, false);
    }
    put_char(box.left - 1, LIMITER_ROW, ' ', ATTR_BLANK);
    put_char(box.right + 1, LIMITER_ROW, ' ', ATTR_BLANK);
    show_limiter();
    show_hints(HINTS_MENU);
}
