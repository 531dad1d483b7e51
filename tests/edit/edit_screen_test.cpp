/*
 * Tests of the address edit screen, run without a terminal: keys are queued with script(), the
 * screen runs until it returns or the queue runs dry, and the result is read back from the fake
 * screen as text and attribute bytes at row and column, and from the book, lists and page state.
 * edit_screen_state.position records where the keyboard is: 1 to 3 for the New, Delete and Exit
 * menu items, 5 to 13 for the nine form lines. The helpers turn a form line into its screen row
 * and marker columns and read the selected menu item from the bar's attributes. Each fixture's
 * SetUp calls reset_all, and the case loops call it again before every case so no state leaks from
 * one case to the next. The final test throws random key bursts at the screen and checks that the
 * address chain stays consistent.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/edit/edit.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "support/harness.h"
#include "screens/utility/utility.h"

namespace {

// ---------------------------------------------------------------- helpers

std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    // The parts are appended in the order given, so a key sequence can be built from text() runs
    // and single keys.
    std::vector<Step> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs the edit screen; true when it came back on its own.
bool run_edit(const std::vector<Step>& keys) {
    // Most tests expect false: the screen is still waiting for a key when the queue runs dry, so
    // the state read afterwards is the one the keys left.
    script(keys);
    return run_script([] { edit_screen(); });
}

// Where one form line is drawn: its screen row, and the column of its right-hand marker.
struct LineGeometry {
    int row;
    int right_marker;
};

LineGeometry geometry(int line) {
    static constexpr int ROWS[9] = {6, 8, 9, 10, 12, 14, 16, 17, 18};
    return {ROWS[line - 5], line >= 11 ? 31 : 48};
}

// Both markers must be there with attribute 0x05: byte 0xAF at column 16 and byte 0xAE just past
// the line's last cell.
bool markers_shown(int line) {
    const LineGeometry g = geometry(line);
    return char_at(16, g.row) == 0xAF && attr_at(16, g.row) == 0x05 && char_at(g.right_marker, g.row) == 0xAE &&
           attr_at(g.right_marker, g.row) == 0x05;
}

int shown_marker_lines() {
    int shown = 0;
    // Counts the form lines that show markers; a correct screen has at most one, for the line that
    // has the keyboard.
    for (int line = 5; line <= 13; ++line) shown += markers_shown(line);
    return shown;
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// s must be no longer than width; the padding matches how a field is drawn across its whole width.
std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

const std::string TAG_ORIGINAL_TEXT = "\"ORIGINAL\" ";
const std::string TAG_DUPLICATE_TEXT = "\"DUPLICATE\"";
const std::string TAG_NEW_TEXT = "   \"NEW\"   ";
const std::string MENU_ROW = " New   Delete   Exit ";
const std::string EMPTY_LIST = "Empty list; no addresses are available.";

// Eleven cells on row 18, the same length as each TAG_ string.
std::string tag_shown() { return row_text(18, 36, 46); }
// Thirteen cells from column 36, all blank with attribute 0x00, as drawn when there is no current
// address to tag.
bool tag_blank() { return row_text(18, 36, 48) == std::string(13, ' ') && attrs_are(18, 36, 48, 0x00); }

// The selected menu item as the bar shows it: 1..3, or 0 for none; `active` reports the look.
int selected_item(bool& active) {
    // Start column of each item in MENU_ROW drawn from column 3; the attribute is read one column
    // further on, at the item's first letter.
    static constexpr int COLUMN[3] = {3, 9, 18};
    for (int item = 1; item <= 3; ++item) {
        const uint8_t a = attr_at(COLUMN[item - 1] + 1, 4);
        // 0x20 marks the selection while the bar is active and 0x0E while the form or a command
        // holds the keyboard; the first item with either one wins.
        if (a == 0x20 || a == 0x0E) {
            active = a == 0x20;
            return item;
        }
    }
    // With no item highlighted the bar counts as active only when New's hot letter at column 4 has
    // attribute 0x02.
    active = attr_at(4, 4) == 0x02;
    return 0;
}

class EditScreen : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
};

class FieldEntry : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
};

// ---------------------------------------------------------------- opening the screen

TEST_F(EditScreen, EmptyBookOpensIntoTheNameLineOfANewAddress) {
    // An empty book gets one new address right away, and the Name line has the keyboard; the
    // memory of item 1 is what Esc or leaving the form goes back to. Creating this blank address
    // does not mark the book as changed.
    EXPECT_FALSE(run_edit({}));
    ASSERT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(book.current, book.addresses.begin());
    EXPECT_EQ(edit_screen_state.position, 5);
    EXPECT_EQ(edit_screen_state.remembered, 1);
    EXPECT_TRUE(markers_shown(5));
    EXPECT_EQ(shown_marker_lines(), 1);
    EXPECT_EQ(attr_at(17, 6), 0x50) << "cursor cell at the start of the Name line";
    EXPECT_TRUE(attrs_are(6, 18, 47, 0x03));
    EXPECT_EQ(tag_shown(), TAG_NEW_TEXT);
    EXPECT_EQ(attr_at(36, 18), 0x06);
    // The bar is inactive with New selected.
    EXPECT_EQ(row_text(4, 3, 23), MENU_ROW);
    // 0x0E on New's cells is the inactive selection look, while 0x07 on Delete's hot letter shows
    // hot letters are plain.
    EXPECT_TRUE(attrs_are(4, 3, 7, 0x0E));
    EXPECT_EQ(attr_at(10, 4), 0x07) << "hot letters plain while the form has the keyboard";
    // Box, title and tie.
    EXPECT_EQ(row_text(3, 1, 50), "╔╧════╧═══════════ Entire List ══════════════════╗");
    EXPECT_EQ(row_text(2, 2, 2), "│");
    EXPECT_EQ(row_text(2, 7, 7), "│");
    EXPECT_EQ(row_text(19, 1, 50), "╚" + repeated("═", 48) + "╝");
    EXPECT_EQ(row_text(5, 1, 1), "║");
    EXPECT_EQ(row_text(5, 50, 50), "║");
    EXPECT_EQ(row_text(6, 3, 7), "Name:");
    EXPECT_EQ(row_text(11, 3, 14), "City, State,");
    EXPECT_EQ(row_text(12, 3, 10), "and Zip:");
    EXPECT_EQ(row_text(18, 3, 14), "Other Phone:");
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
    EXPECT_FALSE(book.book_modified);
}

TEST_F(EditScreen, ExistingAddressOpensTheActiveMenu) {
    // With an address already there, the screen opens with the menu active on New and no form line
    // entered.
    set_field(*add_address("Jane Doe"), FIELD_HOME_PHONE, "555-1234");
    EXPECT_FALSE(run_edit({}));
    EXPECT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(edit_screen_state.position, 1);
    bool active = false;
    EXPECT_EQ(selected_item(active), 1);
    EXPECT_TRUE(active);
    // Delete's hot letter at column 10 is shown with 0x02 while the bar is active.
    EXPECT_EQ(attr_at(10, 4), 0x02) << "hot letter D";
    EXPECT_EQ(shown_marker_lines(), 0);
    EXPECT_EQ(row_text(6, 17, 47), padded("Jane Doe", 31));
    EXPECT_EQ(row_text(16, 17, 30), padded("555-1234", 14));
    EXPECT_EQ(tag_shown(), TAG_ORIGINAL_TEXT);
}

TEST_F(EditScreen, NoMemoryForTheScreenBufferLeavesAtOnce) {
    // With heap.fail set, the screen's buffer cannot be had, so it shows the memory message and
    // waits for a key without drawing the form.
    heap.fail = true;
    EXPECT_FALSE(run_edit({}));
    EXPECT_EQ(row_text(1, 2, 41), "Insufficient memory; unable to edit. . .");
    EXPECT_TRUE(attrs_are(1, 2, 41, 0x04));
    EXPECT_EQ(row_text(1, 42, 53), "press a key.");
    // "press a key." takes attribute 0x84, unlike the 0x04 of the message before it.
    EXPECT_TRUE(attrs_are(1, 42, 53, 0x84));
    EXPECT_EQ(attr_at(3, 2), 0x07) << "the main menu bar loses its highlight while the message shows";
    EXPECT_FALSE(attrs_are(2, 2, 7, 0x20));

    reset_all();
    heap.fail = true;
    // A key dismisses the message and the screen returns by itself, so run_edit gives true, and no
    // address was created.
    EXPECT_TRUE(run_edit({ch('a')})) << "the key is taken and the command returns";
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_TRUE(attrs_are(2, 2, 7, 0x20)) << "Edit highlighted again";
    EXPECT_TRUE(book.addresses.empty());
    EXPECT_EQ(row_text(6, 3, 7), "     ") << "no form drawn";
}

// ---------------------------------------------------------------- the road of a new address

TEST_F(EditScreen, TypingEveryLineOfANewAddress) {
    // Enter, Tab and Down each move one line down, so the nine lines are filled in order; the
    // Enter after the last one leaves the form.
    const std::vector<Step> keys = concat({
        text("Jane Doe"), {key(KEY_ENTER)},
        text("Sales"), {key(KEY_TAB)},
        text("Building 4"), {key(KEY_DOWN)},
        text("1 Main Street"), {key(KEY_ENTER)},
        text("Springfield, IL 62701"), {key(KEY_ENTER)},
        text("jane@example.com"), {key(KEY_ENTER)},
        text("555-0100"), {key(KEY_ENTER)},
        text("555-0101"), {key(KEY_ENTER)},
        text("555-0102"), {key(KEY_ENTER)},
    });
    EXPECT_FALSE(run_edit(keys));
    ASSERT_EQ(book.addresses.size(), 1u);
    const AddressRecord& r = *book.current;
    EXPECT_EQ(field_text(r, FIELD_NAME), "Jane Doe");
    EXPECT_EQ(field_text(r, FIELD_DEPARTMENT), "Sales");
    EXPECT_EQ(field_text(r, FIELD_LOCATION), "Building 4");
    EXPECT_EQ(field_text(r, FIELD_STREET), "1 Main Street");
    EXPECT_EQ(field_text(r, FIELD_CITY_STATE_ZIP), "Springfield, IL 62701");
    EXPECT_EQ(field_text(r, FIELD_EMAIL), "jane@example.com");
    EXPECT_EQ(field_text(r, FIELD_HOME_PHONE), "555-0100");
    EXPECT_EQ(field_text(r, FIELD_WORK_PHONE), "555-0101");
    EXPECT_EQ(field_text(r, FIELD_OTHER_PHONE), "555-0102");
    // A field the form does not show stays empty.
    EXPECT_TRUE(field_text(r, FIELD_SPARE_A).empty());
    EXPECT_TRUE(book.book_modified);
    // Enter on the last line hands the keyboard back to the remembered item.
    EXPECT_EQ(edit_screen_state.position, 1);
    bool active = false;
    EXPECT_EQ(selected_item(active), 1);
    EXPECT_TRUE(active);
    EXPECT_EQ(shown_marker_lines(), 0);
    EXPECT_EQ(row_text(6, 17, 47), padded("Jane Doe", 31));
    // Once the form has returned to the menu, no cell of the Name line still has the 0x50 cursor
    // attribute.
    EXPECT_TRUE(attrs_are(6, 17, 47, 0x03)) << "no cursor cell left behind";
    EXPECT_EQ(row_text(18, 17, 30), padded("555-0102", 14));
    EXPECT_EQ(tag_shown(), TAG_ORIGINAL_TEXT) << "the tag is worked out again on the way back";
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST_F(EditScreen, MovesBetweenLinesAndBackToTheMenu) {
    struct Case {
        const char* name;
        std::vector<Step> keys;  // typed in the Name line of a new address
        int position;
    };
    // Positions seen here: 6 for Department, 13 for Other Phone, and 1 to 3 for the menu items
    // after leaving the form.
    const std::vector<Case> cases = {
        {"Tab goes down", {key(KEY_TAB)}, 6},
        {"Enter goes down", {key(KEY_ENTER)}, 6},
        {"Down goes down", {key(KEY_DOWN)}, 6},
        {"Up comes back", {key(KEY_TAB), key(KEY_TAB), key(KEY_UP)}, 6},
        {"Shift+Tab comes back", {key(KEY_TAB), key(KEY_SHIFT_TAB)}, 5},
        {"eight Downs reach Other Phone", std::vector<Step>(8, key(KEY_DOWN)), 13},
        {"Down on Other Phone leaves", std::vector<Step>(9, key(KEY_DOWN)), 1},
        {"Tab on Other Phone leaves", std::vector<Step>(9, key(KEY_TAB)), 1},
        {"Up on Name leaves", {key(KEY_UP)}, 1},
        {"Shift+Tab on Name leaves", {key(KEY_SHIFT_TAB)}, 1},
        {"Esc on an unchanged line leaves", {key(KEY_TAB), key(KEY_ESC)}, 1},
        {"Right from the menu picks Delete, Up enters Other Phone",
         {key(KEY_UP), key(KEY_RIGHT), key(KEY_UP)},
         13},
        {"Down from the menu enters Name", {key(KEY_UP), key(KEY_DOWN)}, 5},
    };
    for (const Case& c : cases) {
        reset_all();
        EXPECT_FALSE(run_edit(c.keys)) << c.name;
        EXPECT_EQ(edit_screen_state.position, c.position) << c.name;
        if (c.position >= 5) {
            EXPECT_TRUE(markers_shown(c.position)) << c.name << "\n" << screen_text();
            EXPECT_EQ(shown_marker_lines(), 1) << c.name;
            // The line that has the keyboard shows the 0x50 cursor cell at its first column, 17.
            EXPECT_EQ(attr_at(17, geometry(c.position).row), 0x50) << c.name;
        } else {
            EXPECT_EQ(shown_marker_lines(), 0) << c.name;
            bool active = false;
            EXPECT_EQ(selected_item(active), c.position) << c.name;
            EXPECT_TRUE(active) << c.name;
        }
        EXPECT_EQ(speaker.bells, 0) << c.name;
    }
    // The menu item picked before entering the form is the one it returns to.
    reset_all();
    // Up leaves to the menu, End selects Exit (item 3), Down enters Name and Up leaves again: the
    // form goes back to Exit, not to New.
    EXPECT_FALSE(run_edit({key(KEY_UP), key(KEY_END), key(KEY_DOWN), key(KEY_UP)}));
    EXPECT_EQ(edit_screen_state.position, 3);
    bool active = false;
    EXPECT_EQ(selected_item(active), 3);
}

TEST_F(EditScreen, EscUndoesThenLeaves) {
    add_address("Smith");
    // In the line, after the undo: the old text is back with the cursor at its start.
    EXPECT_FALSE(run_edit({key(KEY_DOWN), ch('x'), key(KEY_RIGHT)}));
    EXPECT_EQ(row_text(6, 17, 21), "xmith");
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
    reset_all();
    add_address("Smith");
    EXPECT_FALSE(run_edit({key(KEY_DOWN), ch('x'), key(KEY_RIGHT), key(KEY_ESC)}));
    EXPECT_EQ(edit_screen_state.position, 5);
    EXPECT_EQ(row_text(6, 17, 21), "Smith");
    EXPECT_EQ(attr_at(17, 6), 0x50);
    EXPECT_TRUE(attrs_are(6, 18, 47, 0x03));
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
    // The second Esc leaves without storing, yet the book counts as changed.
    reset_all();
    add_address("Smith");
    // The second Esc leaves without storing "xmith", yet book_modified is set by the earlier
    // typing.
    EXPECT_FALSE(run_edit({key(KEY_DOWN), ch('x'), key(KEY_ESC), key(KEY_ESC)}));
    EXPECT_EQ(edit_screen_state.position, 1);
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "Smith");
    EXPECT_TRUE(book.book_modified);
    EXPECT_EQ(speaker.bells, 0);
}

TEST_F(EditScreen, TagsNewOriginalDuplicate) {
    // Names that differ in case and blanks, every other compared field equal.
    set_field(*add_address("Jane  Doe"), FIELD_CITY_STATE_ZIP, "Springfield");
    set_field(*add_address("  jane doe"), FIELD_CITY_STATE_ZIP, "springfield");
    // The first address is made current so its match with the second shows as DUPLICATE.
    book.current = nth_address(0);
    EXPECT_FALSE(run_edit({}));
    EXPECT_EQ(tag_shown(), TAG_DUPLICATE_TEXT);

    // A change made on the form is judged again when the form returns to the menu.
    EXPECT_FALSE(run_edit({key(KEY_UP), ch('5'), key(KEY_ENTER)}));
    EXPECT_EQ(field_text(*book.current, FIELD_OTHER_PHONE), "5");
    EXPECT_EQ(tag_shown(), TAG_ORIGINAL_TEXT);

    // NEW stays while the form has the keyboard and gives way on the way back.
    reset_all();
    add_address("Jane Doe");
    // n adds a blank address before the current one; Tab keeps the keyboard in the form, so NEW
    // still shows.
    EXPECT_FALSE(run_edit({ch('n'), key(KEY_TAB)}));
    EXPECT_EQ(book.addresses.size(), 2u);
    EXPECT_EQ(book.current, book.addresses.begin()) << "New links before the current address";
    EXPECT_EQ(tag_shown(), TAG_NEW_TEXT);
    EXPECT_EQ(row_text(6, 17, 47), std::string(31, ' ')) << "the form is blank for the new address";
    reset_all();
    add_address("Jane Doe");
    // Esc on the unchanged Name line of the new address goes back to the menu, where the tag is
    // worked out again.
    EXPECT_FALSE(run_edit({ch('n'), key(KEY_ESC)}));
    EXPECT_EQ(tag_shown(), TAG_ORIGINAL_TEXT);
    EXPECT_EQ(edit_screen_state.position, 1);
}

// run_edit's result is not checked here; leaving is judged from the screen, with Delete gone from
// row 4 and no Name label on row 6.
TEST_F(EditScreen, ExitLeavesForTheBrowser) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
    };
    const std::vector<Case> cases = {
        {"X", {ch('X')}},
        {"x", {ch('x')}},
        {"Enter on Exit", {key(KEY_LEFT), key(KEY_ENTER)}},
        {"End then Enter", {key(KEY_END), key(KEY_ENTER)}},
    };
    for (const Case& c : cases) {
        reset_all();
        add_address("Jane Doe");
        run_edit(c.keys);
        EXPECT_EQ(row_text(4, 1, 50).find("Delete"), std::string::npos) << c.name << "\n" << screen_text();
        EXPECT_NE(row_text(6, 3, 7), "Name:") << c.name << ": the box is gone";
        EXPECT_EQ(book.addresses.size(), 1u) << c.name;
        EXPECT_EQ(speaker.bells, 0) << c.name;
    }
}

// ---------------------------------------------------------------- the menu

TEST_F(EditScreen, MenuKeysMoveWrapAndRefuse) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        int item;
        int bells;
    };
    // Scan 0x4B carrying '4' under Num Lock still moves like Left. Alt and Ctrl chords, a letter
    // with no command, Tab and Ctrl-Break each ring one bell and leave the selection where it was.
    const std::vector<Case> cases = {
        {"Left on New wraps to Exit", {key(KEY_LEFT)}, 3, 0},
        {"Right on Exit wraps to New", {key(KEY_END), key(KEY_RIGHT)}, 1, 0},
        {"Right twice", {key(KEY_RIGHT), key(KEY_RIGHT)}, 3, 0},
        {"Home from Exit", {key(KEY_END), key(KEY_HOME)}, 1, 0},
        {"keypad 4 under Num Lock", {key(KeyEvent{0x4B, '4'})}, 3, 0},
        {"Esc is silent", {key(KEY_ESC)}, 1, 0},
        {"Alt+N refused", {key(KeyEvent{0x31, 0}, SHIFT_ALT)}, 1, 1},
        {"Ctrl+N refused", {key(KeyEvent{0x31, 0x0E}, SHIFT_CTRL)}, 1, 1},
        {"Alt+X refused", {key(KeyEvent{0x2D, 0}, SHIFT_ALT)}, 1, 1},
        {"a letter without a command", {ch('q')}, 1, 1},
        {"Tab refused", {key(KEY_TAB)}, 1, 1},
        {"Ctrl-Break refused", {brk()}, 1, 1},
    };
    for (const Case& c : cases) {
        reset_all();
        input.num_lock = true;
        add_address("Jane Doe");
        EXPECT_FALSE(run_edit(c.keys)) << c.name;
        EXPECT_EQ(edit_screen_state.position, c.item) << c.name;
        bool active = false;
        EXPECT_EQ(selected_item(active), c.item) << c.name;
        EXPECT_TRUE(active) << c.name;
        EXPECT_EQ(speaker.bells, c.bells) << c.name;
        EXPECT_EQ(book.addresses.size(), 1u) << c.name;
        // A refusal only rings the bell: nothing is written on the message row.
        EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' ')) << c.name;
    }
}

TEST_F(EditScreen, PageKeysStepThroughTheChain) {
    add_address("Able");
    add_address("Baker");
    add_address("Charlie");
    // Baker, in the middle of the chain, is the starting point for every case.
    book.current = nth_address(1);
    struct Case {
        std::vector<Step> keys;
        const char* shown;
    };
    // Past either end of the chain the page keys stop quietly: two PgDns stay at Charlie, and
    // after two PgUps stop at Able one PgDn reaches Baker.
    const std::vector<Case> cases = {
        {{key(KEY_PGDN)}, "Charlie"},
        {{key(KEY_PGDN), key(KEY_PGDN)}, "Charlie"},
        {{key(KEY_PGUP)}, "Able"},
        {{key(KEY_PGUP), key(KEY_PGUP), key(KEY_PGDN)}, "Baker"},
    };
    for (const Case& c : cases) {
        // Only the current address is put back between cases; the three addresses stay, and
        // run_edit adds none because there is a current one.
        book.current = nth_address(1);
        EXPECT_FALSE(run_edit(c.keys)) << c.shown;
        EXPECT_EQ(field_text(*book.current, FIELD_NAME), c.shown);
        EXPECT_EQ(row_text(6, 17, 47), padded(c.shown, 31));
        // Each step moves the browser's page.top along with the current address.
        EXPECT_EQ(page.top, book.current) << "the browser's page follows the current address";
        EXPECT_EQ(speaker.bells, 0);
    }
}

TEST_F(EditScreen, ActiveListHidesAddressesOutsideIt) {
    // With slot 1 named "A" and made active, list bits 1 make an address a member here, and 0 or 2
    // leave it out.
    lists.slots[1].name = "A";
    lists.active = 1;
    add_address("Outside one", 0);
    add_address("Member", 1);
    add_address("Outside two", 2);
    book.current = nth_address(0);

    // The current address is not a member, so the form and the tag are blank and its name is not
    // shown.
    EXPECT_FALSE(run_edit({}));
    EXPECT_EQ(row_text(3, 23, 27), "═ A ═") << "the list's name is the box title";
    EXPECT_EQ(row_text(6, 17, 47), std::string(31, ' '));
    EXPECT_TRUE(tag_blank());

    // Up, Down and Delete give the empty-list message, which leaves its key waiting.
    for (Step k : {key(KEY_DOWN), key(KEY_UP), ch('d')}) {
        reset_all();
        lists.slots[1].name = "A";
        lists.active = 1;
        add_address("Outside one", 0);
        add_address("Member", 1);
        book.current = nth_address(0);
        EXPECT_FALSE(run_edit({k}));
        EXPECT_EQ(row_text(1, 2, 40), EMPTY_LIST);
        EXPECT_TRUE(attrs_are(1, 2, 40, 0x04));
        EXPECT_EQ(row_text(1, 41, 52), std::string(12, ' ')) << "no press-a-key text";
        // The message is given instead of acting, so no address is added or deleted.
        EXPECT_EQ(book.addresses.size(), 2u);
    }
    // The key that ends the message acts in the menu too: here Right selects Delete.
    reset_all();
    lists.slots[1].name = "A";
    lists.active = 1;
    add_address("Outside one", 0);
    book.current = nth_address(0);
    // Down brings up the empty-list message; Right both ends it and moves the selection to Delete.
    EXPECT_FALSE(run_edit({key(KEY_DOWN), key(KEY_RIGHT)}));
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_EQ(edit_screen_state.position, 2);

    // Page keys reach the nearest member and skip the others.
    reset_all();
    lists.slots[1].name = "A";
    lists.active = 1;
    add_address("Outside one", 0);
    add_address("Member", 1);
    add_address("Outside two", 2);
    book.current = nth_address(0);
    // The first PgDn skips nothing and reaches Member; the second finds no member after it, skips
    // Outside two and stays.
    EXPECT_FALSE(run_edit({key(KEY_PGDN), key(KEY_PGDN)}));
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "Member");
    EXPECT_EQ(row_text(6, 17, 22), "Member");
    EXPECT_EQ(tag_shown(), TAG_ORIGINAL_TEXT);

    // New while the list is active makes a member of exactly that list.
    EXPECT_FALSE(run_edit({ch('n')}));
    EXPECT_EQ(book.current->list_bits, lists.slots[1].mask);
}

// ---------------------------------------------------------------- Delete

TEST_F(EditScreen, DeleteAsksAndDeletesOnlyOnYes) {
    add_address("Able");
    add_address("Baker");
    book.current = nth_address(0);
    // d only asks: the question and its Yes/No choice are on row 1, with No selected first, and
    // the bar goes inactive with Delete still selected.
    EXPECT_FALSE(run_edit({ch('d')}));
    EXPECT_EQ(row_text(1, 2, 36), "Do you wish to delete this address?");
    EXPECT_TRUE(attrs_are(1, 2, 36, 0x07));
    EXPECT_EQ(row_text(1, 38, 46), " Yes  No ");
    EXPECT_TRUE(attrs_are(1, 43, 46, 0x50)) << "No selected first";
    bool active = true;
    EXPECT_EQ(selected_item(active), 2);
    EXPECT_FALSE(active) << "the bar is inactive while the command runs";

    struct Case {
        const char* name;
        std::vector<Step> keys;
        size_t left;
        const char* current;
    };
    // Enter on Yes takes a Left from No first; "Enter on Delete" reaches Delete with Right from
    // New before Enter asks the question.
    const std::vector<Case> cases = {
        {"Yes", {ch('d'), ch('y')}, 1, "Baker"},
        {"Enter on Yes", {ch('d'), key(KEY_LEFT), key(KEY_ENTER)}, 1, "Baker"},
        {"Enter on Delete, then Yes", {key(KEY_RIGHT), key(KEY_ENTER), ch('Y')}, 1, "Baker"},
        {"No", {ch('d'), ch('n')}, 2, "Able"},
        {"Enter on No", {ch('d'), key(KEY_ENTER)}, 2, "Able"},
        {"Esc", {ch('d'), key(KEY_ESC)}, 2, "Able"},
    };
    for (const Case& c : cases) {
        reset_all();
        add_address("Able");
        add_address("Baker");
        book.current = nth_address(0);
        EXPECT_FALSE(run_edit(c.keys)) << c.name;
        EXPECT_EQ(book.addresses.size(), c.left) << c.name;
        EXPECT_EQ(field_text(*book.current, FIELD_NAME), c.current) << c.name;
        EXPECT_EQ(row_text(6, 17, 47), padded(c.current, 31)) << c.name;
        // The book counts as changed only when an address was deleted.
        EXPECT_EQ(book.book_modified, c.left == 1) << c.name;
        EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' ')) << c.name;
        // After the answer the bar is active again on Delete, and after a deletion the next
        // address, Baker, is current and shown.
        EXPECT_EQ(edit_screen_state.position, 2) << c.name;
        bool bar_active = false;
        EXPECT_EQ(selected_item(bar_active), 2) << c.name;
        EXPECT_TRUE(bar_active) << c.name;
        EXPECT_EQ(tag_shown(), TAG_ORIGINAL_TEXT) << c.name;
        if (c.left == 1) {
            EXPECT_EQ(page.top, book.current) << c.name;
        }
    }
}

TEST_F(EditScreen, DeletingTheLastAddressEmptiesTheForm) {
    add_address("Only");
    EXPECT_FALSE(run_edit({ch('d'), ch('y')}));
    // With the only address deleted, the chain is empty, there is no current address, and the form
    // and the tag are blank.
    EXPECT_TRUE(book.addresses.empty());
    EXPECT_FALSE(has_current_address());
    EXPECT_EQ(row_text(6, 17, 47), std::string(31, ' '));
    EXPECT_TRUE(tag_blank());
    // With no address left the form cannot be entered and Delete has nothing to delete.
    reset_all();
    add_address("Only");
    // Down then has no address to enter, and a second d has nothing to delete; both give the
    // empty-list message.
    EXPECT_FALSE(run_edit({ch('d'), ch('y'), key(KEY_DOWN)}));
    EXPECT_EQ(row_text(1, 2, 40), EMPTY_LIST);
    reset_all();
    add_address("Only");
    EXPECT_FALSE(run_edit({ch('d'), ch('y'), ch('d')}));
    EXPECT_EQ(row_text(1, 2, 40), EMPTY_LIST);
}

TEST_F(EditScreen, DeleteInAListWalksRoundToAMember) {
    struct Case {
        const char* name;
        std::vector<uint16_t> bits;  // list bits of the chain's addresses, in order
        int start;                   // the address deleted
        const char* current;         // the address current afterwards ("" for none)
        bool shown;
    };
    // Deleting a0 of {1,0,1} lands on the next member a2. Deleting a2 of {1,0,1,0} passes outsider
    // a3 and wraps to a0. Deleting a1 of {0,1,0} leaves no member, so outsider a2 is current but
    // not shown.
    const std::vector<Case> cases = {
        {"the next member", {1, 0, 1}, 0, "a2", true},
        {"wraps to a member before it", {1, 0, 1, 0}, 2, "a0", true},
        {"no member left: an outsider, form blank", {0, 1, 0}, 1, "a2", false},
        {"the last address of all", {1}, 0, "", false},
    };
    for (const Case& c : cases) {
        reset_all();
        lists.slots[1].name = "A";
        lists.active = 1;
        // Names a0, a1 and so on are two characters, matching the two cells read back from the
        // Name line.
        for (size_t i = 0; i < c.bits.size(); ++i) add_address("a" + std::to_string(i), c.bits[i]);
        book.current = nth_address(c.start);
        EXPECT_FALSE(run_edit({ch('d'), ch('y')})) << c.name;
        if (*c.current == '\0') {
            EXPECT_FALSE(has_current_address()) << c.name;
        } else {
            ASSERT_TRUE(has_current_address()) << c.name;
            EXPECT_EQ(field_text(*book.current, FIELD_NAME), c.current) << c.name;
        }
        // A current address outside the active list stays current but leaves the Name line blank.
        EXPECT_EQ(row_text(6, 17, 18), c.shown ? std::string(c.current) : "  ") << c.name;
        EXPECT_EQ(tag_blank(), !c.shown) << c.name;
        EXPECT_TRUE(book.book_modified) << c.name;
    }
}

// ---------------------------------------------------------------- one line of the form

struct LineCase {
    const char* name;
    int line;
    std::string before;
    std::vector<Step> keys;
    int code;
    std::string after;
    bool modified;
    bool insert = false;
};

TEST_F(FieldEntry, WhatALineStores) {
    // Codes in these cases: 1 after Enter, 9 after Tab, 80 after Down, 72 after Up, 15 after
    // Shift+Tab, and 2 when Esc leaves.
    const std::vector<LineCase> cases = {
        {"trailing blanks dropped", 5, "", concat({text("Smith   "), {key(KEY_ENTER)}}), 1, "Smith", true},
        {"leading blanks kept", 5, "", concat({text("  Smith"), {key(KEY_TAB)}}), 9, "  Smith", true},
        {"Shift+Del at the first cell empties the field", 5, "Smith", {key(KEY_DEL, SHIFT_LEFT), key(KEY_ENTER)}, 1, "", true},
        {"Shift+keypad-Del does the same", 6, "Sales", {key(KeyEvent{0x53, '.'}, SHIFT_RIGHT), key(KEY_DOWN)}, 80, "", true},
        {"Shift+Backspace at the end empties it", 5, "Smith", {key(KEY_END), key(KEY_BACKSPACE, SHIFT_LEFT), key(KEY_ENTER)}, 1, "", true},
        {"keypad Del without Shift types a dot", 5, "Smith", {key(KEY_END), key(KeyEvent{0x53, '.'}), key(KEY_ENTER)}, 1, "Smith.", true},
        {"Backspace at the end", 5, "Smith", {key(KEY_END), key(KEY_BACKSPACE), key(KEY_ENTER)}, 1, "Smit", true},
        {"Del at the start", 5, "Smith", {key(KEY_DEL), key(KEY_UP)}, 72, "mith", true},
        {"overwrite by default", 5, "Smith", {ch('J'), key(KEY_ENTER)}, 1, "Jmith", true},
        {"insert mode pushes", 5, "Smith", {ch('J'), key(KEY_ENTER)}, 1, "JSmith", true, true},
        // Past the last cell the cursor stays, so later characters overwrite that cell.
        {"a phone holds 14 characters", 11, "", concat({text("12345678901234567890"), {key(KEY_ENTER)}}), 1, "12345678901230", true},
        {"other lines hold 31", 10, "", concat({text(std::string(40, 'e')), {key(KEY_ENTER)}}), 1, std::string(31, 'e'), true},
        {"Esc on an unchanged line keeps the text", 5, "Smith", {key(KEY_ESC)}, 2, "Smith", false},
        {"moving is no change", 5, "Smith", {key(KEY_RIGHT), key(KEY_END), key(KEY_HOME), key(KEY_LEFT), key(KEY_SHIFT_TAB)}, 15, "Smith", false},
        {"undo then Enter stores nothing", 5, "Smith", {ch('x'), key(KEY_ESC), key(KEY_ENTER)}, 1, "Smith", true},
        {"undo then Esc leaves", 5, "Smith", {ch('x'), key(KEY_ESC), key(KEY_ESC)}, 2, "Smith", true},
        {"typing after an undo starts from the old text", 5, "Smith", {ch('x'), key(KEY_ESC), ch('K'), key(KEY_ENTER)}, 1, "Kmith", true},
        {"undo brings back an empty field", 13, "", {ch('9'), key(KEY_ESC), key(KEY_DOWN)}, 80, "", true},
        {"a change is stored on Up too", 13, "", {ch('9'), key(KEY_UP)}, 72, "9", true},
        {"accented letters typed", 5, "", {burst("Zoë Müller"), key(KEY_ENTER)}, 1, "Zo\x89 M\x81ller", true},
        {"accented letters pasted", 8, "", {paste("Königstraße 5"), key(KEY_ENTER)}, 1, "K\x94nigstra\xE1" "e 5", true},
    };
    for (const LineCase& c : cases) {
        reset_all();
        input.insert_on = c.insert;
        AddressRecord& r = *add_address("");
        // Same order as the rows in geometry(): index line - 5 gives the field that the line
        // edits.
        static constexpr int FIELD[9] = {FIELD_NAME,  FIELD_DEPARTMENT, FIELD_LOCATION,   FIELD_STREET,     FIELD_CITY_STATE_ZIP,
                                         FIELD_EMAIL, FIELD_HOME_PHONE, FIELD_WORK_PHONE, FIELD_OTHER_PHONE};
        const int field = FIELD[c.line - 5];
        set_field(r, field, c.before);
        script(c.keys);
        int code = -1;
        // Each case ends on a key that makes edit_form_line return, so run_script must report
        // true.
        EXPECT_TRUE(run_script([&] { code = edit_form_line(c.line); })) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(field_text(r, field), c.after) << c.name;
        EXPECT_EQ(book.book_modified, c.modified) << c.name;
        EXPECT_EQ(speaker.bells, 0) << c.name;
        const int row = geometry(c.line).row;
        // Last cell of the line: column 30 for the phone lines, 47 for the others.
        const int right = c.line >= 11 ? 30 : 47;
        // The redrawn text is checked only when the line changed and was not left by Esc; the
        // stored bytes are converted so they can be compared with the screen read-back.
        if (c.code != 2 && c.modified) {
            EXPECT_EQ(row_text(row, 17, right), cp437_to_utf8(padded(c.after, right - 16))) << c.name;
        }
        EXPECT_TRUE(attrs_are(row, 17, right, 0x03)) << c.name << ": the cursor cell is gone";
        // The column just past the line is where its right marker was; it must be blank once the
        // line has returned.
        EXPECT_EQ(char_at(right + 1, row), ' ') << c.name << ": nothing drawn past the line";
    }
}

TEST_F(FieldEntry, ARefusedCharacterInAPasteDropsOnlyItself) {
    AddressRecord& r = *add_address("");
    // In the paste, only the euro sign is dropped, with one bell; the letters after it, including
    // the accented one, still arrive.
    script({paste("A€BC Müller"), key(KEY_ENTER)});
    int code = -1;
    EXPECT_TRUE(run_script([&] { code = edit_form_line(5); }));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(field_text(r, FIELD_NAME), "ABC M\x81ller");
    EXPECT_EQ(speaker.bells, 1);
}

TEST_F(FieldEntry, KeysWithoutAMeaningAreRefused) {
    // Page keys, Ins, an unused function key, F10, an Alt chord, a Ctrl chord and Ctrl-Break mean
    // nothing inside a line; Enter then stores the unchanged text.
    for (Step k : {key(KEY_PGUP), key(KEY_PGDN), key(KEY_INS), key(KeyEvent{0x3D, 0}), key(KEY_F10),
                   key(KeyEvent{0x31, 0}, SHIFT_ALT), key(KeyEvent{0x1E, 0x01}, SHIFT_CTRL), brk()}) {
        reset_all();
        AddressRecord& r = *add_address("Smith");
        script({k, key(KEY_ENTER)});
        int code = -1;
        EXPECT_TRUE(run_script([&] { code = edit_form_line(5); }));
        EXPECT_EQ(code, 1);
        EXPECT_EQ(field_text(r, FIELD_NAME), "Smith");
        EXPECT_FALSE(book.book_modified);
        // Ins only flips the insert toggle, silently.
        EXPECT_EQ(speaker.bells, k.keys.empty() || k.keys[0].scan != KEY_INS.scan ? 1 : 0) << int(k.keys.empty() ? 0 : k.keys[0].scan);
    }
    // The page keys do not page addresses from inside a line.
    reset_all();
    add_address("Able");
    add_address("Baker");
    book.current = nth_address(0);
    EXPECT_FALSE(run_edit({key(KEY_DOWN), key(KEY_PGDN), key(KEY_PGUP)}));
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "Able");
    EXPECT_EQ(edit_screen_state.position, 5);
    EXPECT_EQ(speaker.bells, 2);
}

TEST_F(FieldEntry, CursorCellAndHintWhileTyping) {
    add_address("Smith");
    script({key(KEY_END), ch('s')});
    // The queue runs out inside the line, so run_script is false and the line's live state can be
    // read.
    EXPECT_FALSE(run_script([] { edit_form_line(5); }));
    EXPECT_EQ(row_text(6, 17, 23), "Smiths ");
    // The cursor cell has moved to column 23, just after the typed s, while the cells before it
    // keep the 0x03 look.
    EXPECT_EQ(attr_at(23, 6), 0x50);
    EXPECT_TRUE(attrs_are(6, 17, 22, 0x03));
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
    EXPECT_TRUE(book.book_modified) << "counted as changed before it is stored";
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "Smith");
}

TEST_F(FieldEntry, NoMemoryForTheNewTextLeavesTheFieldEmpty) {
    AddressRecord& r = *add_address("Old");
    heap.fail = true;
    script(concat({text("New"), {key(KEY_ENTER)}}));
    EXPECT_FALSE(run_script([] { edit_form_line(5); }));
    EXPECT_EQ(row_text(1, 2, 43), "Insufficient memory; unable to update. . .");
    EXPECT_TRUE(attrs_are(1, 2, 43, 0x04));
    EXPECT_EQ(row_text(1, 44, 55), "press a key.");
    EXPECT_TRUE(attrs_are(1, 44, 55, 0x84));
    // The line stays in its wait for a key after the message, with the field already empty.
    EXPECT_EQ(field_text(r, FIELD_NAME), "") << "the old text was dropped before the new one could not be had";

    reset_all();
    AddressRecord& again = *add_address("Old");
    heap.fail = true;
    // The z ends the memory message; the line then returns 2, as when Esc leaves it.
    script(concat({text("New"), {key(KEY_ENTER), ch('z')}}));
    int code = -1;
    EXPECT_TRUE(run_script([&] { code = edit_form_line(5); }));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(field_text(again, FIELD_NAME), "") << "the old text is gone";
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));

    // On the form the failure sends the cursor back to the menu.
    reset_all();
    add_address("Old");
    // Down enters Name, the new text is typed and Tab tries to store it; the z at the end
    // dismisses the memory message.
    script(concat({{key(KEY_DOWN)}, text("New"), {key(KEY_TAB), ch('z')}}));
    // The screen buffer has to be had first, so memory runs out only once the line is entered.
    bool failing = false;
    backend.present = [&] {
        if (!failing && edit_screen_state.position == 5) {
            failing = true;
            heap.fail = true;
        }
    };
    EXPECT_FALSE(run_script([] { edit_screen(); }));
    EXPECT_TRUE(failing);
    // After the failure the keyboard goes back to menu item 1 and no markers remain; the Name
    // field is left empty.
    EXPECT_EQ(edit_screen_state.position, 1);
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "");
    EXPECT_EQ(shown_marker_lines(), 0);
}

// ---------------------------------------------------------------- random keys

void expect_chain_sound(const char* when) {
    size_t count = 0;
    // With no current address, the check on book.current passes from the start.
    bool current_found = !has_current_address();
    for (AddressRef a = book.addresses.begin(); a != book.addresses.end(); ++a) {
        ++count;
        if (a == book.current) current_found = true;
        // A note cursor is either NO_NOTE or an index within the address's own notes; each note
        // line holds at most 48 characters, and each field stays within field_limit.
        const bool note_found = a->current_note == NO_NOTE || (a->current_note >= 0 && a->current_note < note_count(*a));
        for (std::string_view n : NoteLines(*a)) EXPECT_LE(n.size(), 48u) << when;
        EXPECT_TRUE(note_found) << when << ": note cursor outside its chain";
        for (int f = 0; f < ADDRESS_FIELDS; ++f)
            EXPECT_LE(static_cast<int>(field_text(*a, f).size()), field_limit(f)) << when << ": field " << f;
    }
    // page.top may be the chain's end, as when there is no address, or else it must be one of the
    // chain's addresses.
    bool top_found = page.top == book.addresses.end();
    for (AddressRef a = book.addresses.begin(); a != book.addresses.end(); ++a)
        if (a == page.top) top_found = true;
    EXPECT_TRUE(top_found) << when << ": the browser's page starts outside the chain";
    size_t back = 0;
    // Counting from the back must give the same total as counting from the front and the same as
    // size().
    for (auto a = book.addresses.rbegin(); a != book.addresses.rend(); ++a) ++back;
    EXPECT_EQ(count, book.addresses.size()) << when;
    EXPECT_EQ(back, count) << when;
    EXPECT_TRUE(current_found) << when << ": current address outside the chain";
}

TEST_F(EditScreen, RandomKeysKeepTheChainSound) {
    // The pool mixes menu letters, answers, function keys, movement and edit keys, keypad keys,
    // Ctrl and Alt chords, Ctrl-Break and a pause.
    const std::vector<Step> keys = {
        ch('n'), ch('N'), ch('d'), ch('D'), ch('x'), ch('X'), ch('y'), ch('Y'), ch('a'), ch('Z'), ch('5'), ch(' '),
        ch('.'), key(KEY_F1), key(KEY_F2), key(KeyEvent{0x3D, 0}), key(KEY_F10), key(KEY_UP), key(KEY_DOWN),
        key(KEY_LEFT), key(KEY_RIGHT), key(KEY_HOME), key(KEY_END), key(KEY_PGUP), key(KEY_PGDN), key(KEY_INS),
        key(KEY_DEL), key(KEY_DEL, SHIFT_LEFT), key(KeyEvent{0x53, '.'}), key(KeyEvent{0x53, '.'}, SHIFT_RIGHT),
        key(KEY_BACKSPACE), key(KEY_BACKSPACE, SHIFT_LEFT), key(KEY_TAB), key(KEY_SHIFT_TAB, SHIFT_LEFT),
        key(KEY_ENTER), key(KEY_ESC), key(KEY_ESC), key(KEY_DOWN), key(KEY_ENTER),
        key(KeyEvent{0x1E, 0x01}, SHIFT_CTRL), key(KeyEvent{0x12, 0x05}, SHIFT_CTRL),
        key(KeyEvent{0x20, 0x04}, SHIFT_CTRL), key(KeyEvent{0x31, 0}, SHIFT_ALT), key(KeyEvent{0x2D, 0}, SHIFT_ALT),
        key(KeyEvent{0x73, 0}, SHIFT_CTRL), key(KeyEvent{0x48, '8'}), key(KeyEvent{0x50, '2'}), brk(),
        key(KeyEvent{0x0E, 0x7F}, SHIFT_CTRL), key(KeyEvent{0x1C, 0x0A}, SHIFT_CTRL), pause(3000),
    };
    // A fixed seed gives the same bursts on every run, so a failure can be replayed.
    std::mt19937 random(20240301);
    std::uniform_int_distribution<size_t> pick(0, keys.size() - 1);
    utility.sound_on = false;
    // Three addresses in different lists; Baker, made current, has one note with its note cursor
    // on it.
    add_address("Able", 1);
    const std::string_view baker_notes[] = {"a note"};
    set_all_notes(*add_address("Baker", 2), baker_notes);
    add_address("Charlie", 3);
    book.current = nth_address(1);
    book.current->current_note = 0;
    for (int round = 0; round < 60; ++round) {
        lists.slots[1].name = "A";
        // List A is active in every third round, so list walking and New with a list are exercised
        // too.
        lists.active = round % 3 == 0 ? 1 : 0;
        std::vector<Step> burst;
        for (int i = 0; i < 60; ++i) burst.push_back(keys[pick(random)]);
        script(burst);
        // A burst can outlast one opening of the screen, as when Exit returns, so the screen is
        // opened again until the queue is used up, at most 100 times; whatever is left is cleared.
        for (int opened = 0; !fake.script.empty() && opened < 100; ++opened) run_script([] { edit_screen(); });
        fake.script.clear();
        expect_chain_sound(("round " + std::to_string(round)).c_str());
        // The loop stops at the first round that fails, leaving that round's state to be studied.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
