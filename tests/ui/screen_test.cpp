/*
 * Tests the text screen layer over the harness's 80×25 grid of cells, addressed by 1-based column
 * and row. Drawing calls take two attributes: the first is used when video.colour_flag is set and
 * the second otherwise. The tests cover clipping, which skips a whole text or area but drops a
 * frame's cells one by one, along with frames with gaps, lines, saving and restoring areas, and
 * cursor state. Results are checked through char_at, attr_at, row_text and the raw cell vector.
 */
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

class ScreenLayer : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
};

// A text is written only if all of it fits. At column 75, six characters end at 80, but seven
// would reach 81, so nothing is written; column 0 and rows 0 and 26 are off the grid.
TEST_F(ScreenLayer, PutTextClipsWholeTextsOnly) {
    struct Case {
        int column, row;
        const char* text;
        bool written;
    };
    const Case cases[] = {
        {75, 1, "abcdef", true},   {75, 1, "abcdefg", false}, {0, 1, "a", false},
        {1, 0, "a", false},        {1, 26, "a", false},       {1, 25, "a", true},
    };
    for (const Case& c : cases) {
        reset_all();
        clear_screen(0x00, 0x00);
        put_text(c.column, c.row, c.text, 0x07, 0x07);
        bool any = false;
        for (int r = 1; r <= 25; ++r)
            for (int col = 1; col <= 80; ++col) any = any || char_at(col, r) != ' ';
        EXPECT_EQ(any, c.written) << c.column << "," << c.row << " " << c.text;
    }
    clear_screen(0x00, 0x00);
    put_text(75, 1, "abcdef", 0x07, 0x07);
    EXPECT_EQ(row_text(1, 75, 80), "abcdef");
}

TEST_F(ScreenLayer, ColourFlagChoosesTheAttribute) {
    video.colour_flag = false;
    // Without colour the second attribute, 0x70, is used, and with colour the first, 0x20.
    put_char(1, 1, 'A', 0x20, 0x70);
    EXPECT_EQ(attr_at(1, 1), 0x70);
    video.colour_flag = true;
    put_char(1, 1, 'A', 0x20, 0x70);
    EXPECT_EQ(attr_at(1, 1), 0x20);
    // Column 81 and row 26 are off the grid, so these writes change nothing.
    put_char(81, 1, 'B', 0x20, 0x70);
    put_char(1, 26, 'B', 0x20, 0x70);
    EXPECT_EQ(char_at(1, 1), 'A');
}

TEST_F(ScreenLayer, ClearAreaBoundsAndInversion) {
    clear_screen(0x07, 0x07);
    // An area reaching column 81 is skipped whole, not clipped, and so is an area whose right
    // column lies left of its left one.
    clear_area(1, 1, 81, 1, 0x00, 0x00);
    EXPECT_TRUE(attrs_are(1, 1, 80, 0x07));
    clear_area(5, 2, 4, 2, 0x00, 0x00);
    EXPECT_TRUE(attrs_are(2, 1, 80, 0x07));
    clear_area(1, 1, 80, 25, 0x00, 0x00);
    for (int r = 1; r <= 25; ++r) EXPECT_TRUE(attrs_are(r, 1, 80, 0x00));
}

TEST_F(ScreenLayer, FrameOfTheCalendarPanel) {
    clear_screen(0x00, 0x00);
    // A fifth argument of 1 draws single lines (BOX_S) and 0 draws double lines (BOX_D). A gap of
    // 0 leaves the top edge whole.
    draw_frame(51, 3, 80, 24, 1, 0, 0x06, 0x07);
    EXPECT_EQ(row_text(3, 51, 80), "┌────────────────────────────┐");
    EXPECT_EQ(row_text(24, 51, 80), "└────────────────────────────┘");
    for (int r = 4; r <= 23; ++r) {
        EXPECT_EQ(char_at(51, r), BOX_S_V) << r;
        EXPECT_EQ(char_at(80, r), BOX_S_V) << r;
        EXPECT_EQ(row_text(r, 52, 79), std::string(28, ' ')) << "interior untouched on row " << r;
    }
    EXPECT_TRUE(attrs_are(3, 51, 80, 0x06));
}

TEST_F(ScreenLayer, FrameGapLeavesExactlyGapCellsAroundTheMiddle) {
    struct Case {
        int c1, r1, c2, r2, gap, first_blank, last_blank;
    };
    // The gap starts at (c1 + c2) / 2 − gap / 2 in integer division. For example, (51 + 80) / 2 −
    // 5 = 60 gives 60..69, and (20 + 24) / 2 − 1 = 21 gives 21..22. Only the top edge has the gap.
    const Case cases[] = {
        {51, 3, 80, 24, 10, 60, 69},  // wider than tall, odd width
        {10, 2, 30, 5, 3, 19, 21},    // even width
        {1, 1, 80, 25, 1, 40, 40},
        {20, 2, 24, 20, 2, 21, 22},   // taller than wide
    };
    for (const Case& c : cases) {
        clear_screen(0x00, 0x00);
        // Dots under the top edge show that the gap cells are skipped, not written with spaces.
        put_text(1, c.r1, std::string(80, '.'), 0x07, 0x07);
        draw_frame(c.c1, c.r1, c.c2, c.r2, 0, c.gap, 0x06, 0x07);
        for (int col = c.c1 + 1; col < c.c2; ++col) {
            bool blank = col >= c.first_blank && col <= c.last_blank;
            EXPECT_EQ(char_at(col, c.r1), blank ? '.' : BOX_D_H) << "frame " << c.c1 << " column " << col;
        }
        EXPECT_EQ(char_at(c.c1, c.r1), BOX_D_TL);
        EXPECT_EQ(char_at(c.c2, c.r2), BOX_D_BR);
        for (int col = c.c1 + 1; col < c.c2; ++col) EXPECT_EQ(char_at(col, c.r2), BOX_D_H);
        for (int r = c.r1 + 1; r < c.r2; ++r) EXPECT_EQ(char_at(c.c1, r), BOX_D_V);
    }
}

TEST_F(ScreenLayer, FramePartlyOffScreenDropsCellsOneByOne) {
    clear_screen(0x00, 0x00);
    // Unlike put_text, the frame is clipped cell by cell, so the parts within columns 70 to 80 and
    // rows 20 to 25 are still drawn.
    draw_frame(70, 20, 90, 30, 1, 0, 0x07, 0x07);
    EXPECT_EQ(char_at(70, 20), BOX_S_TL);
    EXPECT_EQ(char_at(80, 20), BOX_S_H);
    EXPECT_EQ(char_at(70, 25), BOX_S_V);
}

TEST_F(ScreenLayer, LinesCoverTheirWholeRun) {
    struct Case {
        int from, to;
    };
    for (Case c : {Case{52, 79}, Case{1, 50}, Case{5, 5}, Case{10, 11}, Case{1, 80}}) {
        clear_screen(0x00, 0x00);
        // Runs are inclusive at both ends, down to a single cell.
        draw_hline(c.from, 12, c.to, 0xC4, 0x06, 0x07);
        for (int col = 1; col <= 80; ++col)
            EXPECT_EQ(char_at(col, 12) == 0xC4, col >= c.from && col <= c.to) << c.from << "-" << c.to << " at " << col;
    }
    for (Case c : {Case{3, 24}, Case{1, 25}, Case{7, 7}, Case{4, 11}}) {
        clear_screen(0x00, 0x00);
        draw_vline(40, c.from, c.to, 0xB3, 0x06, 0x07);
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(char_at(40, r) == 0xB3, r >= c.from && r <= c.to) << c.from << "-" << c.to << " at " << r;
    }
}

TEST_F(ScreenLayer, SaveBlanksBlackAndRestoreBringsBackEveryCell) {
    video.colour_flag = false;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) cell_at(c, r) = Cell{static_cast<uint8_t>('A' + (c + r) % 26), static_cast<uint8_t>(c * r)};
    auto before = video.cells;
    // 50 columns by 17 rows at two bytes a cell is 1700 bytes.
    std::vector<uint8_t> buffer(area_bytes(31, 3, 80, 19));
    ASSERT_EQ(buffer.size(), 1700u);
    // Saving also blanks the area to spaces with attribute 0x00.
    save_area(31, 3, 80, 19, buffer);
    for (int r = 3; r <= 19; ++r) EXPECT_TRUE(attrs_are(r, 31, 80, 0x00)) << r;
    EXPECT_EQ(row_text(3, 31, 80), std::string(50, ' '));
    // Cell (30, 3) sits at index 2 × 80 + 29, just left of the area, and is left untouched.
    EXPECT_EQ(cell_at(30, 3), before[2 * 80 + 29]);
    restore_area(31, 3, 80, 19, buffer);
    EXPECT_EQ(video.cells, before);

    std::vector<uint8_t> untouched(10, 0xAA);
    // With right column 4 left of column 5 the area is empty, so neither the buffer nor the grid
    // changes.
    save_area(5, 5, 4, 5, untouched);
    EXPECT_EQ(untouched, std::vector<uint8_t>(10, 0xAA));
    EXPECT_EQ(video.cells, before);
}

TEST_F(ScreenLayer, CursorShapeDependsOnTheMode) {
    video.mode = 3;
    set_cursor_shape(6, 9);
    EXPECT_FALSE(video.cursor_visible);
    video.mode = 7;
    set_cursor_shape(6, 9);
    EXPECT_TRUE(video.cursor_visible);
    EXPECT_EQ(video.cursor_end, 9);
    // show_cursor(1) sets the start line to 11.
    show_cursor(1);
    EXPECT_EQ(video.cursor_start, 11);
    set_cursor(81, 1);
    set_cursor(3, 4);
    EXPECT_EQ(video.cursor_column, 3);
    EXPECT_EQ(video.cursor_row, 4);
}

}  // namespace
