/*
 * Tests the prompt widgets and text helpers built on the screen and keyboard layers: the yes/no
 * selector and delete confirmation, the low-memory warning, the hint bar, busy markers, month
 * names, number formatting and text comparison. Interactive prompts run through run_script with
 * scripted keys. Each is then checked by its return value and by the characters and attributes it
 * leaves on the fake screen.
 */
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

class Prompts : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
};

// The answer starts at -2, which differs from every answer the cases expect (1, 0 and -1), so a
// selector that does not return before the script ends shows up.
int run_yes_no(int default_yes) {
    int answer = -2;
    // The selector sits at column 36 of row 1.
    run_script([&] { answer = ask_yes_no(36, 1, default_yes); });
    return answer;
}

TEST_F(Prompts, YesNoSelectorAnswers) {
    struct Case {
        const char* name;
        int default_yes;
        std::vector<Step> keys;
        int answer;
        const char* buttons;  // "Y" Yes selected at the end, "N" No selected
    };
    // Enter keeps the default, and Left or Right toggle it. y or N answer at once and select their
    // button, while ESC returns -1 and leaves the last selection shown. Under Num Lock, keypad 6
    // acts as Right. A 'y' on scan 0x2C is not the Y key, so it is refused and Enter keeps No.
    const std::vector<Case> cases = {
        {"enter keeps No", 0, {key(KEY_ENTER)}, 0, "N"},
        {"right then enter", 0, {key(KEY_RIGHT), key(KEY_ENTER)}, 1, "Y"},
        {"left toggles too", 1, {key(KEY_LEFT), key(KEY_ENTER)}, 0, "N"},
        {"y answers at once", 0, {ch('y')}, 1, "Y"},
        {"N answers at once", 1, {ch('N')}, 0, "N"},
        {"esc leaves the buttons", 1, {key(KEY_RIGHT), key(KEY_ESC)}, -1, "N"},
        {"keypad 6 under num lock is Right", 0, {key(KeyEvent{0x4D, '6'}), key(KEY_ENTER)}, 1, "Y"},
        {"y with a foreign scan code is refused", 0, {key(KeyEvent{0x2C, 'y'}), key(KEY_ENTER)}, 0, "N"},
    };
    for (const Case& c : cases) {
        reset_all();
        input.num_lock = true;
        script(c.keys);
        EXPECT_EQ(run_yes_no(c.default_yes), c.answer) << c.name;
        const bool yes = c.buttons[0] == 'Y';
        EXPECT_EQ(row_text(1, 36, 44), " Yes  No ") << c.name;
        // " Yes " spans columns 36 to 40 and " No " spans 41 to 44. The selected button takes 0x50
        // and the other takes 0x0E.
        EXPECT_TRUE(attrs_are(1, 36, 40, yes ? 0x50 : 0x0E)) << c.name;
        EXPECT_TRUE(attrs_are(1, 41, 44, yes ? 0x0E : 0x50)) << c.name;
    }
}

TEST_F(Prompts, RefusedKeysInTheSelectorSignal) {
    // F1 and the break are each refused with one bell before Enter accepts the default Yes.
    script({key(KEY_F1), brk(), key(KEY_ENTER)});
    EXPECT_EQ(run_yes_no(1), 1);
    EXPECT_EQ(speaker.bells, 2);
}

TEST_F(Prompts, ConfirmDeleteIsTrueOnlyForYes) {
    struct Case {
        Step key;
        bool result;
    };
    for (const Case& c : {Case{ch('y'), true}, Case{key(KEY_ESC), false}, Case{key(KEY_ENTER), false}}) {
        reset_all();
        script({c.key});
        // Starting from the opposite result makes the check fail if confirm_delete never assigns
        // one.
        bool result = !c.result;
        bool asked = false;
        run_script([&] {
            result = confirm_delete();
            asked = true;
        });
        EXPECT_TRUE(asked);
        EXPECT_EQ(result, c.result);
        // Whatever the answer, columns 1 to 61 of row 1 end with attribute 0x00.
        EXPECT_TRUE(attrs_are(1, 1, 61, 0x00)) << "message row cleared";
    }
}

TEST_F(Prompts, LowMemoryWarningOnlyWhenTheProbeFails) {
    // With the heap probe passing, nothing is written.
    warn_if_low_memory();
    EXPECT_EQ(row_text(1, 2, 20), std::string(19, ' '));
    heap.fail = true;
    script({pause(10)});
    // Only a pause is scripted, so the warning's wait for a key runs the script out and run_script
    // returns false.
    bool returned = run_script([] { warn_if_low_memory(); });
    EXPECT_FALSE(returned) << "waits for a key";
    EXPECT_EQ(row_text(1, 2, 44), "System warning; low memory. . .press a key.");
    // The text starts at column 2, and from "press" at column 33 the attribute changes from 0x04
    // to 0x84.
    EXPECT_EQ(attr_at(2, 1), 0x04);
    EXPECT_EQ(attr_at(33, 1), 0x84);
}

TEST_F(Prompts, HintBarWords) {
    show_hints(HINTS_FULL);
    // On row 25 the key names take 0x02: F1 starts at column 3 and ESC at column 23. Columns 26 to
    // 32 hold the word after ESC, which changes with the mode.
    EXPECT_EQ(row_text(25, 1, 32), "  F1-Help   F2-Save   ESC-Menu  ");
    EXPECT_EQ(attr_at(3, 25), 0x02);
    EXPECT_EQ(attr_at(23, 25), 0x02);
    show_hints(HINTS_UNDO);
    EXPECT_EQ(row_text(25, 1, 32), "  F1-Help   F2-Save   ESC-Undo  ");
    show_hints(HINTS_CANCEL);
    EXPECT_EQ(row_text(25, 26, 32), "-Cancel");
    show_hints(HINTS_MENU);
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST_F(Prompts, BusyMarkersAlternate) {
    // A call puts 0x07 and 0x09 on the two sides, with the text from column 4 and blank attributes
    // at columns 3 and 11. The next call swaps the two markers.
    show_busy(2, 1, "SORTING");
    EXPECT_EQ(char_at(2, 1), 0x07);
    EXPECT_EQ(char_at(12, 1), 0x09);
    EXPECT_EQ(row_text(1, 4, 10), "SORTING");
    EXPECT_EQ(attr_at(3, 1), 0x00);
    EXPECT_EQ(attr_at(11, 1), 0x00);
    show_busy(2, 1, "SORTING");
    EXPECT_EQ(char_at(2, 1), 0x09);
    EXPECT_EQ(char_at(12, 1), 0x07);
}

TEST_F(Prompts, MonthNames) {
    // The second argument picks upper case (0) or mixed case (1).
    EXPECT_EQ(month_name(9, 0), "SEPTEMBER");
    EXPECT_EQ(month_name(1, 1), "January");
    EXPECT_EQ(month_name(12, 1), "December");
}

TEST_F(Prompts, FormatNumberRightAlignsOrGivesNothing) {
    struct Case {
        int value, width;
        const char* out;
    };
    // The width counts one cell more than the characters it holds: 7 in width 3 gives " 7", while
    // 123 in width 3 does not fit and gives an empty result. 40000 comes out as 40000 − 65536 =
    // −25536, so the value is taken as 16-bit signed.
    const Case cases[] = {{7, 3, " 7"}, {123, 3, ""}, {12, 3, "12"}, {-5, 4, " -5"}, {-50, 3, ""},
                          {0, 2, "0"},  {9999, 6, " 9999"}, {0, 1, ""}, {40000, 7, "-25536"}};
    for (const Case& c : cases) EXPECT_EQ(format_number(c.value, 10, c.width), c.out) << c.value << "/" << c.width;
}

TEST_F(Prompts, CompareText) {
    struct Case {
        const char *a, *b;
        int ignore_case, result;
    };
    // Results are -1, 0 or 1, and a prefix sorts first. Folding goes to upper case: '[' (0x5B)
    // sorts after 'a' once 'a' becomes 'A' (0x41). Byte 0xE9 sorts after 'z', so bytes compare
    // unsigned.
    const Case cases[] = {
        {"abc", "ABC", 1, 0}, {"abc", "ABC", 0, 1}, {"ab", "abc", 0, -1}, {"ab", "abc", 1, -1},
        {"", "a", 0, -1},     {"", "", 0, 0},       {"b", "a", 1, 1},     {"[", "a", 1, 1},
        {"\xe9", "z", 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_text(c.a, c.b, c.ignore_case), c.result) << c.a << " vs " << c.b;
}

}  // namespace
