// The exact bytes of every layout, as a port's file receives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "model/calendar.h"
#include "screens/files/files.h"
#include "screens/print/print.h"
#include "print/print_support.h"
#include "support/harness.h"

namespace {

using namespace print_test;

// Builds print jobs through the real layout functions and compares every byte that a port's file
// receives. Each case makes an address with make() from a Fields record, sets the display
// switches, the margin or the calendar month, runs one print call and reads the LPT1 file back.
// Jobs are appended to that file, so each case removes it first, and reset_book() empties the book
// between cases. The expected bytes are built from spaces(), lines(), m7() and phone_line(), so
// the column arithmetic stays visible.
struct Fields {
    const char* name = "";
    const char* department = "";
    const char* location = "";
    const char* street = "";
    const char* city = "";
    const char* email = "";
    const char* home = "";
    const char* work = "";
    const char* other = "";
};

// Creates the address in the lists given by list_bits and sets all eight other fields; an empty
// field is set to an empty string. The string_views point into `notes`, which lives until this
// function returns.
AddressRef make(const Fields& f, std::vector<std::string> notes = {}, uint16_t list_bits = 0) {
    AddressRef a = add_address(f.name, list_bits);
    set_field(*a, FIELD_DEPARTMENT, f.department);
    set_field(*a, FIELD_LOCATION, f.location);
    set_field(*a, FIELD_STREET, f.street);
    set_field(*a, FIELD_CITY_STATE_ZIP, f.city);
    set_field(*a, FIELD_EMAIL, f.email);
    set_field(*a, FIELD_HOME_PHONE, f.home);
    set_field(*a, FIELD_WORK_PHONE, f.work);
    set_field(*a, FIELD_OTHER_PHONE, f.other);
    const std::vector<std::string_view> lines(notes.begin(), notes.end());
    set_all_notes(*a, lines);
    return a;
}

const Fields FULL{"Ada Lovelace", "Analytical Society", "Room 12", "1 St James's Square", "London SW1Y 4JH",
                  "ada@example.org", "555-0101", "555-0202", "555-0303"};

// The address sheet's line of a number: the name line (or the margin), blanks to column 51,
// the number, blanks to column 68, the label.
std::string phone_line(const std::string& lead, const std::string& number, const std::string& label) {
    // An empty lead means there is no line for the number to share, so the number line starts with
    // the seven-blank margin. Worked example: m7("Ada Lovelace") is 19 characters, so 31 blanks
    // follow it; "555-0101" is 8 characters, so 9 blanks reach the label.
    const std::string start = lead.empty() ? spaces(7) : lead;
    return start + spaces(50 - static_cast<int>(start.size())) + number + spaces(17 - static_cast<int>(number.size())) + label;
}

// Every printed address line on the sheet sits behind a seven-blank margin.
std::string m7(const std::string& text) { return spaces(7) + text; }

class Layouts : public PrintTest {};

TEST_F(Layouts, AddressSheetEntries) {
    struct Case {
        const char* what;
        Fields fields;
        std::vector<std::string> notes;
        uint16_t switches;
        std::string expected;
    };
    // The name, department and location lines carry the home, work and other numbers, in that
    // order. The street and the city follow on their own lines. The e-mail ends at column 64, with
    // 49 blanks before its 15 characters. Then come one blank line, the notes without the empty
    // one, and two closing blank lines.
    const std::string full_entry =
        "\r\n" + phone_line(m7("Ada Lovelace"), "555-0101", "home") + "\r\n" +
        phone_line(m7("Analytical Society"), "555-0202", "work") + "\r\n" +
        phone_line(m7("Room 12"), "555-0303", "other") + "\r\n" + m7("1 St James's Square") + "\r\n" +
        m7("London SW1Y 4JH") + "\r\n" + spaces(64 - 15) + "ada@example.org\r\n" + "\r\n" + m7("First line") + "\r\n" +
        m7("after a blank one") + "\r\n" + lines(2);
    // With no department, the work number gets a margin-only line right after the name. With only
    // an other number, the empty name and department lines still print as blank lines before it.
    // The mask clears bits 1 to 4 and others but leaves the name and the e-mail. With no switch
    // on, only the opening line and the two closing lines remain.
    const std::vector<Case> cases = {
        {"a name and a work number", {.name = "Ada Lovelace", .work = "555-0202"}, {}, ALL_DISPLAY_SWITCHES,
         "\r\n" + m7("Ada Lovelace") + "\r\n" + phone_line("", "555-0202", "work") + "\r\n" + lines(2)},
        {"only an other number", {.other = "555-0303"}, {}, ALL_DISPLAY_SWITCHES,
         "\r\n" + lines(2) + phone_line("", "555-0303", "other") + "\r\n" + lines(2)},
        {"a home number and nothing else keeps the first line", {.home = "555-0101"}, {}, ALL_DISPLAY_SWITCHES,
         "\r\n" + phone_line("", "555-0101", "home") + "\r\n" + lines(2)},
        {"everything, with an empty note line left out", FULL, {"First line", "", "after a blank one"},
         ALL_DISPLAY_SWITCHES, full_entry},
        {"telephones, notes and address lines switched off", FULL, {"First line"},
         static_cast<uint16_t>(ALL_DISPLAY_SWITCHES & ~0x0B9E),
         "\r\n" + m7("Ada Lovelace") + "\r\n" + spaces(64 - 15) + "ada@example.org\r\n" + lines(2)},
        {"every switch off", FULL, {"First line"}, 0, "\r\n" + lines(2)},
    };
    // The switches are set after make(), so the case's mask is the one in force when print_address
    // prints the address just made.
    for (const Case& c : cases) {
        reset_book();
        std::filesystem::remove(dir_ / "LPT1.out");
        make(c.fields, c.notes);
        print_state.display_switches = c.switches;
        print_address();
        EXPECT_EQ(printed(), c.expected) << c.what;
    }
}

// The address is in no list (list bits 0) while list 1 is active, so the sheet holds only its
// opening "\r\n".
TEST_F(Layouts, AddressSheetPrintsOnlyTheLeadingLineForAnAddressOutsideTheActiveList) {
    lists.slots[1].name = "Friends";
    make({.name = "Stranger", .work = "555-0202"}, {}, 0);
    lists.active = 1;
    print_address();
    EXPECT_EQ(printed(), "\r\n");

    // A label prints the current address whatever list is active.
    std::filesystem::remove(dir_ / "LPT1.out");
    print_label();
    EXPECT_EQ(printed(), lines(2) + " Stranger\r\n" + lines(2) + "\r\n");
}

// Name lines print with one leading blank and are centred in five lines. One line gets two blank
// lines above and two below, three lines get one above and one below, and five lines fill the
// block. Zero name lines give six blank lines.
TEST_F(Layouts, LabelsCentreTheirNameLinesInFiveLinesAndAddASixth) {
    struct Case {
        int name_lines;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, lines(6)},
        {1, lines(2) + " Ada Lovelace\r\n" + lines(2) + "\r\n"},
        {3, lines(1) + " Ada Lovelace\r\n Analytical Society\r\n Room 12\r\n" + lines(1) + "\r\n"},
        {5, " Ada Lovelace\r\n Analytical Society\r\n Room 12\r\n 1 St James's Square\r\n London SW1Y 4JH\r\n\r\n"},
    };
    for (const Case& c : cases) {
        reset_book();
        std::filesystem::remove(dir_ / "LPT1.out");
        make(FULL, {"a note"});
        // The first c name-line switches stay on; telephones, e-mail and notes never print on a label.
        print_state.display_switches = ALL_DISPLAY_SWITCHES;
        // Clears switch bits name_lines through 4 and keeps bits 0 to name_lines−1. For 3, bits 3
        // and 4 are cleared, so the name, department and location stay.
        for (int field = c.name_lines; field < 5; ++field) print_state.display_switches &= static_cast<uint16_t>(~(1u << field));
        print_label();
        EXPECT_EQ(printed(), c.expected) << c.name_lines << " name lines";
    }

    // With no current address after reset_book, the label is six blank lines, the same as with
    // zero name lines.
    reset_book();
    std::filesystem::remove(dir_ / "LPT1.out");
    print_label();
    EXPECT_EQ(printed(), lines(6)) << "no current address";
}

// Builds overstrike bold the way print_bold sends it: the text, one backspace per character, then
// the text again. So "May" becomes "May\b\b\bMay".
std::string bold(const std::string& s) { return s + std::string(s.size(), '\b') + s; }

class MonthSheets : public PrintTest {
protected:
    // Months count from 1 here: 2 is February.
    void at(int month, int year) {
        calendar.month = month;
        calendar.year = year;
    }
};

TEST_F(MonthSheets, GridsAndTitles) {
    struct Case {
        int month, year;
        std::string expected;
    };
    const std::string header = "Sun Mon Tue Wed Thu Fri Sat\r\n";
    // The title is centred over the 27-column header by whole-number division. "February  2015" is
    // 14 characters, giving (27−14)/2 = 6 blanks; March gives 8, May 9 and September 6. Each day
    // cell is a blank, the day in two columns and a blank. A month whose first day falls on
    // weekday w (Sunday = 0) starts with 4w+2 blanks: 14 for the May case (Wednesday) and 26 for
    // March (Saturday).
    const std::vector<Case> cases = {
        // Starts on a Sunday and ends on a Saturday: a last line of one blank.
        {2, 2015,
         "\r\n" + spaces(6) + bold("February") + "  " + bold("2015") + "\r\n\r\n" + header +
             "  1   2   3   4   5   6   7\r\n"
             "  8   9  10  11  12  13  14\r\n"
             " 15  16  17  18  19  20  21\r\n"
             " 22  23  24  25  26  27  28\r\n"
             " \r\n"},
        // Starts on a Saturday.
        {3, 2025,
         "\r\n" + spaces(8) + bold("March") + "  " + bold("2025") + "\r\n\r\n" + header + spaces(26) + "1\r\n" +
             "  2   3   4   5   6   7   8\r\n"
             "  9  10  11  12  13  14  15\r\n"
             " 16  17  18  19  20  21  22\r\n"
             " 23  24  25  26  27  28  29\r\n"
             " 30  31  \r\n"},
        {5, 2024,
         "\r\n" + spaces(9) + bold("May") + "  " + bold("2024") + "\r\n\r\n" + header + spaces(14) + "1   2   3   4\r\n" +
             "  5   6   7   8   9  10  11\r\n"
             " 12  13  14  15  16  17  18\r\n"
             " 19  20  21  22  23  24  25\r\n"
             " 26  27  28  29  30  31  \r\n"},
        {9, 2024,
         "\r\n" + spaces(6) + bold("September") + "  " + bold("2024") + "\r\n\r\n" + header +
             "  1   2   3   4   5   6   7\r\n"
             "  8   9  10  11  12  13  14\r\n"
             " 15  16  17  18  19  20  21\r\n"
             " 22  23  24  25  26  27  28\r\n"
             " 29  30  \r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ / "LPT1.out");
        at(c.month, c.year);
        print_calendar();
        EXPECT_EQ(printed(), c.expected) << c.month << "/" << c.year;
    }
}

TEST_F(MonthSheets, TheMemoFollowsAfterTwoEmptyLinesInLinesOf28) {
    at(2, 2015);
    // The memo gets only the first 60 of the 61 characters. The ASSERT keeps the substr arithmetic
    // below valid: 28, 28 and the last 4 of those 60.
    ASSERT_TRUE(create_memo(1));
    const std::string memo = "Buy a new ribbon for the daisy wheel printer before the sale!";
    ASSERT_EQ(memo.size(), 61u);
    memos.current->text = memo.substr(0, 60);
    print_calendar();
    const std::string sheet = printed();
    const std::string grid_end = " 22  23  24  25  26  27  28\r\n \r\n";
    ASSERT_NE(sheet.find(grid_end), std::string::npos) << sheet;
    // After the grid's closing line come two empty lines, then the memo cut every 28 characters.
    EXPECT_EQ(sheet.substr(sheet.find(grid_end) + grid_end.size()),
              "\r\n\r\n" + memo.substr(0, 28) + "\r\n" + memo.substr(28, 28) + "\r\n" + memo.substr(56, 4) + "\r\n");
}

class Envelopes : public PrintTest {};

TEST_F(Envelopes, EighteenLinesWithTheReturnAddressLeftAndTheSendAddressIndented) {
    // The return address has only a name and a city. The expected block puts "London" directly
    // under the name, with the padding at the end of the five lines.
    const AddressRecord& from = *make({.name = "Ada Lovelace", .city = "London"});
    const AddressRecord& to = *make(FULL);
    struct Case {
        const char* what;
        int margin;
        const AddressRecord* from;
        const AddressRecord* to;
        std::string expected;
    };
    // Prints each text at the margin, then pads the block with blank lines to five lines.
    auto block = [](int margin, std::vector<std::string> texts) {
        std::string out;
        for (const std::string& t : texts) out += spaces(margin) + t + "\r\n";
        return out + lines(5 - static_cast<int>(texts.size()));
    };
    const std::vector<std::string> to_lines = {"Ada Lovelace", "Analytical Society", "Room 12", "1 St James's Square",
                                               "London SW1Y 4JH"};
    // The layout is the return block at the margin, four blank lines, the send block 25 columns
    // further in, and four more blank lines: 5+4+5+4 = 18 lines after the opening carriage return.
    // Margin 4 moves the send block to 29 blanks. Null records print their blocks as blank lines.
    const std::vector<Case> cases = {
        {"default margin", 1, &from, &to,
         "\r" + block(1, {"Ada Lovelace", "London"}) + lines(4) + block(26, to_lines) + lines(4)},
        {"margin 4", 4, &from, &to, "\r" + block(4, {"Ada Lovelace", "London"}) + lines(4) + block(29, to_lines) + lines(4)},
        {"both boxes cleared", 1, nullptr, nullptr, "\r" + lines(18)},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ / "LPT1.out");
        print_state.envelope_margin = c.margin;
        print_envelope(c.from, c.to);
        EXPECT_EQ(printed(), c.expected) << c.what;
    }
}

TEST_F(Envelopes, SwitchedOffNameLinesLeaveTheirLinesEmpty) {
    const AddressRecord& to = *make(FULL);
    // With no return address, its five lines plus the four-line gap give nine blank lines. The two
    // switched-on lines print together after 26 blanks. The three unused send lines plus the four
    // closing lines give seven.
    print_state.display_switches = 0x0011;  // the name and the city line
    print_envelope(nullptr, &to);
    EXPECT_EQ(printed(), "\r" + lines(9) + spaces(26) + "Ada Lovelace\r\n" + spaces(26) + "London SW1Y 4JH\r\n" + lines(7));
}

}  // namespace
