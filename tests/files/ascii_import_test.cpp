// Reading text files for the import: the analysis, the reading of import lines
// with and without a limiter, and the template operations behind the screen.
#include "screens/files/import_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "platform/fileio.h"
#include "support/harness.h"

namespace {

// Holds the single character read_import_line returns for a field that is only a limiter.
const std::string MARK(1, EMPTY_FIELD_MARK);

// Every field is reset, so a stream can be reused without a previous read's position or flags.
void load_stream(ByteStream& stream, const std::string& bytes) {
    stream.data = bytes;
    stream.pos = 0;
    stream.base = 0;
    stream.eof = stream.error = false;
}

// Every import line up to the end of the file; the empty line that only finds the end is left out.
std::vector<std::string> all_lines(const std::string& bytes, int width, const std::string& limiter) {
    ByteStream stream;
    load_stream(stream, bytes);
    std::vector<std::string> lines;
    while (!stream_at_end(stream)) {
        std::string line = read_import_line(stream, width, limiter);
        // A line is kept unless it is empty and the stream is at its end. That empty read is only
        // the one that found the end.
        if (!line.empty() || !stream_at_end(stream)) lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------- the analysis

TEST(TextCheck, TellsTextFromOtherFiles) {
    const struct {
        const char* what;
        std::string bytes;
        TextCheck expected;
    } cases[] = {
        {"empty file", "", NOT_TEXT},
        {"one line", "Smith\n", IS_TEXT},
        {"tab, form feed, CR LF, Ctrl-Z", "a\tb\fc\r\n\x1A", IS_TEXT},
        {"escape", "abc\x1B[0m", NOT_TEXT},
        {"backspace", "a\bb", NOT_TEXT},
        {"vertical tab", "a\vb", NOT_TEXT},
        {"NUL", std::string("a\0b", 3), NOT_TEXT},
        {"DEL", "a\x7F", NOT_TEXT},
        {"UTF-8 names", "M\xC3\xBCller\nJos\xC3\xA9\n\xC2\xA3 5\n", IS_TEXT},
        {"euro sign", "Price: \xE2\x82\xAC 5\n", NOT_TEXT},
        {"Latin-1 e acute", "Jos\xE9\n", NOT_TEXT},
        {"sequence cut off by the end", "Jos\xC3", NOT_TEXT},
        {"sequence broken by a line end", "Jos\xC3\n", NOT_TEXT},
        {"overlong slash", "a\xC0\xAF", NOT_TEXT},
        {"encoded surrogate", "a\xED\xA0\x80", NOT_TEXT},
        {"smiley: code page 437 has it only as a control byte", "\xE2\x98\xBA", NOT_TEXT},
        {"box drawing", "\xE2\x95\x94\xE2\x95\x90\n", IS_TEXT},
        {"byte order mark at the start", "\xEF\xBB\xBFSmith\n", IS_TEXT},
        {"byte order mark later", "Smith\xEF\xBB\xBF\n", NOT_TEXT},
        {"four-byte character", "\xF0\x9F\x98\x80", NOT_TEXT},
    };
    // Each case runs on a fresh state and a fresh stream.
    for (const auto& c : cases) {
        reset_all();
        ByteStream stream;
        load_stream(stream, c.bytes);
        EXPECT_EQ(check_text_file(stream), c.expected) << c.what;
        // Whatever the verdict, the check leaves row 1 blank and the status line back at "-Menu".
        EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' ')) << c.what << ": the message row is cleared";
        EXPECT_EQ(row_text(25, 26, 32), "-Menu  ") << c.what;
    }
}

TEST(TextCheck, ShowsTheLabelEveryFiftyCharactersOnAnEightBitCount) {
    // The label's markers swap on every showing, so the phase tells how often it was shown.
    const struct {
        size_t characters;
        int labels;
    } cases[] = {{1, 1}, {50, 1}, {51, 2}, {127, 3}, {128, 3}, {157, 4}, {256, 5}, {257, 6}};
    for (const auto& c : cases) {
        reset_all();
        ByteStream stream;
        load_stream(stream, std::string(c.characters, 'x'));
        int shown = 0;
        // Counting keyboard looks counts the label's showings.
        backend.poll_input = [&] { ++shown; };  // the keyboard is looked at with every label
        EXPECT_EQ(check_text_file(stream), IS_TEXT);
        EXPECT_EQ(shown, c.labels) << c.characters << " characters";
        // The phase starts false and flips with each showing, so it is true after an even number
        // of them.
        EXPECT_EQ(prompts.busy_phase, c.labels % 2 == 0) << c.characters << " characters";
    }
    // A two-byte character counts once.
    reset_all();
    ByteStream stream;
    // 50 x's and a two-byte character make 51 characters, so the label shows twice, as it does for
    // 51 plain characters.
    load_stream(stream, std::string(50, 'x') + "\xC3\xA9");
    int shown = 0;
    backend.poll_input = [&] { ++shown; };
    check_text_file(stream);
    EXPECT_EQ(shown, 2);
}

TEST(TextCheck, EscCancelsOtherKeysAreRefusedAndTheCheckGoesOn) {
    reset_all();
    ByteStream stream;
    // 10000 characters keep the analysis running past the 20th look. The closing ESC byte makes
    // the file no text even though the key did not stop the check.
    load_stream(stream, std::string(10000, 'x') + "\x1B");
    int looks = 0;
    // A key arrives while the analysis is under way.
    backend.poll_input = [&] {
        if (++looks == 20) enqueue_key(0x1E, 'a', 0);
    };
    EXPECT_EQ(check_text_file(stream), NOT_TEXT) << "a key other than ESC does not stop it";
    // The stray key only sounds the refusal tones.
    EXPECT_EQ(speaker.tones, (std::vector<int>{1047, 523}));

    reset_all();
    load_stream(stream, std::string(10000, 'x'));
    looks = 0;
    backend.poll_input = [&] {
        if (++looks == 20) enqueue_key(KEY_ESC.scan, KEY_ESC.ascii, 0);
    };
    EXPECT_EQ(check_text_file(stream), CHECK_CANCELLED);
    // With the ESC queued at the 20th look, the read position must stay under 21 label intervals
    // of 50 characters.
    EXPECT_LT(stream_tell(stream), 50 * 21) << "it stops at once";
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
}

TEST(TextCheck, AStreamThatFailedIsNotText) {
    reset_all();
    ByteStream stream;
    load_stream(stream, "Smith\n");
    // The error flag makes the check fail even though the bytes themselves are text.
    stream.error = true;
    EXPECT_EQ(check_text_file(stream), NOT_TEXT);
}

// ---------------------------------------------------------------- import lines

TEST(ImportLine, SplitsTheFileIntoLines) {
    const std::string forty = "1234567890123456789012345678901234567890";
    const struct {
        const char* what;
        std::string bytes;
        int width;
        std::string limiter;
        Lines expected;
    } cases[] = {
        {"lines", "Ann\nBob\n", 32, "", {"Ann", "Bob"}},
        {"CR LF", "Ann\r\nBob\r\n", 32, "", {"Ann", "Bob"}},
        {"no line end at the end", "Ann\nBob", 32, "", {"Ann", "Bob"}},
        {"blank lines are passed over", "Ann\n\n\r\n\n  x\n\fBob", 32, "", {"Ann", "  x", "Bob"}},
        {"a tab ends a line", "Ann\tSmith\n", 32, "", {"Ann", "Smith"}},
        {"40 characters: 31 and 9", forty + "\n", 32, "", {forty.substr(0, 31), forty.substr(31)}},
        {"telephone width: 14 and the rest", "555-123-4567 ext 89\n", 15, "", {"555-123-4567 e", "xt 89"}},
        {"UTF-8 arrives as code page 437", "M\xC3\xBCller\nJos\xC3\xA9\n", 32, "", {"M\x81ller", "Jos\x82"}},
        {"a two-byte character counts once", std::string(30, 'a') + "\xC3\xA9z", 32, "",
         {std::string(30, 'a') + "\x82", "z"}},
        {"a byte that is no character ends the line", "Ann\xE9Lee\n", 32, "", {"Ann", "Lee"}},
        {"byte order mark", "\xEF\xBB\xBFSmith\n", 32, "", {"Smith"}},
        {"limiter", "Smith,12 Oak St,\n", 32, ",", {"Smith", "12 Oak St"}},
        {"limiter alone: empty field", ",\nSmith,\n", 32, ",", {MARK, "Smith"}},
        {"limiter with a line end too", "Smith\n12 Oak St,\n", 32, ",", {"Smith", "12 Oak St"}},
        {"two-character limiter", "a::b::c", 32, "::", {"a", "b", "c"}},
        {"a broken match is not tried again", "aab\n", 32, "ab", {"aab"}},
        {"limiter right at the last kept character", std::string(30, 'x') + ",y,", 32, ",",
         {std::string(30, 'x'), "y"}},
        {"with a limiter the rest of a long field is dropped", forty + ",next,", 32, ",", {forty.substr(0, 31), "next"}},
        {"telephone with a limiter", "555-123-4567 ext 89;555-1;", 15, ";", {"555-123-4567 e", "555-1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(all_lines(c.bytes, c.width, c.limiter), c.expected) << c.what;
}

TEST(ImportLine, EndsOnlyAtTheEndOfTheFileWhenNothingFollows) {
    ByteStream stream;
    load_stream(stream, "Ann\nBob");
    EXPECT_EQ(read_import_line(stream, 32, ""), "Ann");
    // The LF after "Ann" was consumed, but "Bob" is still unread, so the stream is not at its end.
    EXPECT_FALSE(stream_at_end(stream)) << "the line end was read, nothing after it yet";
    EXPECT_EQ(read_import_line(stream, 32, ""), "Bob");
    EXPECT_TRUE(stream_at_end(stream));
    // A read at the end returns an empty line.
    EXPECT_EQ(read_import_line(stream, 32, ""), "");
}

// ---------------------------------------------------------------- the template

class ImportTemplate : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
    // Puts the screen's start state on the bytes: the Next Line read, then every line filled.
    void start(const std::string& bytes) {
        // importing.stream points at stream_, so the member must outlive every call made on the
        // template.
        load_stream(stream_, bytes);
        importing.stream = &stream_;
        // Position 0 is where the first record's first line starts.
        restart_import_at(0);
        importing.record_start = 0;
        fill_import_lines(true);
    }
    // n counts from 1, matching the screen's line numbers.
    std::string line(int n) const { return importing.lines[static_cast<size_t>(n - 1)]; }
    Lines lines() const { return Lines(importing.lines.begin(), importing.lines.end()); }

    ByteStream stream_;
};

const std::string NINE_LINE_BLOCKS =
    "Ann Smith\nSales\nBuilding 2\n12 Oak St\nSpringfield, IL 62701\nann@example.com\n555-0101\n555-0102\n555-0103\n"
    "Bob Jones\nAccounts\nFloor 3\n1 Elm St\nSalem, OR 97301\nbob@example.com\n555-0201\n555-0202\n555-0203\n";

TEST_F(ImportTemplate, FillingTakesTheNextLineFirstAndReadsOn) {
    // The second address has no department: the template without line 2 takes eight lines.
    std::string text = NINE_LINE_BLOCKS;
    // Erasing "Accounts" and its line end makes the second block eight lines long.
    text.erase(text.find("Accounts\n"), 9);
    start(text);
    EXPECT_EQ(lines(), (Lines{"Ann Smith", "Sales", "Building 2", "12 Oak St", "Springfield, IL 62701", "ann@example.com",
                              "555-0101", "555-0102", "555-0103", "Bob Jones"}));
    // Bob's first line is the Next Line, and this is its file offset. The erase happened after
    // that offset, so the offset is the same in the unaltered text.
    EXPECT_EQ(importing.next_line_position, static_cast<long long>(NINE_LINE_BLOCKS.find("Bob")));

    // The next record fills only the lines the template keeps.
    delete_import_line(2);
    importing.record_start = importing.next_line_position;
    fill_import_lines(false);
    EXPECT_EQ(lines(), (Lines{"Bob Jones", "", "Floor 3", "1 Elm St", "Salem, OR 97301", "bob@example.com", "555-0201",
                              "555-0202", "555-0203", ""}));
}

TEST_F(ImportTemplate, TheFirstLineFilledTakesTheWholeNextLineWhateverItsWidth) {
    start("Ann\n");
    for (int n = 1; n <= 9; ++n) delete_import_line(n);
    restart_import_at(0);
    importing.lines[6] = "x";  // only the home telephone is kept
    const std::string long_line(31, 'q');
    // The stream is reloaded in place, so importing.stream still points at it, and the record is
    // restarted at offset 0 again.
    load_stream(stream_, long_line + "\n" + long_line + "\n");
    restart_import_at(0);
    importing.lines[6] = "x";
    fill_import_lines(false);
    EXPECT_EQ(line(7), long_line) << "31 characters in a 14-character line";
    // The Next Line is then read from the second 31-character line at its full width.
    EXPECT_EQ(line(NEXT_LINE), long_line);
}

TEST_F(ImportTemplate, ExchangeDeleteAndCombine) {
    const struct {
        const char* what;
        void (*act)();
        Lines expected;
    } cases[] = {
        {"exchange two lines", [] { exchange_import_lines(1, 4); },
         {"4", "2", "3", "1", "5", "6", "7", "8", "9", "10"}},
        {"delete a line", [] { delete_import_line(3); }, {"1", "2", "", "4", "5", "6", "7", "8", "9", "10"}},
        {"deleting the Next Line reads a new one", [] { delete_import_line(10); },
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "11"}},
        {"exchanging the Next Line with an empty line reads a new one",
         [] {
             delete_import_line(2);
             exchange_import_lines(10, 2);
         },
         {"1", "10", "3", "4", "5", "6", "7", "8", "9", "11"}},
        {"combine appends the first to the second", [] { combine_import_lines(9, 2); },
         {"1", "29", "3", "4", "5", "6", "7", "8", "", "10"}},
        {"combining the Next Line away reads a new one", [] { combine_import_lines(10, 1); },
         {"110", "2", "3", "4", "5", "6", "7", "8", "9", "11"}},
    };
    for (const auto& c : cases) {
        // The file holds "1" to "12", one per line, so line n starts as "n" and the Next Line as
        // "10".
        start("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
        c.act();
        EXPECT_EQ(lines(), c.expected) << c.what;
    }
}

TEST_F(ImportTemplate, CombineKeepsToThirtyOneCharacters) {
    start("Apt 4\n12 Oak St\n");
    combine_import_lines(1, 2);
    EXPECT_EQ(line(2), "12 Oak StApt 4");
    EXPECT_EQ(line(1), "");

    importing.lines[0] = "abcdefghij";
    importing.lines[1] = std::string(25, 's');
    combine_import_lines(1, 2);
    // Only 6 of the 10 characters fit: 25 plus 6 is 31.
    EXPECT_EQ(line(2), std::string(25, 's') + "abcdef");
    EXPECT_EQ(line(1), "") << "emptied even though not all of it fitted";

    importing.lines[0] = "lost";
    importing.lines[1] = std::string(31, 's');
    combine_import_lines(1, 2);
    // A target already at 31 characters takes nothing.
    EXPECT_EQ(line(2), std::string(31, 's'));
    EXPECT_EQ(line(1), "");
}

TEST_F(ImportTemplate, RestartReadsTheRecordAgainFromItsFirstLine) {
    start("Smith,12 Oak St,\nJones,1 Elm St,\n");
    // Without a limiter, the whole file line is one import line.
    EXPECT_EQ(line(1), "Smith,12 Oak St,");
    importing.limiter = ",";
    // Restarting at the record's start rereads it under the new limiter. Smith's two fields come
    // first, then Jones's.
    restart_import_at(importing.record_start);
    fill_import_lines(true);
    EXPECT_EQ(Lines(importing.lines.begin(), importing.lines.begin() + 4), (Lines{"Smith", "12 Oak St", "Jones", "1 Elm St"}));
}

// Returns the record's eleven field texts in field order.
std::vector<std::string> fields_of(const AddressRecord& r) {
    std::vector<std::string> out;
    for (int f = 0; f < ADDRESS_FIELDS; ++f) out.emplace_back(field_text(r, f));
    return out;
}

TEST_F(ImportTemplate, StoreMakesAnAddressInFrontOfTheCurrentOne) {
    // An empty file, so only the lines set by hand are stored.
    start("");
    const std::string long_line(31, 'n');
    importing.lines = {long_line, MARK, "   ", "12 Oak St", "Salem", "a@b.c", "555-123-4567 ext 89", "", "555", "next"};
    EXPECT_TRUE(store_import_address());
    ASSERT_EQ(book.addresses.size(), 1u);
    // In the expected fields: the mark and the all-blank line are stored empty, the email goes to
    // the seventh field, the telephone is cut to 14 characters, and the Next Line is not stored.
    EXPECT_EQ(fields_of(book.addresses.front()),
              (std::vector<std::string>{long_line, "", "", "12 Oak St", "Salem", "", "a@b.c", "555-123-4567 e", "", "555", ""}));
    EXPECT_EQ(line(2), " ") << "the empty field keeps its place in the template";
    EXPECT_EQ(book.addresses.front().list_bits, 0);

    importing.lines[0] = "Second";
    EXPECT_TRUE(store_import_address());
    importing.lines[0] = "Third";
    EXPECT_TRUE(store_import_address());
    std::vector<std::string> names;
    for (const AddressRecord& r : book.addresses) names.emplace_back(field_text(r, FIELD_NAME));
    // Each Store puts its address in front, so the last one stored reads first.
    EXPECT_EQ(names, (std::vector<std::string>{"Third", "Second", long_line}));
}

TEST_F(ImportTemplate, StoreWithoutMemory) {
    start("");
    importing.lines = {"Ann", "Sales", "", "", "", "", "", "", "", ""};
    heap.fail = true;
    // The Enter answers the memory message, so the call returns.
    script({key(KEY_ENTER)});
    EXPECT_FALSE(store_import_address()) << "no record could be made";
    EXPECT_TRUE(book.addresses.empty());

    // The record is made, then memory runs out after the first text.
    reset_all();
    start("");
    importing.lines = {"Ann", "Sales", "Building 2", "", "", "", "", "", "", ""};
    heap.fail_after = heap.probes + 3;  // the record, its reserve, the name
    // No key is scripted, so the store stays waiting under its message and the run does not
    // return.
    EXPECT_FALSE(run_script([] { store_import_address(); })) << "waits for a key under the message";
    ASSERT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(fields_of(book.addresses.front())[FIELD_NAME], "Ann");
    EXPECT_EQ(fields_of(book.addresses.front())[FIELD_DEPARTMENT], "") << "nothing after the failure";
    EXPECT_EQ(fields_of(book.addresses.front())[FIELD_LOCATION], "");
    EXPECT_EQ(row_text(1, 2, 59), "Insufficient memory; few addresses stored. . .press a key.");
}

}  // namespace
