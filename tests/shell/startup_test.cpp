#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"
#include "support/harness.h"

namespace {

TEST(StartUp, DisplayModeFromTheCommandLetter) {
    struct Case {
        char letter;
        bool can_colour;
        int start_mode;
        int mode;
        bool colour_flag;
    };
    const Case cases[] = {
        {'\0', true, 3, 3, true},   // colour terminal, no word: nothing switched
        {'\0', false, 7, 7, false}, // terminal without colours
        {'M', true, 3, 7, false},
        {'B', true, 3, 2, false},
        {'C', false, 7, 7, true},   // colour asked of a monochrome terminal: colour attributes anyway
        {'C', true, 7, 3, true},
        {'\0', true, 4, 3, true},   // a graphics mode is switched to colour text
        {'\0', false, 4, 2, false}, // ... or to plain text when colour is impossible
    };
    for (const Case& c : cases) {
        reset_all();
        video.can_colour = c.can_colour;
        video.mode = c.start_mode;
        ASSERT_TRUE(select_display_mode(c.letter));
        EXPECT_EQ(video.mode, c.mode) << c.letter << " " << c.can_colour;
        EXPECT_EQ(video.colour_flag, c.colour_flag) << c.letter << " " << c.can_colour;
    }
    EXPECT_FALSE(select_display_mode('H'));
    EXPECT_FALSE(select_display_mode('/'));
}

TEST(StartUp, UsageTextForOtherWords) {
    const std::string usage = usage_text();
    EXPECT_EQ(usage.substr(0, 57), "\n                Quillmarker (tm) a superb address book!\n");
    EXPECT_NE(usage.find("    use this facility type in the program's name and then press the \"ENTER\"\n"), std::string::npos);
    EXPECT_NE(usage.find("\n          B&W   - attempts to display the program in black and white.\n\n"), std::string::npos);
    const std::string last = "    Here is an example of how to make a selection: $ quillmarker COLOR\n";
    EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
    int lines = 0;
    for (char c : usage) lines += c == '\n';
    EXPECT_EQ(lines, 21);
}

}  // namespace
