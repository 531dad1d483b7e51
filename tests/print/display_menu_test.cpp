/*
 * Drives display_menu with scripted keys through the test harness, then reads back screen cells
 * and the globals print_state, lists, book and page to see what the menu drew and changed. Every
 * test starts from reset_all, so no state carries over between cases. start_at picks the current
 * address and resets the page. shown_focus and shown_values read the highlight and the switch
 * column straight from screen attributes and text, so the checks follow what is drawn rather than
 * the menu's internal state. run_display's result tells whether the menu handed control back
 * through the browser before the keys ran out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "screens/print/print.h"
#include "support/harness.h"

namespace {

// Position of the address from the start of book.addresses; the reference must point into that
// same list.
int index_of(AddressRef a) { return static_cast<int>(std::distance(book.addresses.begin(), a)); }

// Clearing book_modified here lets tests check that the menu itself never marks the book as
// changed.
void start_at(int n) {
    book.current = nth_address(n);
    reset_page(0);
    book.book_modified = false;
}

// Runs the Display menu over the keys; true when it came back (through the browser).
bool run_display(const std::vector<Step>& keys) {
    script(keys);
    return run_script([] { display_menu(); });
}

// The string must not be longer than width; otherwise the unsigned subtraction wraps and the
// string constructor throws.
std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// Where the menu's highlight is: the bar item, or a row of the list or switch column.
struct Focus {
    char where;  // 'b' bar, 'l' list column, 's' switch column, '-' nowhere
    int index;
    bool operator==(const Focus&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Focus& f) { return os << f.where << f.index; }

// The highlight attribute 0x20 is probed on row 4 one column after each bar item's start (7, 20,
// 30), then at column 9 and column 31 on rows 6 to 10, which map to rows 1 to 5. The bar is
// checked first and the first match wins.
Focus shown_focus() {
    static constexpr int BAR_COLUMN[3] = {6, 19, 29};
    for (int item = 1; item <= 3; ++item)
        if (attr_at(BAR_COLUMN[item - 1] + 1, 4) == 0x20) return {'b', item};
    for (int row = 6; row <= 10; ++row) {
        if (attr_at(9, row) == 0x20) return {'l', row - 5};
        if (attr_at(31, row) == 0x20) return {'s', row - 5};
    }
    return {'-', 0};
}

// The five values of the switch column, top to bottom.
std::vector<std::string> shown_values() {
    std::vector<std::string> out;
    // Each value takes columns 53 to 57, so it is five characters wide, like " yes " or " no  ".
    for (int row = 6; row <= 10; ++row) out.push_back(row_text(row, 53, 57));
    return out;
}

const std::vector<std::string> ALL_YES(5, " yes ");
const std::vector<std::string> ALL_NO(5, " no  ");

class DisplayMenu : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        // The blank screen keeps cells drawn by an earlier test from matching this test's checks.
        clear_screen(0x00, 0x00);
    }
};

TEST_F(DisplayMenu, OpensOnEverythingWithBothColumns) {
    add_address("Ann");
    start_at(0);
    lists.slots[1].name = "Friends";

    // With no keys the menu does not come back, and the screen it drew on opening stays in place
    // for the checks below.
    EXPECT_FALSE(run_display({}));

    EXPECT_EQ(row_text(4, 6, 34), " Everything   Nothing   Exit ");
    EXPECT_TRUE(attrs_are(4, 6, 17, 0x20));
    EXPECT_EQ(attr_at(20, 4), 0x02);
    EXPECT_TRUE(attrs_are(4, 29, 30, 0x07));
    EXPECT_EQ(attr_at(31, 4), 0x02);
    EXPECT_EQ(char_at(4, 3), 0xC9);
    EXPECT_EQ(char_at(59, 11), 0xBC);
    for (int column : {9, 17}) {
        EXPECT_EQ(char_at(column, 2), 0xB3);
        EXPECT_EQ(char_at(column, 3), 0xCF);
        EXPECT_EQ(attr_at(column, 3), 0x06);
    }
    EXPECT_EQ(char_at(1, 3), 0xC4);
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");

    // The mark sits before the active list; only named slots get rows, so row 8 stays blank with
    // attribute 0.
    EXPECT_EQ(row_text(6, 7, 29), "\u2666 " + padded("Entire List", 21));
    EXPECT_EQ(row_text(7, 7, 29), "  " + padded("Friends", 21));
    EXPECT_TRUE(attrs_are(7, 7, 29, 0x07));
    EXPECT_EQ(row_text(8, 7, 29), std::string(23, ' '));
    EXPECT_TRUE(attrs_are(8, 7, 29, 0x00));

    const char* labels[5] = {"Name", "Address", "E-Mail", "Telephone", "Note"};
    for (int i = 0; i < 5; ++i) {
        // Each switch row shows its label padded to 21 characters; a fresh state shows every
        // switch as yes.
        EXPECT_EQ(row_text(6 + i, 31, 57), " " + padded(labels[i], 21) + " yes ");
        EXPECT_TRUE(attrs_are(6 + i, 31, 57, 0x07));
    }
}

TEST_F(DisplayMenu, EverythingAndNothingSetAllTwelveSwitches) {
    struct Case {
        const char* what;
        uint16_t before;
        std::vector<Step> keys;
        uint16_t after;
        Focus focus;
    };
    // Everything and Nothing change only the low twelve bits, 0x0FFF, and leave 0x1000 as it was:
    // 0x1FFF becomes 0x1000 and 0x0421 becomes 0x0FFF. The highlight ends on the chosen bar item,
    // even when 'e' is pressed while Exit was selected.
    const std::vector<Case> cases = {
        {"N", 0x1FFF, {ch('N')}, 0x1000, {'b', 2}},
        {"n", 0x0FFF, {ch('n')}, 0x0000, {'b', 2}},
        {"Enter on Nothing", 0x0FFF, {key(KEY_RIGHT), key(KEY_ENTER)}, 0x0000, {'b', 2}},
        {"E", 0x1000, {ch('E')}, 0x1FFF, {'b', 1}},
        {"e after Exit was selected", 0x0000, {key(KEY_END), ch('e')}, 0x0FFF, {'b', 1}},
        {"Enter on Everything", 0x0421, {key(KEY_ENTER)}, 0x0FFF, {'b', 1}},
    };
    for (const Case& c : cases) {
        reset_all();
        print_state.display_switches = c.before;
        EXPECT_FALSE(run_display(c.keys)) << c.what;
        EXPECT_EQ(print_state.display_switches, c.after) << c.what;
        EXPECT_EQ(shown_values(), (c.after & 0x0FFF) ? ALL_YES : ALL_NO) << c.what;
        EXPECT_EQ(shown_focus(), c.focus) << c.what;
    }
}

TEST_F(DisplayMenu, SwitchRowsToggleTheirBitsTogether) {
    struct Case {
        int row;
        uint16_t bits;      // what the row sets
        uint16_t cleared;   // bits off beforehand, other than the row's own shown bit
    };
    // A row owns a group of bits: row 2 covers four bits and row 4 three. For row 2 the switches
    // start at 0x0FEB, the first Enter clears the whole group to 0x0FE1, and the second run sets
    // it again to 0x0FFF.
    const Case cases[] = {
        {1, 0x0001, 0x0000},
        {2, 0x001E, 0x0014},  // location and city-state-zip off, department on
        {3, 0x0040, 0x0000},
        {4, 0x0380, 0x0300},  // work and other phone off, home phone on
        {5, 0x0800, 0x0000},
    };
    for (const Case& c : cases) {
        reset_all();
        // With the switch column remembered, the first Down enters it at row 1 and each further
        // Down moves one row lower, so c.row Downs reach row c.row.
        print_state.display_last_column = 0;
        const uint16_t before = static_cast<uint16_t>(0x0FFF & ~c.cleared);
        print_state.display_switches = before;
        std::vector<Step> keys(static_cast<size_t>(c.row), key(KEY_DOWN));
        keys.push_back(key(KEY_ENTER));

        EXPECT_FALSE(run_display(keys)) << c.row;
        EXPECT_EQ(print_state.display_switches, before & ~c.bits) << c.row;
        EXPECT_EQ(row_text(5 + c.row, 53, 57), " no  ") << c.row;
        // After the toggle the highlight stays on the whole row, columns 31 to 57.
        EXPECT_TRUE(attrs_are(5 + c.row, 31, 57, 0x20)) << c.row;

        // The second run starts from the switches the first one left, so the same keys turn the
        // group back on.
        EXPECT_FALSE(run_display(keys)) << c.row;
        EXPECT_EQ(print_state.display_switches, 0x0FFF) << c.row;
        EXPECT_EQ(row_text(5 + c.row, 53, 57), " yes ") << c.row;
    }
}

TEST_F(DisplayMenu, FocusMovesBetweenTheBarAndTheColumns) {
    struct Case {
        const char* what;
        int named;  // how many of slots 1 and 2 have a name
        int last_column;
        std::vector<Step> keys;
        Focus focus;
        int last_column_after;
        bool refused;
    };
    // last_column 0 means the switch column and 1 the list column, which holds Entire List plus
    // one row per named slot. In the Left case Up reaches Note on row 5, and Left lands on row 2
    // because only two list rows exist. Moving, ESC and Home or End leave the remembered column
    // alone; only Right and Left change it.
    const std::vector<Case> cases = {
        {"Up with no lists reaches the Entire List", 0, 1, {key(KEY_UP)}, {'l', 1}, 1, false},
        {"Up into the switches reaches Note", 2, 0, {key(KEY_UP)}, {'s', 5}, 0, false},
        {"Up into the lists reaches the last list", 2, 1, {key(KEY_UP)}, {'l', 3}, 1, false},
        {"Right keeps the row", 2, 1, {key(KEY_UP), key(KEY_RIGHT)}, {'s', 3}, 0, false},
        {"Left keeps the row within the lists", 1, 0, {key(KEY_UP), key(KEY_LEFT)}, {'l', 2}, 1, false},
        {"below the last row back to the remembered item", 0, 1,
         {key(KEY_RIGHT), key(KEY_DOWN), key(KEY_DOWN)}, {'b', 2}, 1, false},
        {"ESC back to the bar", 0, 0, {key(KEY_END), key(KEY_DOWN), key(KEY_END), key(KEY_ESC)}, {'b', 3}, 0, false},
        {"Home and End in a column", 2, 1, {key(KEY_DOWN), key(KEY_END)}, {'l', 3}, 1, false},
        {"X refused in a column", 0, 1, {key(KEY_DOWN), ch('x')}, {'l', 1}, 1, true},
        {"ESC on the bar does nothing", 0, 1, {key(KEY_RIGHT), key(KEY_ESC)}, {'b', 2}, 1, false},
    };
    for (const Case& c : cases) {
        reset_all();
        if (c.named >= 1) lists.slots[1].name = "Friends";
        if (c.named >= 2) lists.slots[2].name = "Work";
        print_state.display_last_column = c.last_column;
        EXPECT_FALSE(run_display(c.keys)) << c.what;
        EXPECT_EQ(shown_focus(), c.focus) << c.what;
        EXPECT_EQ(print_state.display_last_column, c.last_column_after) << c.what;
        // A refused key is seen only as a tone recorded by the speaker.
        EXPECT_EQ(!speaker.tones.empty(), c.refused) << c.what;
    }
}

TEST_F(DisplayMenu, ChoosingAListKeepsTheCurrentAddressInIt) {
    struct Case {
        const char* what;
        std::vector<uint16_t> bits;
        int current;
        int current_after;
    };
    // bits[i] is address i's membership in slot 1. A current address outside the list moves back
    // to the nearest earlier member, or failing that forward to the nearest later one: with {0, 0,
    // 1} and current 0 it moves to 2.
    const std::vector<Case> cases = {
        {"back to the previous member", {1, 0, 1}, 1, 0},
        {"on to the next member when none precedes", {0, 0, 1}, 0, 2},
        {"stays when the list holds none of the addresses", {0, 0, 0}, 1, 1},
        {"stays when already a member", {1, 1, 0}, 1, 1},
    };
    for (const Case& c : cases) {
        reset_all();
        for (size_t i = 0; i < c.bits.size(); ++i) add_address("A" + std::to_string(i), c.bits[i]);
        start_at(c.current);
        lists.slots[1].name = "Friends";

        // The first Down enters the list column at Entire List, the second reaches Friends, and
        // Enter makes it the active list.
        EXPECT_FALSE(run_display({key(KEY_DOWN), key(KEY_DOWN), key(KEY_ENTER)})) << c.what;
        EXPECT_EQ(lists.active, 1) << c.what;
        EXPECT_EQ(index_of(book.current), c.current_after) << c.what;
        // The active-list mark moves from the Entire List row to the Friends row.
        EXPECT_EQ(char_at(7, 7), 0x04) << c.what;
        EXPECT_EQ(char_at(7, 6), ' ') << c.what;
        EXPECT_EQ(shown_focus(), (Focus{'l', 2})) << c.what;
        EXPECT_FALSE(book.book_modified) << c.what;
    }
}

TEST_F(DisplayMenu, NothingShowsEveryAddressAsABareSeparator) {
    for (const char* name : {"Ann", "Bob", "Cat"}) {
        AddressRef a = add_address(name);
        set_field(*a, FIELD_HOME_PHONE, "555-0100");
        set_field(*a, FIELD_EMAIL, "x@example.com");
        set_field(*a, FIELD_SPARE_A, "spare");
    }
    start_at(0);
    ASSERT_TRUE(insert_note_line(0));
    set_note_text(*book.current, book.current->current_note, "a note");

    EXPECT_FALSE(run_display({ch('n'), ch('x')}));  // the browser now has the keyboard

    // 48 filler characters sit between the end marks of each separator; row 4 holds the current
    // address with its own end marks, and no field or note text appears anywhere.
    const std::string dots(48, '\xFA');
    EXPECT_EQ(row_text(4, 1, 50), cp437_to_utf8("\x10" + dots + "\x11"));
    for (int row : {5, 6}) {
        EXPECT_EQ(row_text(row, 1, 50), cp437_to_utf8("\x07" + dots + "\x07")) << row;
        EXPECT_TRUE(attrs_are(row, 1, 50, 0x08)) << row;
    }
    for (int row = 7; row <= 23; ++row) EXPECT_EQ(row_text(row, 1, 50), std::string(50, ' ')) << row;
    EXPECT_EQ(char_at(1, 3), 0xCD);
    EXPECT_EQ(row_text(3, 20, 30), "Entire List");
    // The menu's box is erased from the screen once the browser takes over.
    EXPECT_EQ(row_text(5, 51, 59), std::string(9, ' '));  // the box is gone
}

TEST_F(DisplayMenu, ThePageStartsAgainOnlyWhenASwitchChanged) {
    const std::string email_line = std::string(33, ' ') + "bob@example.com";
    const std::string name_line = padded("Bob", 48);
    struct Case {
        const char* what;
        std::vector<Step> keys;  // ending on the bar
        // A reference to email_line or name_line, which outlive the cases vector.
        const std::string& top_line;
    };
    // Any Everything press or row toggle restarts the page at Bob's name, even when the switches
    // end up the same as before; choosing a list leaves the page at its mid-address top line.
    const std::vector<Case> cases = {
        {"nothing changed", {}, email_line},
        {"Everything with everything on", {ch('e')}, name_line},
        {"a row toggled back", {key(KEY_DOWN), key(KEY_RIGHT), key(KEY_ENTER), key(KEY_ENTER), key(KEY_ESC)}, name_line},
        {"a list chosen", {key(KEY_DOWN), key(KEY_ENTER), key(KEY_UP)}, email_line},
    };
    for (const Case& c : cases) {
        reset_all();
        set_field(*add_address("Ann"), FIELD_EMAIL, "ann@example.com");
        set_field(*add_address("Bob"), FIELD_EMAIL, "bob@example.com");
        start_at(1);
        // Phase and counter together place the page's top inside Bob's entry rather than at his
        // name.
        page.top_phase = 6;  // the page starts at Bob's e-mail line
        page.top_counter = 9;

        std::vector<Step> keys = c.keys;
        keys.push_back(ch('x'));
        EXPECT_FALSE(run_display(keys)) << c.what;
        EXPECT_EQ(row_text(4, 2, 49), c.top_line) << c.what;
    }
}

TEST_F(DisplayMenu, NoMemoryForTheMenu) {
    // With allocation failing, the menu only shows its message on row 1 and waits for a key.
    heap.fail = true;
    EXPECT_FALSE(run_display({}));
    const std::string message = "Insufficient memory; unable to alter lists. . .";
    EXPECT_EQ(row_text(1, 2, 60), message + "press a key.");
    // Only the "press a key." part of the message, columns 49 to 60, gets attribute 0x84.
    EXPECT_TRUE(attrs_are(1, 49, 60, 0x84));

    // The key dismisses the message and control returns through the browser, which clears row 1
    // and does not draw the menu box.
    EXPECT_TRUE(run_display({ch('a')}));
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00));
    EXPECT_EQ(attr_at(10, 2), 0x20);  // the Display item is highlighted again
    EXPECT_EQ(char_at(4, 3), ' ');
}

}  // namespace
