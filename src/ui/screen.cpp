/*
 * Draws into the in-memory text screen held in video. Cells are addressed by 1-based column and
 * row, and each holds a character byte and an attribute, picked from a colour and a mono value by
 * video.colour_flag. Each writer checks bounds itself and drops what would leave the screen.
 * save_area and restore_area move rectangles into and out of a byte buffer sized by area_bytes.
 * The cursor and video-mode setters only record state in video, and they refuse values the current
 * mode cannot show.
 */
#include "ui/ui.h"

// Every writer in this file uses the mono value whenever colour_flag is off.
static uint8_t pick(uint8_t colour, uint8_t mono) { return video.colour_flag ? colour : mono; }

static bool on_screen(int column, int row) {
    return column >= 1 && column <= SCREEN_COLUMNS && row >= 1 && row <= SCREEN_ROWS;
}

void put_text(int column, int row, std::string_view text, uint8_t colour, uint8_t mono) {
    // The column is only checked from below here, because the length test that follows also rules
    // out a start past the right edge. Either way no cell is written.
    if (text.empty() || column < 1 || row < 1 || row > SCREEN_ROWS) return;
    if (static_cast<long>(column - 1) + static_cast<long>(text.size()) > SCREEN_COLUMNS) return;
    uint8_t attr = pick(colour, mono);
    for (size_t i = 0; i < text.size(); ++i) cell_at(column + static_cast<int>(i), row) = Cell{static_cast<uint8_t>(text[i]), attr};
}

void put_char(int column, int row, uint8_t ch, uint8_t colour, uint8_t mono) {
    if (!on_screen(column, row)) return;
    cell_at(column, row) = Cell{ch, pick(colour, mono)};
}

void clear_area(int column1, int row1, int column2, int row2, uint8_t colour, uint8_t mono) {
    // A corner off the screen leaves every cell unchanged; an inverted rectangle runs no loop
    // passes.
    if (column1 < 1 || column2 > SCREEN_COLUMNS || row1 < 1 || row2 > SCREEN_ROWS) return;
    uint8_t attr = pick(colour, mono);
    for (int r = row1; r <= row2; ++r)
        for (int c = column1; c <= column2; ++c) cell_at(c, r) = Cell{' ', attr};
}

void clear_screen(uint8_t colour, uint8_t mono) { video.cells.fill(Cell{' ', pick(colour, mono)}); }

// Walks outward from the middle along the longer side and draws the shorter side's cells while
// they last. An odd width or height leaves the cell next to the far corner for the steps after the
// loop, and the four corners are written last, over anything there.
void draw_frame(int column1, int row1, int column2, int row2, int single, int gap, uint8_t colour, uint8_t mono) {
    const uint8_t hz = single ? BOX_S_H : BOX_D_H;
    const uint8_t vt = single ? BOX_S_V : BOX_D_V;
    const int w = column2 - column1, h = row2 - row1;
    const int mc = column1 + w / 2, mr = row1 + h / 2;
    int countdown = gap;
    // The gap is spent as a countdown tested before each top-edge cell, so the
    // middle cell, visited twice at k = 0, costs two and the gap stays centred.
    auto top = [&](int column) {
        // With gap 4, the tests see 4 and 3 at k = 0, then 2 and 1 at k = 1, then 0 and -1 at k =
        // 2. So cells mc - 2 to mc + 1 stay blank (four in all), and drawing resumes at mc + 2.
        int tested = countdown--;
        if (tested < 0) put_char(column, row1, hz, colour, mono);
    };
    auto horizontals = [&](int k) {
        top(mc - k);
        top(mc + k);
        put_char(mc - k, row2, hz, colour, mono);
        put_char(mc + k, row2, hz, colour, mono);
    };
    auto verticals = [&](int k) {
        put_char(column1, mr - k, vt, colour, mono);
        put_char(column1, mr + k, vt, colour, mono);
        put_char(column2, mr - k, vt, colour, mono);
        put_char(column2, mr + k, vt, colour, mono);
    };
    // For column1 1 and column2 6, w is 5 and mc is 3: the loop covers columns 2 to 4, and the
    // odd-width step below draws column 5.
    if (w > h) {
        for (int k = 0; column1 + k < mc; ++k) {
            horizontals(k);
            if (k < h / 2) verticals(k);
        }
    } else {
        for (int k = 0; row1 + k < mr; ++k) {
            verticals(k);
            if (k < w / 2) horizontals(k);
        }
    }
    if (w % 2 != 0) {
        // The leftover countdown still applies here, so a gap wide enough to reach this cell
        // leaves it blank too.
        if (countdown < 0) put_char(column2 - 1, row1, hz, colour, mono);
        put_char(column2 - 1, row2, hz, colour, mono);
    }
    if (h % 2 != 0) {
        put_char(column1, row2 - 1, vt, colour, mono);
        put_char(column2, row2 - 1, vt, colour, mono);
    }
    put_char(column1, row1, single ? BOX_S_TL : BOX_D_TL, colour, mono);
    put_char(column2, row1, single ? BOX_S_TR : BOX_D_TR, colour, mono);
    put_char(column1, row2, single ? BOX_S_BL : BOX_D_BL, colour, mono);
    put_char(column2, row2, single ? BOX_S_BR : BOX_D_BR, colour, mono);
}

void draw_hline(int column1, int row, int column2, uint8_t ch, uint8_t colour, uint8_t mono) {
    // Writes from m outward. For an even count of cells, such as 1 to 4 with m 2, the loop stops
    // at column 3 and the last call supplies column 4. Inverted ends write only column2.
    const int m = column1 + (column2 - column1) / 2;
    for (int k = 0; column1 + k <= m; ++k) {
        put_char(m - k, row, ch, colour, mono);
        put_char(m + k, row, ch, colour, mono);
    }
    put_char(column2, row, ch, colour, mono);
}

void draw_vline(int column, int row1, int row2, uint8_t ch, uint8_t colour, uint8_t mono) {
    // The same walk as draw_hline, down a column, with the last call supplying row2.
    const int m = row1 + (row2 - row1) / 2;
    for (int k = 0; row1 + k <= m; ++k) {
        put_char(column, m - k, ch, colour, mono);
        put_char(column, m + k, ch, colour, mono);
    }
    put_char(column, row2, ch, colour, mono);
}

// Both corners must be on the screen and in order; a one-cell rectangle passes.
static bool valid_area(int column1, int row1, int column2, int row2) {
    return !(column1 < 1 || column1 > column2 || column2 > SCREEN_COLUMNS || row1 < 1 || row1 > row2 ||
             row2 > SCREEN_ROWS);
}

size_t area_bytes(int column1, int row1, int column2, int row2) {
    if (!valid_area(column1, row1, column2, row2)) return 0;
    // Columns 10 to 19 over rows 3 to 5 need 2 * 10 * 3 = 60 bytes. An invalid rectangle gives 0,
    // which save_area and restore_area treat as nothing to do.
    return 2u * static_cast<size_t>(column2 - column1 + 1) * static_cast<size_t>(row2 - row1 + 1);
}

void save_area(int column1, int row1, int column2, int row2, std::vector<uint8_t>& buffer) {
    size_t need = area_bytes(column1, row1, column2, row2);
    // A buffer shorter than the rectangle needs leaves the screen untouched: nothing is saved and
    // nothing is blanked.
    if (need == 0 || buffer.size() < need) return;
    size_t i = 0;
    for (int r = row1; r <= row2; ++r)
        for (int c = column1; c <= column2; ++c) {
            Cell& cell = cell_at(c, r);
            // Layout is row by row, left to right, the character byte then the attribute byte, in
            // the order restore_area reads them back.
            buffer[i++] = cell.ch;
            buffer[i++] = cell.attr;
            // Saving blanks in black whatever the display mode: the menu drawn next starts on a clean area.
            cell = Cell{' ', 0x00};
        }
}

void restore_area(int column1, int row1, int column2, int row2, const std::vector<uint8_t>& buffer) {
    size_t need = area_bytes(column1, row1, column2, row2);
    // The corners must be those given to save_area; other corners would put the saved cells in the
    // wrong places.
    if (need == 0 || buffer.size() < need) return;
    size_t i = 0;
    for (int r = row1; r <= row2; ++r)
        for (int c = column1; c <= column2; ++c) {
            cell_at(c, r) = Cell{buffer[i], buffer[i + 1]};
            i += 2;
        }
}

void set_cursor(int column, int row) {
    if (!on_screen(column, row)) return;
    video.cursor_column = column;
    video.cursor_row = row;
}

void show_cursor(int on) {
    if (!on) {
        video.cursor_visible = false;
        return;
    }
    video.cursor_visible = true;
    if (video.mode == 7) {
        video.cursor_start = 11;
        video.cursor_end = 12;
    } else {
        video.cursor_start = 6;
        video.cursor_end = 7;
    }
}

void set_cursor_shape(int start_line, int end_line) {
    if (start_line < 0 || start_line > end_line || end_line > 13 || (end_line > 8 && video.mode != 7)) {
        video.cursor_visible = false;
        return;
    }
    video.cursor_visible = true;
    video.cursor_start = start_line;
    video.cursor_end = end_line;
}

int get_video_mode() { return video.mode; }

void set_video_mode(int mode) {
    // Modes outside 0 to 15 are ignored, and so is any mode other than 2, 7, or 3 with colour
    // available; video.mode then stays as it was.
    if (mode < 0 || mode > 15) return;
    // A terminal shows the text modes only; colour text needs a terminal with colours.
    if (mode == 2 || mode == 7 || (mode == 3 && video.can_colour)) video.mode = mode;
}

uint8_t char_at(int column, int row) { return on_screen(column, row) ? cell_at(column, row).ch : 0; }

uint8_t attr_at(int column, int row) { return on_screen(column, row) ? cell_at(column, row).attr : 0; }
