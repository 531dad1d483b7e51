// The import screen driven by keys: its layout and menu, Store, Arrange, Delete,
// Combine, Rebuild and the Limiter, files as other programs write them, and
// the road from the File menu's Load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/book.h"
#include "screens/files/import_screen.h"
#include "screens/files/files.h"
#include "platform/fileio.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

const std::string SAVE_MESSAGE = "Save the imported file with the 'Save' command.";
const std::string INVALID_MESSAGE = "Invalid file; use Quillmarker or ASCII. . .press a key.";

constexpr int ROWS[IMPORT_LINES] = {6, 8, 9, 10, 12, 14, 16, 17, 18, 21};

const std::string ANN =
    "Ann Smith\nSales\nBuilding 2\n12 Oak St\nSpringfield, IL 62701\nann@example.com\n555-0101\n555-0102\n555-0103\n";
const std::string BOB =
    "Bob Jones\nAccounts\nFloor 3\n1 Elm St\nSalem, OR 97301\nbob@example.com\n555-0201\n555-0202\n555-0203\n";

struct Import {
    bool finished = false;  // run_ascii_import returned (else it waits for a key)
    bool stored = false;
};

// Runs the import of the bytes with the scripted keys.
Import import_text(const std::string& bytes, const std::vector<Step>& keys) {
    static ByteStream stream;  // outlives a run that stops waiting for a key
    stream.data = bytes;
    stream.pos = 0;
    stream.base = 0;
    stream.eof = stream.error = false;
    script(keys);
    Import result;
    result.finished = run_script([&] { result.stored = run_ascii_import(stream); });
    return result;
}

std::vector<Step> steps(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The text of import line n as the screen shows it, without trailing blanks.
std::string shown(int line) {
    const int end = line >= 7 && line <= 9 ? 31 : 48;
    std::string text = row_text(ROWS[line - 1], 17, end);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

Lines shown_lines() {
    Lines out;
    for (int n = 1; n <= IMPORT_LINES; ++n) out.push_back(shown(n));
    return out;
}

// The eleven texts of every address, first to last.
std::vector<Lines> book_texts() {
    std::vector<Lines> out;
    for (const AddressRecord& r : book.addresses) {
        Lines fields;
        for (int f = 0; f < ADDRESS_FIELDS; ++f) fields.emplace_back(field_text(r, f));
        out.push_back(fields);
    }
    return out;
}

Lines address(const std::string& name, const std::string& department, const std::string& location,
              const std::string& street, const std::string& city, const std::string& email, const std::string& home,
              const std::string& work, const std::string& other) {
    return {name, department, location, street, city, "", email, home, work, other, ""};
}

const Lines ANN_ADDRESS = address("Ann Smith", "Sales", "Building 2", "12 Oak St", "Springfield, IL 62701",
                                  "ann@example.com", "555-0101", "555-0102", "555-0103");
const Lines BOB_ADDRESS = address("Bob Jones", "Accounts", "Floor 3", "1 Elm St", "Salem, OR 97301", "bob@example.com",
                                  "555-0201", "555-0202", "555-0203");

class ImportScreen : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        clear_screen(0x00, 0x00);
    }
};

// ---------------------------------------------------------------- layout and menu

TEST_F(ImportScreen, LaysTheFileOverTheAddressLinesBesideItsMenu) {
    // Every cell gets a letter from its position, so a wrong cell in the restore after Exit shows
    // up in the row-by-row comparison below.
    for (int c = 1; c <= 80; ++c)
        for (int r = 1; r <= 25; ++r) put_char(c, r, static_cast<uint8_t>('a' + (c + r) % 26), 0x17, 0x17);
    const auto before = video.cells;
    // With no keys scripted the import waits for the first menu key, so the screen is checked
    // exactly as it was first drawn.
    EXPECT_FALSE(import_text(ANN + BOB, {}).finished);

    EXPECT_EQ(char_at(1, 3), BOX_D_TL);
    EXPECT_EQ(char_at(80, 24), BOX_D_BR);
    EXPECT_EQ(char_at(51, 3), 0xCF);
    EXPECT_EQ(char_at(56, 3), 0xCF);
    EXPECT_EQ(row_text(4, 13, 54), " Importing an ASCII file into Quillmarker ");
    EXPECT_EQ(row_text(6, 3, 7), "Name:");
    EXPECT_EQ(row_text(11, 3, 14), "City, State,");
    EXPECT_EQ(row_text(18, 3, 14), "Other Phone:");
    EXPECT_EQ(row_text(21, 3, 12), "Next Line:");
    EXPECT_EQ(shown_lines(), (Lines{"Ann Smith", "Sales", "Building 2", "12 Oak St", "Springfield, IL 62701",
                                    "ann@example.com", "555-0101", "555-0102", "555-0103", "Bob Jones"}));
    EXPECT_TRUE(attrs_are(6, 16, 48, 0x0E));
    EXPECT_TRUE(attrs_are(16, 16, 31, 0x0E));

    // The seven items sit on rows 5 to 11, in columns 64 to 72.
    const Lines menu = {" Store   ", " Arrange ", " Delete  ", " Combine ", " Rebuild ", " Limiter ", " Exit    "};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(row_text(5 + i, 64, 72), menu[static_cast<size_t>(i)]);
    EXPECT_TRUE(attrs_are(5, 64, 72, 0x20)) << "Store is highlighted";
    EXPECT_TRUE(attrs_are(6, 64, 65, 0x02));
    EXPECT_TRUE(attrs_are(6, 66, 72, 0x07));
    EXPECT_TRUE(attrs_are(11, 64, 65, 0x07)) << "Exit's hot letter is its x";
    EXPECT_EQ(attr_at(66, 11), 0x02);
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");

    // Up wraps to Exit, ESC does nothing, Enter on Exit leaves and puts the screen back.
    reset_all();
    video.cells = before;
    EXPECT_TRUE(import_text(ANN, {key(KEY_UP), key(KEY_ESC), key(KEY_ENTER)}).finished);
    // Rows 2 to 24 must match the snapshot. The snapshot's bytes are code page 437, so they are
    // converted to UTF-8 to compare with row_text.
    for (int r = 2; r <= 24; ++r) EXPECT_EQ(row_text(r), [&] {
        std::string bytes;
        for (int c = 1; c <= 80; ++c) bytes += static_cast<char>(before[static_cast<size_t>((r - 1) * 80 + c - 1)].ch);
        return cp437_to_utf8(bytes);
    }()) << "row " << r;
    EXPECT_TRUE(book.addresses.empty());
}

// highlighted_row is the screen row of the one item expected in the highlight attribute: 5 for
// Store through 11 for Exit.
TEST_F(ImportScreen, MenuKeysMoveTheHighlightAndLettersRunTheirItems) {
    const struct {
        const char* what;
        std::vector<Step> keys;
        int highlighted_row;
    } cases[] = {
        {"Down", {key(KEY_DOWN)}, 6},
        {"Up from Store wraps to Exit", {key(KEY_UP)}, 11},
        {"Down from Exit wraps to Store", {key(KEY_END), key(KEY_DOWN)}, 5},
        {"End, then Home", {key(KEY_END), key(KEY_HOME)}, 5},
        {"a letter in either case highlights its item", {ch('c'), key(KEY_ESC)}, 8},
        {"Enter runs the highlighted item", {key(KEY_DOWN), key(KEY_DOWN), key(KEY_ENTER), key(KEY_ESC)}, 7},
    };
    // Each case starts from a fresh state, so exactly one of rows 5 to 11 may carry 0x20.
    for (const auto& c : cases) {
        reset_all();
        import_text(ANN + BOB, c.keys);
        for (int row = 5; row <= 11; ++row)
            EXPECT_EQ(attrs_are(row, 64, 72, 0x20), row == c.highlighted_row) << c.what << ", row " << row;
    }

    // While an item runs, its highlight and the hot letters change their look.
    reset_all();
    // No ESC follows, so the script runs out while Delete is still picking, and its running look
    // stays on screen.
    import_text(ANN + BOB, {ch('D')});
    EXPECT_TRUE(attrs_are(7, 64, 72, 0x0E));
    EXPECT_TRUE(attrs_are(5, 64, 65, 0x07));

    // Keys without a meaning are refused; F1 shows the import's help.
    reset_all();
    // An undefined letter only sounds the refusal tones. It does not leave the menu.
    import_text(ANN, {ch('q')});
    EXPECT_EQ(speaker.tones, (std::vector<int>{1047, 523}));
    reset_all();
    import_text(ANN, {key(KEY_F1)});
    EXPECT_NE(row_text(3).find("HELP for the IMPORT MENU"), std::string::npos) << screen_text();
}

TEST_F(ImportScreen, LineAttributesShowTheCursorAndTheMark) {
    const struct {
        int marked, cursor;
        bool picking;
        std::vector<uint8_t> expected;  // lines 1 to 10 at column 16
    } cases[] = {
        {0, 1, false, {0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E}},
        {0, 3, true, {0x0E, 0x0E, 0x20, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E}},
        {2, 3, true, {0x0E, 0x8E, 0x20, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E}},
        {3, 3, true, {0x0E, 0x0E, 0xA0, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E}},
        {2, 10, false, {0x0E, 0x8E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x8E}},
        {4, 4, false, {0x0E, 0x0E, 0x0E, 0x8E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E}},
    };
    for (const auto& c : cases) {
        reset_all();
        // Ten one-letter lines, so each row carries text and the attribute at column 16 comes from
        // the drawing.
        importing.lines = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
        draw_import_lines(c.marked, c.cursor, c.picking);
        std::vector<uint8_t> got;
        for (int row : ROWS) got.push_back(attr_at(16, row));
        EXPECT_EQ(got, c.expected) << "marked " << c.marked << ", cursor " << c.cursor << ", picking " << c.picking;
    }
    // Telephone lines show 14 characters and blank up to column 31; the others up to column 48.
    reset_all();
    // The x cells on rows 16 and 6 show how far the drawing blanks; the first x left standing
    // marks where it stops.
    for (int c = 1; c <= 80; ++c) {
        put_char(c, 16, 'x', 0x07, 0x07);
        put_char(c, 6, 'x', 0x07, 0x07);
    }
    importing.lines = {"Ann", "", "", "", "", "", std::string(31, '5'), "", "", ""};
    draw_import_lines(0, 1, false);
    // Columns 16 to 32 hold a blank, 14 fives and a blank ending at column 31, then the untouched
    // x at 32. The remaining 17 fives of the 31 are not shown.
    EXPECT_EQ(row_text(16, 16, 32), " " + std::string(14, '5') + " x");
    // A blank, "Ann" and 29 blanks fill columns 16 to 48, which is 33 cells; the x at 49 is
    // untouched.
    EXPECT_EQ(row_text(6, 16, 49), " Ann" + std::string(29, ' ') + "x");
}

// ---------------------------------------------------------------- the Part's examples

TEST_F(ImportScreen, NineLineBlocksImportOneAddressPerStoreAndTheLastStoreCloses) {
    // The key after the last Store stays for the screen below.
    const Import r = import_text(ANN + BOB + BOB, {ch('s'), ch('s'), ch('s'), key(KEY_ESC)});
    // Three blocks need three Stores. The third Store finds the file at its end, so the screen
    // closes and reports that it stored. Each address goes in front, so the book reads last block
    // first.
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(book_texts(), (std::vector<Lines>{BOB_ADDRESS, BOB_ADDRESS, ANN_ADDRESS})) << "reverse file order";
    EXPECT_EQ(input.queue.size(), 1u) << "the message's key is not taken";

    reset_all();
    // With two blocks, the second Store closes the screen under the save message. No key is
    // scripted, so the run is still waiting.
    EXPECT_FALSE(import_text(ANN + BOB, {ch('s'), ch('s')}).finished);
    EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(SAVE_MESSAGE.size())), SAVE_MESSAGE);
    EXPECT_EQ(attr_at(2, 1), 0x04);

    // After the first Store the screen shows the next record.
    reset_all();
    // After one Store the template refills from the Next Line. Bob's block ends the file, so the
    // Next Line is left empty.
    import_text(ANN + BOB, {ch('s')});
    EXPECT_EQ(shown_lines(), (Lines{"Bob Jones", "Accounts", "Floor 3", "1 Elm St", "Salem, OR 97301", "bob@example.com",
                                    "555-0201", "555-0202", "555-0203", ""}));
}

TEST_F(ImportScreen, DeletingLineTwoBeforeTheFirstStoreMakesEveryAddressTakeEightLines) {
    std::string bob_without_department = BOB;
    // Erasing nine bytes removes "Accounts" and its line end, leaving Bob as an eight-line block.
    bob_without_department.erase(bob_without_department.find("Accounts\n"), 9);
    const std::vector<Step> keys = {ch('d'), key(KEY_DOWN), key(KEY_ENTER), ch('y'), key(KEY_ESC), ch('s'), ch('s'),
                                    key(KEY_ESC)};
    const Import r = import_text(ANN + bob_without_department + bob_without_department, keys);
    Lines ann = ANN_ADDRESS, bob = BOB_ADDRESS;
    // Both stored addresses lack a department: Ann's was deleted on screen, and Bob's block never
    // had one.
    ann[FIELD_DEPARTMENT] = bob[FIELD_DEPARTMENT] = "";
    // The screen closed with the second Store: the third record was never stored.
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(book_texts(), (std::vector<Lines>{bob, ann}));
}

TEST_F(ImportScreen, DeleteAsksAndKeepsTheLineOnNo) {
    import_text(ANN, {ch('d'), key(KEY_DOWN), key(KEY_ENTER)});
    EXPECT_EQ(row_text(1, 2, 40), "Do you wish to delete this information?");
    EXPECT_EQ(attr_at(16, 8), 0x8E) << "the picked line blinks";
    EXPECT_EQ(row_text(25, 26, 32), "-Cancel");

    reset_all();
    // After "n" keeps Sales, Delete goes on picking. End reaches the Next Line, "y" deletes it,
    // and ESC returns to the menu.
    import_text(ANN + BOB, {ch('d'), key(KEY_DOWN), key(KEY_ENTER), ch('n'), key(KEY_END), key(KEY_ENTER), ch('y'),
                            key(KEY_ESC)});
    EXPECT_EQ(shown(2), "Sales");
    EXPECT_EQ(shown(10), "Accounts") << "a deleted Next Line is followed by the file's next line";
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST_F(ImportScreen, LimiterSplitsLinesAndALoneLimiterIsAnEmptyField) {
    // Each record is one file line whose fields end with commas, including the last field. Jones
    // has an empty second field.
    const std::string file =
        "Smith,12 Oak St,Apt 4,Oak Park,Springfield,s@x.org,555-1,555-2,555-3,\n"
        "Jones,,1 Elm St,Hall 2,Salem,j@y.org,555-4,555-5,555-6,\n";
    // "l" opens the Limiter box, the comma is typed, and Enter accepts it. The record is then
    // shown split at the commas, with Jones as the Next Line.
    const Import r = import_text(file, steps({{ch('l'), ch(','), key(KEY_ENTER)}}));
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(shown_lines(), (Lines{"Smith", "12 Oak St", "Apt 4", "Oak Park", "Springfield", "s@x.org", "555-1", "555-2",
                                    "555-3", "Jones"}));
    EXPECT_EQ(row_text(10, 73, 78), " ,    ") << "the markers go, the limiter stays";

    reset_all();
    // After one Store, Jones's empty field is drawn as the empty field mark. The mark is a code
    // page 437 byte, given here as UTF-8 to match row_text.
    import_text(file, {ch('l'), ch(','), key(KEY_ENTER), ch('s')});
    EXPECT_EQ(shown(2), cp437_to_utf8("\xFE")) << "the empty field's mark";
    reset_all();
    EXPECT_TRUE(import_text(file, {ch('l'), ch(','), key(KEY_ENTER), ch('s'), ch('s'), key(KEY_ESC)}).finished);
    ASSERT_EQ(book.addresses.size(), 2u);
    // Jones was stored last, so it comes first in the book. Its empty field is stored as empty
    // text, not as the mark.
    EXPECT_EQ(book_texts().front(),
              address("Jones", "", "1 Elm St", "Hall 2", "Salem", "j@y.org", "555-4", "555-5", "555-6"));
    EXPECT_EQ(importing.limiter, ",") << "kept for the run";

    // ESC leaves the limiter as it was.
    reset_all();
    importing.limiter = ";";
    // DEL clears the box and the comma is typed, but ESC throws the edit away.
    import_text(file, {ch('l'), key(KEY_DEL), ch(','), key(KEY_ESC)});
    EXPECT_EQ(importing.limiter, ";");
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST_F(ImportScreen, FortyCharactersWithoutALimiterFillTwoLines) {
    const std::string forty = "Forty characters of one long name line..";
    ASSERT_EQ(forty.size(), 40u);
    import_text(forty + "\nSales\n", {});
    EXPECT_EQ(shown(1), forty.substr(0, 31));
    EXPECT_EQ(shown(2), forty.substr(31));
    EXPECT_EQ(shown(3), "Sales");
}

TEST_F(ImportScreen, CombineAppendsTheFirstPickedLineToTheSecond) {
    // Line 2 "Apt 4" onto line 3 "12 Oak St"; then ESC at the first pick ends Combine.
    import_text("Ann\nApt 4\n12 Oak St\n",
                {ch('c'), key(KEY_DOWN), key(KEY_ENTER), key(KEY_DOWN), key(KEY_ENTER), key(KEY_ESC)});
    EXPECT_EQ(shown(2), "");
    EXPECT_EQ(shown(3), "12 Oak StApt 4");

    // A line picked twice, or a second pick cancelled, changes nothing.
    reset_all();
    import_text("Ann\nApt 4\n12 Oak St\n", {ch('c'), key(KEY_ENTER), key(KEY_ENTER), key(KEY_ENTER), key(KEY_ESC),
                                            key(KEY_ESC)});
    EXPECT_EQ(shown(1), "Ann");
    EXPECT_EQ(shown(2), "Apt 4");
}

TEST_F(ImportScreen, ArrangeExchangesLinesAndRebuildStartsTheRecordOver) {
    // Home and End reach lines 1 and 10; Up from line 1 wraps to the Next Line.
    import_text(ANN + BOB, {ch('a'), key(KEY_END), key(KEY_ENTER), key(KEY_HOME), key(KEY_ENTER), key(KEY_UP),
                            key(KEY_ENTER), key(KEY_DOWN), key(KEY_DOWN), key(KEY_ENTER), key(KEY_ESC)});
    EXPECT_EQ(shown(1), "Bob Jones") << "1 and 10 exchanged, then 10 and 2";
    EXPECT_EQ(shown(2), "Ann Smith");
    EXPECT_EQ(shown(10), "Sales");

    // Rebuild: every line empty, the record's first line in the Next Line; exchanging it
    // into line 1 brings the record's second line up.
    reset_all();
    import_text(ANN + BOB, {ch('d'), key(KEY_ENTER), ch('y'), key(KEY_ESC), ch('r')});
    EXPECT_EQ(shown_lines(), (Lines{"", "", "", "", "", "", "", "", "", "Ann Smith"}));
    reset_all();
    import_text(ANN + BOB, {ch('d'), key(KEY_ENTER), ch('y'), key(KEY_ESC), ch('r'), key(KEY_END), key(KEY_ENTER),
                            key(KEY_HOME), key(KEY_ENTER), key(KEY_ESC)});
    EXPECT_EQ(shown_lines(), (Lines{"Ann Smith", "", "", "", "", "", "", "", "", "Sales"}));
}

TEST_F(ImportScreen, TheLastLineOfAFileWithoutALineEndIsStoredToo) {
    // One line per address: the template keeps only the name.
    std::vector<Step> keys = {ch('d')};
    for (int n = 2; n <= 9; ++n) {
        keys.push_back(key(KEY_DOWN));
        keys.push_back(key(KEY_ENTER));
        keys.push_back(ch('y'));
    }
    keys.push_back(key(KEY_ESC));
    keys.push_back(ch('r'));
    keys.insert(keys.end(), {key(KEY_END), key(KEY_ENTER), key(KEY_HOME), key(KEY_ENTER), key(KEY_ESC)});
    keys.insert(keys.end(), {ch('s'), ch('s'), ch('s'), key(KEY_ESC)});
    // "Carol" has no line end and is stored by the third Store. The result reads in reverse, as
    // every Store puts its address in front.
    const Import r = import_text("Alice\nBob\nCarol", keys);
    EXPECT_TRUE(r.finished);
    std::vector<std::string> names;
    for (const AddressRecord& a : book.addresses) names.emplace_back(field_text(a, FIELD_NAME));
    EXPECT_EQ(names, (std::vector<std::string>{"Carol", "Bob", "Alice"}));
}

// ---------------------------------------------------------------- files from other programs

TEST_F(ImportScreen, FilesWrittenByOtherPrograms) {
    // Puts a CR before each LF. The search resumes two bytes on, past the inserted CR and the LF
    // it precedes, so no LF is handled twice.
    auto crlf = [](std::string s) {
        for (size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 2)) s.insert(at, "\r");
        return s;
    };
    std::string ann_utf8 = ANN;
    // The first nine bytes, "Ann Smith" or "Bob Jones", are replaced with a name holding a
    // two-byte UTF-8 character. The stored name holds that character as one code page 437 byte.
    ann_utf8.replace(0, 9, "Ann M\xC3\xBCller");
    std::string bob_utf8 = BOB;
    bob_utf8.replace(0, 9, "Jos\xC3\xA9 Jones");
    Lines ann_cp437 = ANN_ADDRESS, bob_cp437 = BOB_ADDRESS;
    ann_cp437[FIELD_NAME] = "Ann M\x81ller";
    bob_cp437[FIELD_NAME] = "Jos\x82 Jones";
    std::string long_name = ANN;
    long_name.replace(0, 9, std::string(500, 'L'));

    const struct {
        const char* what;
        std::string bytes;
        std::vector<Lines> expected;  // first to last
    } cases[] = {
        {"CR LF line ends", crlf(ANN + BOB), {BOB_ADDRESS, ANN_ADDRESS}},
        {"no line end at the end", ANN + BOB.substr(0, BOB.size() - 1), {BOB_ADDRESS, ANN_ADDRESS}},
        {"blank lines between blocks", "\n\n" + ANN + "\n\r\n" + BOB + "\n\n", {BOB_ADDRESS, ANN_ADDRESS}},
        {"UTF-8 names", ann_utf8 + bob_utf8, {bob_cp437, ann_cp437}},
        {"a Ctrl-Z at the end", ANN + BOB + "\x1A", {BOB_ADDRESS, ANN_ADDRESS}},
    };
    for (const auto& c : cases) {
        reset_all();
        // Each case has two nine-line blocks, so two Stores must store both, close the screen, and
        // finish on the ESC.
        const Import r = import_text(c.bytes, {ch('s'), ch('s'), key(KEY_ESC)});
        EXPECT_TRUE(r.finished && r.stored) << c.what;
        EXPECT_EQ(book_texts(), c.expected) << c.what;
    }

    // A very long line runs on through the following lines, 31 characters at a time.
    reset_all();
    import_text(long_name, {});
    EXPECT_EQ(shown_lines(), (Lines{std::string(31, 'L'), std::string(31, 'L'), std::string(31, 'L'),
                                    std::string(31, 'L'), std::string(31, 'L'), std::string(31, 'L'),
                                    std::string(14, 'L'), std::string(14, 'L'), std::string(14, 'L'),
                                    std::string(31, 'L')}));

    // A character code page 437 lacks makes the file no text at all.
    reset_all();
    // The euro sign has no code page 437 byte, so the whole file is refused. The message then
    // waits for a key, so the run does not finish.
    const Import euro = import_text(ANN + "Price: \xE2\x82\xAC 5\n", {});
    EXPECT_FALSE(euro.finished);
    EXPECT_EQ(row_text(1, 2, 56), INVALID_MESSAGE);
    // Columns 45 to 56 are the message's closing "press a key.".
    EXPECT_TRUE(attrs_are(1, 45, 56, 0x84));
}

TEST_F(ImportScreen, TheAnalysisRefusesControlBytesAndPassesTabsAndFormFeeds) {
    const struct {
        const char* what;
        std::string bytes;
        bool text;
    } cases[] = {
        {"tab", "Ann\tSmith\nSales\n", true},
        {"form feed", "Ann\n\fSales\n", true},
        {"escape", "Ann\x1B[1mSmith\n", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        reset_all();
        EXPECT_FALSE(import_text(c.bytes, {}).finished) << c.what;
        // The screen's title is drawn only for a file that passes the analysis; otherwise the
        // invalid message shows.
        EXPECT_EQ(row_text(4, 13, 54) == " Importing an ASCII file into Quillmarker ", c.text) << c.what;
        EXPECT_EQ(row_text(1, 2, 56) == INVALID_MESSAGE, !c.text) << c.what;
    }
}

TEST_F(ImportScreen, EscDuringTheAnalysisImportsNothingAndSaysNothing) {
    ByteStream stream;
    // The file is long enough that an ESC queued before the run is seen while the analysis is
    // still reading.
    stream.data = std::string(100000, 'x');
    enqueue_key(KEY_ESC.scan, KEY_ESC.ascii, 0);
    bool stored = true;
    EXPECT_TRUE(run_script([&] { stored = run_ascii_import(stream); }));
    EXPECT_FALSE(stored);
    // Row 1 stays blank: a cancelled analysis shows no message.
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
}

TEST_F(ImportScreen, WithoutMemoryForTheScreenNothingIsImported) {
    // Every allocation fails, so the screen cannot be set up and the message waits for a key.
    heap.fail = true;
    const Import r = import_text(ANN, {});
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(row_text(1, 2, 60), "Insufficient memory; unable to import file. . .press a key.");
}

// ---------------------------------------------------------------- from the File menu

class ImportLoad : public ::testing::Test {
protected:
    // Each test runs in its own new temporary directory, made current so that relative names land
    // there. The browser pattern lists that directory for the File menu's Load.
    void SetUp() override {
        reset_all();
        clear_screen(0x00, 0x00);
        old_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "qm_import_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fs::current_path(pattern);
        here_ = fs::current_path().string();
        file_browser.pattern = here_ + "/*.*";
    }
    void TearDown() override {
        // The old directory is made current again before the temporary one is removed.
        fs::current_path(old_);
        fs::remove_all(here_);
    }
    static void write(const std::string& name, const std::string& bytes) {
        // Binary mode writes the bytes as given, line ends included.
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path old_;
    std::string here_;
};

TEST_F(ImportLoad, LoadImportsATextFileAndLeavesItUnsavedWithNoCurrentFile) {
    write("people.txt", ANN + BOB);
    // The existing address is not kept: after the import the book holds only the two imported
    // addresses.
    add_address("Gone");
    files.current_file = here_ + "/OLD.LST";
    book.book_modified = false;
    // "l" chooses Load and Enter takes the only file listed. Two Stores import both blocks and
    // close the screen, and ESC answers the message.
    script({ch('l'), key(KEY_ENTER), ch('s'), ch('s'), key(KEY_ESC)});
    run_script([] { file_menu(); });
    EXPECT_EQ(book_texts(), (std::vector<Lines>{BOB_ADDRESS, ANN_ADDRESS}));
    EXPECT_TRUE(book.book_modified);
    // The book is marked modified, but no file is current, so nothing can be saved over the text
    // file. Only the name is kept for display.
    EXPECT_TRUE(files.current_file.empty());
    EXPECT_EQ(files.current_file_name, "people.txt");
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));

    // F2 now has no file to save to; the File menu's Save asks for a name.
    run_script([] { save_book(true); });
    EXPECT_EQ(row_text(1, 2, 58), "Invalid file; save your data from within the \"File\" menu.");
}

TEST_F(ImportLoad, NothingStoredLeavesTheBookEmptyAndUnmodified) {
    write("people.txt", ANN);
    // Exiting the import without a Store must leave the book as if nothing were loaded.
    script({ch('l'), key(KEY_ENTER), ch('x'), ch('x')});
    run_script([] { file_menu(); });
    EXPECT_TRUE(book.addresses.empty());
    EXPECT_FALSE(book.book_modified);
    EXPECT_TRUE(files.current_file.empty());
}

TEST_F(ImportLoad, AFileShorterThanTheBookHeaderGoesToTheAnalysis) {
    // Four bytes, fewer than a book header, still reach the text analysis rather than failing as a
    // book.
    write("short.txt", "Ann\n");
    script({ch('l'), key(KEY_ENTER), ch('s'), key(KEY_ESC)});
    run_script([] { file_menu(); });
    ASSERT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(field_text(book.addresses.front(), FIELD_NAME), "Ann");
}

TEST_F(ImportLoad, F2WhileImportingNeverWritesOverTheTextFile) {
    write("people.txt", ANN + BOB);
    // F2 in the limiter's box, then ESC there, then Store and Exit.
    script({ch('l'), key(KEY_ENTER), ch('s'), ch('l'), key(KEY_F2), key(KEY_ENTER), key(KEY_ESC), ch('x'), ch('x')});
    run_script([] { file_menu(); });
    // The text file's bytes are unchanged after F2 was pressed during the import.
    EXPECT_EQ(read("people.txt"), ANN + BOB);
    EXPECT_EQ(book.addresses.size(), 1u);
    EXPECT_TRUE(book.book_modified);
}

TEST_F(ImportLoad, ABinaryFileIsRefused) {
    // The explicit length of 16 keeps the bytes that follow the NULs in the literal.
    write("picture.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    script({ch('l'), key(KEY_ENTER)});
    run_script([] { file_menu(); });
    EXPECT_EQ(row_text(1, 2, 56), INVALID_MESSAGE);
}

}  // namespace
