/*
 * Drives the utility menu through the harness and checks what it draws and the switches it keeps
 * in utility. The menu hangs below the Utility bar item with three rows, Sound, Clock and Exit, on
 * rows 4 to 6, and the highlight is found by attribute 0x20 across columns 42 to 55. Tests script
 * keys and run utility_menu until it returns or waits, so a false result means the menu is still
 * open. Closing hands over to the browser, which with an empty book returns straight to the bar.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "shell/shell.h"
#include "support/harness.h"
#include "screens/utility/utility.h"

namespace {

bool run_utility(const std::vector<Step>& keys) {
    script(keys);
    return run_script([] { utility_menu(); });
}

// The highlighted row (4..6), or 0.
int highlighted_row() {
    // The rows are searched from the top, and the first row carrying the highlight is returned.
    for (int row = 4; row <= 6; ++row)
        if (attrs_are(row, 42, 55, 0x20)) return row;
    return 0;
}

// The clock area is row 1, columns 62 to 80, which is 19 columns.
bool clock_blank() { return row_text(1, 62, 80) == std::string(19, ' '); }

TEST(UtilityMenu, LayoutAtFirstUse) {
    reset_all();
    EXPECT_FALSE(run_utility({}));
    EXPECT_EQ(row_text(4, 42, 55), " Sound    on  ");
    EXPECT_EQ(row_text(5, 42, 55), " Clock    on  ");
    EXPECT_EQ(row_text(6, 42, 55), " Exit         ");
    EXPECT_EQ(highlighted_row(), 4);
    // On rows 4 and 5, columns 42 and 43 take 0x02, while on the Exit row only column 44, the x,
    // takes it; these are the letters that pick each item.
    EXPECT_TRUE(attrs_are(5, 42, 43, 0x02));
    EXPECT_TRUE(attrs_are(5, 44, 55, 0x07));
    EXPECT_TRUE(attrs_are(6, 42, 43, 0x07));
    EXPECT_EQ(attr_at(44, 6), 0x02);
    EXPECT_TRUE(attrs_are(6, 45, 55, 0x07));
    // A double frame hung from the Utility item of the bar.
    EXPECT_EQ(row_text(2, 41, 49), "│Utility│");
    EXPECT_EQ(row_text(3, 40, 57), "╔╧═══════╧═══════╗");
    EXPECT_EQ(row_text(7, 40, 57), "╚════════════════╝");
    EXPECT_EQ(row_text(5, 40, 40), "║");
    EXPECT_EQ(row_text(5, 57, 57), "║");
    EXPECT_EQ(attr_at(41, 2), 0x06);
    EXPECT_EQ(attr_at(42, 2), 0x07) << "no menu-bar item is highlighted";
    EXPECT_EQ(row_text(3, 1, 2), "──") << "the list title is single-lined while the menu is open";
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST(UtilityMenu, MovingTheHighlight) {
    struct MoveCase {
        std::vector<Step> keys;
        int row;
    };
    // Up from Sound wraps to Exit, Down from Exit wraps to Sound, and ESC leaves the menu open
    // with the highlight where it was.
    const MoveCase cases[] = {
        {{key(KEY_UP)}, 6},
        {{key(KEY_END), key(KEY_DOWN)}, 4},
        {{key(KEY_DOWN)}, 5},
        {{key(KEY_END), key(KEY_HOME)}, 4},
        {{key(KEY_ESC)}, 4},
    };
    for (const MoveCase& c : cases) {
        reset_all();
        EXPECT_FALSE(run_utility(c.keys));
        EXPECT_EQ(highlighted_row(), c.row);
        EXPECT_TRUE(speaker.tones.empty());
        // Rows that are not highlighted keep their plain look.
        for (int row = 4; row <= 5; ++row)
            if (row != c.row) {
                // Only rows 4 and 5 are checked, and a row without the highlight keeps 0x02 at
                // column 42.
                EXPECT_EQ(attr_at(42, row), 0x02) << row;
            }
    }
}

TEST(UtilityMenu, ClockSwitchBlanksAndRedrawsTheClockWhileOpen) {
    reset_all();
    struct Seen {
        bool clock_shown;
        std::string clock_word;
    };
    std::vector<Seen> seen;  // the screen each time the menu waits for the keyboard
    // The original wait is kept and called after the screen is recorded, so keys and pauses still
    // arrive as scripted.
    auto deliver = backend.wait_input;
    backend.wait_input = [&](int timeout_ms) {
        seen.push_back({!clock_blank(), row_text(5, 52, 55)});
        deliver(timeout_ms);
    };
    // 'c' turns the clock off and 'C' turns it back on, with pauses around them so the menu waits
    // and is recorded several times.
    EXPECT_FALSE(run_utility({pause(100), ch('c'), pause(100), pause(100), ch('C'), pause(100)}));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().clock_shown);
    bool went_blank = false;
    for (const Seen& s : seen) {
        // At every recorded wait, the clock must show exactly when the switch reads "on".
        EXPECT_EQ(s.clock_shown, s.clock_word == "on  ") << "the clock follows the switch at once";
        went_blank = went_blank || !s.clock_shown;
    }
    EXPECT_TRUE(went_blank);
    EXPECT_TRUE(utility.clock_on);
    EXPECT_FALSE(clock_blank());
    EXPECT_EQ(highlighted_row(), 5);
    EXPECT_EQ(row_text(5, 42, 55), " Clock    on  ");
}

TEST(UtilityMenu, SoundSwitchSilencesRefusals) {
    struct SoundCase {
        std::vector<Step> keys;
        bool sound_on;
        const char* word;
    };
    // 'q' is refused, so tones appear only while sound is on; Enter on Sound toggles it like 's',
    // and 'S' typed from the Clock row toggles sound and moves the highlight back to row 4.
    const SoundCase cases[] = {
        {{ch('s'), ch('q')}, false, "off "},
        {{ch('S'), ch('s'), ch('q')}, true, "on  "},
        {{key(KEY_ENTER), ch('q')}, false, "off "},
        {{key(KEY_DOWN), ch('S'), ch('q')}, false, "off "},
    };
    for (const SoundCase& c : cases) {
        reset_all();
        EXPECT_FALSE(run_utility(c.keys));
        EXPECT_EQ(utility.sound_on, c.sound_on);
        EXPECT_EQ(speaker.tones.empty(), !c.sound_on);
        EXPECT_EQ(row_text(4, 52, 55), c.word);
        EXPECT_EQ(highlighted_row(), 4);
        EXPECT_TRUE(utility.clock_on);
    }
}

TEST(UtilityMenu, SilentRefusalStillDropsTypedAheadKeys) {
    reset_all();
    utility.sound_on = false;
    // One step queues 'q' and 'x' together; if the x survived the refusal, it would close the menu
    // and the run would return true.
    script({Step{{QueuedKey{0x10, 'q', 0}, QueuedKey{0x2D, 'x', 0}}, 0, false}});
    EXPECT_FALSE(run_script([] { utility_menu(); }));
    EXPECT_TRUE(speaker.tones.empty());
    EXPECT_EQ(highlighted_row(), 4) << "the x typed behind the refused key was dropped";
}

TEST(UtilityMenu, ClosingHandsOverToTheBrowser) {
    // 'x' in either case, or Enter on Exit, closes the menu without changing either switch.
    const std::vector<std::vector<Step>> ways = {{ch('x')}, {ch('X')}, {key(KEY_END), key(KEY_ENTER)}};
    for (const auto& way : ways) {
        reset_all();
        EXPECT_TRUE(run_utility(way));
        EXPECT_TRUE(utility.sound_on);
        EXPECT_TRUE(utility.clock_on);
        // With an empty book the browser returns at once to the bar with Utility highlighted.
        EXPECT_EQ(row_text(2, 41, 49), " Utility ");
        EXPECT_TRUE(attrs_are(2, 41, 49, 0x20));
        // Once the menu has closed, the title's top-left is double-lined again.
        EXPECT_EQ(row_text(3, 1, 2), "══");
    }
}

TEST(UtilityMenu, OpensAgainOnSoundWithTheSwitchesKept) {
    reset_all();
    // There is no reset between the runs: the second opening starts on Sound, while the clock
    // switch keeps the off set by 'c'.
    EXPECT_TRUE(run_utility({ch('c'), ch('x')}));
    EXPECT_FALSE(run_utility({}));
    EXPECT_EQ(highlighted_row(), 4);
    EXPECT_EQ(row_text(5, 52, 55), "off ");
}

TEST(UtilityMenu, NoMemoryForTheMenu) {
    reset_all();
    heap.fail = true;
    EXPECT_FALSE(run_utility({}));
    EXPECT_EQ(row_text(1, 2, 60), "Insufficient memory; unable to use utility. . .press a key.");
    EXPECT_EQ(attr_at(49, 1), 0x84);
    reset_all();
    heap.fail = true;
    // With memory failing, the single key only clears the message, the run returns, and the bar
    // then shows Utility highlighted.
    EXPECT_TRUE(run_utility({ch('s')}));
    EXPECT_TRUE(utility.sound_on) << "the key only acknowledged the message";
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_TRUE(attrs_are(2, 41, 49, 0x20));
}

}  // namespace
