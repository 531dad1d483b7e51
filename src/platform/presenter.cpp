// Copies the video memory to an ncurses screen. ncurses works out the escape
// sequences and the smallest output; this file only decides, cell by cell,
// which glyph and which terminal attributes stand for a (CP437 byte,
// attribute byte) pair, and hands over only the cells that changed.
#include "platform/seams.h"
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/platform.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

// How the attribute bytes become terminal attributes.
enum class Style {
    COLOUR,          // colours as on a colour display
    MONO,            // monochrome attribute bytes: bold, reverse, underline, blink, invisible
    COLOUR_ON_MONO,  // colour attribute bytes on a display that shows none
};

struct Presenter {
    SCREEN* screen = nullptr;
    bool utf8 = false;
    bool colour = false;          // the pairs below are set up
    bool sixteen = false;         // foregrounds 8-15 are colours 8-15, not bold 0-7
    bool explicit_pairs = false;  // every colour has its own pair; pair 0 is the terminal's default
    int columns = 0;
    int rows = 0;
    std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> shadow{};
    bool full = true;
    Style style = Style::COLOUR;
    int cursor_shown = -1;  // -1: not yet told to ncurses
    int cursor_column = -1;
    int cursor_row = -1;
};

Presenter terminal_presenter;

struct Capture {
    Presenter presenter;
    FILE* out = nullptr;
    FILE* in = nullptr;
    off_t read_offset = 0;
    std::string saved_locale;
    bool open = false;
};

Capture capture;

// PC colour number to ANSI: the red and blue bits trade places.
int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

int foreground_count(const Presenter& p) { return p.sixteen ? 16 : 8; }

int pair_for(const Presenter& p, int fg, int bg) {
    int n = foreground_count(p);
    int f = fg % n;
    return p.explicit_pairs ? 1 + bg * n + f : bg * n + (f ^ 7);
}

int terminal_colour(const Presenter& p, int fg) {
    if (fg < 8) return ansi_colour(fg);
    return p.sixteen ? 8 + ansi_colour(fg & 7) : ansi_colour(fg & 7);
}

// Chooses the pair layout for the colours and pairs the terminal offers; false when too few.
bool set_up_colours(Presenter& p) {
    if (!has_colors() || start_color() == ERR) return false;
    p.sixteen = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
    int needed = foreground_count(p) * 8;
    if (COLOR_PAIRS > needed) {
        // Explicit pairs keep the PC's black background whatever the terminal's theme;
        // pair 0 stays the terminal's own colours for the monochrome rendering.
        p.explicit_pairs = true;
        use_default_colors();
    } else if (COLOR_PAIRS >= needed) {
        p.explicit_pairs = false;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    } else {
        return false;
    }
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < foreground_count(p); ++fg) {
            int pair = pair_for(p, fg, bg);
            if (pair != 0) init_pair(static_cast<short>(pair), static_cast<short>(terminal_colour(p, fg)),
                                     static_cast<short>(ansi_colour(bg)));
        }
    return true;
}

Style current_style(const Presenter& p) {
    if (video.colour_flag && video.mode == 3 && p.colour) return Style::COLOUR;
    return video.colour_flag ? Style::COLOUR_ON_MONO : Style::MONO;
}

// The line-drawing character that stands for a box-drawing or block byte on a
// terminal without UTF-8; 0 for the bytes that have a plain ASCII stand-in.
// Double lines have no counterpart in the line-drawing set and use the single ones.
chtype line_drawing(uint8_t ch) {
    switch (ch) {
        case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
        case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
        case 0xB3: case 0xBA: return ACS_VLINE;
        case 0xC4: case 0xCD: return ACS_HLINE;
        case 0xB4: case 0xB5: case 0xB6: case 0xB9: return ACS_RTEE;
        case 0xC3: case 0xC6: case 0xC7: case 0xCC: return ACS_LTEE;
        case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
        case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
        case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
        case 0xB7: case 0xB8: case 0xBB: case 0xBF: return ACS_URCORNER;
        case 0xBC: case 0xBD: case 0xBE: case 0xD9: return ACS_LRCORNER;
        case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
        case 0xC9: case 0xD5: case 0xD6: case 0xDA: return ACS_ULCORNER;
        default: return 0;
    }
}

struct Look {
    attr_t attrs = A_NORMAL;
    int pair = 0;
    bool invisible = false;
};

Look look_of(const Presenter& p, Style style, uint8_t attr) {
    Look look;
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    if (attr & 0x80) look.attrs |= A_BLINK;
    if (style == Style::COLOUR) {
        look.pair = pair_for(p, fg, bg);
        // A glyph in its own background colour is invisible on the PC; terminals
        // that enforce contrast, and mouse selections, would show it.
        if (fg == bg) look.invisible = true;
        if (fg >= 8 && !p.sixteen) look.attrs |= A_BOLD;
        return look;
    }
    // The terminal's own colours; what a monochrome monitor makes of the byte.
    if (bg != 0) {
        look.attrs |= A_REVERSE;
        if (fg & 8) look.attrs |= A_BOLD;
    } else if (fg == 0) {
        look.invisible = true;
    } else {
        if (fg & 8) look.attrs |= A_BOLD;
        if ((fg & 7) == 1 && style == Style::MONO) look.attrs |= A_UNDERLINE;
    }
    return look;
}

void draw_cell(const Presenter& p, Style style, int row, int column, Cell cell) {
    Look look = look_of(p, style, cell.attr);
    uint8_t ch = look.invisible ? ' ' : cell.ch;
    attr_t attrs = look.invisible ? A_NORMAL : look.attrs;
    if (p.utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
        if (wcwidth(text[0]) != 1) {
            char standin = cp437_ascii_standin(ch);
            text[0] = standin ? standin : '#';
        }
        cchar_t cc;
        setcchar(&cc, text, attrs, static_cast<short>(look.pair), nullptr);
        mvwadd_wch(stdscr, row, column, &cc);
        return;
    }
    chtype glyph = line_drawing(ch);
    if (!glyph) {
        char standin = cp437_ascii_standin(ch);
        glyph = static_cast<unsigned char>(standin ? standin : '#');
    }
    // Writing the bottom-right cell reports ERR (the cursor cannot move on) but the cell is set.
    mvwaddch(stdscr, row, column, glyph | attrs | COLOR_PAIR(look.pair));
}

// Whether the cursor needs telling; moves it after the cells so ncurses leaves it there.
bool update_cursor(Presenter& p) {
    int shown = video.cursor_visible ? 1 : 0;
    bool changed = false;
    if (shown != p.cursor_shown) {
        curs_set(shown);
        leaveok(stdscr, shown ? FALSE : TRUE);
        p.cursor_shown = shown;
        changed = true;
    }
    if (shown) {
        int column = std::min(std::max(video.cursor_column, 1), std::min(p.columns, SCREEN_COLUMNS)) - 1;
        int row = std::min(std::max(video.cursor_row, 1), std::min(p.rows, SCREEN_ROWS)) - 1;
        wmove(stdscr, row, column);
        if (column != p.cursor_column || row != p.cursor_row) changed = true;
        p.cursor_column = column;
        p.cursor_row = row;
    }
    return changed;
}

void present_to(Presenter& p) {
    if (!p.screen) return;
    set_term(p.screen);
    Style style = current_style(p);
    if (style != p.style) {
        p.style = style;
        p.full = true;
    }
    bool changed = p.full;
    int rows = std::min(p.rows, SCREEN_ROWS);
    int columns = std::min(p.columns, SCREEN_COLUMNS);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            int i = row * SCREEN_COLUMNS + column;
            const Cell& cell = video.cells[i];
            if (!p.full && cell == p.shadow[i]) continue;
            draw_cell(p, style, row, column, cell);
            p.shadow[i] = cell;
            changed = true;
        }
    // Cells outside a shrunken terminal were not drawn; the full repaint after
    // the next resize brings them back.
    p.full = false;
    if (update_cursor(p)) changed = true;
    if (!changed) return;
    wnoutrefresh(stdscr);
    doupdate();
}

void attach(Presenter& p, SCREEN* screen, bool utf8, int columns, int rows) {
    p = Presenter{};
    p.screen = screen;
    p.utf8 = utf8;
    set_term(screen);
    // Pending input must never cut an update short: the keyboard is read elsewhere.
    typeahead(-1);
    resizeterm(rows, columns);
    p.columns = columns;
    p.rows = rows;
    p.colour = set_up_colours(p);
    p.style = current_style(p);
    curs_set(0);
    leaveok(stdscr, TRUE);
    p.cursor_shown = 0;
    p.full = true;
}

void resize(Presenter& p, int columns, int rows) {
    if (!p.screen) return;
    set_term(p.screen);
    resizeterm(rows, columns);
    p.columns = columns;
    p.rows = rows;
    p.full = true;
    p.cursor_column = p.cursor_row = -1;
    clearok(curscr, TRUE);
}

bool set_locale(bool utf8) {
    if (!utf8) return std::setlocale(LC_CTYPE, "C") != nullptr;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"})
        if (std::setlocale(LC_CTYPE, name)) return true;
    return false;
}

}  // namespace

void present_grid() { present_to(terminal_presenter); }

void presenter_attach(screen* terminal_screen, bool utf8, int columns, int rows) {
    attach(terminal_presenter, terminal_screen, utf8, columns, rows);
}

void presenter_resize(int columns, int rows) { resize(terminal_presenter, columns, rows); }

void presenter_detach() { terminal_presenter = Presenter{}; }

bool presenter_has_colour() { return terminal_presenter.colour; }

bool capture_open(int columns, int rows, bool utf8, const std::string& term) {
    capture_close();
    const char* old_locale = std::setlocale(LC_CTYPE, nullptr);
    capture.saved_locale = old_locale ? old_locale : "C";
    if (!set_locale(utf8)) {
        std::setlocale(LC_CTYPE, capture.saved_locale.c_str());
        return false;
    }
    capture.out = std::tmpfile();
    capture.in = std::fopen("/dev/null", "r");
    if (!capture.out || !capture.in) {
        capture.open = true;
        capture_close();
        return false;
    }
    // The size comes from the caller, never from the environment or the tty the tests run on.
    use_env(FALSE);
    SCREEN* screen = newterm(term.c_str(), capture.out, capture.in);
    use_env(TRUE);
    capture.open = true;
    if (!screen) {
        capture_close();
        return false;
    }
    attach(capture.presenter, screen, utf8, columns, rows);
    capture.read_offset = 0;
    return true;
}

std::string capture_present() {
    if (!capture.open || !capture.presenter.screen) return {};
    present_to(capture.presenter);
    std::fflush(capture.out);
    int fd = fileno(capture.out);
    struct stat st {};
    if (fstat(fd, &st) != 0) return {};
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size - capture.read_offset));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, capture.read_offset + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    capture.read_offset += static_cast<off_t>(got);
    return bytes;
}

void capture_resize(int columns, int rows) { resize(capture.presenter, columns, rows); }

void capture_close() {
    if (!capture.open) return;
    if (capture.presenter.screen) {
        set_term(capture.presenter.screen);
        endwin();
        delscreen(capture.presenter.screen);
    }
    if (capture.out) std::fclose(capture.out);
    if (capture.in) std::fclose(capture.in);
    if (terminal_presenter.screen) set_term(terminal_presenter.screen);
    std::setlocale(LC_CTYPE, capture.saved_locale.c_str());
    capture = Capture{};
}

