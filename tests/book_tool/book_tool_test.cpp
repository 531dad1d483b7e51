// quillmarker-book run in-process on books and files made in a temporary directory:
// the round trip through vCard and CSV, input as phones, web mail and desktop mail
// programs write it, what goes into note lines and what is reported, the query a mail
// client runs, and input that must change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "model/book.h"
#include "book_tool/book_tool.h"
#include "model/book_file.h"
#include "model/lists.h"
#include "platform/fileio.h"
#include "platform/seams.h"
#include "support/harness.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CRLF line ends and 0 bytes come back exactly as written;
// a path that cannot be opened gives an empty string rather than failing.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary mode keeps each "\r\n" and 0 byte of a test input as given. The temporary stream is
// closed at the end of the statement, so the file is complete before the tool reads it.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts newline bytes only, so a last line without one is not counted: a stderr of "summary\n"
// counts 1.
size_t count_lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A text of exactly `length` characters starting with `start` (code page 437 bytes).
std::string padded(std::string start, size_t length) {
    // Appends 'a', 'b', 'c' and so on, wrapping after 'z', until the length is reached; resize
    // then also cuts a start that was already longer. Example: padded("ab", 5) adds 'a', 'b', 'c'
    // and gives "ababc".
    for (size_t i = 0; start.size() < length; ++i) start += static_cast<char>('a' + i % 26);
    start.resize(length);
    return start;
}

// Appends one address to the global book and sets its texts, list bits, highlight and note lines.
// Moving book.current to end() and then writing through book.current relies on insert_address
// leaving current on the record it made. ASSERT_TRUE in a void helper returns early on failure,
// leaving the record unfilled.
void add_address(const std::array<std::string, ADDRESS_FIELDS>& texts, const std::vector<std::string>& notes,
                 uint16_t bits, uint8_t highlight) {
    book.current = book.addresses.end();
    ASSERT_TRUE(insert_address());
    std::array<std::string_view, ADDRESS_FIELDS> views;
    // The views point into the caller's strings, which outlive set_all_fields; the note views
    // below do the same with `notes`.
    for (size_t i = 0; i < views.size(); ++i) views[i] = texts[i];
    set_all_fields(*book.current, views);
    book.current->list_bits = bits;
    book.current->highlight = highlight;
    const std::vector<std::string_view> lines(notes.begin(), notes.end());
    set_all_notes(*book.current, lines);
}

// What a book holds, address by address, with list memberships by name.
std::vector<std::string> book_contents() {
    std::vector<std::string> rows;
    for (const AddressRecord& r : book.addresses) {
        std::string row;
        for (int f = 0; f < ADDRESS_FIELDS; ++f) row += std::string(field_text(r, f)) + "|";
        row += " notes:";
        for (std::string_view n : NoteLines(r)) row += "[" + std::string(n) + "]";
        row += " lists:";
        // Slots whose name is empty are skipped even when the address's bit for them is set, so
        // only named lists count.
        for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
            if (!lists.slots[k].name.empty() && (r.list_bits & lists.slots[k].mask)) row += lists.slots[k].name + ";";
        row += " highlight:" + std::to_string(r.highlight);
        rows.push_back(row);
    }
    return rows;
}

// Loads the file into the global book, replacing what it held, and returns its rows. A failed load
// is a non-fatal expectation, so the rows then describe whatever the book still holds.
std::vector<std::string> contents_of(const std::string& path) {
    const char* why = "";
    EXPECT_EQ(load_book_file(path, why), BookOpen::LOADED) << path;
    return book_contents();
}

// Returns the first address in chain order whose name field matches exactly; each test that calls
// it gives its addresses distinct names.
const AddressRecord& address_named(const std::string& name) {
    auto it = std::find_if(book.addresses.begin(), book.addresses.end(),
                           [&](const AddressRecord& r) { return field_text(r, FIELD_NAME) == name; });
    EXPECT_NE(it, book.addresses.end()) << name;
    return *it;
}

// Copies each note line into a std::string, so the result stays valid after the book is reloaded.
std::vector<std::string> notes_of(const AddressRecord& r) {
    std::vector<std::string> notes;
    for (std::string_view n : NoteLines(r)) notes.emplace_back(n);
    return notes;
}

// Every test starts from reset global state and a headless book. It works in its own new directory
// under the system temporary directory, which TearDown removes with everything in it.
class BookToolTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        reset_all();
        start_headless_book();
        // mkdtemp replaces the trailing XXXXXX in place, so after the call `pattern` holds the
        // path of the directory it made.
        std::string pattern = (fs::temp_directory_path() / "qm_booktool_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        fs::remove_all(dir);
        reset_all();
    }
    // Every file a test makes goes under the test's own directory; the bad-input test relies on
    // this prefix when it rewrites its expected report lines.
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A book that uses every text at its limit, code page 437 letters and the characters
    // the formats escape, note lines with a blank one, both named lists and a highlight.
    void save_full_book(const std::string& file) {
        // Starts from an empty book, so each call gives the same three addresses. The check test's
        // counts follow from the bits and highlights below: the first address is in both lists and
        // the second in one, and two of the three highlights are not zero.
        new_empty_book();
        lists.slots[1].name = "Friends";
        lists.slots[2].name = "\x8Erzte";  // Ärzte
        // The first address has every long text at its limit, a city line and phone texts as
        // typed, list bits 3 and highlight 1; its note lines include an empty one and one that
        // ends in blanks.
        add_address({padded("Fran\x87oise M\x81ller, Jr.", LONG_TEXT), padded("R&D; Sales, North \\ East", LONG_TEXT),
                     padded("Caf\x82 \"Zur Post\"", LONG_TEXT), padded("12 Rue de l'\x90glise", LONG_TEXT),
                     "Old Town, ST 12345", padded("spare: \x81 a", LONG_TEXT), padded("francoise@example.org", LONG_TEXT),
                     "(555) 123-4567", "+49 30 1234567", "0170 12345678", "spare b \x9B"},
                    {"first line", "", padded("\x84hnlich; with, commas \\ and \x15 signs ", NOTE_TEXT), "ends with blanks  "},
                    3, 1);
        // An address with only a name, a city line full of separators and an e-mail, in one list
        // and not highlighted. The export test expects its N line to give the family name first.
        add_address({"Jos\x82 Garc\xA1" "a", "", "", "", "Weird;;Town,,  no zip  ", "", "jose@example.es", "", "", "", ""},
                    {}, 2, 0);
        // Texts that look like the separators and prefixes other programs use.
        // A city line as typed, which the address's parts joined would write otherwise.
        add_address({"", "", "Only A Location", "", "London, SW1A 1AA", "", "a ::: b@example.org", "tel:5551234", "", "", ""},
                    {"", "second of two blank-led lines"}, 0, 7);
        // save_book_file points `why` at its reason on failure, which the assertion prints.
        const char* why = "";
        ASSERT_TRUE(save_book_file(file, why)) << why;
    }
};

// ---------------------------------------------------------------- the round trip

TEST_F(BookToolTest, ExportThenImportIntoANewBookGivesTheSameBook) {
    // Each format rebuilds FULL.LST and imports into a book path of its own, so the second round
    // neither sees the first one's loads nor appends to its book.
    for (const std::string format : {"vcard", "csv"}) {
        SCOPED_TRACE(format);
        save_full_book(path("FULL.LST"));
        const std::vector<std::string> before = contents_of(path("FULL.LST"));
        ASSERT_EQ(before.size(), 3u);

        // The export is written to a file named after the format, and that file is then imported
        // into a book that does not exist yet.
        const ToolRun out = run_tool({"export", path("FULL.LST"), "--format", format, "--output", path("out." + format)});
        ASSERT_EQ(out.status, 0) << out.err;
        const ToolRun in = run_tool({"import", path("out." + format), "--into", path("NEW-" + format + ".LST")});
        ASSERT_EQ(in.status, 0) << in.err;
        // Nothing had to change to fit: the only line is the summary.
        EXPECT_EQ(count_lines(in.err), 1u) << in.err;
        EXPECT_NE(in.err.find("3 addresses imported"), std::string::npos) << in.err;

        // Equal rows mean every text, note line, list membership and highlight survived the format
        // unchanged.
        EXPECT_EQ(contents_of(path("NEW-" + format + ".LST")), before);
    }
}

// A labelled address or number beside an empty field (the field's own value did not fit, or
// the user cleared it), or a labelled address that says it is the preferred one: the reader
// would move it into the field, so the book would come back changed.
TEST_F(BookToolTest, LabelledValuesStayInTheirNoteLinesBesideAnEmptyField) {
    // Each case is one address with only the name set, or one field besides, plus note lines laid
    // out as import would write them. The case passes only if export and import bring those lines
    // back unchanged.
    struct Case {
        const char* what;
        std::array<std::string, ADDRESS_FIELDS> texts;
        std::vector<std::string> notes;
    };
    const std::array<std::string, ADDRESS_FIELDS> none{"Ann Lee", "", "", "", "", "", "", "", "", "", ""};
    // Returns a copy of `none` with one field set; the other fields stay empty.
    const auto with = [&](int field, const char* text) {
        std::array<std::string, ADDRESS_FIELDS> texts = none;
        texts[static_cast<size_t>(field)] = text;
        return texts;
    };
    const Case cases[] = {
        {"a number of no kind, every phone field empty", none, {"Phone: 555-0100"}},
        {"a number of no kind, the home phone empty", with(FIELD_WORK_PHONE, "555-0101"),
         {"Other Phone: +44 (20) 7946 0958 extension 1234", "Phone: 555-0100", "Phone (MSG): 555-0102"}},
        {"a number of the empty field's kind", none, {"Other Phone (CELL,MSG): 555-0100"}},
        {"an address beside an empty e-mail field", none,
         {"E-Mail: christopher.montgomery@cs.unive", "Agent: Bob", "E-Mail (home): ann@home.example"}},
        {"a preferred address beside the field's", with(FIELD_EMAIL, "ann@example.org"),
         {"E-Mail (home,pref): ann@home.example"}},
        {"an address beside empty address lines", none, {"Address (WORK): 1 Main St, Springfield"}},
        {"an organisation beside empty ones", none, {"Organisation: Acme"}},
        // The own line is read as a labelled one; export must not take it for the address's country.
        {"an own note line that looks like the country", with(FIELD_STREET, "1 Main St"),
         {"Country: France", "Country: USA"}},
    };
    // Each case starts a new book and saves it as A.LST; the expected rows are taken from the book
    // in memory, right after the save.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_empty_book();
        add_address(c.texts, c.notes, 0, 0);
        const char* why = "";
        ASSERT_TRUE(save_book_file(path("A.LST"), why)) << why;
        const std::vector<std::string> before = book_contents();
        ASSERT_EQ(run_tool({"export", path("A.LST"), "--output", path("a.vcf")}).status, 0);
        // B.LST is removed first so import makes a new book; otherwise each case would be appended
        // to the previous one's and the rows would not match.
        fs::remove(path("B.LST"));
        const ToolRun in = run_tool({"import", path("a.vcf"), "--into", path("B.LST")});
        ASSERT_EQ(in.status, 0) << in.err;
        // On failure the exported card is printed, to show which line the reader moved.
        EXPECT_EQ(contents_of(path("B.LST")), before) << read_file(path("a.vcf"));
    }
}

// Checks the exported text byte by byte: the card header, line ends, line lengths, UTF-8 and
// escaping, and where the fields of save_full_book end up.
TEST_F(BookToolTest, VcardExportIsVersionThreeWithCrlfFoldingAndEscapes) {
    save_full_book(path("FULL.LST"));
    const ToolRun r = run_tool({"export", path("FULL.LST")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& v = r.out;
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the header.
    EXPECT_EQ(v.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\n", 0), 0u);
    EXPECT_EQ(std::count(v.begin(), v.end(), '\n'), std::count(v.begin(), v.end(), '\r'));  // every line ends in CRLF
    // Walks the CRLF-ended lines and requires each to be at most 75 bytes without its CRLF, the
    // folding limit of the vCard 3.0 format.
    size_t start = 0;
    for (size_t end; (end = v.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 75u) << v.substr(start, end - start);
    // The book's code page bytes must come out as UTF-8, and the comma in the name must be
    // escaped.
    EXPECT_NE(v.find("FN:Fran\xC3\xA7oise M\xC3\xBCller\\, Jr."), std::string::npos);           // UTF-8, comma escaped
    // The two-word name gives N as family name, then given name, with the other three parts empty.
    EXPECT_NE(v.find("N:Garc\xC3\xAD" "a;Jos\xC3\xA9;;;\r\n"), std::string::npos);
    // No name: the organisation names the card, and N is there but empty.
    EXPECT_NE(v.find("FN:Only A Location\r\nN:;;;;\r\n"), std::string::npos);
    // Double quotes are not vCard separators, so they go out without escaping, unlike in the CSV
    // test.
    EXPECT_NE(v.find("ORG:Caf\xC3\xA9 \"Zur Post\""), std::string::npos);
    EXPECT_NE(v.find("ADR:;;12 Rue de l'\xC3\x89glise"), std::string::npos);
    // The city line "Old Town, ST 12345" goes out as the ADR parts locality, region and postal
    // code: ";Old Town;ST;12345;".
    EXPECT_NE(v.find(";Old Town;ST;12345;"), std::string::npos);
    // The address's fourth phone number goes out typed CELL.
    EXPECT_NE(v.find("TEL;TYPE=CELL:0170 12345678"), std::string::npos);
    // CATEGORIES holds both list names, joined by a comma and in slot order, because the first
    // address has bits 3.
    EXPECT_NE(v.find("CATEGORIES:Friends,\xC3\x84rzte"), std::string::npos);
    EXPECT_NE(v.find("X-QUILLMARKER-HIGHLIGHT:1"), std::string::npos);
    // The empty second note line shows as two escaped newlines in a row.
    EXPECT_NE(v.find("NOTE:first line\\n\\n"), std::string::npos);
}

// The escaping looks at several bytes at once: a separator at each place of a text, in a
// whole word of it and in its short tail, must get its backslash.
TEST(VcardEscapes, EverySeparatorAtEveryPlaceIsEscaped) {
    // For each separator and each position `at`, the 20-character name gets the separator at `at`
    // and at 19 - at/2. Example: at = 0 sets positions 0 and 19; at = 13 gives 13 twice, so only
    // one separator.
    for (const char separator : {',', ';', '\\', '\n'}) {
        for (size_t at = 0; at < 20; ++at) {
            std::string name(20, 'a');
            name[at] = separator;
            name[19 - at / 2] = separator;
            std::string expected = "FN:";
            // Builds the expected FN value: 'a' stays, a newline becomes backslash-n, and any
            // other separator gets a backslash in front.
            for (const char c : name) expected += c == '\n' ? std::string("\\n") : c == 'a' ? "a" : std::string("\\") + c;
            Contact c;
            c.fields[FIELD_NAME] = name;
            std::string out;
            write_vcard(c, out);
            // Requiring "\r\n" right after the value also shows the line was not folded; at 22
            // characters or fewer when escaped, it stays well under 75.
            EXPECT_NE(out.find(expected + "\r\n"), std::string::npos) << at << " " << out;
        }
    }
}

// Export writes each card straight from the book's code page bytes. Whatever bytes the book
// holds, that must be the card written from the address's texts made UTF-8 first: the 0 byte
// that is written as a blank, control bytes that are written as symbols, separators beside
// accented letters, a fold among two-byte letters, labelled values over several note lines.
TEST_F(BookToolTest, CardsWrittenFromTheBooksBytesAreThoseWrittenFromItsUtf8Texts) {
    using namespace std::string_literals;
    // The ""s literals keep their 0 bytes, which a plain const char* would end at the first one.
    struct Case {
        std::array<std::string, ADDRESS_FIELDS> texts;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {{"Jan\0van der\0Berg, Jr."s, "", "", "", "London\0SW1A 1AA"s, "", "", "", "", "", ""}, {}},
        {{"\0Doe,\0Dr.\0John"s, "", "", "1 High St", "\0K1A 0B1"s, "\0"s, "", "", "", "", ""}, {"\0Name: x"s}},
        {{"M\x81ller, Hans; Dr.\\", "a,b;c\\", "\x0A\x0D\x1B\x7F", "\xE1\x82,;", "1012 AB\xFF", "x@y.z", "\x01", "", "",
          "id\x81", "sp\x9B,"},
         {std::string(48, '\x82'), "\x82,\x82;" + std::string(40, 'e'), "", "\x0A line\x0D"}},
        {{"Christopher Montgomery-Smi", "", "", "1 Rue", "75008 Paris", "", "", "", "", "", ""},
         {"own note", "Name: Christopher Montgomery-Smith-Jones-Featheri", " ngstonehaugh", "E-Mail type: WORK",
          "Name parts: Montgomery-Smith;Christopher;;;", "Address parts: ;;1 Rue;Paris;;75008;France", "Title: Dr.\x82",
          "X-FOO: bar;baz", "Fax (WORK,FAX): +1 555", "Lists: Caf\x82", "Home\0Phone: 123 456"s, "Country: Fr\x82nce",
          "UID: urn:x\x82", "Address (home): 9 Rue\\, Basse"}},
        {{"", "", "", "", "", "", "", "", "", "~u" + std::string(22, 'A'), ""}, {"Notes: \0kept"s, "Bogus: line"}},
    };
    // List names with separator bytes and a code page letter, so CATEGORIES and the Lists cell
    // need escaping too.
    lists.slots[1].name = "Fr\x82nde,;";
    lists.slots[2].name = "Work";
    // The addresses pile up in one book; each case uses the record it has just added, with list
    // bits 3 and highlight 7.
    for (const Case& c : cases) {
        add_address(c.texts, c.notes, 3, 7);
        const AddressRecord& r = *book.current;
        // One scratch object is passed to both calls of card_of_record.
        RecordTexts scratch;
        std::string direct, via_utf8;
        // The card written from the record's bytes must match the card written from the record
        // made into a contact first.
        write_vcard(card_of_record(r, scratch), direct);
        write_vcard(contact_of_record(r), via_utf8);
        EXPECT_EQ(direct, via_utf8);
        direct.clear();
        via_utf8.clear();
        // Both CSV forms get the same extra false argument, so the comparison covers the same
        // variant of each.
        write_csv_row(card_of_record(r, scratch, false), direct);
        write_csv_row(contact_of_record(r, false), via_utf8);
        EXPECT_EQ(direct, via_utf8);
    }
}

TEST_F(BookToolTest, CsvExportHasTheHeaderAndOneQuotedRowPerAddress) {
    save_full_book(path("FULL.LST"));
    const ToolRun r = run_tool({"export", path("FULL.LST"), "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("\"Name\",\"Department\",\"Location\",\"Street\",\"City State Zip\",\"E-Mail\",\"Home Phone\","
                          "\"Work Phone\",\"Other Phone\",\"Notes\",\"Lists\",\"Highlight\",\"Spare A\",\"Spare B\"\r\n",
                          0),
              0u);
    EXPECT_NE(r.out.find("\"first line\n\n"), std::string::npos);  // note lines joined inside the quoted cell
    EXPECT_NE(r.out.find("\"Friends;\xC3\x84rzte\""), std::string::npos);
    EXPECT_NE(r.out.find("\"Caf\xC3\xA9 \"\"Zur Post\"\""), std::string::npos);
}

// Export and query walk the file instead of building the chain: whatever the file, cut off
// anywhere or with lengths beyond their limits, the walk must see what the program's reader
// loads, in the same order.
TEST_F(BookToolTest, TheWalkSeesWhatTheReaderLoads) {
    save_full_book(path("FULL.LST"));
    std::string bytes = read_file(path("FULL.LST"));
    std::string overlong = bytes;
    // Kept as the first file, before the cut ones.
    overlong[overlong.size() - 60] = 0x7F;  // a length byte far beyond its limit
    std::vector<std::string> files{overlong};
    // Adds every prefix of the file from the header size up to the whole file. A file of N bytes
    // thus gives N - BOOK_HEADER_SIZE + 1 cut files, plus the overlong one.
    for (size_t cut = BOOK_HEADER_SIZE; cut <= bytes.size(); ++cut) files.push_back(bytes.substr(0, cut));
    for (const std::string& file : files) {
        SCOPED_TRACE(file.size());
        write_file(path("CUT.LST"), file);
        const char* why = "";
        // Each damaged file must still load, which gives the rows, sort key and list slots the
        // walk has to match.
        ASSERT_EQ(load_book_file(path("CUT.LST"), why), BookOpen::LOADED);
        const std::vector<std::string> loaded = book_contents();
        // The sort key and list slots are kept before new_empty_book, so they can be compared
        // after the walk.
        const int sort_key = sorting.sort_key;
        const auto slots = lists.slots;
        new_empty_book();
        std::vector<AddressRecord> walked;
        // The callback rebuilds each walked record at the end of the emptied book, in the same
        // steps as add_address, so book_contents can compare the walk with the load row by row and
        // in order.
        ASSERT_EQ(walk_book_file(path("CUT.LST"), WalkOrder::BOOK, true,
                                 [&](const AddressRecord& r) {
                                     book.current = book.addresses.end();
                                     ASSERT_TRUE(insert_address());
                                     std::array<std::string_view, ADDRESS_FIELDS> views;
                                     for (int f = 0; f < ADDRESS_FIELDS; ++f) views[static_cast<size_t>(f)] = field_text(r, f);
                                     set_all_fields(*book.current, views);
                                     book.current->list_bits = r.list_bits;
                                     book.current->highlight = r.highlight;
                                     std::vector<std::string_view> lines;
                                     for (std::string_view n : NoteLines(r)) lines.push_back(n);
                                     set_all_notes(*book.current, lines);
                                 },
                                 why),
                  BookOpen::LOADED);
        EXPECT_EQ(book_contents(), loaded);
        EXPECT_EQ(sorting.sort_key, sort_key);
        // All list slots up to LIST_SLOTS are compared, names and masks, beyond the named ones
        // that book_contents shows.
        for (int k = 1; k <= LIST_SLOTS; ++k) {
            EXPECT_EQ(lists.slots[k].name, slots[k].name);
            EXPECT_EQ(lists.slots[k].mask, slots[k].mask);
        }
    }
}

// ---------------------------------------------------------------- real-world input

TEST_F(BookToolTest, VcardsAsPhonesAndMailProgramsWriteThem) {
    // Three cards written the way different programs write them; the third uses grouped properties
    // and folded lines and includes a photo.
    write_file(path("phone.vcf"),
               // 2.1: bare types, quoted-printable with a soft line break, a Latin-1 character set.
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FC=\r\nrgen;;;\r\n"
               "TEL;HOME;VOICE:030 1234\r\nTEL;CELL:0170 5555\r\nTEL;WORK;FAX:030 9999\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Erste Zeile=0D=0AZweite =E2=82=AC\r\n"
               "END:VCARD\r\n"
               // 4.0 with no FN, quoted type lists, tel: URIs and a preferred second e-mail.
               "BEGIN:VCARD\nVERSION:4.0\nN:Lee;Ann;;Dr.;\n"
               "TEL;VALUE=uri;TYPE=\"cell,voice\":tel:+1-555-0100\n"
               "EMAIL;TYPE=home:ann@home.example\nEMAIL;PREF=1;TYPE=work:ann@work.example\n"
               "BDAY:19700102\nEND:VCARD\n"
               // A mail program: grouped properties, folded lines, several of everything, a photo.
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xC3\xAB Ex\r\n ample\r\nORG:Acme Corp;Research\r\n"
               "item1.EMAIL;type=INTERNET;type=pref:zoe@acme.example\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"
               "item2.EMAIL;type=INTERNET:zoe@old.example\r\n"
               "TEL;type=WORK;type=VOICE:111\r\nTEL;type=HOME:222\r\nTEL;type=HOME:333\r\nTEL:444\r\n"
               "ADR;type=WORK:;Suite 5;1 Infinite Loop;Cupertino;CA;95014;USA\r\n"
               "URL:https://acme.example/\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg\r\n AAAQ==\r\n"
               "END:VCARD\r\n");
    const ToolRun r = run_tool({"import", path("phone.vcf"), "--into", path("NEW.LST")});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* why = "";
    ASSERT_EQ(load_book_file(path("NEW.LST"), why), BookOpen::LOADED);
    // None of the three cards is skipped, despite the different versions and line ends.
    ASSERT_EQ(book.addresses.size(), 3u);

    // The name field is built from N's given and family names in that order.
    const AddressRecord& jm = address_named("J\x81rgen M\x81ller");
    // The HOME;VOICE number takes the home field and the bare CELL number takes the other phone
    // field; the WORK;FAX number leaves the work field empty.
    EXPECT_EQ(field_text(jm, FIELD_HOME_PHONE), "030 1234");
    EXPECT_EQ(field_text(jm, FIELD_OTHER_PHONE), "0170 5555");
    EXPECT_EQ(field_text(jm, FIELD_WORK_PHONE), "");
    // A TYPE that says more than the field or label does is kept, to go out again as it came.
    EXPECT_EQ(notes_of(jm), (std::vector<std::string>{"Erste Zeile", "Zweite EUR", "Fax (WORK,FAX): 030 9999"}));

    const AddressRecord& ann = address_named("Dr. Ann Lee");
    // The PREF=1 address takes the field even though it comes second; the home one becomes a
    // labelled note line, and its type a note of its own.
    EXPECT_EQ(field_text(ann, FIELD_EMAIL), "ann@work.example");
    EXPECT_EQ(field_text(ann, FIELD_OTHER_PHONE), "+1-555-0100");
    EXPECT_EQ(notes_of(ann), (std::vector<std::string>{"E-Mail type: work", "Birthday: 19700102", "E-Mail (home): ann@home.example"}));

    // The folded FN line is joined back with its leading blank dropped, so "Ex" and "ample" give
    // "Example".
    const AddressRecord& zoe = address_named("Zo\x89 Example");
    EXPECT_EQ(field_text(zoe, FIELD_EMAIL), "zoe@acme.example");
    // ORG's two parts fill the location and the department.
    EXPECT_EQ(field_text(zoe, FIELD_LOCATION), "Acme Corp");
    EXPECT_EQ(field_text(zoe, FIELD_DEPARTMENT), "Research");
    // ADR's extended address and street are joined with ", ", and locality, region and postal code
    // become "Cupertino, CA 95014".
    EXPECT_EQ(field_text(zoe, FIELD_STREET), "Suite 5, 1 Infinite Loop");
    EXPECT_EQ(field_text(zoe, FIELD_CITY_STATE_ZIP), "Cupertino, CA 95014");
    // Of the two HOME numbers, the first takes the field and the second becomes the "Home Phone:
    // 333" note.
    EXPECT_EQ(field_text(zoe, FIELD_WORK_PHONE), "111");
    EXPECT_EQ(field_text(zoe, FIELD_HOME_PHONE), "222");
    EXPECT_EQ(field_text(zoe, FIELD_OTHER_PHONE), "444");  // the untyped number takes the free field
    // The book's two lines cannot give back a suite apart from the street: the ADR is kept as it came.
    EXPECT_EQ(notes_of(zoe), (std::vector<std::string>{"Address type: WORK", "Address parts: ;Suite 5;1 Infinite ",
                                                       " Loop;Cupertino;CA;95014;USA", "Country: USA", "URL: https://acme.example/",
                                                       "E-Mail: zoe@old.example", "Home Phone: 333"}));

    // One report line per changed address, then the summary.
    EXPECT_NE(r.err.find("phone.vcf:1: J\xC3\xBCrgen M\xC3\xBC" "ller: Fax (WORK,FAX) in a note; \"\xE2\x82\xAC\" as \"EUR\"\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("phone.vcf:10: Dr. Ann Lee: Birthday in a note; E-Mail (home) in a note\n"), std::string::npos) << r.err;
    // The dropped photo is reported.
    EXPECT_NE(r.err.find("photo left out"), std::string::npos) << r.err;

    // Exported, each comes back with the TYPE it came in with.
    const ToolRun v = run_tool({"export", path("NEW.LST")});
    for (const char* line : {"\r\nEMAIL;TYPE=work:ann@", "\r\nEMAIL;TYPE=home:ann@home.example\r\n",
                             "\r\nTEL;TYPE=WORK,FAX:030 9999\r\n", "\r\nADR;TYPE=WORK:"})
        EXPECT_NE(v.out.find(line), std::string::npos) << line << "\n" << v.out;
    // The summary says the target was a new book and counts the three addresses as fitted with
    // changes.
    EXPECT_NE(r.err.find("3 addresses imported into " + path("NEW.LST") + " (a new book), which now holds 3 addresses; "
                         "3 addresses fitted with changes (listed above)\n"),
              std::string::npos)
        << r.err;
}

// Each case is one header row and one data row; the import must pick fields by header name,
// whatever the column order.
TEST_F(BookToolTest, CsvFromWebMailAndDesktopMailTakesColumnsByHeader) {
    struct Case {
        const char* name;
        const char* csv;
        std::vector<std::pair<int, std::string>> fields;
        std::vector<std::string> notes;
        std::vector<std::string> lists;
    };
    // In the web mail row, " ::: " separates several values in one cell: the first e-mail takes
    // the field and the second goes to a note. Of the two groups, only "Club" becomes a list.
    const Case cases[] = {
        {"web mail",
         "Name,Given Name,Family Name,Group Membership,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,"
         "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Address 1 - Type,Address 1 - Street,"
         "Address 1 - City,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Organization 1 - Name,"
         "Organization 1 - Title,Nickname\n"
         ",Ann,Lee,* myContacts ::: Club,* Home,ann@home.example ::: ann@other.example,Work,ann@work.example,"
         "Mobile,+1 555 0100,Work Fax,+1 555 0199,Home,\"2 Elm St\",Springfield,IL,62701,USA,Acme,Engineer,Annie\n",
         {{FIELD_NAME, "Ann Lee"}, {FIELD_EMAIL, "ann@home.example"}, {FIELD_OTHER_PHONE, "+1 555 0100"},
          {FIELD_STREET, "2 Elm St"}, {FIELD_CITY_STATE_ZIP, "Springfield, IL 62701"}, {FIELD_LOCATION, "Acme"}},
         {"Organization 1 - Title: Engineer", "Nickname: Annie", "Country: USA", "E-Mail: ann@other.example",
          "E-Mail: ann@work.example", "Work Fax Phone: +1 555 0199"},
         {"Club"}},
        {"desktop mail",
         "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,Business Street,Business City,"
         "Business State,Business Postal Code,Home Street,Home City,Business Phone,Home Phone,Mobile Phone,"
         "E-mail Address,E-mail Type,E-mail 2 Address,Categories,Notes,Gender,Birthday\n"
         "Dr.,Eva,Maria,Klein,PhD,Klein AG,Labor,Chemist,Hauptstr. 1,Berlin,BE,10115,Gartenweg 2,Potsdam,030 111,"
         "0331 222,0160 333,eva@klein.example,SMTP,eva@private.example,Family;Work,\"Met in 2019\r\nLikes tea\","
         "Unspecified,0/0/00\n",
         {{FIELD_NAME, "Dr. Eva Maria Klein, PhD"}, {FIELD_LOCATION, "Klein AG"}, {FIELD_DEPARTMENT, "Labor"},
          {FIELD_STREET, "Hauptstr. 1"}, {FIELD_CITY_STATE_ZIP, "Berlin, BE 10115"}, {FIELD_WORK_PHONE, "030 111"},
          {FIELD_HOME_PHONE, "0331 222"}, {FIELD_OTHER_PHONE, "0160 333"}, {FIELD_EMAIL, "eva@klein.example"}},
         {"Met in 2019", "Likes tea", "Job Title: Chemist", "Home Address: Gartenweg 2, Potsdam",
          "E-Mail: eva@private.example"},
         {"Family", "Work"}},
        {"another desktop mail",
         "First Name,Last Name,Display Name,Primary Email,Secondary Email,Work Phone,Home Address,Home City,"
         "Home State,Home ZipCode,Custom 1\n"
         "Tom,Kay,Tom Kay,tom@kay.example,,555-1,9 Oak Rd,Salem,OR,97301,blue\n",
         {{FIELD_NAME, "Tom Kay"}, {FIELD_EMAIL, "tom@kay.example"}, {FIELD_WORK_PHONE, "555-1"},
          {FIELD_STREET, "9 Oak Rd"}, {FIELD_CITY_STATE_ZIP, "Salem, OR 97301"}},
         {"Custom 1: blue"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A book path of its own for each case, so each import makes a new book holding exactly
        // one address.
        const std::string book_path = path(std::string(c.name) + ".LST");
        write_file(path("in.csv"), c.csv);
        const ToolRun r = run_tool({"import", path("in.csv"), "--into", book_path});
        ASSERT_EQ(r.status, 0) << r.err;
        const char* why = "";
        ASSERT_EQ(load_book_file(book_path, why), BookOpen::LOADED);
        ASSERT_EQ(book.addresses.size(), 1u);
        const AddressRecord& a = book.addresses.front();
        // A failing field is named by its label.
        for (const auto& [field, text] : c.fields) EXPECT_EQ(field_text(a, field), text) << field_label(field);
        EXPECT_EQ(notes_of(a), c.notes);
        std::vector<std::string> names;
        // List names are gathered in slot order, matching the order the cases give.
        for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
            if (a.list_bits & lists.slots[k].mask) names.push_back(lists.slots[k].name);
        EXPECT_EQ(names, c.lists);
    }
}

TEST_F(BookToolTest, WhatDoesNotFitGoesIntoLabelledNoteLinesAndIsReported) {
    // The target book already names both list slots "A" and "B", so the import adds to an existing
    // book and has no free slot for a new list.
    new_empty_book();
    lists.slots[1].name = "A";
    lists.slots[2].name = "B";
    const char* why = "";
    ASSERT_TRUE(save_book_file(path("FULL.LST"), why));
    const std::string long_name = "Maximilian Alexander von Hohenberg-Ostendorf";  // 44 characters
    // The FN is 44 characters, 13 over the 31 the name field keeps, and the card names lists A and
    // C.
    write_file(path("in.vcf"), "BEGIN:VCARD\nVERSION:3.0\nFN:" + long_name +
                                   "\nTEL;TYPE=HOME:+49 (0) 30 1234 5678\nEMAIL:mx@example.org\n"
                                   "CATEGORIES:A,C\nNOTE:Gr\xC3\xBC\xC3\x9F" "e an \xC5\x90rs \xE2\x82\xAC 5\nEND:VCARD\n");
    const ToolRun r = run_tool({"import", path("in.vcf"), "--into", path("FULL.LST")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(load_book_file(path("FULL.LST"), why), BookOpen::LOADED);
    const AddressRecord& a = book.addresses.front();
    // The name field keeps the first 31 characters.
    EXPECT_EQ(field_text(a, FIELD_NAME), long_name.substr(0, 31));
    // The number as typed does not fit, so the field holds the form shown, made of the plus sign
    // and the digits without the "(0)".
    EXPECT_EQ(field_text(a, FIELD_HOME_PHONE), "+493012345678");  // dials the same number
    // Only A's bit is set; C cannot get a slot, so it becomes a "Lists: C" note line.
    EXPECT_EQ(a.list_bits, lists.slots[1].mask);
    // The whole name goes into note lines, broken after a blank.
    EXPECT_EQ(notes_of(a), (std::vector<std::string>{"Gr\x81\xE1" "e an Ors EUR 5", "Name: Maximilian Alexander von ",
                                                     " Hohenberg-Ostendorf", "Lists: C"}));
    // One report line gives every change to the card, in the order listed, with the originals in
    // UTF-8.
    EXPECT_NE(r.err.find("in.vcf:1: " + long_name + ": Name longer than 31 characters (whole in a note); Home Phone "
                         "\"+49 (0) 30 1234 5678\" as \"+493012345678\"; list \"C\" in a note (both named lists are taken); "
                         "\"\xC5\x90\" as \"O\"; \"\xE2\x82\xAC\" as \"EUR\"\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 address fitted with changes"), std::string::npos) << r.err;
}

// A value reaches a field, an export or a query whole, or not at all: an e-mail address or a
// number that does not fit leaves its field empty; a name keeps its start there, and export
// gives it whole while the field still holds that start.
TEST_F(BookToolTest, ValuesThatDoNotFitAreNeverCutIntoOthers) {
    // None of the three e-mail addresses reaches the field, though the last is short; the
    // 48-character one keeps its field empty, and all three end up in note lines.
    const std::string email = "christopher.montgomery@cs.university.example.edu";  // 48 characters
    const std::string second = "test-misses-N-or-FN@example1.com";                 // 32
    const std::string name = "Christopher Alexander Montgomery-Smythe";              // 39
    write_file(path("in.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nEMAIL:" + email + "\r\nEMAIL:" + second +
                                   "\r\nEMAIL:c@example.org\r\nTEL;TYPE=WORK:+44 20 7946 0958\r\n"
                                   "TEL;TYPE=HOME:+44 (20) 7946 0958 extension 1234\r\nTITLE:Professor\r\n"
                                   "UID:this-id-is-far-too-long-for-the-book-to-keep-whole\r\nEND:VCARD\r\n");
    // Imports the card into a new book and loads it.
    const ToolRun r = run_tool({"import", path("in.vcf"), "--into", path("F.LST")});
    ASSERT_EQ(r.status, 0) << r.err;
    contents_of(path("F.LST"));
    const AddressRecord& a = book.addresses.front();
    EXPECT_EQ(field_text(a, FIELD_NAME), name.substr(0, 31));
    EXPECT_EQ(field_text(a, FIELD_EMAIL), "");
    // The work number fits in the form shown, but the home number with its extension does not, so
    // the home field stays empty and the number goes to a note.
    EXPECT_EQ(field_text(a, FIELD_WORK_PHONE), "+442079460958");
    EXPECT_EQ(field_text(a, FIELD_HOME_PHONE), "");
    // A value with no blank is cut at the line limit: "E-Mail: " is 8 characters plus 40 of the
    // address, 48 in all; the UID line is 5 plus 43. The rest follows on a line that starts with a
    // blank.
    EXPECT_EQ(notes_of(a), (std::vector<std::string>{
                               "Name: Christopher Alexander Montgomery-Smythe",
                               "E-Mail: " + email.substr(0, 40), " " + email.substr(40),
                               "Home Phone: +44 (20) 7946 0958 extension 1234",
                               "UID: this-id-is-far-too-long-for-the-book-to-kee", " p-whole",
                               "Title: Professor", "E-Mail: test-misses-N-or-FN@example1.com", "E-Mail: c@example.org"}));
    // No note line may be longer than NOTE_TEXT.
    for (const std::string& line : notes_of(a)) EXPECT_LE(line.size(), static_cast<size_t>(NOTE_TEXT));

    const ToolRun v = run_tool({"export", path("F.LST")});
    ASSERT_EQ(v.status, 0) << v.err;
    // Export puts each labelled value back as its own property, whole and not folded, and the cut
    // field does not stop it.
    for (const std::string& line : {"FN:" + name, "EMAIL;TYPE=INTERNET:" + email, "EMAIL;TYPE=INTERNET:" + second,
                                    std::string("TEL;TYPE=HOME:+44 (20) 7946 0958 extension 1234"), std::string("TITLE:Professor"),
                                    std::string("UID:this-id-is-far-too-long-for-the-book-to-keep-whole")})
        EXPECT_NE(v.out.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << v.out;
    // Every note line here is a labelled value, so nothing is left over for a NOTE property.
    EXPECT_EQ(v.out.find("NOTE:"), std::string::npos) << v.out;
    // The start of the e-mail address that a note line holds never goes out as a value of its own.
    EXPECT_EQ(v.out.find("montgomery@cs.unive\r\n"), std::string::npos);

    // The mail client is offered every address, each whole.
    const ToolRun q = run_tool({"query", "montgomery", path("F.LST")});
    // The query prints a count line, then one line per e-mail address: address, TAB, name, TAB,
    // department. All three use the whole name, not the 31-character field.
    EXPECT_EQ(q.out, "3 addresses found\n" + email + "\t" + name + "\t\n" + second + "\t" + name + "\t\nc@example.org\t" + name +
                         "\t\n");

    // Round trip: the book comes back byte for byte.
    ASSERT_EQ(run_tool({"export", path("F.LST"), "--output", path("f.vcf")}).status, 0);
    ASSERT_EQ(run_tool({"import", path("f.vcf"), "--into", path("G.LST")}).status, 0);
    // An exported and reimported book must give the same rows as the book it came from.
    EXPECT_EQ(contents_of(path("G.LST")), contents_of(path("F.LST")));

    // Once the name is changed, export writes the field; the old whole name stays a note.
    contents_of(path("F.LST"));
    // "Chris Montgomery" is not the start of the name kept in the note, so export now takes FN
    // from the field, and the old name goes out in NOTE.
    set_field(book.addresses.front(), FIELD_NAME, "Chris Montgomery");
    const char* why = "";
    ASSERT_TRUE(save_book_file(path("F.LST"), why));
    const ToolRun changed = run_tool({"export", path("F.LST")});
    EXPECT_NE(changed.out.find("\r\nFN:Chris Montgomery\r\n"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("NOTE:Name: " + name), std::string::npos) << changed.out;
}

// N and ADR come back as they came in: rebuilt soundly where the book's texts allow it,
// else kept as they came while the texts still match.
TEST_F(BookToolTest, StructuredNamesAndAddressesComeBackAsTheyCame) {
    // Each case is the FN, N and ADR of one card; the export must write N and ADR exactly as they
    // came in.
    struct Case {
        const char* fn;
        const char* n;
        const char* adr;
    };
    const Case cases[] = {
        {"John Doe", "Doe;John;Richter,James;Mr.;Sr.", ";;1 Main St;London;;SW1A 1AA;"},
        {"Jan van der Berg", "van der Berg;Jan;;;", ";;Damrak 1;Amsterdam;;1012 AB;Netherlands"},
        {"Dr. Jane Smith, PhD", "Smith;Jane;;Dr.;PhD", ";;24 Sussex Drive;Ottawa;ON;K1A 0B1;"},
        {"Anna M\xC3\xBCller", "M\xC3\xBCller;Anna;;;", "PO Box 12;;Hauptstra\xC3\x9F" "e 5;Berlin;;10115;Germany"},
        {"Abe Lincoln", "Lincoln;Abe;;;", ";;8th and Jackson;Springfield;IL;62701-1234;USA"},
    };
    std::string cards;
    // Builds one vCard 3.0 file holding all five cards.
    for (const Case& c : cases)
        cards += std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + c.fn + "\r\nN:" + c.n + "\r\nADR:" + c.adr +
                 "\r\nEND:VCARD\r\n";
    write_file(path("in.vcf"), cards);
    ASSERT_EQ(run_tool({"import", path("in.vcf"), "--into", path("N.LST")}).status, 0);
    const ToolRun v = run_tool({"export", path("N.LST")});
    for (const Case& c : cases) {
        EXPECT_NE(v.out.find(std::string("\r\nN:") + c.n + "\r\n"), std::string::npos) << c.n << "\n" << v.out;
        EXPECT_NE(v.out.find(std::string("\r\nADR:") + c.adr + "\r\n"), std::string::npos) << c.adr << "\n" << v.out;
    }
    // Only what the book's texts cannot rebuild takes a note line.
    contents_of(path("N.LST"));
    // John Doe's additional names, prefix and suffix cannot be rebuilt from "John Doe", so N is
    // kept whole in a note line.
    EXPECT_EQ(notes_of(address_named("John Doe")), (std::vector<std::string>{"Name parts: Doe;John;Richter,James;Mr.;Sr."}));
    // Here the city line puts the postal code first; only the country needs a note line.
    EXPECT_EQ(notes_of(address_named("Jan van der Berg")), (std::vector<std::string>{"Country: Netherlands"}));
    EXPECT_EQ(field_text(address_named("Jan van der Berg"), FIELD_CITY_STATE_ZIP), "1012 AB Amsterdam");
    // The prefix and suffix are already in FN, so N is rebuilt from the name and nothing is noted.
    EXPECT_EQ(notes_of(address_named("Dr. Jane Smith, PhD")), std::vector<std::string>{});
}

// A phone writes an empty ADR before the real one: the real one takes the fields, and the
// card comes back the same after a second round.
TEST_F(BookToolTest, AnEmptyAddressBeforeARealOneTakesNothing) {
    // The first ADR has every part empty and the second is typed work.
    write_file(path("in.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Example\r\nADR:;;;;;;\r\n"
                               "ADR;TYPE=work:;;Damrak 1;Amsterdam;;1012 AB;\r\nEND:VCARD\r\n");
    ASSERT_EQ(run_tool({"import", path("in.vcf"), "--into", path("A.LST")}).status, 0);
    contents_of(path("A.LST"));
    EXPECT_EQ(field_text(address_named("Ann Example"), FIELD_STREET), "Damrak 1");
    // Only the second ADR's type needs a note line.
    EXPECT_EQ(notes_of(address_named("Ann Example")), std::vector<std::string>{"Address type: work"});
    // The first export is imported into a new book and exported again; the two exports must be
    // equal byte for byte.
    const ToolRun first = run_tool({"export", path("A.LST")});
    write_file(path("again.vcf"), first.out);
    ASSERT_EQ(run_tool({"import", path("again.vcf"), "--into", path("B.LST")}).status, 0);
    EXPECT_EQ(run_tool({"export", path("B.LST")}).out, first.out);
}

// ---------------------------------------------------------------- query

TEST_F(BookToolTest, QueryAnswersInTheMailClientFormatBlindToCaseAndAccents) {
    // A.LST holds three addresses, one with no e-mail; B.LST holds one whose department holds the
    // text searched for.
    new_empty_book();
    add_address({"J\x81rgen M\x81ller", "Einkauf", "", "", "", "", "jm@example.de", "", "", "", ""}, {}, 0, 0);
    add_address({"Jos\x82 Garc\xA1" "a", "", "Madrid", "", "", "", "jose@example.es", "", "", "", ""}, {}, 0, 0);
    add_address({"Hans Muller", "", "", "", "", "", "", "", "", "", ""}, {}, 0, 0);  // no e-mail: never listed
    const char* why = "";
    ASSERT_TRUE(save_book_file(path("A.LST"), why));
    new_empty_book();
    add_address({"Anna Schmidt", "M\x81llerei", "", "", "", "", "anna@muehle.example", "", "", "", ""}, {}, 0, 0);
    ASSERT_TRUE(save_book_file(path("B.LST"), why));

    // One query over two books lists matches in file order, first A.LST, then B.LST. "muller"
    // finds the code page letters in both the name and the department.
    const ToolRun muller = run_tool({"query", "muller", path("A.LST"), path("B.LST")});
    EXPECT_EQ(muller.status, 0);
    EXPECT_EQ(muller.out, "2 addresses found\n"
                          "jm@example.de\tJ\xC3\xBCrgen M\xC3\xBCller\tEinkauf\n"
                          "anna@muehle.example\tAnna Schmidt\tM\xC3\xBCllerei\n");

    struct Case {
        const char* text;
        const char* first_match;
    };
    // The cases cover upper case, UTF-8 accents, the location, the e-mail domain and a lower-case
    // accented letter.
    const Case cases[] = {{"JOSE", "jose@example.es"}, {"M\xC3\x9CLLER", "jm@example.de"}, {"madrid", "jose@example.es"},
                          {"EXAMPLE.ES", "jose@example.es"}, {"garc\xC3\xAD" "a", "jose@example.es"}};
    for (const Case& c : cases) {
        const ToolRun r = run_tool({"query", c.text, path("A.LST")});
        EXPECT_EQ(r.status, 0) << c.text;
        // Takes the text between the first newline and the first TAB, the first e-mail address
        // after the count line; this relies on the count line holding no TAB.
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, r.out.find('\t') - r.out.find('\n') - 1), c.first_match) << c.text;
    }

    // With no match, the status is 1 and only the count line is printed.
    const ToolRun none = run_tool({"query", "hans", path("A.LST")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(count_lines(none.out), 1u);
    // An unreadable book gives status 2, unlike the 1 for no match.
    EXPECT_EQ(run_tool({"query", "x", path("MISSING.LST")}).status, 2);
}

// Names in scripts the code page lacks are stored in Latin letters, never as '?', and the
// query spells its text the same way; the report names what each became, in UTF-8.
TEST_F(BookToolTest, OtherScriptsAreStoredAndFoundInLatinLetters) {
    // Three cards without VERSION lines, each with an FN in a script the code page lacks; the last
    // adds a Latin word.
    write_file(path("in.vcf"),
               "BEGIN:VCARD\nFN:\xD0\x92\xD0\xBB\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBC\xD0\xB8\xD1\x80 "
               "\xD0\x9D\xD0\xB0\xD0\xB1\xD0\xBE\xD0\xBA\xD0\xBE\xD0\xB2\nEMAIL:vn@example.org\nEND:VCARD\n"
               "BEGIN:VCARD\nFN:\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\nEMAIL:yamada@example.jp\nEND:VCARD\n"
               "BEGIN:VCARD\nFN:\xE6\x9D\xB1\xE4\xBA\xAC Office\nEMAIL:tokyo@example.jp\nEND:VCARD\n");
    const ToolRun r = run_tool({"import", path("in.vcf"), "--into", path("S.LST")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The report must be valid UTF-8 even though it quotes names as they came in.
    EXPECT_TRUE(is_utf8(r.err)) << r.err;
    EXPECT_NE(r.err.find("\" as \"Vladimir Nabokov\""), std::string::npos) << r.err;
    contents_of(path("S.LST"));
    // No stored name may hold '?', the mark that would stand for a lost letter.
    for (const AddressRecord& a : book.addresses) EXPECT_EQ(field_text(a, FIELD_NAME).find('?'), std::string::npos);
    address_named("Vladimir Nabokov");

    // The query is given the surname in its UTF-8 script and must spell it the way import did to
    // find the stored Latin letters.
    const ToolRun nabokov = run_tool({"query", "\xD0\x9D\xD0\xB0\xD0\xB1\xD0\xBE\xD0\xBA\xD0\xBE\xD0\xB2", path("S.LST")});
    EXPECT_EQ(nabokov.out, "1 address found\nvn@example.org\tVladimir Nabokov\t\n");
    const ToolRun tokyo = run_tool({"query", "\xE6\x9D\xB1\xE4\xBA\xAC", path("S.LST")});
    EXPECT_EQ(tokyo.status, 0);
    // Two lines: the count line and the one card whose name starts with the text searched for.
    EXPECT_EQ(count_lines(tokyo.out), 2u) << tokyo.out;
    EXPECT_NE(tokyo.out.find("tokyo@example.jp"), std::string::npos) << tokyo.out;
}

// ---------------------------------------------------------------- bad input

TEST_F(BookToolTest, BadCardsAndRowsAreReportedAndSkippedTheRestImported) {
    // Each case gives an input file, the report lines it must start with, with bare file names,
    // and the names that must still be imported, in order.
    struct Case {
        const char* file;
        const char* text;
        const char* report;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"cut.vcf",
         "BEGIN:VCARD\nVERSION:3.0\nFN:First\nEND:VCARD\nBEGIN:VCARD\nFN:Cut short\nBEGIN:VCARD\nFN:Third\nEND:VCARD\n"
         "BEGIN:VCARD\nFN:Truncated at the end\nTEL:1",
         "cut.vcf:5: card skipped: it does not end (no END:VCARD before the next card)\n"
         "cut.vcf:10: card skipped: it does not end (no END:VCARD)\n",
         {"First", "Third"}},
        {"garbled.vcf", "BEGIN:VCARD\nFN:Good\nEND:VCARD\nBEGIN:VCARD\nFN:Bad\nthis line has no colon\nEND:VCARD\n",
         "garbled.vcf:4: card skipped: line 6 is not a vCard line\n", {"Good"}},
        {"stray.vcf",
         "BEGIN:VCARD\n\nFN:Ann\n \nEND:VCARD\nEND:VCARD\nNOTE:outside\nstray words\nBEGIN:VCARD\nFN:B\n o\nEND:VCARD\n",
         "stray.vcf:6: END:VCARD without a card, left out\nstray.vcf:7: text outside a card, left out\n"
         "stray.vcf:8: not a vCard line, left out\n",
         {"Ann", "Bo"}},
        {"quote.csv", "Name,E-Mail\nAnn,ann@x\n\"Unclosed,bob@x\nCid,cid@x\nDee,\"dee@x\n",
         "quote.csv:3: row skipped: a quote out of place (line 5)\n"
         "quote.csv:5: row skipped: a quoted field that is never closed\n",
         {"Ann", "Cid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(path(c.file), c.text);
        const std::string book_path = path(std::string(c.file) + ".LST");
        const ToolRun r = run_tool({"import", path(c.file), "--into", book_path});
        // Status 1 means something was skipped but the rest was imported and written.
        EXPECT_EQ(r.status, 1);
        std::string report = c.report;
        // Puts the test directory and a slash before each file name in the expected report. The
        // next search starts after the inserted directory, slash and name, so a name is never
        // prefixed twice.
        for (size_t at = 0; (at = report.find(c.file, at)) != std::string::npos; at += dir.size() + 1 + std::strlen(c.file))
            report.insert(at, dir + "/");
        // Only the start of stderr is compared; the summary line follows it.
        EXPECT_EQ(r.err.substr(0, report.size()), report) << r.err;
        const char* why = "";
        ASSERT_EQ(load_book_file(book_path, why), BookOpen::LOADED);
        std::vector<std::string> names;
        for (const AddressRecord& a : book.addresses) names.emplace_back(field_text(a, FIELD_NAME));
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(BookToolTest, AFailedImportLeavesTheBookAsItWas) {
    save_full_book(path("FULL.LST"));
    // A mode that is not the default, which the working import at the end must keep.
    ASSERT_EQ(chmod(path("FULL.LST").c_str(), 0640), 0);
    const std::string before = read_file(path("FULL.LST"));
    write_file(path("good.vcf"), "BEGIN:VCARD\nFN:New\nEND:VCARD\n");
    // The explicit length of 30 takes the whole literal, including the 0 byte that would otherwise
    // end it: 12 + 4 + 3 + 1 + 10 bytes.
    write_file(path("binary.vcf"), std::string("BEGIN:VCARD\nFN:X\x00\x01\x02\nEND:VCARD\n", 30));
    write_file(path("NOTABOOK.LST"), "just some text\n");
    // A directory with a .vcf name, used both as an input that cannot be read and as a book path.
    fs::create_directory(path("directory.vcf"));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    // Each failure case gives a good file with a bad one, or a bad target. Nothing from the good
    // file may reach the book either.
    const Case cases[] = {
        {"binary input", {"import", path("good.vcf"), path("binary.vcf"), "--into", path("FULL.LST")}, "is not a text file"},
        {"missing input", {"import", path("good.vcf"), path("nothing.vcf"), "--into", path("FULL.LST")}, "cannot read"},
        {"unreadable input", {"import", path("directory.vcf"), "--into", path("FULL.LST")}, "cannot read"},
        {"not a book", {"import", path("good.vcf"), "--into", path("NOTABOOK.LST")}, "is not a Quillmarker book"},
        {"book is a directory", {"import", path("good.vcf"), "--into", path("directory.vcf")},
         "cannot read " + path("directory.vcf") + ": Is a directory\n"},
        {"book in no directory", {"import", path("good.vcf"), "--into", path("nowhere/NEW.LST")},
         "cannot write " + path("nowhere/NEW.LST") + ": No such file or directory\n"},
        {"dry run", {"import", path("good.vcf"), "--into", path("FULL.LST"), "--dry-run"}, "nothing written (--dry-run)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run_tool(c.args);
        // Every failure exits with 2; the dry run succeeds with 0 but still writes nothing.
        EXPECT_EQ(r.status, std::string(c.what) == "dry run" ? 0 : 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(path("FULL.LST")), before);
        EXPECT_EQ(read_file(path("NOTABOOK.LST")), "just some text\n");
    }

    // A disk that fills up while the new book is written.
    fileio.fail_write_after = 100;
    const ToolRun full = run_tool({"import", path("good.vcf"), "--into", path("FULL.LST")});
    fileio.fail_write_after = -1;
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    // The failed save leaves the old book in place, byte for byte.
    EXPECT_EQ(read_file(path("FULL.LST")), before);

    // And the import that works keeps the book's mode.
    ASSERT_EQ(run_tool({"import", path("good.vcf"), "--into", path("FULL.LST")}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(path("FULL.LST").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(contents_of(path("FULL.LST")).size(), 4u);
}

// Export into a file goes through the program's own save: a link is followed to its target,
// the target keeps its mode, and a failed export leaves it as it was.
TEST_F(BookToolTest, ExportIntoALinkReplacesTheTargetAndKeepsItsMode) {
    // A link named link.vcf points, by a path relative to the test directory, to target.vcf, which
    // has mode 0604.
    save_full_book(path("FULL.LST"));
    write_file(path("target.vcf"), "old");
    ASSERT_EQ(chmod(path("target.vcf").c_str(), 0604), 0);
    ASSERT_EQ(symlink("target.vcf", path("link.vcf").c_str()), 0);
    const ToolRun r = run_tool({"export", path("FULL.LST"), "--output", path("link.vcf")});
    ASSERT_EQ(r.status, 0) << r.err;
    // After the export the link is still a link; only the target's contents were replaced.
    EXPECT_TRUE(fs::is_symlink(path("link.vcf")));
    EXPECT_EQ(read_file(path("target.vcf")).rfind("BEGIN:VCARD\r\n", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(path("target.vcf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // A write that fails partway must leave the target as the first export wrote it.
    fileio.fail_write_after = 100;
    const ToolRun full = run_tool({"export", path("FULL.LST"), "--output", path("link.vcf")});
    fileio.fail_write_after = -1;
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(read_file(path("target.vcf")).rfind("BEGIN:VCARD\r\n", 0), 0u);
    // A missing book fails before anything is written, so the target still holds a whole export.
    const ToolRun missing = run_tool({"export", path("MISSING.LST"), "--output", path("link.vcf")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(read_file(path("target.vcf")).find("END:VCARD"), std::string::npos);
}

// An export of several megabytes is written on a thread beside the making of its cards, in
// pieces: the file holds the same bytes as standard output, and a disk that fills in the first
// piece, in a later one or in the last leaves the old file as it was and no temporary file.
TEST_F(BookToolTest, ALargeExportIsWrittenInOrderAndAFullDiskAnywhereLeavesTheOldFile) {
    // 20000 addresses, each with two padded 40-character texts and a note, give an export of more
    // than 3 MiB.
    new_empty_book();
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        add_address({"Person " + n + " Lastname", padded("Company " + n, 40), "", padded("Street " + n, 40),
                     "Town, ST " + n, "", "person" + n + "@example.org", "555-" + n, "", "", ""},
                    {"note of " + n}, 0, 0);
    }
    const char* why = "";
    ASSERT_TRUE(save_book_file(path("BIG.LST"), why)) << why;
    for (const std::string format : {"vcard", "csv"}) {
        SCOPED_TRACE(format);
        const ToolRun shown = run_tool({"export", path("BIG.LST"), "--format", format});
        ASSERT_EQ(shown.status, 0) << shown.err;
        // The size check makes sure the export is big enough to be written in more than one piece.
        ASSERT_GT(shown.out.size(), size_t(3) << 20);
        write_file(path("old.out"), "old");
        ASSERT_EQ(run_tool({"export", path("BIG.LST"), "--format", format, "--output", path("new.out")}).status, 0);
        // EXPECT_TRUE on == prints only the expression on failure, not two exports of several
        // megabytes.
        EXPECT_TRUE(read_file(path("new.out")) == shown.out);

        // Room for 100 bytes fails in the first piece, 1.5 MiB in a later one, and the full size
        // minus 10 in the last.
        for (const long long room : {100LL, (3LL << 20) / 2, static_cast<long long>(shown.out.size()) - 10}) {
            SCOPED_TRACE(room);
            fileio.fail_write_after = room;
            const ToolRun full = run_tool({"export", path("BIG.LST"), "--format", format, "--output", path("old.out")});
            fileio.fail_write_after = -1;
            EXPECT_EQ(full.status, 2);
            // The whole of stderr is this one line: no summary and no partial output.
            EXPECT_EQ(full.err, "quillmarker-book: cannot write " + path("old.out") + ": No space left on device\n");
            EXPECT_EQ(read_file(path("old.out")), "old");
            size_t files = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
            // Only the book, new.out and old.out may remain; a leftover temporary file would make
            // four.
            EXPECT_EQ(files, 3u);  // the book, new.out and old.out
        }
        fs::remove(path("new.out"));
    }
}

// ---------------------------------------------------------------- ids

std::vector<std::string> uids_of(const std::string& vcards) {
    // Takes each UID value: the text after "\r\nUID:" (6 bytes) up to the next CRLF. The search
    // for that CRLF starts 2 bytes in, past the one before UID. Starting at line ends means a UID
    // text inside another value is not counted.
    std::vector<std::string> uids;
    for (size_t at = 0; (at = vcards.find("\r\nUID:", at)) != std::string::npos; ++at)
        uids.push_back(vcards.substr(at + 6, vcards.find("\r\n", at + 2) - at - 6));
    return uids;
}

// Every card leaves with a UID unique in its file and the same at every export; one that came
// in goes out again exactly, a UUID too long for spare_text_a included.
TEST_F(BookToolTest, EveryCardCarriesAStableUniqueUid) {
    // Four cards: a short UID, a UUID too long for the field, and two cards named Twin with no
    // UID.
    write_file(path("in.vcf"),
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nUID:short-id-1\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nUID:urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Twin\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Twin\r\nEND:VCARD\r\n");
    ASSERT_EQ(run_tool({"import", path("in.vcf"), "--into", path("IDS.LST")}).status, 0);
    contents_of(path("IDS.LST"));
    // The short id is kept in spare_text_a, the long one is not kept whole there, and the twins
    // have none.
    EXPECT_EQ(field_text(address_named("Ann"), FIELD_SPARE_A), "short-id-1");
    EXPECT_LE(field_text(address_named("Bob"), FIELD_SPARE_A).size(), 31u);
    EXPECT_EQ(field_text(address_named("Twin"), FIELD_SPARE_A), "");

    const ToolRun first = run_tool({"export", path("IDS.LST")});
    const std::vector<std::string> uids = uids_of(first.out);
    // Export gives all four cards a UID, including the two that came in without one.
    ASSERT_EQ(uids.size(), 4u) << first.out;
    EXPECT_EQ(uids[0], "short-id-1");
    EXPECT_EQ(uids[1], "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6");
    EXPECT_EQ(uids[3], uids[2] + "-2");  // the same texts, so the same derived id: made unique
    // A second export of the same book gives the same ids.
    EXPECT_EQ(uids_of(run_tool({"export", path("IDS.LST")}).out), uids);

    // Imported again, the derived ids need no room: the book comes back byte for byte.
    ASSERT_EQ(run_tool({"export", path("IDS.LST"), "--output", path("out.vcf")}).status, 0);
    ASSERT_EQ(run_tool({"import", path("out.vcf"), "--into", path("AGAIN.LST")}).status, 0);
    // Only the first address's rows are compared here.
    EXPECT_EQ(contents_of(path("AGAIN.LST"))[0], contents_of(path("IDS.LST"))[0]);
    EXPECT_EQ(uids_of(run_tool({"export", path("AGAIN.LST")}).out), uids);
}

// A large export makes its cards on two threads, each part of a batch on its own; a repeated
// id still gets its number in the book's order wherever its twins lie: in one part, across the
// two, in two batches (the book is more than one stretch of the file), and an id that came in.
TEST_F(BookToolTest, RepeatedIdsAreNumberedInTheBooksOrderInALargeExport) {
    // Twin groups have identical texts at the given positions, so they get the same derived id;
    // the positions are near the start, in the middle, far apart, and one near the end of the
    // 12000.
    constexpr int ADDRESSES = 12000;
    const std::vector<std::vector<int>> twins = {{10, 20}, {100, 2900}, {2800, 2950}, {0, 1500, 2999}, {3, 11990}};
    // These three addresses share one id given in their spare_text_a field, which must be numbered
    // the same way.
    const std::vector<int> same_id = {50, 2990, 7000};
    // Maps each position to its twin group, or -1 for an address with texts of its own.
    std::vector<int> group_of(ADDRESSES, -1);
    for (size_t g = 0; g < twins.size(); ++g)
        for (int at : twins[g]) group_of[static_cast<size_t>(at)] = static_cast<int>(g);
    new_empty_book();
    for (int i = 0; i < ADDRESSES; ++i) {
        const int g = group_of[static_cast<size_t>(i)];
        // Twins share the text built from their group number; every other address has text built
        // from its own position.
        const std::string n = g >= 0 ? "twin " + std::to_string(g) : std::to_string(i);
        const bool given = std::find(same_id.begin(), same_id.end(), i) != same_id.end();
        // The derived id is made of the texts, not the note lines: twins differ only there.
        add_address({"Person " + n, "", "", "Street " + n, "Town, ST " + n, given ? "given-id" : "",
                     "person" + n + "@example.org", "", "", "", ""},
                    {"entry " + std::to_string(i)}, 0, 0);
    }
    const char* why = "";
    ASSERT_TRUE(save_book_file(path("TWINS.LST"), why)) << why;
    // A book over 1 MiB, large enough for the export to handle it in more than one batch.
    ASSERT_GT(fs::file_size(path("TWINS.LST")), size_t(1) << 20);

    const ToolRun shown = run_tool({"export", path("TWINS.LST")});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::vector<std::string> uids = uids_of(shown.out);
    ASSERT_EQ(uids.size(), static_cast<size_t>(ADDRESSES));
    std::set<std::string> unique(uids.begin(), uids.end());
    // All 12000 UIDs must be distinct after numbering.
    EXPECT_EQ(unique.size(), uids.size());
    for (size_t g = 0; g < twins.size(); ++g) {
        SCOPED_TRACE(g);
        const std::string& base = uids[static_cast<size_t>(twins[g][0])];
        for (size_t k = 1; k < twins[g].size(); ++k)
            EXPECT_EQ(uids[static_cast<size_t>(twins[g][k])], base + "-" + std::to_string(k + 1));
    }
    EXPECT_EQ(uids[50], "given-id");
    EXPECT_EQ(uids[2990], "given-id-2");
    EXPECT_EQ(uids[7000], "given-id-3");
    // The cards stand in the book's order.
    size_t at = 0;
    for (int i = 0; i < ADDRESSES; ++i) {
        at = shown.out.find("NOTE:entry " + std::to_string(i) + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << i;
    }
    ASSERT_EQ(run_tool({"export", path("TWINS.LST"), "--output", path("twins.vcf")}).status, 0);
    // Written to a file, the export must be byte for byte the same as on standard output.
    EXPECT_TRUE(read_file(path("twins.vcf")) == shown.out);
}

// ---------------------------------------------------------------- other programs read the export

std::string run_command(const std::string& command) {
    // Runs the command through the shell and returns its standard output. It then appends a
    // newline, "status " and pclose's raw wait status, which is 0 when the command exits 0; so the
    // line count is the command's lines plus one.
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    out += "\nstatus " + std::to_string(pclose(p));
    return out;
}

// Debian's vCard library parses every exported card (FN, N and a UID unique in the file), and
// a vdir address book lists every card of an exported vdir.
TEST_F(BookToolTest, AVcardLibraryAndAVdirAddressBookReadEveryExportedCard) {
    // The full book's three addresses plus five cards imported below make eight exported cards;
    // one card has only an e-mail as its FN, and two are twins.
    save_full_book(path("FULL.LST"));
    write_file(path("more.vcf"),
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Christopher Alexander Montgomery-Smythe\r\n"
               "N:Montgomery-Smythe;Christopher;Alexander;Dr.;PhD\r\nEMAIL:christopher.montgomery@cs.university.example.edu\r\n"
               "EMAIL:c@example.org\r\nTEL;TYPE=WORK:+44 20 7946 0958\r\nTEL;TYPE=FAX:+44 20 7946 0959\r\n"
               "ADR;TYPE=WORK:;;10 Downing Street;London;;SW1A 2AA;United Kingdom\r\nTITLE:Professor\r\n"
               "UID:urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 "
               "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\r\nADR:;;Tverskaya 1;Moskva;;125009;\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Twin\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Twin\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:nobody@example.org\r\nN:;;;;\r\nEMAIL:nobody@example.org\r\nEND:VCARD\r\n");
    ASSERT_EQ(run_tool({"import", path("more.vcf"), "--into", path("FULL.LST")}).status, 0);
    ASSERT_EQ(run_tool({"export", path("FULL.LST"), "--output", path("all.vcf")}).status, 0);
    const std::string all = read_file(path("all.vcf"));
    constexpr size_t CARDS = 8;

    // The script parses the file with validation and fails on an empty FN, on a missing N or UID,
    // or on a repeated UID; it prints one line per card.
    const std::string script =
        "import sys, vobject\n"
        "seen = set()\n"
        "for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read(), validate=True):\n"
        "    assert card.fn.value.strip(), 'empty FN'\n"
        "    card.n.value\n"
        "    uid = card.uid.value\n"
        "    assert uid and uid not in seen, 'UID ' + uid\n"
        "    seen.add(uid)\n"
        "    print('card', card.fn.value)\n";
    write_file(path("check.py"), script);
    const std::string parsed = run_command("/usr/bin/python3 '" + path("check.py") + "' '" + path("all.vcf") + "' 2>&1");
    // One "card" line per card, plus the appended status line.
    EXPECT_EQ(static_cast<size_t>(std::count(parsed.begin(), parsed.end(), '\n')), CARDS + 1) << parsed;
    EXPECT_NE(parsed.find("status 0"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("card nobody@example.org"), std::string::npos) << parsed;

    // The same cards as a vdir: one file each.
    fs::create_directory(path("vdir"));
    size_t cards = 0;
    // Splits the export into one file per card: each card ends after "END:VCARD\r\n", 11 bytes,
    // and the next search starts there.
    for (size_t at = 0; (at = all.find("BEGIN:VCARD", at)) != std::string::npos; ++cards) {
        const size_t end = all.find("END:VCARD\r\n", at) + 11;
        write_file(path("vdir/" + std::to_string(cards) + ".vcf"), all.substr(at, end - at));
        at = end;
    }
    ASSERT_EQ(cards, CARDS);
    // The configuration points the address book at the vdir and turns off skipping cards it cannot
    // parse, so a bad card makes the listing fail rather than go missing.
    write_file(path("khard.conf"), "[addressbooks]\n[[book]]\npath = " + path("vdir") +
                                       "\n[general]\ndefault_action = list\neditor = true\nmerge_editor = true\n"
                                       "[contact table]\nshow_uids = yes\n[vcard]\nskip_unparsable = no\n");
    // HOME and XDG_CONFIG_HOME point at the test directory, so no configuration of the user
    // running the tests is read.
    const std::string listed =
        run_command("HOME='" + dir + "' XDG_CONFIG_HOME='" + dir + "' khard -c '" + path("khard.conf") + "' list --parsable 2>&1");
    EXPECT_EQ(listed.find("UID"), std::string::npos) << listed;  // "has no UID and will not be available"
    // One line per card, plus the status line.
    EXPECT_EQ(static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n')), CARDS + 1) << listed;
    // The card whose FN was not in the code page is listed in the Latin letters the book stored.
    EXPECT_NE(listed.find("Dmitrij Ivanov"), std::string::npos) << listed;
    EXPECT_NE(listed.find("status 0"), std::string::npos) << listed;
}

// ---------------------------------------------------------------- check and the command line

// Import reads, changes and writes the book under its lock: a writer that holds the lock
// meanwhile is waited for, and what it saved is read, not overwritten; one that keeps it
// makes the import give up with the book unchanged.
TEST_F(BookToolTest, ImportTakesTheBooksLockForItsReadChangeWrite) {
    // BOOK.LST holds only "Mine". The book then built in memory adds "Saved meanwhile", and its
    // encoded bytes are what the other process will save.
    new_empty_book();
    add_address({"Mine", "", "", "", "", "", "", "", "", "", ""}, {}, 0, 0);
    const char* why = "";
    ASSERT_TRUE(save_book_file(path("BOOK.LST"), why)) << why;
    new_empty_book();
    add_address({"Mine", "", "", "", "", "", "", "", "", "", ""}, {}, 0, 0);
    add_address({"Saved meanwhile", "", "", "", "", "", "", "", "", "", ""}, {}, 0, 0);
    const std::string saved_meanwhile = encoded_book();
    write_file(path("new.vcf"), "BEGIN:VCARD\nFN:Imported\nEND:VCARD\n");

    // Another program holds the lock, saves, and lets go a moment later.
    int ready[2];
    // The pipe lets the child say it holds the lock, so the import starts only once the lock is
    // taken.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    // The child locks the book, signals, keeps the lock for 300 ms, saves the bigger book and
    // exits with 0 only if the lock and the save both worked.
    if (other == 0) {
        FileLock lock;
        if (lock_file(path("BOOK.LST"), lock, 0) != FileError::NONE) _exit(1);
        [[maybe_unused]] const ssize_t told = write(ready[1], "x", 1);
        usleep(300 * 1000);
        FileError err = FileError::NONE;
        _exit(save_file_atomically(path("BOOK.LST"), saved_meanwhile, err) ? 0 : 1);
    }
    char byte = 0;
    // Blocks until the child's byte arrives, which means the lock is held.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const ToolRun r = run_tool({"import", path("new.vcf"), "--into", path("BOOK.LST")});
    int status = -1;
    // Reaps the child; a status of 0 says its lock and save worked.
    waitpid(other, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    // The import waited for the lock, read the child's save and appended to it; otherwise "Saved
    // meanwhile" would be missing.
    EXPECT_EQ(book_file_names(path("BOOK.LST")), (std::vector<std::string>{"Mine", "Saved meanwhile", "Imported"}));

    // A lock kept past the wait: nothing imported.
    start_headless_book();
    const std::string before = read_file(path("BOOK.LST"));
    FileLock kept;
    ASSERT_EQ(lock_file(path("BOOK.LST"), kept, 0), FileError::NONE);
    // Makes the import wait only 50 ms for the lock; -1 afterwards restores the normal wait for
    // later tests.
    fileio.lock_wait_ms = 50;
    const ToolRun refused = run_tool({"import", path("new.vcf"), "--into", path("BOOK.LST")});
    fileio.lock_wait_ms = -1;
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("cannot lock " + path("BOOK.LST") + ": Locked by another program; nothing imported"),
              std::string::npos)
        << refused.err;
    // The import gave up before writing anything.
    EXPECT_EQ(read_file(path("BOOK.LST")), before);
}

TEST_F(BookToolTest, CheckSaysWhatTheBookHoldsAndWhatIsWrong) {
    save_full_book(path("FULL.LST"));
    const ToolRun good = run_tool({"check", path("FULL.LST")});
    EXPECT_EQ(good.status, 0) << good.out;
    // The counts follow from save_full_book: all three addresses have an e-mail, two have a
    // highlight that is not zero, and the list bits put one address in the first list and two in
    // the second.
    EXPECT_NE(good.out.find("addresses:   3 (3 with an e-mail address, 2 highlighted)"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("named lists: Friends (1 address), \xC3\x84rzte (2 addresses)"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("nothing wrong found"), std::string::npos);

    const std::string bytes = read_file(path("FULL.LST"));
    // Cutting 20 bytes off the end makes check report the file as wrong with status 1; a missing
    // file gives 2.
    write_file(path("CUT.LST"), bytes.substr(0, bytes.size() - 20));
    const ToolRun cut = run_tool({"check", path("CUT.LST")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find("wrong: the file is"), std::string::npos) << cut.out;
    EXPECT_EQ(run_tool({"check", path("MISSING.LST")}).status, 2);
}

TEST_F(BookToolTest, HelpAndUsageErrors) {
    // Help exits 0. No arguments, an unknown command, import without --into, and an unknown format
    // all exit with 2.
    const ToolRun help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("quillmarker-book import FILE... --into BOOK.LST"), std::string::npos);
    const ToolRun import_help = run_tool({"import", "--help"});
    EXPECT_EQ(import_help.status, 0);
    EXPECT_EQ(import_help.out.rfind("Usage: quillmarker-book import", 0), 0u);
    EXPECT_EQ(run_tool({}).status, 2);
    EXPECT_EQ(run_tool({"frobnicate"}).status, 2);
    EXPECT_EQ(run_tool({"import", "x.vcf"}).status, 2);
    EXPECT_EQ(run_tool({"export", "A.LST", "--format", "xml"}).status, 2);
}

// The real program: nothing but the export on standard output, no terminal set-up.
TEST_F(BookToolTest, TheCommandWritesOnlyItsOutput) {
    save_full_book(path("FULL.LST"));
    // Runs the built program through the shell with standard input from /dev/null and stderr
    // merged into the output, so any message or terminal set-up would show up in `out`.
    const std::string command = std::string(QM_BOOK_BINARY) + " export '" + path("FULL.LST") + "' </dev/null 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out.rfind("BEGIN:VCARD\r\n", 0), 0u);
    // No ESC byte, so no terminal control sequence was written.
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    size_t cards = 0;
    // Counts the cards; save_full_book wrote three addresses.
    for (size_t at = 0; (at = out.find("BEGIN:VCARD", at)) != std::string::npos; ++at) ++cards;
    EXPECT_EQ(cards, 3u);
}

}  // namespace
