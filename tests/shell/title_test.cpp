/*
 * Exercises title_screen: its animated frame, the information page that F1 opens, and the hidden
 * line shown when Shift, Ctrl and Alt are held with a key. run_title runs the screen against the
 * harness's scripted keys and pauses and reports whether it returned. When the screen is still
 * waiting, the test inspects the cells as they stand. The screen returns 0 when ESC ends the
 * program and 1 when a key lets it go on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/harness.h"

namespace {

// Left Shift with Ctrl and Alt, the modifier set that reveals the hidden line.
constexpr uint8_t ALL_THREE = SHIFT_LEFT | SHIFT_CTRL | SHIFT_ALT;

class Title : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
};

// Runs the title screen; false when it is still waiting for a key.
bool run_title(int& result) {
    // -1 marks that title_screen never returned.
    result = -1;
    return run_script([&] { result = title_screen(); });
}

std::string blanks(int n) { return std::string(n, ' '); }

// Collects the raw character codes of the row's cells c1 to c2, so box-drawing characters can be
// compared as bytes rather than text.
std::vector<uint8_t> chars(int row, int c1, int c2) {
    std::vector<uint8_t> out;
    for (int c = c1; c <= c2; ++c) out.push_back(char_at(c, row));
    return out;
}

TEST_F(Title, LayoutAfterTheAnimation) {
    // The layout is checked once with the colour flag on and once off. Of what is checked, only
    // the attributes of the frame, the title and the F1 letters differ between the two.
    for (bool colour : {true, false}) {
        reset_all();
        video.colour_flag = colour;
        script({pause(61000)});  // a minute passes: no clock may appear
        int result;
        EXPECT_FALSE(run_title(result));
        const uint8_t frame = colour ? 0x06 : 0x07;

        EXPECT_NE(row_text(4).find("Quillmarker"), std::string::npos);
        for (int row : {4, 5})
            for (int c = 1; c <= 80; ++c)
                if (char_at(c, row) != ' ') {
                    EXPECT_EQ(attr_at(c, row), 0x07) << c << "," << row;
                }

        // The final frame, with the two shapes cutting into its bottom edge.
        EXPECT_EQ(char_at(20, 8), BOX_S_TL);
        EXPECT_EQ(char_at(59, 8), BOX_S_TR);
        EXPECT_EQ(char_at(20, 16), BOX_S_BL);
        EXPECT_EQ(char_at(59, 16), BOX_S_BR);
        EXPECT_EQ(chars(8, 21, 58), std::vector<uint8_t>(38, BOX_S_H));
        EXPECT_TRUE(attrs_are(8, 20, 59, frame));
        for (int row = 9; row <= 15; ++row) {
            EXPECT_EQ(char_at(20, row), BOX_S_V) << row;
            EXPECT_EQ(char_at(59, row), BOX_S_V) << row;
        }
        // Two five-cell shapes, starting at columns 24 and 51, sit on rows 15 and 16 and replace
        // part of the frame's bottom edge. Between them, columns 29 to 50 of row 16 keep the
        // frame's line.
        for (int column : {24, 51}) {
            EXPECT_EQ(chars(15, column, column + 4), (std::vector<uint8_t>{0xD5, 0xCD, 0xCD, 0xCD, 0xBB})) << column;
            EXPECT_EQ(chars(16, column, column + 4), (std::vector<uint8_t>{0xD9, ' ', ' ', ' ', 0xD3})) << column;
            EXPECT_TRUE(attrs_are(15, column, column + 4, frame));
            EXPECT_TRUE(attrs_are(16, column, column + 4, frame));
        }
        EXPECT_EQ(chars(16, 29, 50), std::vector<uint8_t>(22, BOX_S_H));

        // The growing frames were drawn over again in black.
        for (auto [c, r] : {std::pair{36, 11}, std::pair{44, 13}, std::pair{48, 14}, std::pair{28, 9}}) {
            EXPECT_NE(char_at(c, r), ' ') << c << "," << r;
            EXPECT_EQ(attr_at(c, r), 0x00) << c << "," << r;
        }

        EXPECT_EQ(row_text(10, 32, 48), "Quillmarker  (tm)");
        EXPECT_TRUE(attrs_are(10, 32, 48, colour ? 0x0E : 0x0F));
        EXPECT_EQ(row_text(20, 62, 63), "F1");
        EXPECT_TRUE(attrs_are(20, 62, 63, colour ? 0x02 : 0x0F));
        // Row 20 carries text before F1, with column 61, just before it, in attribute 0x07.
        EXPECT_NE(row_text(20, 1, 61), blanks(61));
        EXPECT_EQ(attr_at(61, 20), 0x07);
        EXPECT_EQ(row_text(24, 27, 53), " PRESS ANY KEY TO CONTINUE ");
        EXPECT_TRUE(attrs_are(24, 27, 53, 0x07));

        // Rows outside the title, frame, F1 line and prompt stay blank with attribute 0x00.
        for (int row : {1, 2, 3, 6, 7, 17, 18, 19, 21, 22, 23, 25}) {
            EXPECT_EQ(row_text(row), blanks(80)) << row;
            EXPECT_TRUE(attrs_are(row, 1, 80, 0x00)) << row;
        }
    }
}

TEST_F(Title, TheKeyDecidesWhetherToGoOn) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        int result;
    };
    // A key pressed with Shift, Ctrl and Alt only shows the hidden line and is used up; the key
    // after it decides as it would alone. F1 opens the page, and any key there, ESC included, goes
    // on.
    const std::vector<Case> cases = {
        {"ESC ends", {key(KEY_ESC)}, 0},
        {"Enter goes on", {key(KEY_ENTER)}, 1},
        {"a letter goes on", {ch('q')}, 1},
        {"Ctrl-Break is any key", {brk()}, 1},
        {"ESC on the information page goes on", {key(KEY_F1), key(KEY_ESC)}, 1},
        {"any key on the information page goes on", {key(KEY_F1), ch('x')}, 1},
        {"hidden line, then Enter goes on", {key(KEY_ESC, ALL_THREE), key(KEY_ENTER)}, 1},
        {"hidden line, then ESC ends", {ch('a', SHIFT_RIGHT | SHIFT_CTRL | SHIFT_ALT), key(KEY_ESC)}, 0},
        {"hidden line, then F1 shows the page", {key(KEY_ENTER, ALL_THREE), key(KEY_F1), key(KEY_ESC)}, 1},
        {"Ctrl+Alt without Shift is a plain ESC", {key(KEY_ESC, SHIFT_CTRL | SHIFT_ALT)}, 0},
        {"Shift+Alt without Ctrl is a plain ESC", {key(KEY_ESC, SHIFT_LEFT | SHIFT_ALT)}, 0},
    };
    for (const Case& c : cases) {
        reset_all();
        // The keys arrive after half a second of fake time; every key must be consumed and no tone
        // sounded.
        script({pause(500)});
        script(c.keys);
        int result;
        EXPECT_TRUE(run_title(result)) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_TRUE(fake.script.empty()) << c.name;
        EXPECT_TRUE(speaker.tones.empty()) << c.name;
    }
}

TEST_F(Title, KeyDuringTheAnimationCutsTheHoldsShort) {
    script({key(KEY_ENTER)});
    int result;
    EXPECT_TRUE(run_title(result));
    EXPECT_EQ(result, 1);
    // Queued before the screen starts, the key makes the animation skip its holds, so less than 55
    // ms of fake time pass, yet the final frame is still drawn.
    EXPECT_LT(fake.clock_ms, 55);
    EXPECT_EQ(char_at(20, 8), BOX_S_TL);  // the final frame is still drawn
}

TEST_F(Title, InformationPageLayout) {
    script({key(KEY_F1)});
    int result;
    EXPECT_FALSE(run_title(result));  // waiting on the page

    // The page is framed by a single-line box round the whole screen, with the prompt set into its
    // bottom edge at columns 27 to 53.
    EXPECT_EQ(char_at(1, 1), BOX_S_TL);
    EXPECT_EQ(char_at(80, 25), BOX_S_BR);
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(char_at(1, row), BOX_S_V) << row;
        EXPECT_EQ(char_at(80, row), BOX_S_V) << row;
    }
    EXPECT_EQ(row_text(25, 27, 53), " PRESS ANY KEY TO CONTINUE ");
    EXPECT_TRUE(attrs_are(25, 27, 53, 0x07));
    EXPECT_EQ(char_at(26, 25), BOX_S_H);
    EXPECT_EQ(char_at(54, 25), BOX_S_H);

    // Two headings, in attribute 0x02, begin at column 20 of row 2 and column 13 of row 16.
    EXPECT_EQ(row_text(2, 2, 19), blanks(18));
    EXPECT_NE(char_at(20, 2), ' ');
    EXPECT_EQ(attr_at(20, 2), 0x02);
    EXPECT_EQ(row_text(16, 2, 12), blanks(11));
    EXPECT_NE(char_at(13, 16), ' ');
    EXPECT_EQ(attr_at(13, 16), 0x02);

    // Body lines begin at column 3 after one blank, and rows 12 and 18 are indented further, to
    // column 6. The rows in the last list are empty inside the frame.
    for (int row : {4, 5, 6, 7, 8, 9, 10, 13, 14, 19, 21, 22, 23}) {
        EXPECT_EQ(row_text(row, 2, 2), " ") << row;
        EXPECT_NE(char_at(3, row), ' ') << row;
        EXPECT_EQ(attr_at(3, row), 0x07) << row;
    }
    for (int row : {12, 18}) {
        EXPECT_EQ(row_text(row, 2, 5), blanks(4)) << row;
        EXPECT_NE(char_at(6, row), ' ') << row;
        EXPECT_EQ(attr_at(6, row), 0x07) << row;
    }
    for (int row : {3, 11, 15, 17, 20, 24}) EXPECT_EQ(row_text(row, 2, 79), blanks(78)) << row;
}

TEST_F(Title, HiddenLineNeedsShiftCtrlAndAlt) {
    script({key(KEY_ENTER, ALL_THREE)});
    int result;
    EXPECT_FALSE(run_title(result));  // waiting for the key that decides
    // The hidden line fills columns 6 to 74 of row 22 in attribute 0x0E, with nothing painted
    // beside it.
    EXPECT_NE(char_at(6, 22), ' ');
    EXPECT_NE(char_at(74, 22), ' ');
    EXPECT_TRUE(attrs_are(22, 6, 74, 0x0E));
    EXPECT_EQ(attr_at(5, 22), 0x00);
    EXPECT_EQ(attr_at(75, 22), 0x00);
    EXPECT_NE(row_text(22, 6, 74).find("Quillmarker"), std::string::npos);

    reset_all();
    // Without Shift the combination is a plain Enter, so the screen returns and row 22 stays
    // empty.
    script({key(KEY_ENTER, SHIFT_CTRL | SHIFT_ALT)});
    EXPECT_TRUE(run_title(result));
    EXPECT_EQ(row_text(22), blanks(80));
    EXPECT_TRUE(attrs_are(22, 1, 80, 0x00));
}

}  // namespace
