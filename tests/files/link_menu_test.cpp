/*
 * Drives the Link menu through scripted keys and checks the screen cells, their attributes, the
 * list table and the addresses' list bits afterwards. The fixture resets the program and clears
 * the screen before each test. Helpers then place the current address, name slots 1 and 2, and
 * build the expected text of a list row. run_link returns false when the keys run out while the
 * menu still waits, so most tests inspect the menu as it stands at that point. A true result means
 * the menu was left and the browser had the keyboard.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "support/harness.h"

namespace {

// Refusal texts, compared in full from column 2 of row 1. The refusal cases hold references to
// them, so they must outlive the case table.
const std::string MAXIMUM_LIMIT = "Maximum limit; unable to 'Create' a new list.";
const std::string NO_LISTS = "No lists; select 'Create' to make one.";
const std::string EMPTY_LIST = "Empty list; no addresses are available.";

// Makes the n-th address current with the page on it, and the book unchanged.
void start_at(int n) {
    book.current = nth_address(n);
    reset_page(0);
    // Cleared so that a test can tell whether the menu itself marked the book modified.
    book.book_modified = false;
}

// Slots 1 and 2 are the two lists the menu's rows show. An empty name leaves a slot unnamed, and
// its row is drawn blank.
void name_lists(const std::string& first, const std::string& second) {
    lists.slots[1].name = first;
    lists.slots[2].name = second;
}

// Joins the step groups in order, so a script can mix single keys, typed text and key runs.
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs the Link menu over the keys; true when it came back (through the browser).
bool run_link(const std::vector<Step>& keys) {
    script(keys);
    return run_script([] { link_menu(); });
}

// s must not be longer than width, because the blank count is the unsigned difference width -
// s.size().
std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// Columns 16 to 42 of a list row: the name, the blanks after it and the yes/no column.
std::string list_row(int slot) { return row_text(6 + slot, 16, 42); }
// The name padded to 23 characters, then the 4-character yes/no column, gives the 27 cells from 16
// to 42. For example, "Friends" is followed by 16 blanks and "yes ".
std::string expected_row(const std::string& name, const std::string& member) { return padded(name, 23) + member; }

// The bar item drawn as selected (1..4), or 0.
int selected_bar_item() {
    // Leading column of each bar item in the text " Create   Edit   Delete   Exit " on row 4.
    static constexpr int COLUMN[4] = {14, 23, 30, 39};
    for (int item = 1; item <= 4; ++item)
        if (attr_at(COLUMN[item - 1] + 1, 4) == 0x20) return item;
    // No item is marked as selected, as happens while a list row holds the selection.
    return 0;
}

// Every test starts from reset_all and a cleared screen, so cells left by one test can't satisfy
// another's checks.
class LinkMenu : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        clear_screen(0x00, 0x00);
    }
};

TEST_F(LinkMenu, OpensWithBarListsActiveLineAndAddress) {
    AddressRef jane = add_address("Jane Doe", 0x0001);
    set_field(*jane, FIELD_DEPARTMENT, "Sales");
    set_field(*jane, FIELD_HOME_PHONE, "555-0100");
    set_field(*jane, FIELD_OTHER_PHONE, "555-0102");
    start_at(0);
    name_lists("Friends", "");

    // With no keys the menu stays open, so this test checks the screen the menu first draws.
    EXPECT_FALSE(run_link({}));

    EXPECT_EQ(row_text(4, 14, 44), " Create   Edit   Delete   Exit ");
    // Create is the selected bar item when the menu opens.
    EXPECT_TRUE(attrs_are(4, 14, 21, 0x20));
    EXPECT_EQ(attr_at(24, 4), 0x02);  // hot E of Edit
    EXPECT_EQ(attr_at(31, 4), 0x02);  // hot D of Delete
    EXPECT_TRUE(attrs_are(4, 39, 40, 0x07));
    EXPECT_EQ(attr_at(41, 4), 0x02);  // hot x of Exit

    struct FrameCell {
        int column, row;
        uint8_t ch;
    };
    // Each frame cell is checked for both character and attribute, and a failure reports its
    // column and row.
    for (const FrameCell& f : std::vector<FrameCell>{{12, 3, 0xC9}, {80, 3, 0xBB}, {12, 19, 0xC8}, {80, 19, 0xBC},
                                                     {34, 2, 0xB3}, {39, 2, 0xB3}, {34, 3, 0xCF}, {39, 3, 0xCF},
                                                     {44, 5, 0xDA}, {60, 5, 0xC4}, {80, 5, 0xB6}, {44, 12, 0xB3},
                                                     {44, 19, 0xCF}}) {
        EXPECT_EQ(char_at(f.column, f.row), f.ch) << f.column << "," << f.row;
        EXPECT_EQ(attr_at(f.column, f.row), 0x06) << f.column << "," << f.row;
    }
    EXPECT_EQ(char_at(1, 3), 0xC4);  // the title rule is single-lined while the menu is open

    EXPECT_EQ(row_text(6, 46, 79), padded("Active list: Entire List", 34));
    // "Active list: " takes 13 cells, so the name starts at 46 + 13 = 59. "Entire List" then fills
    // columns 59 to 69.
    EXPECT_TRUE(attrs_are(6, 59, 69, 0x0E));

    // Jane's list bits 0x0001 match slot 1's mask, so Friends shows "yes".
    EXPECT_EQ(list_row(1), expected_row("Friends", "yes "));
    EXPECT_EQ(attr_at(15, 7), 0x00);
    EXPECT_TRUE(attrs_are(7, 16, 22, 0x07));
    EXPECT_TRUE(attrs_are(7, 23, 38, 0x00));
    EXPECT_TRUE(attrs_are(7, 39, 42, 0x07));
    EXPECT_EQ(list_row(2), std::string(27, ' '));
    EXPECT_TRUE(attrs_are(8, 15, 42, 0x00));

    EXPECT_EQ(row_text(8, 47, 77), padded("Jane Doe", 31));
    EXPECT_EQ(row_text(9, 47, 77), padded("Sales", 31));
    // The panel shows each phone that is set, followed by a one-letter tag. The unset row between
    // them stays blank.
    EXPECT_EQ(row_text(16, 47, 62), padded("555-0100", 15) + "h");
    EXPECT_EQ(row_text(17, 47, 62), std::string(16, ' '));
    EXPECT_EQ(row_text(18, 47, 62), padded("555-0102", 15) + "o");
    EXPECT_EQ(row_text(18, 66, 76), "\"ORIGINAL\" ");
    EXPECT_TRUE(attrs_are(18, 66, 76, 0x06));
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST_F(LinkMenu, LeavingRestoresTheScreenAndHandsOverToTheBrowser) {
    // Fills the area the menu covers with Q's so the test can check it is put back on leaving.
    for (int row = 3; row <= 19; ++row) put_text(51, row, std::string(30, 'Q'), 0x1E, 0x0F);
    const std::vector<uint8_t> calendar_attrs = row_attrs(10, 51, 80);

    EXPECT_TRUE(run_link({ch('x')}));  // an empty book: the browser gives the keyboard back at once

    for (int row = 3; row <= 19; ++row) EXPECT_EQ(row_text(row, 51, 80), std::string(30, 'Q')) << row;
    EXPECT_EQ(row_attrs(10, 51, 80), calendar_attrs);
    // Outside the menu the title rule starts with a different character from the single-lined one
    // checked while the menu is open.
    EXPECT_EQ(char_at(1, 3), 0xCD);
    EXPECT_EQ(row_text(3, 20, 30), "Entire List");
    EXPECT_EQ(attr_at(35, 2), 0x20);  // the Link item is highlighted again
}

TEST_F(LinkMenu, NoMemoryForTheMenu) {
    // Makes the menu's allocation fail. The menu is then never drawn, and the message waits for a
    // key.
    heap.fail = true;
    EXPECT_FALSE(run_link({}));
    const std::string message = "Insufficient memory; unable to link address. . .";
    EXPECT_EQ(row_text(1, 2, 61), padded(message + "press a key.", 60));
    EXPECT_TRUE(attrs_are(1, 50, 61, 0x84));

    // The key that ends the message lets the call return. Row 1 is then cleared and Link is
    // highlighted again.
    EXPECT_TRUE(run_link({ch('a')}));
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00));
    EXPECT_EQ(attr_at(35, 2), 0x20);
    EXPECT_EQ(char_at(12, 3), ' ');  // the menu never opened
}

TEST_F(LinkMenu, SortingKeepsMasksWithTheirNamesAndFollowsTheActiveList) {
    struct Case {
        const char* first;
        const char* second;
        int active;
        const char* first_after;
        const char* second_after;
        uint16_t first_mask, second_mask;
        int active_after;
    };
    // The comparison ignores case. "Alpha" goes before "zeta", and "alpha" stays ahead of "Zeta"
    // although 'Z' comes before 'a' in ASCII. "Same"/"same" compare equal and are not swapped. An
    // empty name goes after a named one. Each mask moves with its name, and the active index
    // follows its list. For example, with "zeta"/"Alpha" and active 1, Alpha ends in slot 1 with
    // mask 2 and active becomes 2.
    const Case cases[] = {
        {"", "beta", 2, "beta", "", 2, 1, 1},
        {"zeta", "Alpha", 1, "Alpha", "zeta", 2, 1, 2},
        {"alpha", "Zeta", 2, "alpha", "Zeta", 1, 2, 2},
        {"Same", "same", 0, "Same", "same", 1, 2, 0},
        {"", "", 0, "", "", 1, 2, 0},
    };
    for (const Case& c : cases) {
        reset_lists();
        name_lists(c.first, c.second);
        // Slot 3 would sort first, yet it stays put, because the sort covers only slots 1 and 2.
        lists.slots[3].name = "aaa";
        lists.active = c.active;
        sort_lists();
        EXPECT_EQ(lists.slots[1].name, c.first_after) << c.first << "/" << c.second;
        EXPECT_EQ(lists.slots[2].name, c.second_after) << c.first << "/" << c.second;
        EXPECT_EQ(lists.slots[1].mask, c.first_mask) << c.first << "/" << c.second;
        EXPECT_EQ(lists.slots[2].mask, c.second_mask) << c.first << "/" << c.second;
        EXPECT_EQ(lists.active, c.active_after) << c.first << "/" << c.second;
        EXPECT_EQ(lists.slots[3].name, "aaa");
        EXPECT_EQ(lists.slots[3].mask, 4);
    }
}

TEST_F(LinkMenu, CreatingZetaThenAlphaKeepsEachListsAddresses) {
    AddressRef ann = add_address("Ann");
    AddressRef bob = add_address("Bob");
    start_at(0);

    EXPECT_FALSE(run_link(concat({{ch('c')}, text("zeta"), {key(KEY_ENTER)},  // zeta gets slot 1, mask 1
                                  {key(KEY_DOWN), key(KEY_ENTER), key(KEY_ESC)},  // Ann into zeta
                                  {ch('C')}, text("Alpha"), {key(KEY_ENTER)}})));

    // Alpha is created in slot 2 with mask 2 and sorted into slot 1, keeping that mask. zeta keeps
    // mask 1, so Ann's bit 1 still means zeta.
    EXPECT_EQ(lists.slots[1].name, "Alpha");
    EXPECT_EQ(lists.slots[1].mask, 2);
    EXPECT_EQ(lists.slots[2].name, "zeta");
    EXPECT_EQ(lists.slots[2].mask, 1);
    EXPECT_EQ(ann->list_bits, 1);
    EXPECT_EQ(bob->list_bits, 0);
    EXPECT_TRUE(book.book_modified);

    EXPECT_EQ(list_row(1), expected_row("Alpha", "no  "));
    EXPECT_EQ(list_row(2), expected_row("zeta", "yes "));
    EXPECT_EQ(row_text(6, 15, 36), std::string(22, ' '));  // the name editor is gone
    EXPECT_TRUE(attrs_are(6, 15, 36, 0x00));
    // Create is selected again once the new list is made.
    EXPECT_EQ(selected_bar_item(), 1);
}

TEST_F(LinkMenu, TypingANameShowsTheEditorWithItsMarkers) {
    add_address("Ann");
    start_at(0);
    EXPECT_FALSE(run_link(concat({{ch('c')}, text("Pals")})));
    EXPECT_EQ(char_at(15, 6), 0xAF);
    EXPECT_EQ(char_at(36, 6), 0xAE);
    EXPECT_EQ(attr_at(15, 6), 0x05);
    EXPECT_EQ(row_text(6, 16, 35), padded("Pals", 20));
    // The cursor sits in the cell after the typed text: 16 + 4 = 20 for "Pals".
    EXPECT_EQ(attr_at(20, 6), 0x50);  // the cursor cell after the typed name
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
    EXPECT_EQ(attr_at(14, 4), 0x0E);  // Create is running
    EXPECT_EQ(attr_at(15, 4), 0x0E);
}

TEST_F(LinkMenu, RenamingAList) {
    struct Case {
        const char* what;
        std::vector<Step> keys;  // after E and the choice of Work (slot 2)
        const char* first_after;
        const char* second_after;
        uint16_t first_mask, second_mask;
        int active_after;
        uint16_t ann_bits;
    };
    // Del with left Shift, which the cases use to empty the editor before typing.
    const Step clear_name = key(KEY_DEL, SHIFT_LEFT);
    const std::vector<Case> cases = {
        {"a blank name deletes the list", {clear_name, key(KEY_ENTER)}, "Friends", "", 1, 2, 0, 0x0001},
        {"a new name is trimmed and sorted",
         concat({{clear_name}, text("  Acme  "), {key(KEY_ENTER)}}), "Acme", "Friends", 2, 1, 1, 0x0003},
        {"ESC keeps the name", {ch('Q'), key(KEY_ESC)}, "Friends", "Work", 1, 2, 2, 0x0003},
    };
    for (const Case& c : cases) {
        reset_all();
        AddressRef ann = add_address("Ann", 0x0003);
        AddressRef bob = add_address("Bob", 0x0002);
        start_at(0);
        name_lists("Friends", "Work");
        lists.active = 2;

        // 'e', then Down and Enter, chooses slot 2 (Work) as the list to edit.
        EXPECT_FALSE(run_link(concat({{ch('e'), key(KEY_DOWN), key(KEY_ENTER)}, c.keys}))) << c.what;

        EXPECT_EQ(lists.slots[1].name, c.first_after) << c.what;
        EXPECT_EQ(lists.slots[2].name, c.second_after) << c.what;
        EXPECT_EQ(lists.slots[1].mask, c.first_mask) << c.what;
        EXPECT_EQ(lists.slots[2].mask, c.second_mask) << c.what;
        EXPECT_EQ(lists.active, c.active_after) << c.what;
        EXPECT_EQ(ann->list_bits, c.ann_bits) << c.what;
        // Bob had only bit 2, so he keeps it exactly when Work's bit survives.
        EXPECT_EQ(bob->list_bits, c.ann_bits & 0x0002) << c.what;
        EXPECT_TRUE(book.book_modified) << c.what;
        // The header names the active slot. When that is 0 it shows slot 0's "Entire List".
        EXPECT_EQ(row_text(6, 59, 79), padded(lists.slots[lists.active].name, 21)) << c.what;
        EXPECT_EQ(list_row(1), expected_row(c.first_after, "yes ")) << c.what;
    }
}

// Ann is only in Work, slot 2. Up from the first row wraps to the last, so the question is about
// Work.
TEST_F(LinkMenu, DeleteAsksWithTheChosenRowBlinking) {
    add_address("Ann", 0x0002);
    start_at(0);
    name_lists("Friends", "Work");

    EXPECT_FALSE(run_link({ch('d'), key(KEY_UP), key(KEY_ENTER)}));  // Up wraps from the first row to the last

    EXPECT_EQ(row_text(1, 2, 44), "Do you wish to delete this list?  Yes  No  ");
    EXPECT_EQ(attr_at(40, 1), 0x50);  // No is the default
    // The whole row of the list about to be deleted, columns 15 to 42, takes attribute 0x8E while
    // the question is open.
    EXPECT_TRUE(attrs_are(8, 15, 42, 0x8E));
    EXPECT_EQ(list_row(2), expected_row("Work", "yes "));
    EXPECT_TRUE(attrs_are(7, 16, 22, 0x07));
}

TEST_F(LinkMenu, DeletingTheActiveListMakesTheEntireListActive) {
    AddressRef ann = add_address("Ann", 0x0003);
    AddressRef bob = add_address("Bob", 0x0001);
    start_at(0);
    name_lists("Friends", "Work");
    lists.active = 1;

    // Enter on the first row picks Friends, the active list, and 'y' confirms.
    EXPECT_FALSE(run_link({ch('d'), key(KEY_ENTER), ch('y')}));

    // Work moves to slot 1 with its mask 2. The emptied slot 2 takes the freed mask 1, and bit 1
    // is cleared from every address: Ann 0x0003 becomes 0x0002 and Bob 0x0001 becomes 0.
    EXPECT_EQ(lists.active, 0);
    EXPECT_EQ(lists.slots[1].name, "Work");
    EXPECT_EQ(lists.slots[1].mask, 2);
    EXPECT_EQ(lists.slots[2].name, "");
    EXPECT_EQ(lists.slots[2].mask, 1);
    EXPECT_EQ(ann->list_bits, 0x0002);
    EXPECT_EQ(bob->list_bits, 0x0000);
    EXPECT_TRUE(book.book_modified);
    EXPECT_EQ(row_text(6, 46, 79), padded("Active list: Entire List", 34));
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00));
    EXPECT_EQ(list_row(1), expected_row("Work", "yes "));
    EXPECT_EQ(list_row(2), std::string(27, ' '));
    // Delete stays the selected bar item after deleting.
    EXPECT_EQ(selected_bar_item(), 3);

    // On leaving, the title rule names the Entire List and the browser shows both addresses.
    EXPECT_TRUE(run_link({ch('x'), key(KEY_ESC)}));
    EXPECT_EQ(row_text(3, 19, 31), " Entire List ");
    EXPECT_EQ(char_at(1, 3), 0xCD);
    EXPECT_EQ(row_text(4, 2, 4), "Ann");
}

TEST_F(LinkMenu, RefusalsWaitForAKeyWithoutTakingIt) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        bool with_book;
        int active;
        Step k;
        const std::string& message;
    };
    // The cases are as follows. A third Create with both slots named gives MAXIMUM_LIMIT. Edit,
    // Delete or Down with neither slot named gives NO_LISTS. Up with no address gives EMPTY_LIST.
    // Down gives EMPTY_LIST when Ann (bit 1) is not in the active list 2. Uppercase D acts like d.
    const Case cases[] = {
        {"third Create", "Friends", "Work", true, 0, ch('c'), MAXIMUM_LIMIT},
        {"Edit without lists", "", "", true, 0, ch('e'), NO_LISTS},
        {"Delete without lists", "", "", true, 0, ch('D'), NO_LISTS},
        {"Down without lists", "", "", true, 0, key(KEY_DOWN), NO_LISTS},
        {"Up in an empty book", "Friends", "", false, 0, key(KEY_UP), EMPTY_LIST},
        {"Down with the address outside the active list", "Friends", "Work", true, 2, key(KEY_DOWN), EMPTY_LIST},
    };
    for (const Case& c : cases) {
        reset_all();
        clear_screen(0x00, 0x00);
        if (c.with_book) {
            add_address("Ann", 0x0001);
            start_at(0);
        }
        name_lists(c.first, c.second);
        lists.active = c.active;

        EXPECT_FALSE(run_link({c.k})) << c.what;
        // The last column of the message. For NO_LISTS, 38 characters give 39, and the blanks fill
        // columns 40 to 61.
        const int end = 1 + static_cast<int>(c.message.size());
        EXPECT_EQ(row_text(1, 2, end), c.message) << c.what;
        EXPECT_TRUE(attrs_are(1, 2, end, 0x04)) << c.what;
        EXPECT_EQ(row_text(1, end + 1, 61), std::string(static_cast<size_t>(61 - end), ' ')) << c.what;
    }

    // The key that ends the message also acts on the menu.
    reset_all();
    add_address("Ann");
    start_at(0);
    name_lists("Friends", "Work");
    // The Right that dismisses the limit message also moves the selection from Create to Edit.
    EXPECT_FALSE(run_link({ch('c'), key(KEY_RIGHT)}));
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00));
    EXPECT_EQ(selected_bar_item(), 2);
}

TEST_F(LinkMenu, PageDownShowsTheNextAddressAndItsMembership) {
    struct Case {
        int active;
        const char* shown;
        const char* member;
    };
    // With the Entire List active, PageDown goes from Ann to Bob, who is not in Friends. With
    // Friends active it skips Bob (bits 0) and reaches Cat, who is in Friends.
    for (const Case& c : {Case{0, "Bob", "no  "}, Case{1, "Cat", "yes "}}) {
        reset_all();
        add_address("Ann", 0x0001);
        add_address("Bob", 0x0000);
        AddressRef cat = add_address("Cat", 0x0001);
        start_at(0);
        name_lists("Friends", "");
        lists.active = c.active;

        EXPECT_FALSE(run_link({key(KEY_PGDN)})) << c.active;
        EXPECT_EQ(field_text(*book.current, FIELD_NAME), c.shown);
        EXPECT_EQ(page.top, book.current);
        EXPECT_EQ(row_text(8, 47, 77), padded(c.shown, 31));
        EXPECT_EQ(list_row(1), expected_row("Friends", c.member));

        // The browser reopens at the address reached.
        EXPECT_TRUE(run_link({key(KEY_PGDN), ch('x'), key(KEY_ESC)})) << c.active;
        EXPECT_EQ(book.current, cat);
        EXPECT_EQ(row_text(4, 1, 4), "\u25BACat");
    }
}

TEST_F(LinkMenu, EnterOnAListRowTogglesMembership) {
    AddressRef ann = add_address("Ann");
    start_at(0);
    name_lists("Friends", "Work");

    // Right moves the selection to Edit. Two Downs reach slot 2's row, and Enter puts Ann into
    // Work.
    EXPECT_FALSE(run_link({key(KEY_RIGHT), key(KEY_DOWN), key(KEY_DOWN), key(KEY_ENTER)}));
    EXPECT_EQ(ann->list_bits, 0x0002);
    EXPECT_TRUE(book.book_modified);
    EXPECT_EQ(list_row(2), expected_row("Work", "yes "));
    EXPECT_TRUE(attrs_are(8, 15, 42, 0x20));
    EXPECT_EQ(list_row(1), expected_row("Friends", "no  "));
    EXPECT_EQ(selected_bar_item(), 0);
    // While a row is selected, the bar's hot letters lose their highlight, as Edit's E at column
    // 24 shows.
    EXPECT_EQ(attr_at(24, 4), 0x07);  // no hot letters while a row is selected

    // Twice leaves the membership as it was but still counts as a change;
    // ESC on a row goes back to the bar item it was entered from, ESC on the bar does nothing.
    book.book_modified = false;
    EXPECT_FALSE(run_link({key(KEY_RIGHT), key(KEY_DOWN), key(KEY_DOWN), key(KEY_ENTER), key(KEY_ESC),
                           key(KEY_ESC)}));
    EXPECT_EQ(ann->list_bits, 0x0000);
    EXPECT_TRUE(book.book_modified);
    EXPECT_EQ(selected_bar_item(), 2);
    EXPECT_TRUE(attrs_are(8, 16, 19, 0x07));
    // Neither ESC sounds a tone.
    EXPECT_TRUE(speaker.tones.empty());
}

}  // namespace
