// The menu model's pure parts: the letter keys and the labels' markup.
#include <gtest/gtest.h>

#include "platform/keydecode.h"
#include "ui/menu.h"

namespace {

// letter_key gives the US scan code for the capital letter. With case folding on, it also matches
// the lower case, ASCII letter + 32, on that scan, and a lower-case argument gives the same key.
TEST(MenuLetters, EveryLetterKeyIsTheKeyTheKeyboardDecoderGivesThatLetter) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const KeyEvent want = letter_key(letter);
        EXPECT_EQ(want.scan, us_scan_code(static_cast<uint32_t>(letter))) << letter;
        EXPECT_TRUE(key_matches(want, true, KeyEvent{want.scan, static_cast<uint8_t>(letter + 32)})) << "lower case " << letter;
        EXPECT_EQ(letter_key(static_cast<char>(letter + 32)), want) << "a lower-case letter names the same key";
    }
}

// Tildes mark the hot letter and are dropped from the text. hot() indexes the shown text, so "Home
// Phon~e~" gives 9 within "Home Phone", and width() counts only the shown characters.
TEST(MenuLabels, TheMarkedLetterIsHotAndTheTildesAreNotShown) {
    const struct {
        const char* markup;
        size_t hot;
        char letter;
        const char* shown;
    } cases[] = {
        {"~S~ound", 0, 'S', "Sound"},
        {"E~x~it", 1, 'x', "Exit"},
        {"Home Phon~e~", 9, 'e', "Home Phone"},
    };
    for (const auto& c : cases) {
        const MenuLabel label{c.markup};
        EXPECT_EQ(label.hot(), c.hot) << c.markup;
        EXPECT_EQ(label.letter(), c.letter) << c.markup;
        EXPECT_EQ(label.text(), c.shown) << c.markup;
        EXPECT_EQ(label.width(), static_cast<int>(std::string(c.shown).size())) << c.markup;
    }
}

}  // namespace
