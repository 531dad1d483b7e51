// The real presenter's output, played into a terminal emulator (libvterm), must
// show exactly the grid: every glyph, colour and attribute, on colour,
// 8-colour and colourless terminals, in UTF-8 and single-byte locales.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "platform/platform.h"
#include "platform/seams.h"
#include "platform/terminal.h"

namespace {

// A terminal emulator that the presenter's bytes are played into.
struct Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;

    Emulator(int columns, int rows, bool utf8) {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, utf8 ? 1 : 0);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vt); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    // A resize that, like many real terminals, loses what was shown.
    void resize(int columns, int rows) {
        vterm_set_size(vt, rows, columns);
        feed("\x1b[m\x1b[H\x1b[2J");
    }

    // Cell at 1-based (column, row).
    VTermScreenCell cell(int column, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    static char32_t glyph(const VTermScreenCell& c) { return c.chars[0] ? c.chars[0] : U' '; }
};

// PC colour number -> ANSI colour number: red and blue trade places.
constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A colour as the emulator holds it: an index, or -1 for the terminal's default.
int colour_index(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (!VTERM_COLOR_IS_INDEXED(&c)) return -2;
    return c.indexed.idx;
}

// Every byte with every attribute somewhere, the bottom-right cell included.
void fill_test_grid() {
    for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; ++i) {
        video.cells[i].ch = static_cast<uint8_t>(i);
        video.cells[i].attr = static_cast<uint8_t>(i * 13 + i / 256);
    }
}

std::string cell_name(int column, int row) {
    const Cell& c = cell_at(column, row);
    char text[64];
    std::snprintf(text, sizeof text, "cell (%d,%d) ch 0x%02X attr 0x%02X", column, row, c.ch, c.attr);
    return text;
}

// Checks glyph, colours and blink of the rows x columns top-left cells against the grid.
// `sixteen`: bright foregrounds are colours 8-15; otherwise bold on colours 0-7, and the
// pair the terminal assumes as its default (7 on 0) may come out as default colours.
void expect_colour_cells(const Emulator& emulator, int columns, int rows, bool sixteen) {
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column) {
            const Cell& want = cell_at(column, row);
            VTermScreenCell got = emulator.cell(column, row);
            SCOPED_TRACE(cell_name(column, row));
            int fg = want.attr & 0x0F, bg = (want.attr >> 4) & 7;
            // A glyph in its own background colour is drawn as a blank, as it looks on the PC.
            const bool hidden = fg == bg;
            ASSERT_EQ(Emulator::glyph(got), hidden ? U' ' : cp437_to_unicode(want.ch));
            int want_fg = sixteen ? (fg < 8 ? ANSI[fg] : 8 + ANSI[fg & 7]) : ANSI[fg & 7];
            int got_fg = colour_index(got.fg, true), got_bg = colour_index(got.bg, false);
            if (!sixteen && got_fg == -1 && got_bg == -1) got_fg = 7, got_bg = 0;
            ASSERT_EQ(got_fg, want_fg);
            ASSERT_EQ(got_bg, ANSI[bg]);
            ASSERT_EQ(got.attrs.bold != 0, !sixteen && fg >= 8);
            ASSERT_EQ(got.attrs.blink != 0, !hidden && (want.attr & 0x80) != 0);
            ASSERT_FALSE(got.attrs.reverse);
        }
}

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override { reset_video(); }
    void TearDown() override {
        capture_close();
        reset_video();
    }
    // Opens a capture or skips the test where the machine lacks the terminal type or locale.
    bool open(const std::string& term, bool utf8, int columns = 80, int rows = 25) {
        return capture_open(columns, rows, utf8, term);
    }
};

#define OPEN_OR_SKIP(...) \
    if (!open(__VA_ARGS__)) GTEST_SKIP() << "terminal type or locale not available"

TEST_F(PresenterTest, FullFrameShowsEveryGlyphAndColourThenSendsOnlyChanges) {
    OPEN_OR_SKIP("xterm-256color", true);
    fill_test_grid();
    Emulator emulator(80, 25, true);
    std::string full = capture_present();
    emulator.feed(full);
    RecordProperty("full_frame_bytes", static_cast<int>(full.size()));
    expect_colour_cells(emulator, 80, 25, true);

    // The glyphs the screens rely on, spelled out rather than taken from the table.
    struct Glyph {
        uint8_t ch;
        char32_t shown;
    };
    const Glyph glyphs[] = {{0xC9, U'╔'}, {0xBB, U'╗'}, {0xCD, U'═'}, {0xBA, U'║'}, {0xDA, U'┌'},
                            {0xC4, U'─'}, {0xB3, U'│'}, {0xD9, U'┘'}, {0x10, U'►'}, {0xFA, U'·'},
                            {0x04, U'♦'}, {0x07, U'•'}, {0x82, U'é'}, {0x84, U'ä'}, {0xA4, U'ñ'},
                            {0xDB, U'█'}, {0xB0, U'░'}, {0xDC, U'▄'}, {0x1E, U'▲'}};
    for (const Glyph& g : glyphs) {
        EXPECT_EQ(Emulator::glyph(emulator.cell(g.ch % 80 + 1, g.ch / 80 + 1)), g.shown) << std::hex << int(g.ch);
    }

    EXPECT_EQ(capture_present(), "") << "an unchanged grid writes nothing";

    cell_at(40, 12) = Cell{0xC9, 0x9E};
    cell_at(80, 25) = Cell{'Z', 0x4F};
    std::string change = capture_present();
    RecordProperty("two_cell_change_bytes", static_cast<int>(change.size()));
    EXPECT_LT(change.size(), 200u);
    emulator.feed(change);
    expect_colour_cells(emulator, 80, 25, true);
}

TEST_F(PresenterTest, EightColourTerminalShowsBrightForegroundsAsBold) {
    OPEN_OR_SKIP("xterm", true);
    fill_test_grid();
    Emulator emulator(80, 25, true);
    emulator.feed(capture_present());
    expect_colour_cells(emulator, 80, 25, false);
}

TEST_F(PresenterTest, MonochromeRenderingsUseTheTerminalsOwnColours) {
    struct Case {
        const char* term;
        int mode;
        bool colour_flag;
        uint8_t attr;
        bool bold, reverse, underline, blink, invisible;
    };
    const Case cases[] = {
        // monochrome attribute bytes (B and M)
        {"xterm-256color", 7, false, 0x07, false, false, false, false, false},
        {"xterm-256color", 7, false, 0x0F, true, false, false, false, false},
        {"xterm-256color", 7, false, 0x70, false, true, false, false, false},
        {"xterm-256color", 7, false, 0x01, false, false, true, false, false},
        {"xterm-256color", 7, false, 0x09, true, false, true, false, false},
        {"xterm-256color", 7, false, 0x8F, true, false, false, true, false},
        {"xterm-256color", 7, false, 0xF0, false, true, false, true, false},
        {"xterm-256color", 7, false, 0x00, false, false, false, false, true},
        {"xterm-256color", 3, false, 0x70, false, true, false, false, false},  // mono chosen on a colour display
        {"xterm-256color", 2, false, 0x0F, true, false, false, false, false},  // black and white
        // colour attribute bytes on a display that shows no colour
        {"xterm-256color", 7, true, 0x20, false, true, false, false, false},
        {"xterm-256color", 7, true, 0x1E, true, true, false, false, false},
        {"xterm-256color", 7, true, 0x01, false, false, false, false, false},
        {"xterm-256color", 7, true, 0x84, false, false, false, true, false},
        {"xterm-256color", 7, true, 0x00, false, false, false, false, true},
        {"xterm-mono", 3, true, 0x50, false, true, false, false, false},
        {"xterm-mono", 3, true, 0x0E, true, false, false, false, false},
        {"xterm-mono", 3, true, 0x00, false, false, false, false, true},
        {"xterm-mono", 3, false, 0x01, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " mode " + std::to_string(c.mode) + " flag " +
                     std::to_string(c.colour_flag) + " attr " + std::to_string(c.attr));
        reset_video();
        video.mode = c.mode;
        video.colour_flag = c.colour_flag;
        for (int column = 1; column <= 80; ++column) cell_at(column, 3) = Cell{0xC9, c.attr};
        if (!capture_open(80, 25, true, c.term)) continue;  // a terminal type this machine lacks
        Emulator emulator(80, 25, true);
        emulator.feed(capture_present());
        capture_close();
        VTermScreenCell got = emulator.cell(80, 3);
        EXPECT_EQ(Emulator::glyph(got), c.invisible ? U' ' : U'╔');
        EXPECT_EQ(colour_index(got.fg, true), -1);
        EXPECT_EQ(colour_index(got.bg, false), -1);
        EXPECT_EQ(got.attrs.bold != 0, c.bold);
        EXPECT_EQ(got.attrs.reverse != 0, c.reverse);
        EXPECT_EQ(got.attrs.underline != 0, c.underline);
        EXPECT_EQ(got.attrs.blink != 0, c.blink);
    }
}

TEST_F(PresenterTest, SingleByteLocaleUsesLineDrawingAndStandInsNeverBlanks) {
    // Lines come through the line-drawing set (doubles as singles), the rest as ASCII look-alikes.
    struct Glyph {
        uint8_t ch;
        char32_t shown;
    };
    const Glyph glyphs[] = {{0xB3, U'│'}, {0xBA, U'│'}, {0xC4, U'─'}, {0xCD, U'─'}, {0xDA, U'┌'},
                            {0xC9, U'┌'}, {0xBC, U'┘'}, {0xC5, U'┼'}, {0xCE, U'┼'}, {0xCC, U'├'},
                            {0x10, U'>'}, {0x82, U'e'}, {0x41, U'A'}};
    for (const char* term : {"xterm-256color", "xterm-mono", "linux"}) {
        SCOPED_TRACE(term);
        reset_video();
        for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; ++i) video.cells[i] = Cell{static_cast<uint8_t>(i), 0x07};
        if (!capture_open(80, 25, false, term)) continue;  // a terminal type this machine lacks
        std::string bytes = capture_present();
        capture_close();
        for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "only ASCII reaches a single-byte terminal";
        Emulator emulator(80, 25, false);
        emulator.feed(bytes);
        for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; ++i) {
            uint8_t ch = video.cells[i].ch;
            if (ch == 0x00 || ch == 0x20 || ch == 0xFF) continue;  // the blanks of code page 437
            ASSERT_NE(Emulator::glyph(emulator.cell(i % 80 + 1, i / 80 + 1)), U' ') << cell_name(i % 80 + 1, i / 80 + 1);
        }
        for (const Glyph& g : glyphs)
            EXPECT_EQ(Emulator::glyph(emulator.cell(g.ch % 80 + 1, g.ch / 80 + 1)), g.shown) << std::hex << int(g.ch);
    }
}

TEST_F(PresenterTest, ShrinkingShowsWhatFitsAndGrowingRepaintsEverything) {
    OPEN_OR_SKIP("xterm-256color", true);
    fill_test_grid();
    Emulator emulator(80, 25, true);
    emulator.feed(capture_present());

    capture_resize(20, 5);
    emulator.resize(20, 5);
    cell_at(3, 2) = Cell{'Q', 0x1F};     // inside what is left
    cell_at(60, 20) = Cell{0xDB, 0x2C};  // outside: shown once the terminal is large again
    emulator.feed(capture_present());
    expect_colour_cells(emulator, 20, 5, true);

    capture_resize(80, 25);
    emulator.resize(80, 25);
    emulator.feed(capture_present());
    expect_colour_cells(emulator, 80, 25, true);
}

}  // namespace
