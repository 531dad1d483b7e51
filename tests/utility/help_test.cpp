/*
 * Drives the help screen through the test harness and checks what it draws on the 80 by 25 text
 * screen. Each test seeds the screen with a pattern, scripts keys, runs show_help for a topic
 * until it returns or waits for input, and then reads characters and attributes back by column and
 * row. The fixture's snapshot lets the escape test prove that every cell is put back. The helpers
 * check the title, the single-line frame and text at given positions. Loops that try several cases
 * call SetUp again, so each case starts from a fresh harness and a freshly seeded screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "screens/utility/utility.h"

namespace {

class Help : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        // A busy screen of every character and attribute, so a cell that is not put back shows.
        for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; ++i)
            video.cells[i] = Cell{static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(i * 13 + 5)};
        // Taken after the pattern is laid down, so a later comparison catches any cell whose
        // character or attribute changed.
        before = video.cells;
    }

    decltype(video.cells) before;
};

// The marks around the title are code-page byte 0x04, turned into UTF-8 so they compare with the
// text that row_text returns.
std::string diamond() { return cp437_to_utf8("\x04"); }

// Runs the help screen for the topic with what is scripted; false when it is still waiting for a key.
bool run_help(int topic) {
    return run_script([&] { show_help(topic); });
}

// Row 3 between the frame's edges, without the blanks around the title.
std::string shown_title() {
    // Columns 2 to 79 are the inside of the frame, whose edges sit at columns 1 and 80.
    std::string row = row_text(3, 2, 79);
    size_t first = row.find_first_not_of(' ');
    size_t last = row.find_last_not_of(' ');
    // An all-blank row gives an empty string rather than a substring taken from npos.
    return first == std::string::npos ? "" : row.substr(first, last - first + 1);
}

// Whether the plain ASCII text stands at (column, row).
::testing::AssertionResult shows(int column, int row, const std::string& text) {
    // Reads exactly as many columns as the text has, so "abc" at column 10 compares columns 10 to
    // 12, and a failure reports what stood there instead.
    std::string got = row_text(row, column, column + static_cast<int>(text.size()) - 1);
    if (got == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << column << ", " << row << ") shows \"" << got << "\"";
}

// For "TYPING" this builds a mark, " HELP for TYPING " and a mark: 19 columns in all.
std::string title_of(const std::string& words) { return diamond() + " HELP for " + words + " " + diamond(); }

// Checks the single-line box on the screen's outer edge: rows 1 and 25 across columns 2 to 79,
// columns 1 and 80 down rows 2 to 24, the four corners, and attribute 0x06 along the top and
// bottom rows.
bool frame_intact() {
    for (int c = 2; c <= 79; ++c)
        if (char_at(c, 1) != BOX_S_H || char_at(c, 25) != BOX_S_H) return false;
    for (int r = 2; r <= 24; ++r)
        if (char_at(1, r) != BOX_S_V || char_at(80, r) != BOX_S_V) return false;
    return char_at(1, 1) == BOX_S_TL && char_at(80, 1) == BOX_S_TR && char_at(1, 25) == BOX_S_BL &&
           char_at(80, 25) == BOX_S_BR && attrs_are(1, 1, 80, 0x06) && attrs_are(25, 1, 80, 0x06);
}

// The start column in each case puts an odd-length title's middle on column 41, so "TYPING" spans
// 32 to 50; for an even length such as "the MAIN MENU" (26 columns, 28 to 53) the middle falls at
// 40.5.
TEST_F(Help, TitleNamesTheTopicCentredOnColumn41) {
    struct Case {
        int topic;
        const char* words;
        int column;
    };
    const Case cases[] = {
        {1, "the MAIN MENU", 28},    {2, "the EDIT MENU", 28},   {3, "the DISPLAY MENU", 27},
        {4, "the PRINT MENU", 28},   {5, "the SORT MENU", 28},   {6, "the LINK MENU", 28},
        {7, "the UTILITY MENU", 27}, {8, "the FILE MENU", 28},   {9, "the IMPORT MENU", 27},
        {10, "NAVIGATING", 30},      {11, "CALENDARS", 30},      {12, "TYPING", 32},
    };
    for (const Case& c : cases) {
        // gtest calls SetUp once per test, so each case calls it again to get the seeded screen
        // and an empty script.
        SetUp();
        // With nothing scripted, the screen waits for a key, so the page is read while it is still
        // open.
        EXPECT_FALSE(run_help(c.topic));
        std::string title = title_of(c.words);
        EXPECT_EQ(shown_title(), title) << c.topic;
        int length = static_cast<int>(std::string(c.words).size()) + 13;  // two marks, " HELP for " and a blank
        EXPECT_EQ(char_at(c.column, 3), 0x04) << c.topic;
        // The closing mark sits at column + length - 1, which for "TYPING" is 32 + 19 - 1 = 50.
        EXPECT_EQ(char_at(c.column + length - 1, 3), 0x04) << c.topic;
        EXPECT_TRUE(attrs_are(3, c.column, c.column + length - 1, 0x07)) << c.topic;
        EXPECT_TRUE(frame_intact()) << c.topic;
        EXPECT_TRUE(shows(10, 23, "Use the arrow keys for more help, type \"?\" for acknowledgments,"));
        EXPECT_TRUE(shows(26, 24, "or press the \"ESC\" key to exit."));
        EXPECT_TRUE(attrs_are(24, 26, 56, 0x06));
        // The first line of every page is there, so none runs past the screen's edge and gets dropped.
        EXPECT_NE(char_at(5, 7), ' ') << c.topic;
        EXPECT_EQ(attr_at(5, 7), 0x07) << c.topic;
    }
}

TEST_F(Help, CursorKeysStepThroughTheTopicsAndWrap) {
    struct Stepping {
        const char* name;
        int start;
        std::vector<Step> keys;
        int topic;
    };
    // Each case starts on a topic, feeds keys and names the topic whose title must then show:
    // topics run 1 to 12 and wrap both ways, Home and End step back, and PgUp and PgDn step
    // forward.
    const std::vector<Stepping> steps = {
        {"up wraps to the last", 1, {key(KEY_UP)}, 12},
        {"down wraps to the first", 12, {key(KEY_DOWN)}, 1},
        {"home steps back", 1, {key(KEY_HOME)}, 12},
        {"end steps back too", 5, {key(KEY_END)}, 4},
        {"left steps back", 5, {key(KEY_LEFT)}, 4},
        {"pgup steps forward", 12, {key(KEY_PGUP)}, 1},
        {"pgdn steps forward", 5, {key(KEY_PGDN)}, 6},
        {"right steps forward", 5, {key(KEY_RIGHT)}, 6},
        {"three downs", 9, {key(KEY_DOWN), key(KEY_DOWN), key(KEY_DOWN)}, 12},
        {"keypad 8 under num lock is up", 3, {key(KeyEvent{0x48, '8'})}, 2},
        {"a letter changes nothing", 7, {ch('x')}, 7},
    };
    // Index 0 is empty so that a topic number picks its words directly.
    const char* words[] = {"",
                           "the MAIN MENU",
                           "the EDIT MENU",
                           "the DISPLAY MENU",
                           "the PRINT MENU",
                           "the SORT MENU",
                           "the LINK MENU",
                           "the UTILITY MENU",
                           "the FILE MENU",
                           "the IMPORT MENU",
                           "NAVIGATING",
                           "CALENDARS",
                           "TYPING"};
    for (const Stepping& s : steps) {
        SetUp();
        // Set for every case so that the keypad event carrying '8' is read as up.
        input.num_lock = true;
        script(s.keys);
        EXPECT_FALSE(run_help(s.start)) << s.name;
        EXPECT_EQ(shown_title(), title_of(words[s.topic])) << s.name;
        EXPECT_TRUE(frame_intact()) << s.name;
    }
}

TEST_F(Help, NewPageReplacesTheOldOne) {
    script({key(KEY_UP)});  // topic 1, nine lines down to row 16, to topic 12, down to row 16 as well
    EXPECT_FALSE(run_help(1));
    // After the switch, rows 17 to 22 and row 12 must hold only blanks, so nothing of the old page
    // shows between or below the new lines.
    for (int row = 17; row <= 22; ++row) EXPECT_EQ(row_text(row, 2, 79), std::string(78, ' ')) << row;
    EXPECT_EQ(row_text(12, 2, 79), std::string(78, ' '));
    // The text plus 23 blanks fills all 78 inner columns.
    EXPECT_EQ(row_text(16, 2, 79), "   no plain letter is refused and named on the top row." + std::string(23, ' '));
    // The field brackets and the backspace arrow are single code-page bytes.
    EXPECT_EQ(char_at(31, 8), 0xAF);
    EXPECT_TRUE(shows(32, 8, "   "));
    EXPECT_EQ(char_at(35, 8), 0xAE);
    EXPECT_TRUE(shows(36, 8, ".  Use the alphanumeric keys to type in"));
    EXPECT_EQ(char_at(53, 10), 0x11);
    EXPECT_TRUE(shows(54, 10, "-' and 'Del' keys are"));
}

TEST_F(Help, QuestionMarkOnlyFromTheSlashKeyOpensAcknowledgments) {
    // A '?' carried by a key event other than the one ch('?') makes is refused with two tones, and
    // the page stays.
    script({key(KeyEvent{0x0C, '?'})});
    EXPECT_FALSE(run_help(1));
    EXPECT_EQ(speaker.tones, (std::vector<int>{1047, 523}));
    EXPECT_EQ(shown_title(), title_of("the MAIN MENU"));

    SetUp();
    script({ch('?')});
    EXPECT_FALSE(run_help(1));  // waiting on the acknowledgments page
    EXPECT_TRUE(speaker.tones.empty());
    EXPECT_TRUE(shows(25, 3, " MISSION and ACKNOWLEDGMENTS "));
    // Three 0xF9 bytes with blanks between them fill columns 38 to 42 of row 10.
    EXPECT_EQ(row_text(10, 38, 42), cp437_to_utf8("\xF9 \xF9 \xF9"));
    EXPECT_TRUE(shows(28, 23, "Press any key to continue."));
    EXPECT_TRUE(attrs_are(23, 28, 53, 0x06));
    EXPECT_EQ(row_text(24, 2, 79), std::string(78, ' '));
    EXPECT_EQ(row_text(9, 2, 79), std::string(78, ' '));
    EXPECT_TRUE(frame_intact());

    SetUp();
    script({ch('?'), key(KEY_F10)});
    EXPECT_FALSE(run_help(4));  // any key brings the page back
    EXPECT_EQ(shown_title(), title_of("the PRINT MENU"));
    EXPECT_TRUE(shows(10, 23, "Use the arrow keys for more help, type \"?\" for acknowledgments,"));
    EXPECT_TRUE(shows(26, 24, "or press the \"ESC\" key to exit."));
    EXPECT_TRUE(shows(8, 9, "ENVELOPE : prints the selected return address and send address."));
    // These rows must be blank on the redrawn topic 4 page, so nothing of the acknowledgments page
    // stays behind.
    for (int row : {15, 16, 18, 20}) EXPECT_EQ(row_text(row, 2, 79), std::string(78, ' ')) << row;
    EXPECT_TRUE(speaker.tones.empty());
}

TEST_F(Help, EscapeRestoresTheScreenExactly) {
    for (bool colour : {true, false}) {
        SetUp();
        video.colour_flag = colour;
        // Topic 11 steps down to 12, Ctrl-Break is refused, '?' opens the acknowledgments and
        // Enter closes them, F1 is refused, Up returns to 11, and ESC leaves.
        script({key(KEY_DOWN), brk(), ch('?'), key(KEY_ENTER), key(KEY_F1), key(KEY_UP), key(KEY_ESC)});
        EXPECT_TRUE(run_help(11));
        EXPECT_TRUE(video.cells == before) << "colour " << colour;
        EXPECT_EQ(speaker.tones, (std::vector<int>{1047, 523, 1047, 523}));  // Ctrl-Break and F1 refused
    }
}

TEST_F(Help, WithoutMemoryTheScreenStaysAndAMessageShows) {
    heap.fail = true;
    EXPECT_FALSE(run_help(1));  // waiting for the key after the message
    EXPECT_TRUE(shows(2, 1, "Insufficient memory; unable to display help. . ."));
    EXPECT_TRUE(attrs_are(1, 2, 49, 0x04));
    EXPECT_TRUE(shows(50, 1, "press a key."));
    EXPECT_TRUE(attrs_are(1, 50, 61, 0x84));
    // Starts at SCREEN_COLUMNS, so only the first row may differ from the snapshot; rows 2 to 25
    // must be untouched.
    for (int i = SCREEN_COLUMNS; i < SCREEN_COLUMNS * SCREEN_ROWS; ++i) ASSERT_EQ(video.cells[i], before[i]) << i;

    SetUp();
    heap.fail = true;
    script({key(KEY_ENTER), key(KEY_ESC)});
    EXPECT_TRUE(run_help(1));
    // After the key, the message row is blanked with attribute 0x00 rather than restored from the
    // snapshot.
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00));
    for (int i = SCREEN_COLUMNS; i < SCREEN_COLUMNS * SCREEN_ROWS; ++i) ASSERT_EQ(video.cells[i], before[i]) << i;
    // The message took one key; ESC never reached a help screen.
    EXPECT_TRUE(input.queue.empty());
    // The ESC step is left unread in the script, so the run ended without any help page.
    EXPECT_EQ(fake.script.size(), 1u);
}

}  // namespace
