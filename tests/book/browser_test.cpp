/*
 * Drives the address browser through scripted keys and checks the screen rows, attributes, cursor
 * and page state it leaves. build_book lays out a test book, and the expected rows are built as
 * code page 437 strings from text_line, email_line and SEPARATOR before being converted for
 * comparison with row_text. browse scripts the keys and runs browse_addresses until they run out,
 * which reports whether the browser returned on its own. The tests cover the line layout under
 * display switches, highlight colours, cursor moves, scrolling and paging, active lists, the key
 * table and re-entry. A random-key run then checks that the chain, the notes and the page stay
 * consistent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "screens/print/print.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

// Control keys as scan code and ASCII pairs; the random test sends them with the Ctrl shift flag
// set.
constexpr KeyEvent KEY_CTRL_A{0x1E, 0x01}, KEY_CTRL_E{0x12, 0x05}, KEY_CTRL_D{0x20, 0x04};

// One address of a test book: texts by field number, note lines, highlight, list bits.
struct TestAddress {
    // Field number and text pairs, applied with set_field in the order listed.
    std::vector<std::pair<int, std::string>> fields;
    std::vector<std::string> notes;
    uint8_t highlight = 0;
    uint16_t list_bits = 0;
};

// Builds the book in the order given (each record is inserted before the
// previous one, so they are made from the last); the first is current.
void build_book(const std::vector<TestAddress>& wanted) {
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
        // An ASSERT inside a void helper only returns from the helper, so a failed insert shows up
        // as later failures in the calling test.
        ASSERT_TRUE(insert_address());
        for (const auto& [field, text] : it->fields) set_field(*book.current, field, text);
        for (const std::string& n : it->notes) {
            // The text is written to the current note, so the notes are stored where
            // insert_note_line left the current note; the layout test expects them in the order
            // listed.
            ASSERT_TRUE(insert_note_line(0));
            set_note_text(*book.current, book.current->current_note, n);
        }
        // The address starts with no current note, as the cursor tests expect on its field lines.
        book.current->current_note = NO_NOTE;
        book.current->highlight = it->highlight;
        book.current->list_bits = it->list_bits;
    }
    // The page is reset so browsing starts from the new chain, and the modified flag that the
    // inserts and edits may have set is cleared.
    reset_page(0);
    book.book_modified = false;
}

// An empty street adds no field, so such an address draws only a name line and its separator.
TestAddress named(const std::string& name, const std::string& street = "") {
    TestAddress s;
    s.fields.push_back({FIELD_NAME, name});
    if (!street.empty()) s.fields.push_back({FIELD_STREET, street});
    return s;
}

// --- expected rows, columns 1 to 50, in code page 437

std::string text_line(const std::string& left, const std::string& phone = "", char letter = ' ') {
    // Index 0 is screen column 1, which holds the cursor mark. Text starts at index 1 (column 2),
    // a phone at index 33 (column 34), and its letter at index 48 (column 49). For example,
    // text_line("Sales", "555-0101", 'w') puts "Sales" at columns 2 to 6 and "555-0101" at columns
    // 34 to 41.
    std::string s(50, ' ');
    s.replace(1, left.size(), left);
    s.replace(33, phone.size(), phone);
    s[48] = letter;
    return s;
}

std::string email_line(const std::string& email) {
    std::string s(50, ' ');
    s.replace(49 - email.size(), email.size(), email);
    return s;
}

// The two end bytes are the ones with_cursor replaces on the cursor's row; the test in
// whole_scroll spots a separator by its 0xFA byte at column 2.
const std::string SEPARATOR = "\x07" + std::string(48, '\xFA') + "\x07";
const std::string BLANK_LINE(50, ' ');

// These are the same mark bytes the tests read back with char_at at columns 1 and 50.
std::string with_cursor(std::string s) {
    s.front() = '\x10';
    s.back() = '\x11';
    return s;
}

// Rows 4 to 23 as expected: the lines given, the cursor on `cursor_row`, blank below.
std::vector<std::string> expected_page(std::vector<std::string> lines, int cursor_row) {
    // The list is padded to the 20 rows first, so cursor_row may point past the lines given, but
    // it must stay from 4 to 23.
    lines.resize(20, BLANK_LINE);
    lines[cursor_row - 4] = with_cursor(lines[cursor_row - 4]);
    std::vector<std::string> out;
    // row_text is what gets compared with this, so the expected bytes go through the same code
    // page conversion.
    for (const std::string& l : lines) out.push_back(cp437_to_utf8(l));
    return out;
}

std::vector<std::string> shown_page() {
    std::vector<std::string> out;
    for (int r = 4; r <= 23; ++r) out.push_back(row_text(r, 1, 50));
    return out;
}

// Columns 2 to 49 of rows 4 to 23: the text without the cursor marks.
std::vector<std::string> shown_text() {
    std::vector<std::string> out;
    for (int r = 4; r <= 23; ++r) out.push_back(row_text(r, 2, 49));
    return out;
}

// Runs the browser over the keys until the script runs out; true when it returned.
bool browse(const std::vector<Step>& keys, int clear = 1) {
    // clear becomes browse_addresses' second argument; the re-entry tests pass 0 so the browser
    // keeps its place.
    script(keys);
    return run_script([clear] { browse_addresses(1, clear); });
}

std::vector<Step> repeat(KeyEvent k, int n) { return std::vector<Step>(static_cast<size_t>(n), key(k)); }

class Browser : public ::testing::Test {
protected:
    // Each test starts from reset state; tests that loop over cases also reset before each case.
    void SetUp() override { reset_all(); }
};

TEST_F(Browser, LineModelShownAsRowsOfText) {
    // With 18 blanks ahead of it, this address fills columns 19 to 49, as the long-email case
    // spells out.
    const std::string email31 = "someone.with.a.long.name@ex.com";
    ASSERT_EQ(email31.size(), 31u);
    struct Case {
        const char* name;
        TestAddress address;
        uint16_t switches;
        std::vector<std::string> lines;
    };
    TestAddress full;
    full.fields = {{FIELD_NAME, "Jane Doe"},        {FIELD_DEPARTMENT, "Sales"},      {FIELD_LOCATION, "Building 4"},
                   {FIELD_STREET, "1 Main Street"}, {FIELD_CITY_STATE_ZIP, "Springfield IL 62701"},
                   {FIELD_EMAIL, "jane@example.com"}, {FIELD_HOME_PHONE, "555-0100"},
                   {FIELD_WORK_PHONE, "555-0101"},   {FIELD_OTHER_PHONE, "555-0102"}};
    full.notes = {"first note", "", "third note"};
    TestAddress name_and_other;
    name_and_other.fields = {{FIELD_NAME, "Only Name"}, {FIELD_OTHER_PHONE, "555-0199"}};
    TestAddress gaps;  // no name or department: the location takes the first line
    gaps.fields = {{FIELD_LOCATION, "Lab"}, {FIELD_CITY_STATE_ZIP, "Town"}, {FIELD_WORK_PHONE, "555-0123"}};
    TestAddress long_email;
    long_email.fields = {{FIELD_NAME, "E"}, {FIELD_EMAIL, email31}};
    TestAddress nothing;

    // Each case lists only the first address's lines; the loop adds the lines of the following
    // "Next" address.
    const std::vector<Case> cases = {
        {"all switches on, every part",
         full,
         ALL_DISPLAY_SWITCHES,
         {text_line("Jane Doe", "555-0100", 'h'), text_line("Sales", "555-0101", 'w'),
          text_line("Building 4", "555-0102", 'o'), text_line("1 Main Street"), text_line("Springfield IL 62701"),
          email_line("jane@example.com"), BLANK_LINE, text_line("first note"), BLANK_LINE, text_line("third note"),
          SEPARATOR}},
        {"only a name and an other phone",
         name_and_other,
         ALL_DISPLAY_SWITCHES,
         {text_line("Only Name"), BLANK_LINE, text_line("", "555-0199", 'o'), SEPARATOR}},
        {"hidden and empty fields are skipped, the phones keep their lines",
         gaps,
         ALL_DISPLAY_SWITCHES,
         {text_line("Lab"), text_line("Town", "555-0123", 'w'), SEPARATOR}},
        {"a 31-character e-mail ends at column 49",
         long_email,
         ALL_DISPLAY_SWITCHES,
         {text_line("E"), std::string(18, ' ') + email31 + " ", SEPARATOR}},
        {"notes switched off: no spacer, no note lines",
         full,
         static_cast<uint16_t>(ALL_DISPLAY_SWITCHES & ~(1u << SWITCH_NOTES)),
         {text_line("Jane Doe", "555-0100", 'h'), text_line("Sales", "555-0101", 'w'),
          text_line("Building 4", "555-0102", 'o'), text_line("1 Main Street"), text_line("Springfield IL 62701"),
          email_line("jane@example.com"), SEPARATOR}},
        {"name and phones switched off",
         full,
         static_cast<uint16_t>(ALL_DISPLAY_SWITCHES & ~0x381u),
         {text_line("Sales"), text_line("Building 4"), text_line("1 Main Street"),
          text_line("Springfield IL 62701"), email_line("jane@example.com"), BLANK_LINE, text_line("first note"),
          BLANK_LINE, text_line("third note"), SEPARATOR}},
        {"all switches off", full, 0, {SEPARATOR}},
        {"an address with no texts", nothing, ALL_DISPLAY_SWITCHES, {SEPARATOR}},
    };
    for (const Case& c : cases) {
        reset_all();
        // A second address follows, so the case also pins where the first address's lines end.
        build_book({c.address, named("Next")});
        print_state.display_switches = c.switches;
        // An empty script leaves the browser waiting for a key, so browse is false and the page as
        // first drawn is what gets checked.
        EXPECT_FALSE(browse({})) << c.name;
        std::vector<std::string> lines = c.lines;
        // Bit 0 acts as the name switch in these cases: with it clear, Next, which has only a
        // name, draws just its separator.
        const std::vector<std::string> next =
            (c.switches & 1) == 0 ? std::vector<std::string>{SEPARATOR}
                            : std::vector<std::string>{text_line("Next"), SEPARATOR};
        lines.insert(lines.end(), next.begin(), next.end());
        // No key was pressed, so the cursor sits on row 4, the first line.
        EXPECT_EQ(shown_page(), expected_page(lines, 4)) << c.name << "\n" << screen_text();
    }
}

TEST_F(Browser, HighlightedAddressesUseTheirOwnPair) {
    TestAddress marked = named("Marked", "Road");
    marked.highlight = 1;
    // Plain takes rows 4 and 5 (name and separator), and Marked takes rows 6 to 8 (name, street
    // and separator).
    build_book({named("Plain"), marked});
    EXPECT_FALSE(browse({}));
    // attrs_are takes a row and then a column range, while attr_at and char_at take a column and
    // then a row.
    EXPECT_TRUE(attrs_are(4, 2, 6, 0x07)) << "plain name";
    EXPECT_TRUE(attrs_are(6, 2, 7, 0x0E)) << "highlighted name";
    EXPECT_TRUE(attrs_are(7, 2, 5, 0x0E)) << "highlighted street";
    EXPECT_TRUE(attrs_are(5, 1, 50, 0x08)) << "separators keep their own pair";
    EXPECT_TRUE(attrs_are(8, 1, 50, 0x08)) << "separators keep their own pair";
    EXPECT_EQ(attr_at(1, 4), 0x0A) << "cursor mark";
    EXPECT_EQ(attr_at(50, 4), 0x0A);
    EXPECT_EQ(attr_at(1, 6), 0x00) << "ends of other lines are blanked in (0, 0)";
    EXPECT_EQ(attr_at(50, 7), 0x00);
}

TEST_F(Browser, WithAllSwitchesOffTheCursorGoesFromSeparatorToSeparator) {
    for (int downs = 0; downs <= 3; ++downs) {
        reset_all();
        build_book({named("A"), named("B"), named("C")});
        print_state.display_switches = 0;
        EXPECT_FALSE(browse(repeat(KEY_DOWN, downs)));
        // Three separators fill rows 4 to 6, so the cursor stops on row 6 after two Downs, and a
        // third Down has no effect.
        const int row = 4 + std::min(downs, 2);
        EXPECT_EQ(shown_page(), expected_page({SEPARATOR, SEPARATOR, SEPARATOR}, row)) << downs;
        // The address under the cursor becomes current: row 4 is A, row 5 is B and row 6 is C.
        EXPECT_EQ(field_text(*book.current, FIELD_NAME), std::string(1, static_cast<char>('A' + row - 4))) << downs;
        // A cursor_kind of -1 marks a separator row; the cursor cases below show 0 on field and
        // spacer lines and 1 on note lines.
        EXPECT_EQ(page.cursor_kind, -1);
        EXPECT_TRUE(speaker.tones.empty()) << "Down at the end of a short page is silent";
    }
}

TEST_F(Browser, CursorMovesWithinThePageAndMakesItsAddressCurrent) {
    TestAddress noted = named("B", "B street");
    noted.notes = {"b1", "b2"};
    build_book({named("A", "A street"), noted});
    struct Case {
        int downs;
        int row;
        const char* current;
        int kind;
        const char* note;  // the current note's text, or null for none
    };
    // A fills rows 4 to 6. B's name and street are on rows 7 and 8, the blank spacer before its
    // notes is on row 9, b1 and b2 are on rows 10 and 11, and its separator is on row 12. On the
    // separator the current note stays at b2, and twelve Downs still stop on row 12, the last line
    // of this short page.
    const std::vector<Case> cases = {
        {0, 4, "A", 0, nullptr},  {2, 6, "A", -1, nullptr}, {3, 7, "B", 0, nullptr},   {5, 9, "B", 0, nullptr},
        {6, 10, "B", 1, "b1"},    {7, 11, "B", 1, "b2"},    {8, 12, "B", -1, "b2"},    {12, 12, "B", -1, "b2"},
    };
    for (const Case& c : cases) {
        reset_all();
        build_book({named("A", "A street"), noted});
        EXPECT_FALSE(browse(repeat(KEY_DOWN, c.downs)));
        EXPECT_EQ(page.cursor_row, c.row) << c.downs;
        EXPECT_EQ(field_text(*book.current, FIELD_NAME), c.current) << c.downs;
        EXPECT_EQ(page.cursor_kind, c.kind) << c.downs;
        if (c.note) {
            ASSERT_NE(book.current->current_note, NO_NOTE) << c.downs;
            EXPECT_EQ(note_text(*book.current, book.current->current_note), c.note) << c.downs;
        } else {
            EXPECT_EQ(book.current->current_note, NO_NOTE) << c.downs;
        }
        EXPECT_EQ(char_at(1, c.row), 0x10) << c.downs;
        EXPECT_EQ(char_at(50, c.row), 0x11) << c.downs;
    }
}

// A book of `count` addresses of three lines each: name, street, separator.
std::vector<TestAddress> uniform_book(int count) {
    std::vector<TestAddress> wanted;
    for (int i = 0; i < count; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", i);
        wanted.push_back(named(std::string("Name ") + buf, std::string("Street ") + buf));
    }
    return wanted;
}

// The lines of uniform_book(count) from line `first` on.
std::vector<std::string> uniform_lines(int count, int first) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", i);
        lines.push_back(text_line(std::string("Name ") + buf));
        lines.push_back(text_line(std::string("Street ") + buf));
        lines.push_back(SEPARATOR);
    }
    // The lines scrolled above row 4 are dropped, and at most 20 are kept to fill rows 4 to 23.
    lines.erase(lines.begin(), lines.begin() + first);
    if (lines.size() > 20) lines.resize(20);
    return lines;
}

TEST_F(Browser, ScrollingAndPagingAtThePageEdges) {
    struct Case {
        const char* name;
        int addresses;
        std::vector<Step> keys;
        int first_line;  // the book's line now on row 4
        int cursor_row;
    };
    // Concatenates runs of a key repeated a given number of times.
    auto keys = [](std::initializer_list<std::pair<KeyEvent, int>> runs) {
        std::vector<Step> out;
        for (const auto& [k, n] : runs) {
            std::vector<Step> r = repeat(k, n);
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    };
    const std::vector<Case> cases = {
        {"Down to row 23 of a full page", 10, keys({{KEY_DOWN, 19}}), 0, 23},
        {"Down on row 23 scrolls one line", 10, keys({{KEY_DOWN, 20}}), 1, 23},
        {"Down on row 23 three times", 10, keys({{KEY_DOWN, 22}}), 3, 23},
        {"Down past the end shortens the page to the last separator", 10, keys({{KEY_DOWN, 40}}), 11, 22},
        {"Up on row 4 scrolls back", 10, keys({{KEY_DOWN, 22}, {KEY_UP, 21}}), 1, 4},
        {"Up at the very top does nothing", 10, keys({{KEY_UP, 3}}), 0, 4},
        {"Down on the last line of a short page", 3, keys({{KEY_DOWN, 12}}), 0, 12},
        {"PgDn on a short page does nothing", 3, keys({{KEY_PGDN, 1}}), 0, 4},
        {"PgDn pages by 19 lines", 10, keys({{KEY_PGDN, 1}}), 19, 4},
        {"PgDn twice: the second page is not full", 10, keys({{KEY_PGDN, 2}}), 19, 4},
        {"PgDn then PgUp", 10, keys({{KEY_PGDN, 1}, {KEY_PGUP, 1}}), 0, 4},
        {"PgUp at the top does nothing", 10, keys({{KEY_PGUP, 2}}), 0, 4},
        {"PgUp stops at the first line", 10, keys({{KEY_DOWN, 25}, {KEY_PGUP, 1}}), 0, 23},
        {"PgDn with the cursor low lands on the last separator", 10, keys({{KEY_DOWN, 16}, {KEY_PGDN, 1}}), 19, 14},
        {"PgDn on a full page ending at the last separator", 10, keys({{KEY_DOWN, 29}, {KEY_PGDN, 1}}), 29, 4},
    };
    for (const Case& c : cases) {
        reset_all();
        build_book(uniform_book(c.addresses));
        EXPECT_FALSE(browse(c.keys)) << c.name;
        EXPECT_EQ(shown_page(), expected_page(uniform_lines(c.addresses, c.first_line), c.cursor_row))
            << c.name << "\n" << screen_text();
        EXPECT_EQ(page.cursor_row, c.cursor_row) << c.name;
        const int line = c.first_line + c.cursor_row - 4;
        EXPECT_EQ(book.current, nth_address(line / 3)) << c.name;
        EXPECT_EQ(page.cursor_kind, line % 3 == 2 ? -1 : 0) << c.name;
        // speaker.tones collects the tone that refused keys produce.
        EXPECT_TRUE(speaker.tones.empty()) << c.name << ": no key here is refused";
    }
}

// Every address of a mixed book drawn from its first line: the whole scroll, without the cursor marks.
std::vector<std::string> whole_scroll() {
    // Each address in turn is made the page top and drawn alone, and rows are collected up to its
    // separator. An address longer than 20 lines would be cut short here, so the mixed book keeps
    // each address within one page.
    std::vector<std::string> lines;
    for (AddressRef a = book.addresses.begin(); a != book.addresses.end(); ++a) {
        reset_page(0);
        page.top = a;
        page.cursor_row = 23;
        clear_area(1, 4, 50, 23, ATTR_BLANK);
        draw_page(1);
        for (int r = 4; r <= 23; ++r) {
            lines.push_back(row_text(r, 2, 49));
            if (char_at(2, r) == 0xFA) break;
        }
    }
    return lines;
}

std::vector<TestAddress> mixed_book() {
    TestAddress a;
    a.fields = {{FIELD_NAME, "Ann"},        {FIELD_DEPARTMENT, "Dept"},   {FIELD_LOCATION, "Loc"},
                {FIELD_STREET, "Street"},   {FIELD_CITY_STATE_ZIP, "City"}, {FIELD_EMAIL, "ann@x.org"},
                {FIELD_HOME_PHONE, "1"},    {FIELD_WORK_PHONE, "2"},      {FIELD_OTHER_PHONE, "3"}};
    a.notes = {"a1", "", "a3"};
    TestAddress b;
    b.fields = {{FIELD_NAME, "Bob"}, {FIELD_OTHER_PHONE, "4"}};
    TestAddress c;
    c.fields = {{FIELD_DEPARTMENT, "Cdept"}, {FIELD_WORK_PHONE, "5"}, {FIELD_EMAIL, "c@x.org"}};
    TestAddress d = named("Dan");
    d.highlight = 1;
    TestAddress e;
    e.fields = {{FIELD_CITY_STATE_ZIP, "Eville"}, {FIELD_HOME_PHONE, "6"}};
    e.notes = {"e1", "e2", "e3"};
    TestAddress f;  // nothing at all: a bare separator
    TestAddress g;
    g.fields = {{FIELD_STREET, "Gstreet"}, {FIELD_CITY_STATE_ZIP, "Gcity"}, {FIELD_EMAIL, "g@x.org"}};
    TestAddress h;
    h.fields = {{FIELD_NAME, "Hal"}, {FIELD_HOME_PHONE, "7"}, {FIELD_WORK_PHONE, "8"}, {FIELD_OTHER_PHONE, "9"}};
    h.notes = {"h1"};
    return {a, b, c, d, e, f, g, h};
}

// The screen always shows a 20-line window of the whole scroll, whichever
// way the window got there: line by line at the edges or a page at a time.
TEST_F(Browser, EveryMoveShowsAWindowOfTheWholeScroll) {
    build_book(mixed_book());
    const std::vector<std::string> scroll = whole_scroll();
    // The count pins the mixed book's layout; the window and press arithmetic below depend on it.
    ASSERT_EQ(scroll.size(), 38u);
    const int total = static_cast<int>(scroll.size());
    // The rows are padded with 48 blanks to match shown_text, which reads columns 2 to 49.
    auto window = [&](int first) {
        std::vector<std::string> w(scroll.begin() + first, scroll.begin() + std::min(first + 20, total));
        w.resize(20, std::string(48, ' '));
        return w;
    };

    // whole_scroll moved the page state, so the book is built again before browsing.
    reset_all();
    build_book(mixed_book());
    int first = 0, cursor = 4;
    std::vector<Step> keys;
    std::vector<std::pair<int, int>> expected;  // (first line, cursor row) after each key
    auto press = [&](KeyEvent k) {
        const int last_row = std::min(23, 4 + total - first - 1);
        if (k == KEY_DOWN) {
            if (cursor < last_row) ++cursor;
            else if (last_row == 23) ++first;
        } else if (k == KEY_UP) {
            if (cursor > 4) --cursor;
            else if (first > 0) --first;
        } else if (k == KEY_PGDN) {
            if (last_row == 23) first = std::min(first + 19, total - 1);
        } else if (k == KEY_PGUP) {
            first = std::max(first - 19, 0);
        }
        cursor = std::min(cursor, std::min(23, 4 + total - first - 1));
        keys.push_back(key(k));
        expected.push_back({first, cursor});
    };
    // Forty-five Downs run past the 38-line end so the bottom edge is exercised, and forty-five
    // Ups return to the top.
    for (int i = 0; i < 45; ++i) press(KEY_DOWN);
    for (int i = 0; i < 45; ++i) press(KEY_UP);
    for (KeyEvent k : {KEY_PGDN, KEY_PGDN, KEY_PGUP, KEY_DOWN, KEY_PGDN, KEY_PGUP, KEY_PGUP, KEY_DOWN, KEY_DOWN,
                       KEY_DOWN, KEY_PGDN, KEY_UP, KEY_UP, KEY_PGUP})
        press(k);

    // One key at a time, re-entering the browser, which keeps its place.
    for (size_t i = 0; i < keys.size(); ++i) {
        // Each call runs one key with clear 0, so the expected place carries over from the
        // previous call.
        EXPECT_FALSE(browse({keys[i]}, 0));
        EXPECT_EQ(shown_text(), window(expected[i].first)) << "key " << i << "\n" << screen_text();
        EXPECT_EQ(page.cursor_row, expected[i].second) << "key " << i;
        EXPECT_EQ(char_at(1, page.cursor_row), 0x10) << "key " << i;
    }
    EXPECT_TRUE(speaker.tones.empty());
}

TEST_F(Browser, CursorLandsOnTheLastSeparatorAfterTheBookShrinks) {
    build_book(uniform_book(10));
    EXPECT_FALSE(browse(repeat(KEY_DOWN, 16)));  // row 20: the street of address 5
    ASSERT_EQ(page.cursor_row, 20);
    // Delete addresses 3 to 9: the page keeps addresses 0 to 2, nine lines.
    for (int i = 0; i < 7; ++i) {
        // After each deletion the next address becomes address 3, so seven rounds remove addresses
        // 3 to 9.
        book.current = nth_address(3);
        delete_current_address();
    }
    // Three addresses leave nine lines on rows 4 to 12, so the cursor from row 20 falls back to
    // the separator on row 12.
    draw_page(1);
    EXPECT_EQ(page.last_row, 12);
    EXPECT_EQ(page.cursor_row, 12);
    EXPECT_EQ(page.cursor_kind, -1);
    EXPECT_EQ(book.current, nth_address(2));
    EXPECT_EQ(shown_page(), expected_page(uniform_lines(3, 0), 12));
}

TEST_F(Browser, AddressesOutsideTheActiveListTakeNoLines) {
    struct Case {
        const char* name;
        std::vector<uint16_t> bits;  // list bits of A, B, C, D
        int current;                 // current (and stored top) address when entering
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"top outside: the member before it",
         {1, 0, 1, 0},
         1,
         {text_line("A"), SEPARATOR, text_line("C"), SEPARATOR}},
        {"top outside with no member before: the member after it",
         {0, 0, 1, 1},
         1,
         {text_line("C"), SEPARATOR, text_line("D"), SEPARATOR}},
        {"top inside", {0, 1, 0, 1}, 3, {text_line("D"), SEPARATOR}},
    };
    for (const Case& c : cases) {
        reset_all();
        std::vector<TestAddress> wanted;
        for (size_t i = 0; i < 4; ++i) {
            wanted.push_back(named(std::string(1, static_cast<char>('A' + i))));
            wanted.back().list_bits = c.bits[i];
        }
        build_book(wanted);
        // Only addresses whose list_bits are 1 count as members of active list slot 1 in these
        // cases.
        lists.active = 1;
        book.current = nth_address(c.current);
        reset_page(0);
        EXPECT_FALSE(browse(repeat(KEY_DOWN, 10))) << c.name;
        // Ten Downs run past the end, leaving the cursor on the last separator, at row 3 plus the
        // number of lines.
        EXPECT_EQ(shown_page(), expected_page(c.lines, 3 + static_cast<int>(c.lines.size()))) << c.name;
        // The second-to-last line is the last member's name, and index 1 (column 2) holds its
        // single letter.
        EXPECT_EQ(field_text(*book.current, FIELD_NAME), std::string(1, c.lines[c.lines.size() - 2][1])) << c.name;
    }
}

TEST_F(Browser, NothingToShowBlanksThePageAndReturns) {
    for (int with_list : {0, 1}) {
        reset_all();
        if (with_list) build_book({named("A")});
        lists.active = with_list;  // slot 1 has no member
        // The area is filled with a non-blank attribute and some text, so the browser's blanking
        // can be seen.
        clear_area(1, 4, 50, 23, 0x07, 0x07);
        put_text(2, 10, "left over", ATTR_PLAIN);
        // The browser returns at once, even with no keys.
        EXPECT_TRUE(browse({}));
        EXPECT_TRUE(attrs_are(10, 1, 50, 0x00)) << with_list;
        EXPECT_EQ(row_text(10, 1, 50), std::string(50, ' ')) << with_list;
        EXPECT_EQ(attr_at(3, 2), 0x20) << "the Edit item is highlighted again";
        EXPECT_EQ(page.top, book.addresses.end());
    }
}

TEST_F(Browser, KeyTable) {
    struct Case {
        const char* name;
        std::vector<Step> keys;
        bool returns;
        bool tones;
    };
    const std::vector<Case> cases = {
        {"Esc returns", {key(KEY_ESC)}, true, false},
        {"F10 returns", {key(KEY_F10)}, true, false},
        {"keypad 8 under Num Lock is refused", {key(KeyEvent{0x48, '8'})}, false, true},
        {"a letter is refused", {ch('x')}, false, true},
        {"Enter is refused", {key(KEY_ENTER)}, false, true},
        {"Home is refused", {key(KEY_HOME)}, false, true},
        {"Ctrl-Break is refused", {brk()}, false, true},
    };
    for (const Case& c : cases) {
        reset_all();
        build_book({named("A"), named("B")});
        // The selected item and browse_addresses' first argument are both 4; on return the Sort
        // item at columns 27 to 32 of row 2 shows highlighted.
        shell.selected = 4;
        script(c.keys);
        const bool returned = run_script([] { browse_addresses(4, 1); });
        EXPECT_EQ(returned, c.returns) << c.name;
        EXPECT_EQ(!speaker.tones.empty(), c.tones) << c.name;
        if (c.returns) {
            EXPECT_EQ(row_text(2, 27, 32), " Sort ") << c.name;
            EXPECT_TRUE(attrs_are(2, 27, 32, 0x20)) << c.name;
            // The hint at row 25 reads "-Cancel" once the browser has returned and "-Menu  " while
            // it is still browsing.
            EXPECT_EQ(row_text(25, 26, 32), "-Cancel") << c.name;
        } else {
            EXPECT_FALSE(attrs_are(2, 27, 32, 0x20)) << c.name << ": no item highlighted while browsing";
            EXPECT_EQ(row_text(25, 26, 32), "-Menu  ") << c.name;
        }
    }
}

TEST_F(Browser, LeftAndRightHandTheKeyboardToTheCalendar) {
    for (KeyEvent side : {KEY_LEFT, KEY_RIGHT}) {
        reset_all();
        build_book({named("A"), named("B")});
        script({key(side)});
        EXPECT_FALSE(run_script([] { browse_addresses(1, 1); }));
        // The corner at row 3, column 51 shows which box has the keyboard: double-lined for the
        // calendar and single-lined for the browser.
        EXPECT_EQ(row_text(3, 51, 51), "╔") << "the calendar has the keyboard";
        EXPECT_EQ(row_text(25, 26, 32), "-Cancel");
        reset_all();
        build_book({named("A"), named("B")});
        // Esc leaves the calendar, and the following Down is handled by the browser, which moves
        // the cursor from row 4 to row 5.
        script({key(side), key(KEY_ESC), key(KEY_DOWN)});
        EXPECT_FALSE(run_script([] { browse_addresses(1, 1); }));
        EXPECT_EQ(row_text(3, 51, 51), "┌") << "back in the browser";
        EXPECT_EQ(page.cursor_row, 5) << "the browser goes on after the calendar";
        EXPECT_TRUE(speaker.tones.empty());
    }
}

TEST_F(Browser, HelpAndQuickSaveKeepTheBrowserRunning) {
    build_book({named("A"), named("B")});
    script({key(KEY_F1)});
    EXPECT_FALSE(run_script([] { browse_addresses(1, 1); }));
    EXPECT_NE(screen_text().find("HELP for NAVIGATING"), std::string::npos) << screen_text();

    reset_all();
    build_book({named("A"), named("B")});
    // The save refuses without a file; the key that ends its message moves the cursor.
    EXPECT_FALSE(browse({key(KEY_F2), key(KEY_DOWN)}));
    EXPECT_EQ(page.cursor_row, 5);
    // Row 1 is blank at columns 1 to 61, so the save's message is gone after the key that ended
    // it.
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
}

TEST_F(Browser, ReenteringKeepsThePlaceUnlessTheCurrentAddressMoved) {
    build_book(uniform_book(10));
    EXPECT_TRUE(browse({key(KEY_DOWN), key(KEY_PGDN), key(KEY_DOWN), key(KEY_ESC)}));
    EXPECT_EQ(page.top, nth_address(6));
    EXPECT_EQ(page.cursor_row, 6);
    // Re-entering with clear 0 redraws the same page.
    EXPECT_FALSE(browse({}, 0));
    EXPECT_EQ(shown_page(), expected_page(uniform_lines(10, 19), 6));

    // A command elsewhere moved the current address and reset the page.
    book.current = nth_address(2);
    // After reset_page the browser starts from the current address, putting its name line on row
    // 4.
    reset_page(0);
    EXPECT_FALSE(browse({}));
    EXPECT_EQ(shown_page(), expected_page(uniform_lines(10, 6), 4));
}

// ---------------------------------------------------------------- random keys

void check_invariants(size_t addresses, const char* where) {
    // Failures are labelled with the list setting under test.
    SCOPED_TRACE(where);
    ASSERT_EQ(book.addresses.size(), addresses);
    bool current_found = false, top_found = page.top == book.addresses.end();
    for (AddressRef a = book.addresses.begin(); a != book.addresses.end(); ++a) {
        current_found = current_found || a == book.current;
        top_found = top_found || a == page.top;
        // The current note must be none or an index inside its own address's notes.
        const bool note_found = a->current_note == NO_NOTE || (a->current_note >= 0 && a->current_note < note_count(*a));
        for (std::string_view n : NoteLines(*a)) {
            EXPECT_LE(n.size(), 48u);
            EXPECT_TRUE(n.empty() || n.back() != ' ') << "trailing blanks are never stored";
        }
        EXPECT_TRUE(note_found) << "current note inside its own chain";
    }
    EXPECT_TRUE(current_found) << "current address inside the chain";
    ASSERT_TRUE(top_found) << "page top inside the chain";
    // When the page starts inside an address's notes, the test requires top_phase 8 and a top_note
    // within that address's note count.
    if (page.has_top_note) {
        ASSERT_NE(page.top, book.addresses.end());
        EXPECT_EQ(page.top_phase, 8);
        const bool inside = page.top_note >= 0 && page.top_note < note_count(*page.top);
        EXPECT_TRUE(inside) << "top note inside the top address's notes";
    }
    EXPECT_GE(page.cursor_row, 4);
    EXPECT_LE(page.cursor_row, 23);
}

TEST_F(Browser, RandomKeysKeepTheChainConsistent) {
    // Some keys appear more than once so they are picked more often.
    const std::vector<KeyEvent> table = {
        KEY_CTRL_A, KEY_CTRL_A, KEY_CTRL_E, KEY_CTRL_E, KEY_CTRL_D, KEY_CTRL_D, KEY_UP,    KEY_UP,
        KEY_DOWN,   KEY_DOWN,   KEY_DOWN,   KEY_PGUP,   KEY_PGDN,   KEY_LEFT,   KEY_RIGHT, KEY_HOME,
        KEY_END,    KEY_ENTER,  KEY_ENTER,  KEY_ESC,    KEY_ESC,    KEY_F1,     KEY_F2,    KEY_F10,
        KEY_DEL,    KEY_INS,    KEY_BACKSPACE, KEY_TAB, {0x15, 'y'}, {0x15, 'y'}, {0x31, 'n'}, {0x1E, 'a'},
        {0x39, ' '}, {0x2C, 'Z'}, {0x48, '8'}, {0x3D, 0}, KEY_BREAK, {0x0E, 0x7F}, {0x53, '.'},
    };
    for (int active : {0, 1}) {
        reset_all();
        std::vector<TestAddress> wanted = mixed_book();
        // Addresses whose index leaves 1 when divided by 3 (b, e and h) are left out of list slot
        // 1, and all the others are members.
        for (size_t i = 0; i < wanted.size(); ++i) wanted[i].list_bits = i % 3 == 1 ? 0 : 1;
        build_book(wanted);
        lists.active = active;
        // A fixed seed for each run makes any failure repeat exactly.
        std::mt19937 rng(20240301u + static_cast<unsigned>(active));
        std::uniform_int_distribution<size_t> pick(0, table.size() - 1);
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 300; ++i) {
                const KeyEvent k = table[pick(rng)];
                // Break goes through brk(); the ASCII 1, 4 and 5 entries, which are Ctrl-A, Ctrl-D
                // and Ctrl-E, get the Ctrl shift flag.
                if (k == KEY_BREAK)
                    script({brk()});
                else
                    script({key(k, k.ascii == 0x01 || k.ascii == 0x04 || k.ascii == 0x05 ? SHIFT_CTRL : 0)});
            }
            // browse_addresses is called again each time it returns, with clear alternating by
            // round, until the script runs out, the book has no current address, or 10000 visits
            // pass.
            run_script([round] {
                for (int visits = 0; visits < 10000 && has_current_address(); ++visits) browse_addresses(1, round % 2);
            });
            // Keys left in the script are dropped so they do not carry into the next round.
            fake.script.clear();
            // The address count must not change, so no key in the table may add or remove an
            // address.
            check_invariants(wanted.size(), active ? "list active" : "entire list");
            // ASSERTs inside check_invariants only return from it, so the test stops here on a
            // fatal failure.
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
