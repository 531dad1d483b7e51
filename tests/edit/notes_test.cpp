/*
 * Tests how the address browser handles note lines: refusing commands where they cannot act,
 * inserting with Ctrl+A, editing with Ctrl+E, deleting with Ctrl+D, cancelling with Esc, the
 * 48-character line limit and running out of memory. Each case resets the global state and builds
 * a book with build_book. It may then move the page fields directly, queue keystrokes through
 * browse and run browse_addresses on them. Afterwards it reads the stored notes,
 * book.book_modified, the page cursor and the screen cells. The row helpers turn screen cells into
 * strings so that whole page regions can be compared with SEP, line and cursor_line.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/edit/edit.h"
#include "screens/print/print.h"
#include "support/harness.h"

namespace {

// Each command is sent with SHIFT_CTRL as the modifier, through key(c.key, SHIFT_CTRL).
constexpr KeyEvent KEY_CTRL_A{0x1E, 0x01}, KEY_CTRL_E{0x12, 0x05}, KEY_CTRL_D{0x20, 0x04};

// One address to build; notes are listed in the order notes_of later returns them.
struct TestAddress {
    std::string name;
    std::string street;
    std::vector<std::string> notes;
};

// Builds the book in the order given; the first address is current and on top of the page.
void build_book(const std::vector<TestAddress>& wanted) {
    // Walks the list backwards, so the last address inserted is the first one wanted, and it ends
    // up current and on top.
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
        // ASSERT_TRUE inside a void helper only returns from build_book, so the calling test goes
        // on after a failed insert.
        ASSERT_TRUE(insert_address());
        set_field(*book.current, FIELD_NAME, it->name);
        set_field(*book.current, FIELD_STREET, it->street);
        for (const std::string& n : it->notes) {
            // The text goes to current_note, the line this insertion just made.
            ASSERT_TRUE(insert_note_line(0));
            set_note_text(*book.current, book.current->current_note, n);
        }
        // Leaves no note selected, so the browser starts from the address itself and not from its
        // last note line.
        book.current->current_note = NO_NOTE;
    }
    // The page and the modified flag are reset last, so the test sees only the changes made by the
    // browsed keys.
    reset_page(0);
    book.book_modified = false;
}

// Walks the list linearly; n must be below the number of addresses.
AddressRecord& address(int n) { return *std::next(book.addresses.begin(), n); }

// Copies each line out of the NoteLines views, so the result can still be compared after the book
// changes.
std::vector<std::string> notes_of(const AddressRecord& r) {
    std::vector<std::string> out;
    for (std::string_view n : NoteLines(r)) out.emplace_back(n);
    return out;
}

// Puts note `n` of the first address on row 4.
void top_at_note(int n) {
    // Sets the page fields directly instead of scrolling, so the first page row starts inside the
    // first address's notes.
    page.top = book.addresses.begin();
    page.top_phase = 8;
    page.top_counter = 11;
    page.top_note = n;
    page.has_top_note = true;
}

// Columns 1 to 50 of a page row with the cursor marks and separators as plain characters.
std::string row(int r) {
    // Trailing blanks are cut after the loop. An empty row therefore compares equal to "", and
    // line() needs no padding, while cursor_line keeps its end mark at column 50.
    std::string s;
    for (int c = 1; c <= 50; ++c) {
        const uint8_t ch = char_at(c, r);
        // The mapped characters are the ones SEP, SEP_CURSOR and cursor_line are built from.
        s += ch == 0xFA ? '.' : ch == 0x07 ? '|' : ch == 0x10 ? '>' : ch == 0x11 ? '<' : static_cast<char>(ch);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Inclusive on both ends; callers pass 4 and 3 + n to get n rows starting at row 4.
std::vector<std::string> rows(int first, int last) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) out.push_back(row(r));
    return out;
}

// 50 columns: an edge mark, 48 fill characters and an edge mark, as row() renders a separator.
const std::string SEP = "|" + std::string(48, '.') + "|";
const std::string SEP_CURSOR = ">" + std::string(48, '.') + "<";
// Column 1 is blank when the cursor is elsewhere; the text starts in column 2.
std::string line(const std::string& text) { return " " + text; }
// Pads to 48 so the end mark lands in column 50, e.g. "Hello" gives '>' + Hello + 43 blanks + '<'.
// The text must be at most 48 characters.
std::string cursor_line(const std::string& text) { return ">" + text + std::string(48 - text.size(), ' ') + "<"; }

// The cursor starts on row 4, so n downs put it on row 4 + n. For example, in small_book 3 downs
// reach A's separator on row 7.
std::vector<Step> keys_then(int downs, std::vector<Step> more) {
    std::vector<Step> out(static_cast<size_t>(downs), key(KEY_DOWN));
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// Enter ends an edit that is kept, Esc one that is cancelled.
std::vector<Step> typed(const std::string& s, KeyEvent end) {
    std::vector<Step> out = text(s);
    out.push_back(key(end));
    return out;
}

// Every test expects false from it.
bool browse(const std::vector<Step>& keys) {
    script(keys);
    return run_script([] { browse_addresses(1, 1); });
}

class Notes : public ::testing::Test {
protected:
    // Loops over cases call reset_all again themselves, because SetUp runs once per TEST_F.
    void SetUp() override { reset_all(); }
};

// A with one note: name 4, spacer 5, note 6, separator 7; B: name 8, separator 9.
std::vector<TestAddress> small_book() { return {{"A", "", {"n1"}}, {"B", "", {}}}; }

TEST_F(Notes, CommandsWhereTheyCannotActAreRefused) {
    const std::string insert_msg = "Unable to insert a note at this location.";
    const std::string edit_msg = "Unable to edit a note at this location.";
    const std::string delete_msg = "Unable to delete a note at this location.";
    const std::string switch_msg = "Select 'yes' for note within the \"Display\" menu.";
    struct Case {
        const char* name;
        bool notes_on;
        int downs;
        KeyEvent key;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Ctrl+A on a name line", true, 0, KEY_CTRL_A, insert_msg},
        {"Ctrl+A on the spacer", true, 1, KEY_CTRL_A, insert_msg},
        {"Ctrl+E on a name line", true, 0, KEY_CTRL_E, edit_msg},
        {"Ctrl+E on the spacer", true, 1, KEY_CTRL_E, edit_msg},
        {"Ctrl+E on a separator", true, 3, KEY_CTRL_E, edit_msg},
        {"Ctrl+D on the spacer", true, 1, KEY_CTRL_D, delete_msg},
        {"Ctrl+D on a separator", true, 3, KEY_CTRL_D, delete_msg},
        {"notes off: Ctrl+A", false, 1, KEY_CTRL_A, switch_msg},
        {"notes off: Ctrl+E", false, 1, KEY_CTRL_E, switch_msg},
        {"notes off: Ctrl+D", false, 1, KEY_CTRL_D, switch_msg},
    };
    for (const Case& c : cases) {
        // Each case runs twice: once to read the message, and once with a following key to see
        // that the key clears the message.
        for (bool next_key : {false, true}) {
            reset_all();
            build_book(small_book());
            // Clearing this display switch hides notes; the command must then point the user to
            // the Display menu.
            if (!c.notes_on) print_state.display_switches &= ~(1u << SWITCH_NOTES);
            std::vector<Step> keys = keys_then(c.downs, {key(c.key, SHIFT_CTRL)});
            if (next_key) keys.push_back(key(KEY_UP));
            EXPECT_FALSE(browse(keys)) << c.name;
            EXPECT_EQ(notes_of(address(0)), std::vector<std::string>{"n1"}) << c.name;
            EXPECT_FALSE(book.book_modified) << c.name;
            // A refusal is shown only as text: no tones are played.
            EXPECT_TRUE(speaker.tones.empty()) << c.name;
            if (!next_key) {
                // The message sits in row 1 from column 2 to column 1 + its length.
                EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(c.message.size())), c.message) << c.name;
                EXPECT_EQ(attr_at(2, 1), 0x04) << c.name;
            } else {
                // The key that ends the message is not used up: it moves the cursor.
                EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' ')) << c.name;
                // The Up key is still applied. From row 4 + downs it goes to 3 + downs, except on
                // the top name line, where the cursor stays on row 4.
                EXPECT_EQ(page.cursor_row, c.downs == 0 ? 4 : 3 + c.downs) << c.name;
            }
        }
    }
}

TEST_F(Notes, CtrlAOnASeparatorWithoutNotesMakesTheFirstLine) {
    build_book({{"A", "Street", {}}, {"B", "", {}}});
    // A: name 4, street 5, separator 6. The editor opens on the row after the new spacer.
    EXPECT_FALSE(browse(keys_then(2, {key(KEY_CTRL_A, SHIFT_CTRL)})));
    // Two downs put the cursor on A's separator on row 6. The new spacer takes row 6 and the
    // editor opens on row 7.
    EXPECT_EQ(page.cursor_row, 7);
    EXPECT_EQ(row(6), "") << "the spacer";
    EXPECT_EQ(char_at(1, 7), 0xAF);
    EXPECT_EQ(char_at(50, 7), 0xAE);
    EXPECT_EQ(attr_at(1, 7), 0x05);
    EXPECT_EQ(attr_at(50, 7), 0x05);
    EXPECT_EQ(attr_at(2, 7), 0x50) << "the editor's cursor cell";
    // While a line is being edited, row 25 shows -Undo where it shows -Menu after the edit ends
    // (see the next test).
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
    // An empty line already exists in the book during editing.
    EXPECT_EQ(notes_of(address(0)), std::vector<std::string>{""});
    EXPECT_FALSE(book.book_modified) << "a new line alone is no change";

}

// Takes a by value and appends b, so the caller's vectors are left as they were.
std::vector<Step> concat(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rows for case 2: A 4, spacer 5, n1 6, n2 7. Three downs put the cursor on n2, and Hello goes in
// above it on row 7. In case 3, three downs reach the separator on row 7, and Hello is added after
// n1.
TEST_F(Notes, CtrlAInsertsAndEditsTheNewLine) {
    struct Case {
        const char* name;
        std::vector<TestAddress> book;
        void (*setup)();  // puts the page somewhere else than the first line
        int downs;
        std::vector<std::string> notes;
        int cursor_row;
        std::vector<std::string> page_rows;  // rows 4 on
    };
    const std::vector<Case> cases = {
        {"on a separator without notes",
         {{"A", "Street", {}}, {"B", "", {}}},
         nullptr,
         2,
         {"Hello"},
         7,
         {line("A"), line("Street"), "", cursor_line("Hello"), SEP, line("B"), SEP}},
        {"on a note line: above it",
         {{"A", "", {"n1", "n2"}}, {"B", "", {}}},
         nullptr,
         3,
         {"n1", "Hello", "n2"},
         7,
         {line("A"), "", line("n1"), cursor_line("Hello"), line("n2"), SEP, line("B"), SEP}},
        {"on the separator of an address with notes: after the last line",
         {{"A", "", {"n1"}}, {"B", "", {}}},
         nullptr,
         3,
         {"n1", "Hello"},
         7,
         {line("A"), "", line("n1"), cursor_line("Hello"), SEP, line("B"), SEP}},
        {"on a note line on row 4",
         {{"A", "", {"n1", "n2"}}, {"B", "", {}}},
         [] { top_at_note(1); },
         0,
         {"n1", "Hello", "n2"},
         4,
         {cursor_line("Hello"), line("n2"), SEP, line("B"), SEP}},
        {"on a separator on row 4 of an address without notes",
         {{"A", "", {}}, {"B", "", {}}},
         [] {
             // No top note is set here, unlike top_at_note, so row 4 is A's separator and not a
             // note line.
             page.top_phase = 9;
             page.top_counter = 12;
         },
         0,
         {"Hello"},
         4,
         {cursor_line("Hello"), SEP, line("B"), SEP}},
    };
    for (const Case& c : cases) {
        reset_all();
        build_book(c.book);
        if (c.setup) c.setup();
        EXPECT_FALSE(browse(concat(keys_then(c.downs, {key(KEY_CTRL_A, SHIFT_CTRL)}), typed("Hello", KEY_ENTER))))
            << c.name;
        EXPECT_EQ(notes_of(address(0)), c.notes) << c.name;
        EXPECT_TRUE(book.book_modified) << c.name;
        EXPECT_EQ(page.cursor_row, c.cursor_row) << c.name;
        // These tests expect cursor_kind 1 on a note line, -1 on a separator and 0 on a name line.
        EXPECT_EQ(page.cursor_kind, 1) << c.name;
        // ASSERT stops the case here, so note_text is never read with NO_NOTE.
        ASSERT_NE(address(0).current_note, NO_NOTE) << c.name;
        EXPECT_EQ(note_text(address(0), address(0).current_note), "Hello") << c.name;
        EXPECT_EQ(rows(4, 3 + static_cast<int>(c.page_rows.size())), c.page_rows) << c.name << "\n" << screen_text();
        EXPECT_EQ(row_text(25, 26, 32), "-Menu  ") << c.name;
    }
}

// Each case runs with the modified flag both clear and set, to show that Esc leaves the flag as it
// found it.
TEST_F(Notes, EscOnANewOrBlankLineRemovesIt) {
    struct Case {
        const char* name;
        std::vector<std::string> notes;
        int top_note;
        int downs;
        KeyEvent command;
        std::vector<std::string> notes_after;
        std::vector<std::string> page_rows;
    };
    const std::vector<Case> cases = {
        {"Ctrl+A, Esc on a separator without notes",
         {},
         -1,
         1,
         KEY_CTRL_A,
         {},
         // The cursor went down onto the new line; with it gone, B's name is there.
         {line("A"), SEP, ">B" + std::string(47, ' ') + "<", SEP}},
        {"Ctrl+A, Esc on a note line", {"n1"}, -1, 2, KEY_CTRL_A, {"n1"}, {line("A"), "", cursor_line("n1"), SEP}},
        {"Ctrl+A, Esc on row 4", {"n1", "n2"}, 1, 0, KEY_CTRL_A, {"n1", "n2"}, {cursor_line("n2"), SEP, line("B")}},
        {"Ctrl+E, Esc on a blank line", {"", "n2"}, -1, 2, KEY_CTRL_E, {"n2"}, {line("A"), "", cursor_line("n2"), SEP}},
        {"Ctrl+E, Esc on the only line, a blank one",
         {""},
         -1,
         2,
         KEY_CTRL_E,
         {},
         {line("A"), SEP, ">B" + std::string(47, ' ') + "<", SEP}},
        {"Ctrl+E, Esc on a blank line on row 4", {"n1", "", "n3"}, 1, 0, KEY_CTRL_E, {"n1", "n3"},
         {cursor_line("n3"), SEP, line("B")}},
    };
    for (const Case& c : cases) {
        for (bool modified : {false, true}) {
            reset_all();
            build_book({{"A", "", c.notes}, {"B", "", {}}});
            // A top_note of -1 keeps the default page, with A's name on row 4.
            if (c.top_note >= 0) top_at_note(c.top_note);
            book.book_modified = modified;
            EXPECT_FALSE(browse(concat(keys_then(c.downs, {key(c.command, SHIFT_CTRL)}), typed("", KEY_ESC))))
                << c.name;
            EXPECT_EQ(notes_of(address(0)), c.notes_after) << c.name;
            EXPECT_EQ(book.book_modified, modified) << c.name << ": Esc changes nothing";
            EXPECT_EQ(rows(4, 3 + static_cast<int>(c.page_rows.size())), c.page_rows) << c.name << "\n"
                                                                                         << screen_text();
        }
    }
}

// Typing overwrites from the start of the line: "XY" over "keep" stores "XYep".
TEST_F(Notes, EditingALineWithText) {
    struct Case {
        const char* name;
        std::vector<Step> keys;  // after Ctrl+E on "keep" (row 6)
        std::vector<std::string> notes;
        bool modified;
    };
    const std::vector<Case> cases = {
        {"Esc restores the text", typed("XYZ", KEY_ESC), {"keep", "n2"}, false},
        {"Enter stores the overtyped text", typed("XY", KEY_ENTER), {"XYep", "n2"}, true},
        {"Enter on a line emptied with Shift+Del keeps a blank line",
         {key(KEY_DEL, SHIFT_LEFT), key(KEY_ENTER)},
         {"", "n2"},
         true},
        {"trailing blanks are dropped, leading ones kept",
         {key(KEY_DEL, SHIFT_LEFT), ch(' '), ch('a'), ch(' '), ch(' '), key(KEY_ENTER)},
         {" a", "n2"},
         true},
    };
    for (const Case& c : cases) {
        reset_all();
        // Rows: A 4, spacer 5, keep 6, n2 7. Two downs reach "keep".
        build_book({{"A", "", {"keep", "n2"}}});
        EXPECT_FALSE(browse(concat(keys_then(2, {key(KEY_CTRL_E, SHIFT_CTRL)}), c.keys))) << c.name;
        EXPECT_EQ(notes_of(address(0)), c.notes) << c.name;
        EXPECT_EQ(book.book_modified, c.modified) << c.name;
        // After the edit ends, the cursor stays on the edited line, showing its stored text.
        EXPECT_EQ(row(6), cursor_line(c.notes[0])) << c.name;
        EXPECT_EQ(page.cursor_row, 6) << c.name;
    }
}

// The answer step follows Ctrl+D directly. Only 'y' deletes; 'n' and Esc keep the lines.
TEST_F(Notes, CtrlDDeletesTheLineUnderTheCursor) {
    struct Case {
        const char* name;
        std::vector<std::string> notes;
        int top_note;
        int downs;
        Step answer;
        std::vector<std::string> notes_after;
        std::vector<std::string> page_rows;
        int cursor_kind;
    };
    const std::vector<Case> cases = {
        {"a line on row 4: the next line moves up",
         {"n1", "n2", "n3"},
         1,
         0,
         ch('y'),
         {"n1", "n3"},
         {cursor_line("n3"), SEP, line("B"), SEP},
         1},
        {"the last line on row 4: the separator moves up",
         {"n1", "n2"},
         1,
         0,
         ch('y'),
         {"n1"},
         {SEP_CURSOR, line("B"), SEP},
         -1},
        {"the only line on row 4", {"n1"}, 0, 0, ch('y'), {}, {SEP_CURSOR, line("B"), SEP}, -1},
        {"a line below row 4",
         {"n1", "n2", "n3"},
         -1,
         3,
         ch('y'),
         {"n1", "n3"},
         {line("A"), "", line("n1"), cursor_line("n3"), SEP, line("B"), SEP},
         1},
        {"the only line below row 4: the spacer goes too",
         {"n1"},
         -1,
         2,
         ch('y'),
         {},
         {line("A"), SEP, ">B" + std::string(47, ' ') + "<", SEP},
         0},
        {"answered No", {"n1", "n2"}, -1, 2, ch('n'), {"n1", "n2"},
         {line("A"), "", cursor_line("n1"), line("n2"), SEP}, 1},
        {"answered with Esc", {"n1", "n2"}, -1, 2, key(KEY_ESC), {"n1", "n2"},
         {line("A"), "", cursor_line("n1"), line("n2"), SEP}, 1},
    };
    for (const Case& c : cases) {
        reset_all();
        build_book({{"A", "", c.notes}, {"B", "", {}}});
        if (c.top_note >= 0) top_at_note(c.top_note);
        // The answer key is sent right after Ctrl+D.
        EXPECT_FALSE(browse(keys_then(c.downs, {key(KEY_CTRL_D, SHIFT_CTRL), c.answer}))) << c.name;
        EXPECT_EQ(notes_of(address(0)), c.notes_after) << c.name;
        // The book counts as modified only when a line was actually deleted.
        EXPECT_EQ(book.book_modified, c.notes_after != c.notes) << c.name;
        EXPECT_EQ(rows(4, 3 + static_cast<int>(c.page_rows.size())), c.page_rows) << c.name << "\n" << screen_text();
        EXPECT_EQ(page.cursor_kind, c.cursor_kind) << c.name;
    }

    // With no answer key queued, the script ends while the question is still on row 1.
    reset_all();
    build_book({{"A", "", {"n1"}}});
    EXPECT_FALSE(browse(keys_then(2, {key(KEY_CTRL_D, SHIFT_CTRL)})));
    EXPECT_EQ(row_text(1, 2, 40), "Do you wish to delete this information?");
}

TEST_F(Notes, ALineHoldsExactly48Characters) {
    // 48 distinct characters, so a shift or drop of any one character shows in the comparison.
    const std::string full = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV";
    ASSERT_EQ(full.size(), 48u);
    build_book({{"A", "", {}}});
    // One down reaches A's separator on row 5. The new line is edited on row 6, and 49 characters
    // are typed.
    EXPECT_FALSE(browse(concat(keys_then(1, {key(KEY_CTRL_A, SHIFT_CTRL)}), typed(full + "!", KEY_ENTER))));
    const std::string stored = full.substr(0, 47) + "!";
    EXPECT_EQ(notes_of(address(0)), std::vector<std::string>{stored}) << "the 49th character overtypes the 48th";
    EXPECT_EQ(row(6), cursor_line(stored));
    // Columns 2 to 49 of row 6 hold the 48 stored characters; column 50 keeps the end mark.
    EXPECT_EQ(row_text(6, 2, 49), stored);
    EXPECT_EQ(char_at(50, 6), 0x11);
}

TEST_F(Notes, MemoryShortage) {
    // No room for a new line: the message, and nothing inserted.
    build_book({{"A", "", {}}});
    // With allocation failing, Ctrl+A cannot add a line.
    heap.fail = true;
    EXPECT_FALSE(browse(keys_then(1, {key(KEY_CTRL_A, SHIFT_CTRL)})));
    EXPECT_EQ(row_text(1, 2, 48), "Insufficient memory; unable to make a note. . .");
    EXPECT_EQ(note_count(address(0)), 0);

    // No room for a line's text: the message, and the line stays blank.
    reset_all();
    // The blank line exists before allocation starts failing. Only storing its text needs memory.
    build_book({{"A", "", {""}}});
    heap.fail = true;
    EXPECT_FALSE(browse(concat(keys_then(2, {key(KEY_CTRL_E, SHIFT_CTRL)}), typed("abc", KEY_ENTER))));
    EXPECT_EQ(row_text(1, 2, 48), "Insufficient memory; unable to make a note. . .");
    EXPECT_EQ(notes_of(address(0)), std::vector<std::string>{""});
    // The test expects the book to be marked modified even though the stored line stays blank.
    EXPECT_TRUE(book.book_modified);
}

}  // namespace
