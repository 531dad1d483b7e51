/*
 * Drives the incremental find line through the address browser and the Edit screen with scripted
 * keys: Ctrl+F opens it, typing narrows, Backspace widens, Enter keeps the match, Esc returns to
 * where the find began, and F3 repeats the last text. Each test starts from the six-address book
 * that SetUp builds. Tests that run several scenarios call SetUp() again to get a fresh book and
 * screen. The checks look at the current address, the message and page rows, and the number of
 * refusal tones the speaker recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/book/find_line.h"
#include "screens/edit/edit.h"
#include "model/lists.h"
#include "support/harness.h"

namespace {

// Joins key lists, so a key, a typed text and more keys form one script.
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string current_name() {
    // Returns "(none)" when no address is current, so a lost position shows up as a readable
    // mismatch.
    return book.current == book.addresses.end() ? "(none)" : std::string(field_text(*book.current, FIELD_NAME));
}

// Six addresses, the first current; the names are what the finds look for.
// Müller and Jones belong to named list 1, the rest to list 2.
void make_book() {
    // The second argument is the record's list mask.
    add_address("Adams", 0x0002);
    add_address("Baker", 0x0002);
    add_address("M\x81ller", 0x0001);
    add_address("Carter", 0x0002);
    add_address("Jones", 0x0001);
    add_address("Mullins", 0x0002);
    // In 0-based order (Adams, Baker, the third name, Carter, Jones, Mullins) index 3 is Carter.
    // Its city line lets "muld" find Carter through a field other than the name.
    set_field(*nth_address(3), FIELD_CITY_STATE_ZIP, "Muldoon, TX 75001");
    book.current = book.addresses.begin();
    reset_page(0);
    // Cleared so the tests can check that a find never marks the book as modified.
    book.book_modified = false;
}

class FindLine : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        make_book();
    }
    // Runs the browser (or the Edit menu) over the keys until the script runs out.
    void browse(const std::vector<Step>& keys) {
        script(keys);
        EXPECT_FALSE(run_script([] { browse_addresses(1, 1); }));
    }
    void edit(const std::vector<Step>& keys) {
        script(keys);
        EXPECT_FALSE(run_script([] { edit_screen(); }));
    }
    // Counts the 1047 tones in the speaker's record; the tests treat each one as a refused key.
    int refusals() const {
        int n = 0;
        for (int t : speaker.tones) n += t == 1047;
        return n;
    }
};

TEST_F(FindLine, TypingNarrowsAndBackspaceWidens) {
    const struct {
        const char* what;
        std::vector<Step> keys;
        const char* current;
    } cases[] = {
        {"one letter finds the first address with it", concat({{key(KEY_CTRL_F)}, text("m")}), "Adams"},
        {"more letters narrow, accents aside", concat({{key(KEY_CTRL_F)}, text("mul")}), "M\x81ller"},
        {"narrowing goes on past a match", concat({{key(KEY_CTRL_F)}, text("mulli")}), "Mullins"},
        {"the city line counts", concat({{key(KEY_CTRL_F)}, text("muld")}), "Carter"},
        {"backspace widens back to the earlier match",
         concat({{key(KEY_CTRL_F)}, text("mulli"), {key(KEY_BACKSPACE)}}), "M\x81ller"},
        {"emptying the text goes back to the start",
         concat({{key(KEY_CTRL_F)}, text("jo"), {key(KEY_BACKSPACE), key(KEY_BACKSPACE)}}), "Adams"},
    };
    for (const auto& c : cases) {
        // Rebuilds the book for each case, so no case starts from the position the previous find
        // left.
        SetUp();
        browse(c.keys);
        EXPECT_EQ(current_name(), c.current) << c.what;
        EXPECT_EQ(row_text(1, 2, 6), "Find:") << c.what;
        EXPECT_FALSE(book.book_modified) << c.what;
    }
}

TEST_F(FindLine, TheFoundAddressIsMarkedAtTheTopOfThePage) {
    // Upper-case text finds the lower-case name. Enter puts the match at row 4 between the two
    // markers and keeps its text for F3.
    browse(concat({{key(KEY_CTRL_F)}, text("JONES"), {key(KEY_ENTER)}}));
    EXPECT_EQ(current_name(), "Jones");
    EXPECT_EQ(row_text(4, 1, 6), "\u25BAJones");
    EXPECT_EQ(row_text(4, 50, 50), "\u25C4");
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' ')) << "the message row is blank again";
    EXPECT_EQ(find_line.last_text, "JONES");
}

TEST_F(FindLine, EscGoesBackToWhereTheFindStarted) {
    // Down twice puts the cursor on Baker's separator, which the find must give back.
    browse(concat({{key(KEY_DOWN), key(KEY_DOWN), key(KEY_DOWN), key(KEY_CTRL_F)}, text("carter"), {key(KEY_ESC)}}));
    // Esc restores both the address and the cursor row that were in place before Ctrl+F.
    EXPECT_EQ(current_name(), "Baker");
    EXPECT_EQ(page.cursor_row, 7);
    EXPECT_EQ(row_text(7, 1, 1), "\u25BA");
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
}

TEST_F(FindLine, NoMatchSaysNotFoundOnceAndKeepsTheLastMatch) {
    // "jones" matches Jones, and the trailing x then fails, so Jones stays current, "not found"
    // appears, and one tone sounds.
    browse(concat({{key(KEY_CTRL_F)}, text("jonesx")}));
    EXPECT_EQ(current_name(), "Jones");
    EXPECT_EQ(row_text(1, 41, 49), "not found");
    EXPECT_TRUE(attrs_are(1, 41, 49, 0x04));
    EXPECT_EQ(refusals(), 1);

    SetUp();
    browse(concat({{key(KEY_CTRL_F)}, text("jonesxyz")}));
    EXPECT_EQ(refusals(), 1) << "a text that goes on failing sounds once";
    EXPECT_EQ(row_text(1, 8, 15), "jonesxyz");

    SetUp();
    // Three Backspaces bring "jonesxyz" back to "jones", which matches again and clears the
    // message.
    browse(concat({{key(KEY_CTRL_F)}, text("jonesxyz"), {key(KEY_BACKSPACE), key(KEY_BACKSPACE), key(KEY_BACKSPACE)}}));
    EXPECT_EQ(row_text(1, 41, 49), "         ") << "a match again takes the words away";
    EXPECT_EQ(current_name(), "Jones");
}

TEST_F(FindLine, F3StepsToTheNextMatchAndWraps) {
    // From Adams, "mu" first matches the third name. Each F3 then runs in its own browse and
    // reuses the kept text: Carter by its city line, then Mullins, then a wrap round to the third
    // name and Carter again.
    browse(concat({{key(KEY_CTRL_F)}, text("mu"), {key(KEY_ENTER)}}));
    const char* expected[] = {"Carter", "Mullins", "M\x81ller", "Carter"};
    for (const char* name : expected) {
        browse({key(KEY_F3)});
        EXPECT_EQ(current_name(), name);
        EXPECT_EQ(row_text(4, 1, 1), "\u25BA");
    }
    EXPECT_EQ(refusals(), 0);
}

TEST_F(FindLine, F3WithoutATextOpensTheFindLine) {
    // With no earlier text, F3 opens the find line instead of searching.
    browse({key(KEY_F3)});
    EXPECT_EQ(row_text(1, 2, 6), "Find:");
}

TEST_F(FindLine, OnlyTheActiveListIsSearched) {
    auto start_in_list_one = [] {
        lists.slots[1].name = "Friends";
        lists.slots[2].name = "Work";
        lists.active = 1;
        // Starts on the third name, which is in list 1. Carter is only in list 2, so neither
        // typing nor F3 may reach it.
        book.current = nth_address(2);
        reset_page(0);
    };
    start_in_list_one();
    browse(concat({{key(KEY_CTRL_F)}, text("carter")}));
    EXPECT_EQ(row_text(1, 41, 49), "not found");
    EXPECT_EQ(current_name(), "M\x81ller");

    SetUp();
    start_in_list_one();
    browse(concat({{key(KEY_CTRL_F)}, text("carter"), {key(KEY_ENTER), key(KEY_F3)}}));
    EXPECT_EQ(row_text(1, 41, 49), "not found") << "F3 finds nothing in this list either";
    EXPECT_EQ(current_name(), "M\x81ller");
}

TEST_F(FindLine, TheEditMenuShowsTheFoundAddressInTheForm) {
    // Row 6 from column 17 is the form's name field, which the tests read to see which address the
    // form shows.
    edit(concat({{key(KEY_CTRL_F)}, text("baker"), {key(KEY_ENTER)}}));
    EXPECT_EQ(current_name(), "Baker");
    EXPECT_EQ(row_text(6, 17, 21), "Baker");
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));

    SetUp();
    edit(concat({{key(KEY_CTRL_F)}, text("jones")}));
    EXPECT_EQ(row_text(6, 17, 21), "Jones") << "the form follows the typing";
    SetUp();
    edit(concat({{key(KEY_CTRL_F)}, text("jones"), {key(KEY_ESC)}}));
    EXPECT_EQ(current_name(), "Adams") << "ESC puts the form back";
    EXPECT_EQ(row_text(6, 17, 21), "Adams");
    EXPECT_FALSE(book.book_modified);
}

}  // namespace
