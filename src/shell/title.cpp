/*
 * Runs the opening title screen. title_animation grows a frame in steps and then draws the final
 * frame with two small shapes on its bottom edge. title_screen then waits for one key.
 * show_hidden_line may swap that key for a later one before it is judged: ESC returns 0, F1 opens
 * the information page, and any other key returns 1. The frames, shapes and page lines are
 * constant tables giving a column and a row for each item.
 */
#include <string_view>

#include "shell/shell.h"
#include "ui/ui.h"

namespace {

constexpr AttrPair PRODUCT_ATTR{0x0E, 0x0F};
constexpr AttrPair HIDDEN_ATTR{0x0E, 0x0F};

constexpr std::string_view PRESS_ANY_KEY = " PRESS ANY KEY TO CONTINUE ";

constexpr std::string_view INVITATION = "For more about Quillmarker and how to use it, press ";
// The F1 key text starts here, and the invitation is placed so that it ends in the cell just
// before it.
constexpr int INVITATION_KEY_COLUMN = 62;

constexpr std::string_view HIDDEN_LINE = "Quillmarker: written line by line, evening by evening, for its users.";
static_assert(HIDDEN_LINE.size() == 69, "the hidden line fills columns 6 to 74");

struct FrameCorners {
    int column1, row1, column2, row2;
};

// Each frame is four columns wider on each side and one row taller at top and bottom than the last.
constexpr FrameCorners GROWING_FRAMES[] = {{36, 11, 44, 13}, {32, 10, 48, 14}, {28, 9, 52, 15}};
// The last growing frame spans 28..52 by 9..15, and the final frame jumps straight to 20..59 by
// 8..16.
constexpr FrameCorners FINAL_FRAME{20, 8, 59, 16};

// The two small shapes that stand on the final frame's bottom edge.
constexpr uint8_t SHAPE_TOP[] = {0xD5, 0xCD, 0xCD, 0xCD, 0xBB};
// Both shapes are five cells wide; draw_shape puts the top one on row 15 and the bottom one on row
// 16, which is the final frame's bottom row.
constexpr uint8_t SHAPE_BOTTOM[] = {0xD9, ' ', ' ', ' ', 0xD3};
constexpr int SHAPE_COLUMNS[] = {24, 51};

struct PageLine {
    int column;
    int row;
    std::string_view text;
};

// The lines are drawn in table order at their own positions; those at column 6 begin a paragraph.
constexpr PageLine INFORMATION_TEXT[] = {
    {.column = 3, .row = 4, .text = "Quillmarker keeps the addresses of the people and organisations you deal"},
    {.column = 3, .row = 5, .text = "with in one book: names, departments, streets, cities, e-mail addresses,"},
    {.column = 3, .row = 6, .text = "three telephone numbers and a note of any length for every address."},
    {.column = 3, .row = 7, .text = "Addresses can be sorted seven ways, gathered into named lists, and printed"},
    {.column = 3, .row = 8, .text = "as envelopes, address sheets and labels.  Beside the addresses stands a"},
    {.column = 3, .row = 9, .text = "perpetual calendar from January 1583 to December 9999, with a memo for"},
    {.column = 3, .row = 10, .text = "every month that can be printed together with the month as a sheet."},
    {.column = 6, .row = 12, .text = "Choose a command from the menu bar with the arrow keys and Enter, or"},
    {.column = 3, .row = 13, .text = "with the first letter of its name.  Inside every menu and editor, F1"},
    {.column = 3, .row = 14, .text = "shows help about the screen you are on and F2 saves the book at once."},
    {.column = 6, .row = 18, .text = "Plain ASCII text files can be imported as well: Quillmarker reads them"},
    {.column = 3, .row = 19, .text = "line by line and lets you arrange each line into the fields of an address."},
    {.column = 3, .row = 21, .text = "Quillmarker needs a terminal of at least 80 columns by 25 rows.  Start it"},
    {.column = 3, .row = 22, .text = "with the word COLOR, MONO or B&W after the program name to choose the look"},
    {.column = 3, .row = 23, .text = "that suits your screen; the clock and the sound can be switched off later."},
};
constexpr PageLine INFORMATION_HEADING{.column = 20, .row = 2, .text = "QUILLMARKER  -  ADDRESS BOOK AND PERPETUAL CALENDAR"};
constexpr PageLine INFORMATION_HIGHLIGHT{.column = 13, .row = 16, .text = "Address books are kept in files with the extension .LST"};

void draw_shape(int column, int row, const uint8_t (&shape)[5]) {
    for (int i = 0; i < 5; ++i) put_char(column + i, row, shape[i], ATTR_FRAME);
}

// Every frame on these screens is drawn with the same two style arguments, 1 and 0, and differs
// only in corners and attributes.
void draw_frame_at(const FrameCorners& f, AttrPair a) { draw_frame(f.column1, f.row1, f.column2, f.row2, 1, 0, a); }

}  // namespace

int title_screen() {
    clear_screen(0x00, 0x00);
    put_text(31, 4, "Quillmarker Software", ATTR_PLAIN);
    put_text(37, 5, "presents", ATTR_PLAIN);
    title_animation();
    put_text(32, 10, "Quillmarker  (tm)", PRODUCT_ATTR);
    // The invitation is 52 characters long, so it starts at column 10 and fills columns 10..61;
    // "F1" takes 62..63 and the full stop takes 64.
    int invitation_column = INVITATION_KEY_COLUMN - static_cast<int>(INVITATION.size());
    put_text(invitation_column, 20, INVITATION, ATTR_PLAIN);
    put_text(INVITATION_KEY_COLUMN, 20, "F1", ATTR_HOT);
    put_text(INVITATION_KEY_COLUMN + 2, 20, ".", ATTR_PLAIN);
    put_text(27, 24, PRESS_ANY_KEY, ATTR_PLAIN);

    // Nothing else runs while the title waits: no clock and no indicators yet.
    KeyEvent key;
    while (!poll_key(key)) {
    }
    // This runs before the ESC and F1 tests, so when the hidden line is shown, the first key is
    // dropped and the key read after it decides instead.
    show_hidden_line(key.scan, key.ascii);
    if (key == KEY_ESC) return 0;
    if (key == KEY_F1) information_page();
    return 1;
}

void title_animation() {
    // Each growing frame is drawn, held for one tick, and then erased by drawing it again in
    // ATTR_BLANK, so only the final frame stays on screen.
    for (const FrameCorners& f : GROWING_FRAMES) {
        draw_frame_at(f, ATTR_FRAME);
        delay_ticks(1);
        draw_frame_at(f, ATTR_BLANK);
    }
    draw_frame_at(FINAL_FRAME, ATTR_FRAME);
    // The same two shapes are drawn at columns 24 and 51, on rows 15 and 16.
    for (int column : SHAPE_COLUMNS) {
        draw_shape(column, 15, SHAPE_TOP);
        draw_shape(column, 16, SHAPE_BOTTOM);
    }
}

void information_page() {
    // The prompt is written on row 25, over the frame's bottom edge, after the frame is drawn.
    clear_area(1, 1, 80, 25, 0x00, 0x00);
    draw_frame(1, 1, 80, 25, 1, 0, ATTR_FRAME);
    put_text(27, 25, PRESS_ANY_KEY, ATTR_PLAIN);
    put_text(INFORMATION_HEADING.column, INFORMATION_HEADING.row, INFORMATION_HEADING.text, ATTR_HOT);
    for (const PageLine& line : INFORMATION_TEXT) put_text(line.column, line.row, line.text, ATTR_PLAIN);
    put_text(INFORMATION_HIGHLIGHT.column, INFORMATION_HIGHLIGHT.row, INFORMATION_HIGHLIGHT.text, ATTR_HOT);
    // Any key returns, and its value is not used; title_screen then returns 1 whichever key it
    // was.
    read_key();
}

void show_hidden_line(uint8_t& scan, uint8_t& ascii) {
    // The key is replaced only when shift_state reports bits 0, 3 and 4 together; otherwise scan
    // and ascii keep the key already read.
    if (!(shift_state(0) && shift_state(3) && shift_state(4))) return;
    // The 69 characters fill columns 6 to 74 of row 22, one cell at a time.
    for (int i = 0; i < static_cast<int>(HIDDEN_LINE.size()); ++i)
        put_char(6 + i, 22, static_cast<uint8_t>(HIDDEN_LINE[i]), HIDDEN_ATTR);
    // The replacement key comes from read_key, and both of the caller's fields are overwritten
    // with it.
    KeyEvent next = read_key();
    scan = next.scan;
    ascii = next.ascii;
}
