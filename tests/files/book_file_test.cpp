// The book file: fixtures laid out byte by byte from the file's layout tables
// (never produced by the program's own writer), loaded and saved again; damaged
// files; and the save that must never destroy the previous file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/calendar/panel.h"
#include "screens/edit/edit.h"
#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "platform/fileio.h"
#include "screens/print/print.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the layout, table by table

const std::string HEADER("\x09Quillmarker 1.0\x1A\x00", 18);

// FileBytes lays out fixture files one field at a time. Every method appends to `bytes` and
// returns the same object, so a chain of calls reads in the order the bytes appear in the file.
struct FileBytes {
    std::string bytes;

    // Only the low eight bits are kept, so u8(0x1234) appends the single byte 0x34.
    FileBytes& u8(unsigned v) {
        bytes += static_cast<char>(v & 0xFF);
        return *this;
    }
    // Words are little-endian, low byte first: u16(0x0FFF) appends FF 0F, the last two bytes
    // checked after the header in the full-book test.
    FileBytes& u16(unsigned v) { return u8(v).u8(v >> 8); }
    FileBytes& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // A text is one length byte followed by the characters, so "Family" becomes 06 followed by its
    // six letters. The length goes through u8 and is therefore taken modulo 256.
    FileBytes& text(const std::string& s) { return u8(static_cast<unsigned>(s.size())).raw(s); }

    // Appends the 18 header bytes unchanged.
    FileBytes& header() { return raw(HEADER); }
    // sort_key, active list, reserved word, display switches.
    FileBytes& settings(int sort_key, int active, unsigned switches) {
        // Six bytes in all: settings(7, 0, 0x0FFF) gives 07 00 00 00 FF 0F.
        return u8(static_cast<unsigned>(sort_key)).u8(static_cast<unsigned>(active)).u16(0).u16(switches);
    }
    // A list entry is its mask word followed by its name as a text, so an empty name takes three
    // bytes.
    FileBytes& list_entry(unsigned mask, const std::string& name) { return u16(mask).text(name); }
    // The sixteen entries as a reset list table leaves them.
    FileBytes& reset_list_block() {
        // Slot k gets mask 1 << (k - 1), so slot 1 gets 0x0001 and slot 16 gets 0x8000. The block
        // comes to 16 × 3 = 48 bytes.
        for (int k = 1; k <= 16; ++k) list_entry(1u << (k - 1), "");
        return *this;
    }
    // reserved, month, year, reserved word, text length word, text.
    FileBytes& memo(int reserved, int month, int year, const std::string& text) {
        // The fixed part takes eight bytes. The text length is a word, unlike text() which uses a
        // byte, so a memo text can run past 255 characters, as the 308-character memo below does.
        return u8(static_cast<unsigned>(reserved))
            .u8(static_cast<unsigned>(month))
            .u16(static_cast<unsigned>(year))
            .u16(0)
            .u16(static_cast<unsigned>(text.size()))
            .raw(text);
    }
    // Eleven texts, reserved byte, list bits, highlight, reserved word, note count, notes.
    FileBytes& address(const std::array<std::string, 11>& fields, unsigned bits, unsigned highlight,
                       const std::vector<std::string>& notes) {
        // All eleven fields are written as texts even when empty. They are followed by an
        // eight-byte fixed part (reserved byte, bits word, highlight byte, reserved word, note
        // count) and then each note as a zero word plus a text.
        for (const std::string& f : fields) text(f);
        u8(0).u16(bits).u8(highlight).u16(0).u16(static_cast<unsigned>(notes.size()));
        for (const std::string& n : notes) u16(0).text(n);
        return *this;
    }
    // The fixtures record this offset after each part to know where a cut falls.
    size_t size() const { return bytes.size(); }
};

// ---------------------------------------------------------------- the book as plain values

struct Address {
    // The eleven address fields in file order. The defaulted == compares every text, so an
    // EXPECT_EQ on two books checks each character and each order.
    std::array<std::string, 11> fields;
    uint16_t bits = 0;
    uint8_t highlight = 0;
    std::vector<std::string> notes;
    bool operator==(const Address&) const = default;
};

// Month and year are kept as plain ints so that values the reader should drop, such as month 13,
// can still be written into fixtures.
struct Memo {
    int reserved = 0, month = 0, year = 0;
    std::string text;
    bool operator==(const Memo&) const = default;
};

// A list slot holds its mask and its name, in that order, unlike the lists' own slot records used
// in install().
struct Slot {
    uint16_t mask = 0;
    std::string name;
    bool operator==(const Slot&) const = default;
};

// Comparing two Book values checks the sort key, all 16 slots, the memo order and the address
// order at once.
struct Book {
    int sort_key = 2;
    std::array<Slot, 16> slots;
    std::vector<Memo> memos;
    std::vector<Address> addresses;  // chain order, first to last
    bool operator==(const Book&) const = default;
};

// Lets gtest print a failed address readably. Each field is quoted so that empty or padded texts
// can be seen.
std::ostream& operator<<(std::ostream& out, const Address& a) {
    for (const std::string& f : a.fields) out << "'" << f << "' ";
    out << "bits " << a.bits << " hl " << int(a.highlight) << " notes:";
    for (const std::string& n : a.notes) out << " '" << n << "'";
    return out;
}

// Prints the whole book on one failure message: slots as [mask 'name'], memos as [reserved
// month/year 'text'], then one address per line.
std::ostream& operator<<(std::ostream& out, const Book& b) {
    out << "sort_key " << b.sort_key << "\nslots:";
    for (const Slot& s : b.slots) out << " [" << s.mask << " '" << s.name << "']";
    out << "\nmemos:";
    for (const Memo& m : b.memos) out << " [" << m.reserved << " " << m.month << "/" << m.year << " '" << m.text << "']";
    out << "\naddresses:\n";
    for (const Address& a : b.addresses) out << "  " << a << "\n";
    return out;
}

// The book values a reset leaves: sort key 2, slot k (counting from zero) with mask 1 << k, every
// name empty, and no memos or addresses. These are the same slots that reset_list_block() writes.
Book reset_book_values() {
    Book b;
    for (int k = 0; k < 16; ++k) b.slots[k].mask = static_cast<uint16_t>(1u << k);
    return b;
}

// Copies the program's global state into plain values. lists.slots counts from 1, so slot k lands
// at index k - 1, and addresses are taken in chain order from the first to the last.
Book capture() {
    Book b;
    b.sort_key = sorting.sort_key;
    for (int k = 1; k <= 16; ++k) b.slots[k - 1] = {lists.slots[k].mask, lists.slots[k].name};
    for (const MemoRecord& m : memos.chain) b.memos.push_back({m.reserved, m.month, m.year, m.text});
    for (AddressRecord& r : book.addresses) {
        Address a;
        for (int f = 0; f < ADDRESS_FIELDS; ++f) a.fields[f] = field_text(r, f);
        a.bits = r.list_bits;
        a.highlight = r.highlight;
        // Each note view is copied into a std::string, so the captured book stays valid after the
        // records change.
        for (std::string_view n : NoteLines(r)) a.notes.emplace_back(n);
        b.addresses.push_back(std::move(a));
    }
    return b;
}

// Puts a book into memory the way the screens would leave it.
void install(const Book& b) {
    sorting.sort_key = b.sort_key;
    // The lists' slot records take the name first and the mask second, the reverse of Slot.
    for (int k = 1; k <= 16; ++k) lists.slots[k] = {b.slots[k - 1].name, b.slots[k - 1].mask};
    for (const Memo& m : b.memos) {
        MemoRecord& r = memos.chain.emplace_back();
        r.reserved = static_cast<uint8_t>(m.reserved);
        r.month = static_cast<uint8_t>(m.month);
        r.year = static_cast<int16_t>(m.year);
        r.text = m.text;
    }
    for (const Address& a : b.addresses) {
        AddressRecord& r = book.addresses.emplace_back();
        for (int f = 0; f < ADDRESS_FIELDS; ++f) set_field(r, f, a.fields[f]);
        r.list_bits = a.bits;
        r.highlight = a.highlight;
        // The views point into `a`, which outlives the set_all_notes call that reads them.
        const std::vector<std::string_view> lines(a.notes.begin(), a.notes.end());
        set_all_notes(r, lines);
    }
    // For a book with no addresses, begin() equals end().
    book.current = book.addresses.begin();
}

// ---------------------------------------------------------------- running the reader

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Only trailing spaces are dropped. Leading spaces are kept, which is why the messages
    // compared below start with a blank.
    return s;
}

// Row 1 without the clock at its right end.
std::string message_row() { return trimmed(row_text(1, 1, 61)); }

struct Load {
    // run_script reports whether the reader came back. Without answer_keys, any wait for a key
    // ends the run.
    bool returned = false;  // false: the reader waited for a key nobody pressed
    // What read_book_file returned: true when it reported a damaged file, a memory shortage or a
    // stream error.
    bool error = false;
    std::vector<std::string> messages;  // row 1 at each wait for a key
};

// The book is emptied as Load empties it, then the file's bytes after the header are read.
// Every wait for a key is answered with Enter once the message row has been noted.
Load load_bytes(const std::string& file, bool answer_keys = false) {
    // Each call builds its own Load, so messages never carry over from one call to the next.
    Load result;
    // The key handler is replaced only when asked for. Otherwise the handler already installed
    // stays in place.
    if (answer_keys)
        backend.wait_input = [&result](int) {
            // The row is recorded before Enter is queued, while the message is still on the
            // screen.
            result.messages.push_back(message_row());
            enqueue_key(0x1C, 13, 0);
        };
    ByteStream stream;
    // The reader never sees the header, which is_book_header checks on its own. A file of the
    // header alone, or shorter, gives an empty stream, and HEADER by itself therefore loads as an
    // empty book.
    stream.data = file.size() > HEADER.size() ? file.substr(HEADER.size()) : "";
    // The lambda stores read_book_file's result inside `result`, so both the return and the error
    // come back in one value.
    result.returned = run_script([&] { result.error = read_book_file(stream); });
    return result;
}

// Every test starts from reset globals and a cleared screen, so nothing read or drawn by an
// earlier test can leak into a later one.
class BookFile : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        clear_screen(0x07, 0x07);
    }
};

// ---------------------------------------------------------------- the full book

std::string letters(int length, int seed) {
    // Produces capital letters that depend only on the length and the seed. Letter i is 'A' +
    // (seed × 7 + i) mod 26, so letters(3, 1) is "HIJ".
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>('A' + (seed * 7 + i) % 26);
    return s;
}

// Every field at its limit, some code page 437 letters among them.
std::array<std::string, 11> full_fields() {
    std::array<std::string, 11> f;
    // Fields 0 to 6 get 31 letters and fields 7 to 10 get 14, the same limits the oversized-length
    // cases cut to.
    for (int i = 0; i < 11; ++i) f[i] = letters(i < 7 ? 31 : 14, i);
    f[0].replace(0, 3, "\x8E\x94\x81");  // Ä ö ü
    return f;
}

// The bytes of a file together with the book they must load as.
struct FullFixture {
    std::string file;
    Book book;
};

FullFixture full_fixture() {
    FullFixture fx;
    Book& b = fx.book;
    // This value is the first byte after the header, 07, checked in the full-book test.
    b.sort_key = 7;
    b.slots[0] = {0x0001, "Family"};
    b.slots[1] = {0x0002, "Work contacts 2024!!"};  // 20 characters, the limit
    // Slot k gets 0x8000 >> (k - 3), so slot 3 has 0x8000 and slot 16 has 0x0004. The slot masks
    // do not have to follow the reset pattern.
    for (int k = 3; k <= 16; ++k) b.slots[k - 1] = {static_cast<uint16_t>(0x8000u >> (k - 3)), "Slot " + std::to_string(k)};
    // Index 8 is slot 9. Its computed mask, 0x8000 >> 6 = 0x0200, is replaced here by 0x1234.
    b.slots[8] = {0x1234, ""};  // a nameless slot keeps its stored mask
    // The years 1583 and 9999, a nonzero reserved byte and a 308-character text all load
    // unchanged, as the comparison with capture() checks.
    b.memos = {{0, 1, 1583, "New year"},
               {0x5A, 6, 2024, std::string(308, 'm')},
               {0, 12, 9999, "Last month of all"}};
    // A note list with an empty middle line and a 48-character line, the note limit the "note of
    // 60" case cuts to.
    Address full{full_fields(), 0x0003, 0, {"first line", "", std::string(48, 'n')}};
    // An address with only some fields filled, the last list bit set, highlight 1 and a note count
    // of zero.
    Address marked{{"Bob Highlight", "", "", "1 Elm St", "Salem, OR 97301", "", "bob@example.org", "", "555-0100",
                    "", ""},
                   0x8000,
                   1,
                   {}};
    // All eleven fields empty and no notes. It is still one whole entry and loads as an address.
    Address blank{};
    b.addresses = {std::move(full), std::move(marked), std::move(blank)};

    FileBytes f;
    // Loading ignores the switches in the file and saving writes the ones held in memory. The
    // byte-for-byte save below therefore matches only while the file carries the value that
    // loading leaves behind.
    f.header().settings(7, 0, 0x0FFF);
    for (const Slot& s : b.slots) f.list_entry(s.mask, s.name);
    // The memo count word, 3.
    f.u16(3);
    for (const Memo& m : b.memos) f.memo(m.reserved, m.month, m.year, m.text);
    // From the last address to the first.
    for (auto a = b.addresses.rbegin(); a != b.addresses.rend(); ++a) f.address(a->fields, a->bits, a->highlight, a->notes);
    // The fixture's bytes include the header, as a file on disk would.
    fx.file = f.bytes;
    return fx;
}

TEST_F(BookFile, FullBookLoadsExactlyAndSavesTheSameBytes) {
    const FullFixture fx = full_fixture();
    // The first 24 bytes are the header followed by the six settings bytes.
    ASSERT_EQ(fx.file.substr(0, 24), HEADER + std::string("\x07\x00\x00\x00\xFF\x0F", 6));
    // The reader is given no key answers, so any message it shows would make load.returned false.
    const Load load = load_bytes(fx.file);
    ASSERT_TRUE(load.returned) << "no message expected\n" << screen_text();
    EXPECT_FALSE(load.error);
    // capture() is compared to the fixture book as a whole, so every slot, memo, field and note
    // order is checked.
    EXPECT_EQ(capture(), fx.book);
    EXPECT_EQ(book.current, book.addresses.begin()) << "the file's last entry is the current address";
    // The word LOADING stays on row 1 after the read.
    EXPECT_EQ(row_text(1, 4, 10), "LOADING");
    // A freshly loaded book counts as unchanged.
    EXPECT_FALSE(book.book_modified);

    // book_file_bytes gives what a save would write, header included, which is why it can be set
    // against fx.file.
    const std::string saved = book_file_bytes();
    EXPECT_EQ(saved.size(), fx.file.size());
    // The strings are compared inside EXPECT_TRUE, so a mismatch prints the message and not two
    // long byte strings.
    EXPECT_TRUE(saved == fx.file) << "saving the loaded book gives back the fixture's bytes";
    EXPECT_EQ(row_text(1, 4, 9), "SAVING");
}

// With no settings bytes to read, the sort key set before the load survives, while the lists
// return to their reset values.
TEST_F(BookFile, HeaderOnlyIsAnEmptyBookThatKeepsTheSortKey) {
    sorting.sort_key = 11;
    const Load load = load_bytes(HEADER);
    ASSERT_TRUE(load.returned);
    EXPECT_FALSE(load.error);
    Book expected = reset_book_values();
    expected.sort_key = 11;
    EXPECT_EQ(capture(), expected);
    EXPECT_TRUE(book.addresses.empty());
    // An empty book has no current address.
    EXPECT_FALSE(has_current_address());
}

// The file claims active list 2 and switches 0x0005. The load sets the active list to 0 and the
// switches to ALL_DISPLAY_SWITCHES no matter what either held before, while the sort key is taken
// from the file.
TEST_F(BookFile, ActiveListAndSwitchesOfTheFileAreIgnored) {
    FileBytes f;
    // A reset list block, a memo count of 0 and no addresses after it.
    f.header().settings(8, 2, 0x0005).reset_list_block().u16(0);
    lists.active = 1;
    print_state.display_switches = 0x0001;
    ASSERT_TRUE(load_bytes(f.bytes).returned);
    EXPECT_EQ(lists.active, 0);
    EXPECT_EQ(print_state.display_switches, ALL_DISPLAY_SWITCHES);
    EXPECT_EQ(sorting.sort_key, 8);

    // And they are written as held: a saved book carries its active list and switches.
    lists.active = 2;
    print_state.display_switches = 0x0123;
    const std::string saved = book_file_bytes();
    // Bytes 18 to 23: sort key 08, active list 02, the reserved zero word, then 0x0123 written low
    // byte first as 23 01.
    EXPECT_EQ(saved.substr(18, 6), std::string("\x08\x02\x00\x00\x23\x01", 6));
}

// Slot names, memo dates and address names are all out of sorted order, so the comparison shows
// that loading keeps file order and sorts nothing.
TEST_F(BookFile, SavedThenLoadedBookKeepsEveryOrder) {
    Book b = reset_book_values();
    b.sort_key = 1;
    b.slots[0] = {0x0001, "Zebra"};
    b.slots[1] = {0x0002, "Aardvark"};
    b.memos = {{0, 2, 1999, "b"}, {0, 3, 1999, "c"}, {0, 1, 2000, "a"}};
    for (const char* name : {"Charlie", "Alpha", "Bravo"})
        b.addresses.push_back({{name}, 1, 0, {std::string("3 ") + name, "2", "", "1"}});
    install(b);
    const std::string saved = book_file_bytes();
    // State is reset between the save and the load, so the comparison sees only what the file gave
    // back.
    reset_all();
    ASSERT_TRUE(load_bytes(saved).returned);
    EXPECT_EQ(capture(), b);
}

// Of five memos only two survive. The dropped ones still use up their bytes, as the address read
// after them shows.
TEST_F(BookFile, TextlessMemoIsDroppedAndUnreachableMonthsToo) {
    FileBytes f;
    // The count word says 5, matching the five memos written.
    f.header().settings(2, 0, 0x0FFF).reset_list_block().u16(5);
    f.memo(0, 4, 2001, "kept")
        .memo(0, 5, 2001, "")          // no text: no memo
        .memo(0, 13, 2001, "month 13")  // months the calendar can never show
        .memo(0, 6, 1200, "too early")
        .memo(0, 7, 2001, "kept too");
    // This address can be read only if every dropped memo's text was skipped in full.
    f.address({"After the memos"}, 0, 0, {});
    ASSERT_TRUE(load_bytes(f.bytes).returned);
    const Book b = capture();
    ASSERT_EQ(b.memos.size(), 2u);
    EXPECT_EQ(b.memos[0].text, "kept");
    EXPECT_EQ(b.memos[1].text, "kept too");
    // After the load, the current memo is the last memo kept.
    EXPECT_EQ(memos.current, std::prev(memos.chain.end()));
    ASSERT_EQ(b.addresses.size(), 1u);
    EXPECT_EQ(b.addresses[0].fields[0], "After the memos");
}

// Only the first 18 bytes are judged: letters match in either case, while the tab at byte 0, the
// end mark at byte 16 and the NUL at byte 17 must be exact.
TEST_F(BookFile, HeaderCheck) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    std::string lower = HEADER, upper = HEADER, late_nul = HEADER, other_version = HEADER, no_tab = HEADER,
                no_eof_mark = HEADER, early_nul = HEADER;
    // tolower and toupper change only the letters, so the tab, end mark and NUL stay as they were.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Byte 17, the final NUL, becomes a space.
    late_nul[17] = ' ';
    // Byte 15 is the last digit of the version.
    other_version[15] = '1';
    no_tab[0] = ' ';
    no_eof_mark[16] = 0;
    // Byte 5 lies inside the name.
    early_nul[5] = 0;
    const std::vector<Case> cases = {
        {"exact", HEADER, true},
        {"lower case", lower, true},
        {"upper case", upper, true},
        {"followed by the book", HEADER + "\x02\x00", true},
        {"one byte short", HEADER.substr(0, 17), false},
        {"empty", "", false},
        {"byte 17 not NUL", late_nul, false},
        {"another version", other_version, false},
        {"no tab", no_tab, false},
        {"NUL for the end mark", no_eof_mark, false},
        {"NUL inside", early_nul, false},
        {"a text file", "Name,Street,City\r\nJane,1 Elm,Salem\r\n", false},
    };
    // Longer inputs are accepted and shorter ones rejected. An 18-byte prefix decides the result.
    for (const Case& c : cases) EXPECT_EQ(is_book_header(c.bytes), c.accepted) << c.name;
}

// ---------------------------------------------------------------- damaged files

struct SmallFixture {
    // The small book's bytes with every boundary recorded for the cut test.
    std::string file;
    std::vector<Address> in_file_order;  // the file's entries, last address first
    std::vector<size_t> entry_ends;      // offset just after each entry
    // Offset just after the single memo: 18 header + 6 settings + 10 for "Friends" + 15 × 3 empty
    // entries + 2 count + 15 memo = 96.
    size_t memo_end = 0;
    std::vector<size_t> part_ends;       // offset just after the header and every part
};

// Offsets are pushed after the header (18), the settings (24), each list entry, the memo count,
// the memo and each address. A cut at any of these is a clean end.
SmallFixture small_fixture() {
    SmallFixture fx;
    FileBytes f;
    f.header();
    // Each part end is recorded right after its part is appended, so f.size() is that part's final
    // offset.
    fx.part_ends.push_back(f.size());
    f.settings(6, 0, 0x0FFF);
    fx.part_ends.push_back(f.size());
    f.list_entry(1, "Friends");
    fx.part_ends.push_back(f.size());
    for (int k = 2; k <= 16; ++k) {
        f.list_entry(1u << (k - 1), "");
        fx.part_ends.push_back(f.size());
    }
    f.u16(1);
    fx.part_ends.push_back(f.size());
    f.memo(0, 3, 2024, "Dentist");
    fx.memo_end = f.size();
    fx.part_ends.push_back(f.size());
    // Written in this order, so after loading Alice is first in the chain and Carol is last.
    fx.in_file_order = {
        {{"Carol", "Sales", "", "3 Oak Ave", "Dover, DE 19901", "", "", "555-3333"}, 1, 0, {"c1", "", "c3"}},
        {{"Bob", "", "", "", "", "", "bob@x.org"}, 0, 1, {"b1"}},
        {{"Alice"}, 0, 0, {}},
    };
    for (const Address& a : fx.in_file_order) {
        f.address(a.fields, a.bits, a.highlight, a.notes);
        fx.entry_ends.push_back(f.size());
        fx.part_ends.push_back(f.size());
    }
    fx.file = f.bytes;
    return fx;
}

// Whether `got` could be `want` read only partly: each text complete or missing.
bool is_partial(const Address& got, const Address& want) {
    for (int i = 0; i < 11; ++i)
        if (!got.fields[i].empty() && got.fields[i] != want.fields[i]) return false;
    // An address cut short cannot have read more notes than the file gave it.
    if (got.notes.size() > want.notes.size()) return false;
    for (size_t i = 0; i < got.notes.size(); ++i)
        if (!got.notes[i].empty() && got.notes[i] != want.notes[i]) return false;
    return true;
}

// Compared with starts_with, since the row can hold more after the message.
const std::string DAMAGED = " Damaged file; the last address is cut off. . .press a key.";

// A file that ends between two parts is a smaller book; one that ends inside a part
// loads what it has and says the file is damaged, so that nothing saves over it unseen.
TEST_F(BookFile, TruncatedBetweenPartsLoadsQuietlyAndInsideOneSaysDamaged) {
    const SmallFixture fx = small_fixture();
    // Every length from the bare header to the whole file is tried, one byte at a time.
    for (size_t cut = HEADER.size(); cut <= fx.file.size(); ++cut) {
        reset_all();
        // A sort key that no fixture uses, so a cut before the settings shows it left in place.
        sorting.sort_key = 9;
        const Load load = load_bytes(fx.file.substr(0, cut), true);
        ASSERT_TRUE(load.returned) << cut;
        // A cut that equals a recorded part end counts as between parts.
        const bool between = std::find(fx.part_ends.begin(), fx.part_ends.end(), cut) != fx.part_ends.end();
        EXPECT_EQ(load.error, !between) << cut;
        ASSERT_EQ(load.messages.size(), between ? 0u : 1u) << cut;
        if (!between) {
            EXPECT_TRUE(load.messages[0].starts_with(DAMAGED)) << cut << ": " << load.messages[0];
        }
        const Book b = capture();

        // The sort key is the first settings byte, at offset 18. Even cut 19, inside the settings,
        // has already set it to 6.
        EXPECT_EQ(b.sort_key, cut > 18 ? 6 : 9) << cut;
        // The memo counts only once all of its 15 bytes are present, that is, at cut 96 or later.
        EXPECT_EQ(b.memos.size(), cut >= fx.memo_end ? 1u : 0u) << cut;
        size_t complete = 0;
        while (complete < fx.entry_ends.size() && fx.entry_ends[complete] <= cut) ++complete;
        // A cut lies inside an address when it is past the memo and past the last complete entry.
        // For example, cut 97 is one byte into Carol: complete is 0 and partly is true.
        const bool partly = cut > fx.memo_end && (complete == 0 ? cut > fx.memo_end : cut > fx.entry_ends[complete - 1]);
        // A partly read address is still linked, so the chain holds the complete entries plus one.
        ASSERT_EQ(b.addresses.size(), complete + (partly ? 1 : 0)) << "cut " << cut << "\n" << b;
        // The chain holds the file's entries backwards: complete ones at its end.
        for (size_t i = 0; i < complete; ++i)
            EXPECT_EQ(b.addresses[b.addresses.size() - 1 - i], fx.in_file_order[i]) << "cut " << cut << " entry " << i;
        // The partial address was read last, so it sits at the front of the chain and must be an
        // incomplete copy of the next entry in the file.
        if (partly) {
            EXPECT_TRUE(is_partial(b.addresses[0], fx.in_file_order[complete])) << "cut " << cut << "\n" << b;
        }
    }
}

// Each case writes one length past its limit. The reader keeps the allowed part and skips the
// rest, so the part after it still starts at the right byte.
TEST_F(BookFile, OversizedLengthsAreCutAndTheRestStaysInStep) {
    struct Case {
        const char* name;
        std::function<void(FileBytes&)> build;  // after the header and settings
        std::function<void(const Book&)> check;
        bool damaged = false;  // the file ends inside a part
    };
    // A 25-letter name against the 20-character limit that slot names are cut to.
    const std::string long_name = letters(25, 1);
    const std::vector<Case> cases = {
        {"list name of 25",
         [&](FileBytes& f) {
             f.list_entry(1, long_name).list_entry(2, "Second");
             for (int k = 3; k <= 16; ++k) f.list_entry(1u << (k - 1), "");
             // A zero memo count and one address, read only if the long name's extra five bytes
             // were skipped.
             f.u16(0).address({"Next"}, 0, 0, {});
         },
         [&](const Book& b) {
             EXPECT_EQ(b.slots[0].name, long_name.substr(0, 20));
             EXPECT_EQ(b.slots[1], (Slot{2, "Second"}));
             ASSERT_EQ(b.addresses.size(), 1u);
             EXPECT_EQ(b.addresses[0].fields[0], "Next");
         }},
        {"memo text of 400",
         [&](FileBytes& f) {
             // A 400-byte memo. 308 bytes are kept and the other 92 are skipped, so "February" is
             // read next.
             f.reset_list_block().u16(2).memo(0, 1, 2020, std::string(308, 'a') + std::string(92, 'b'));
             f.memo(0, 2, 2020, "February").address({"Next"}, 0, 0, {});
         },
         [&](const Book& b) {
             ASSERT_EQ(b.memos.size(), 2u);
             EXPECT_EQ(b.memos[0].text, std::string(308, 'a'));
             EXPECT_EQ(b.memos[1], (Memo{0, 2, 2020, "February"}));
             ASSERT_EQ(b.addresses.size(), 1u);
         }},
        {"name of 40 and phone of 20",
         [&](FileBytes& f) {
             f.reset_list_block().u16(0);
             // Field 0 gets 40 letters against a limit of 31, and field 7 gets 20 against a limit
             // of 14.
             std::array<std::string, 11> fields{letters(40, 2), "Dept"};
             fields[7] = letters(20, 3);
             fields[8] = "555-0199";
             f.address(fields, 0x0101, 1, {"note"}).address({"Second"}, 0, 0, {});
         },
         [&](const Book& b) {
             ASSERT_EQ(b.addresses.size(), 2u);
             // The first entry written ends up second in the chain. Its bits and highlight being
             // right shows that the fixed part was found after both cut fields.
             const Address& a = b.addresses[1];
             EXPECT_EQ(a.fields[0], letters(40, 2).substr(0, 31));
             EXPECT_EQ(a.fields[1], "Dept");
             EXPECT_EQ(a.fields[7], letters(20, 3).substr(0, 14));
             EXPECT_EQ(a.fields[8], "555-0199");
             EXPECT_EQ(a.bits, 0x0101);
             EXPECT_EQ(a.highlight, 1);
             EXPECT_EQ(a.notes, std::vector<std::string>{"note"});
             EXPECT_EQ(b.addresses[0].fields[0], "Second");
         }},
        {"note of 60",
         [&](FileBytes& f) {
             // A 60-letter note is cut to 48, and the note after it, "after", is still read in
             // step.
             f.reset_list_block().u16(0).address({"A"}, 0, 0, {letters(60, 4), "after"}).address({"B"}, 0, 0, {});
         },
         [&](const Book& b) {
             ASSERT_EQ(b.addresses.size(), 2u);
             // The second note comes through whole, so the 12 extra bytes of the long note were
             // skipped.
             EXPECT_EQ(b.addresses[1].notes, (std::vector<std::string>{letters(60, 4).substr(0, 48), "after"}));
         }},
        {"negative lengths count as none and take no bytes",
         [&](FileBytes& f) {
             // Raw bytes, so that lengths can be made negative.
             f.reset_list_block().u16(1);
             // The text length 0x8000 reads as a signed word, so the memo takes no text bytes and
             // is dropped as textless.
             f.u8(0).u8(5).u16(2021).u16(0).u16(0x8000);  // memo length -32768: no text, memo dropped
             // A name length byte of 0xFF reads as -1, so no bytes are taken and the next text
             // fills field 1.
             f.u8(0xFF);                                    // name length -1
             // Ten texts for fields 1 to 10, which completes the eleven fields.
             for (const char* t : {"Dept", "", "", "", "", "", "", "", "", ""}) f.text(t);
             // Fixed part with bits 7 and a note count of 1, then the note's zero word and a
             // length byte 0x80 (-128), read as an empty note. The file ends exactly there, so it
             // is not damaged.
             f.u8(0).u16(7).u8(0).u16(0).u16(1).u16(0).u8(0x80);  // one note of length -128
         },
         [&](const Book& b) {
             // The memo with the negative length is dropped, since it has no text.
             EXPECT_TRUE(b.memos.empty());
             ASSERT_EQ(b.addresses.size(), 1u);
             EXPECT_EQ(b.addresses[0].fields[0], "");
             EXPECT_EQ(b.addresses[0].fields[1], "Dept");
             EXPECT_EQ(b.addresses[0].bits, 7);
             EXPECT_EQ(b.addresses[0].notes, std::vector<std::string>{""});
         }},
        {"memo count above the memos present",
         [&](FileBytes& f) { f.reset_list_block().u16(100).memo(0, 9, 2022, "only one"); },
         [&](const Book& b) {
             ASSERT_EQ(b.memos.size(), 1u);
             EXPECT_EQ(b.memos[0].text, "only one");
             EXPECT_TRUE(b.addresses.empty());
         }},
        {"note count above the notes present",
         [&](FileBytes& f) {
             // An empty list block and a memo count of 0, so the single address starts right
             // after.
             f.reset_list_block().u16(0);
             for (const char* t : {"Last", "", "", "", "", "", "", "", "", "", ""}) f.text(t);
             // A note count of 500 with only two notes present. The file ends inside the address,
             // so this case is marked damaged.
             f.u8(0).u16(0).u8(0).u16(0).u16(500).u16(0).text("n1").u16(0).text("n2");
         },
         [&](const Book& b) {
             ASSERT_EQ(b.addresses.size(), 1u);
             ASSERT_GE(b.addresses[0].notes.size(), 2u);
             EXPECT_EQ(b.addresses[0].notes[0], "n1");
             EXPECT_EQ(b.addresses[0].notes[1], "n2");
             // What a reader makes of the missing notes may add at most one more empty line.
             EXPECT_LE(b.addresses[0].notes.size(), 3u);
         },
         true},
    };
    // Each case gets fresh state and the same header and settings before its own bytes.
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to every failure inside the loop.
        SCOPED_TRACE(c.name);
        reset_all();
        FileBytes f;
        f.header().settings(2, 0, 0x0FFF);
        c.build(f);
        // Keys are answered, so a damage message is recorded rather than stopping the run.
        const Load load = load_bytes(f.bytes, true);
        ASSERT_TRUE(load.returned) << screen_text();
        EXPECT_EQ(load.error, c.damaged);
        EXPECT_EQ(load.messages.size(), c.damaged ? 1u : 0u);
        // The check runs on a captured copy, so it sees exactly what the load left.
        c.check(capture());
    }
}

// Whatever follows a valid header, the reader ends quietly, and what it made of
// the bytes saves and loads back to itself.
TEST_F(BookFile, RandomBytesAfterTheHeaderLoadAndRoundTrip) {
    // A fixed seed, so every run draws the same 300 files.
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        reset_all();
        std::string file = HEADER;
        // Between 0 and 2999 random bytes follow the header.
        const int length = static_cast<int>(rng() % 3000);
        // Mostly small bytes, so that lengths and counts stay plausible now and then.
        for (int i = 0; i < length; ++i) file += static_cast<char>(rng() % 3 ? rng() % 40 : rng() % 256);
        // Messages are answered with Enter, so a random file that reports damage still lets the
        // run come back.
        const Load first = load_bytes(file, true);
        ASSERT_TRUE(first.returned) << round;
        // The only message random input may raise is the damaged-file one.
        for (const std::string& m : first.messages) EXPECT_EQ(m.substr(0, DAMAGED.size()), DAMAGED) << round;
        const Book loaded = capture();
        // Whatever was made of the noise is saved, reset, loaded and saved again. Both the book
        // and the bytes must repeat, so the saved form reloads as the same book.
        const std::string saved = book_file_bytes();
        reset_all();
        ASSERT_TRUE(load_bytes(saved).returned) << round;
        EXPECT_EQ(capture(), loaded) << "round " << round;
        // The second save must match the first byte for byte.
        EXPECT_TRUE(book_file_bytes() == saved) << round;
    }
}

// A print job appended to a book (a port that named the book) shows as damage on Load.
TEST_F(BookFile, BytesAfterTheLastAddressAreADamagedFile) {
    // Three endings are tried after the small fixture's bytes: nothing, a label's text and a
    // single form feed.
    const SmallFixture fx = small_fixture();
    struct Case {
        const char* what;
        std::string after;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"nothing", "", false},
        {"a label", "\r\n\r\n Ada Lovelace\r\n\r\n\r\n\r\n", true},
        {"a form feed", "\f", true},
    };
    for (const Case& c : cases) {
        reset_all();
        // Extra bytes after the last whole address make the reader start on an entry it cannot
        // finish.
        const Load load = load_bytes(fx.file + c.after, true);
        ASSERT_TRUE(load.returned) << c.what;
        EXPECT_EQ(load.error, c.damaged) << c.what;
        // A damaged file must show the damaged-file message first, and a whole file must show
        // nothing.
        EXPECT_EQ(!load.messages.empty() && load.messages[0].starts_with(DAMAGED), c.damaged) << c.what;
        // The trailing bytes may be taken as the start of one more address, so at least the three
        // real ones are expected.
        EXPECT_GE(capture().addresses.size(), fx.in_file_order.size()) << "every whole address is kept: " << c.what;
    }
}

// ---------------------------------------------------------------- messages

TEST_F(BookFile, MemoryAndStreamErrorsAreToldInOrder) {
    // with_memo has a named first slot, one memo and one address.
    FileBytes with_memo;
    with_memo.header().settings(2, 0, 0x0FFF).list_entry(1, "Kept");
    for (int k = 2; k <= 16; ++k) with_memo.list_entry(1u << (k - 1), "");
    with_memo.u16(1).memo(0, 1, 2020, "memo").address({"A"}, 0, 0, {});
    // no_memo has a reset list block, no memos and one address.
    FileBytes no_memo;
    no_memo.header().settings(2, 0, 0x0FFF).reset_list_block().u16(0).address({"A"}, 0, 0, {});

    // Memory runs out at the first memo: its own message, then the summary; the lists read stay.
    heap.fail = true;
    Load load = load_bytes(with_memo.bytes, true);
    ASSERT_TRUE(load.returned);
    EXPECT_TRUE(load.error);
    ASSERT_EQ(load.messages.size(), 2u);
    EXPECT_EQ((load.messages[0]), " Insufficient memory; unable to make a memo. . .press a key.");
    EXPECT_EQ((load.messages[1]), " Insufficient memory; few addresses linked. . .press a key.");
    // The slot names read before the failure are kept.
    EXPECT_EQ(lists.slots[1].name, "Kept");
    // The message row is empty once the last message has been answered.
    EXPECT_EQ(message_row(), "") << "the message row is cleared";

    // Memory runs out at the first address.
    reset_all();
    // With no memo, the first failed allocation is the address.
    heap.fail = true;
    load = load_bytes(no_memo.bytes, true);
    ASSERT_EQ(load.messages.size(), 2u);
    EXPECT_EQ((load.messages[0]), " Insufficient memory; unable to make address. . .press a key.");
    EXPECT_EQ((load.messages[1]), " Insufficient memory; few addresses linked. . .press a key.");

    // A stream that failed: the file error first, the memory summary after it.
    reset_all();
    // Both a memory shortage and a stream error: three messages in the order memory, file,
    // summary.
    heap.fail = true;
    ByteStream stream;
    // Offset 18 drops the header, as load_bytes does.
    stream.data = with_memo.bytes.substr(18);
    stream.error = true;
    std::vector<std::string> messages;
    backend.wait_input = [&](int) {
        messages.push_back(message_row());
        enqueue_key(0x1C, 13, 0);
    };
    bool error = false;
    ASSERT_TRUE(run_script([&] { error = read_book_file(stream); }));
    EXPECT_TRUE(error);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], " Insufficient memory; unable to make a memo. . .press a key.");
    EXPECT_EQ(messages[1], " File error; reading address halted. . .press a key.");
    EXPECT_EQ(messages[2], " Insufficient memory; few addresses linked. . .press a key.");

    // Without a memory shortage a failed stream stops after the address it was reading.
    reset_all();
    ByteStream failing;
    // Two addresses follow, A from no_memo's body and B appended. The failing stream stops after
    // A, so B is never linked.
    failing.data = no_memo.bytes.substr(18) + FileBytes().address({"B"}, 0, 0, {}).bytes;
    failing.error = true;
    // Load is reset and given a new key handler, since load_bytes is not used here.
    load = Load{};
    backend.wait_input = [&](int) {
        load.messages.push_back(message_row());
        enqueue_key(0x1C, 13, 0);
    };
    ASSERT_TRUE(run_script([&] { load.error = read_book_file(failing); }));
    EXPECT_TRUE(load.error);
    // The address read before the stop stays in the book.
    ASSERT_EQ(book.addresses.size(), 1u) << "what was read stays";
    ASSERT_EQ(load.messages.size(), 1u);
    EXPECT_EQ(load.messages[0], " File error; reading address halted. . .press a key.");
}

// decode_book reads without drawing. It calls the given callback as it goes and returns what
// failed in a BookReadResult.
TEST_F(BookFile, CodecDrawsNothingAndReportsWhatFailed) {
    FileBytes with_memo;
    with_memo.header().settings(2, 0, 0x0FFF).list_entry(1, "Kept");
    for (int k = 2; k <= 16; ++k) with_memo.list_entry(1u << (k - 1), "");
    with_memo.u16(1).memo(0, 1, 2020, "memo").address({"A"}, 0, 0, {"a note"});
    // A snapshot of the cleared screen, used later to show that nothing was drawn.
    const std::string before = screen_text();
    int steps = 0;
    // The callback captures nothing, so it reaches `steps` through this static pointer.
    static int* counter = nullptr;
    counter = &steps;

    ByteStream stream;
    stream.data = with_memo.bytes.substr(HEADER.size());
    const BookReadResult read = decode_book(stream, [] { ++*counter; });
    EXPECT_FALSE(read.failed());
    // The lower bound is 1 + 16 + 1 + 1 + 1 = 20.
    EXPECT_GE(steps, 1 + 16 + 1 + 1 + 1) << "at least once for the settings, each slot, the memo, the address, its note";
    // encode_book gives the whole file, header included, just as the fixture was built.
    EXPECT_EQ(encode_book(), with_memo.bytes);

    struct Case {
        const char* name;
        bool stream_error;
        bool no_memory;
        BookShortage shortage;
    };
    // The shortage names the first record that could not be made. It stays MEMO when the stream
    // also fails.
    const Case cases[] = {
        {"memory short at the memo", false, true, BookShortage::MEMO},
        {"a failed stream", true, false, BookShortage::NONE},
        {"both", true, true, BookShortage::MEMO},
    };
    for (const Case& c : cases) {
        reset_all();
        clear_screen(0x07, 0x07);
        // Each case sets the memory failure on or off by itself.
        heap.fail = c.no_memory;
        ByteStream failing;
        failing.data = with_memo.bytes.substr(HEADER.size());
        failing.error = c.stream_error;
        BookReadResult r;
        // No key is ever waited for: the script is empty and the run must still return.
        ASSERT_TRUE(run_script([&] { r = decode_book(failing); })) << c.name;
        // The result reports the stream error and the memory shortage apart from each other.
        EXPECT_EQ(r.stream_failed, c.stream_error) << c.name;
        EXPECT_EQ(r.shortage, c.shortage) << c.name;
        EXPECT_TRUE(r.failed()) << c.name;
        // The screen must match the snapshot taken before any decoding.
        EXPECT_EQ(screen_text(), before) << c.name;
    }
}

TEST_F(BookFile, PendingKeysAreDiscardedAfterReading) {
    // The 'a' key is typed before the load. The reader must leave the key queue empty.
    enqueue_key(0x1E, 'a', 0);
    ASSERT_TRUE(load_bytes(full_fixture().file).returned);
    EXPECT_TRUE(input.queue.empty());
}

// ---------------------------------------------------------------- saving safely

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or replaces the file. The temporary stream flushes and closes at the end of the
// statement.
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each save test gets its own directory from mkdtemp, and TearDown removes it with everything in
// it.
class BookFileSave : public BookFile {
protected:
    void SetUp() override {
        BookFile::SetUp();
        // mkdtemp replaces the X's in place, which needs the string's own writable buffer.
        std::string tmpl = (fs::temp_directory_path() / "qm_bookfile_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Directory entries are sorted so that a listing can be compared with an expected vector.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir;
};

// A large book goes out in many buffers, written on a thread of their own: a disk that
// fills up in the first, a middle or the last of them still fails the save and leaves the
// old file as it was, and the save that then succeeds writes the book byte for byte.
TEST_F(BookFileSave, ALargeSaveThatFailsAnywhereLeavesTheOldFile) {
    // The target starts as a three-byte file holding "old".
    const std::string path = dir + "/LARGE.LST";
    spit(path, "old");
    // 12000 addresses, each with a longer name, a street and a note, make the saved book larger
    // than 1 MiB.
    for (int i = 0; i < 12000; ++i) {
        const AddressRef a = add_address("Person " + std::to_string(i) + " with a longer name");
        set_field(*a, FIELD_STREET, std::to_string(i) + " Main Street");
        const std::string_view note[] = {"a note line to make the book larger"};
        set_all_notes(*a, note);
    }
    const std::string bytes = book_file_bytes();
    ASSERT_GT(bytes.size(), size_t(1) << 20);
    // A write fails after 100 bytes, after 700,000 bytes, and 10 bytes before the end. -1 turns
    // the failure off again.
    for (long long after : {100LL, 700'000LL, static_cast<long long>(bytes.size()) - 10}) {
        SCOPED_TRACE(after);
        fileio.fail_write_after = after;
        EXPECT_FALSE(save_book_file(path));
        fileio.fail_write_after = -1;
        EXPECT_EQ(slurp(path), "old");
        // After each failed save, only the original file is left in the directory.
        EXPECT_EQ(names(), std::vector<std::string>{"LARGE.LST"}) << "no temporary file is left";
    }
    // Once failures are off, the same save must succeed.
    ASSERT_TRUE(save_book_file(path));
    // The book is written byte for byte as book_file_bytes gives it.
    EXPECT_TRUE(slurp(path) == bytes);
}

// A book large enough for its room to be taken ahead of the reading reads back from its file
// byte for byte, and its addresses then come and go as in any book: the room of those
// deleted goes back, and the others keep their texts.
TEST_F(BookFileSave, ALargeBookReadFromItsFileComesBackWhole) {
    // 45000 addresses, each with a city line and two note lines, make the file larger than 4 MiB.
    const std::string path = dir + "/LARGE.LST";
    constexpr int ADDRESSES = 45000;
    const auto name_of = [](int i) { return "Person " + std::to_string(i) + " of a large book"; };
    for (int i = 0; i < ADDRESSES; ++i) {
        const AddressRef a = add_address(name_of(i));
        set_field(*a, FIELD_CITY_STATE_ZIP, "Springfield, ST " + std::to_string(10000 + i));
        const std::string number = std::to_string(i);
        const std::string_view notes[] = {"the first of two note lines", number};
        set_all_notes(*a, notes);
    }
    ASSERT_TRUE(save_book_file(path));
    const std::string bytes = slurp(path);
    ASSERT_GT(bytes.size(), size_t(4) << 20);

    // The chain is emptied before the file is decoded back into it.
    free_all_addresses();
    ByteStream stream;
    FileError err = FileError::NONE;
    ASSERT_TRUE(open_read_stream(path, stream, err));
    // The header is skipped in the stream, since decode_book starts at the settings.
    ASSERT_TRUE(stream_skip(stream, BOOK_HEADER_SIZE));
    EXPECT_FALSE(decode_book(stream).failed());
    // Encoding the decoded book must give the file's bytes again.
    EXPECT_TRUE(encode_book() == bytes);

    // Every other address goes, and one in ten of the rest gets a new text.
    int i = 0;
    // i counts positions in the original chain. erase returns the next iterator, so a deleted
    // address does not advance `a` a second time.
    for (AddressRef a = book.addresses.begin(); a != book.addresses.end(); ++i) {
        if (i % 2 == 0) {
            a = book.addresses.erase(a);
            continue;
        }
        // Of the addresses kept, those at positions 1, 11, 21 and so on get an edited name.
        if (i % 10 == 1) set_field(*a, FIELD_NAME, name_of(i) + ", edited");
        ++a;
    }
    i = 0;
    // Half of the 45000 addresses remain.
    ASSERT_EQ(book.addresses.size(), static_cast<size_t>(ADDRESSES / 2));
    for (const AddressRecord& a : book.addresses) {
        // The i-th address left was at original position 2i + 1, so n runs 1, 3, 5. The note at
        // index 1 still holds that number.
        const int n = 2 * i++ + 1;
        ASSERT_EQ(field_text(a, FIELD_NAME), name_of(n) + (n % 10 == 1 ? ", edited" : "")) << n;
        ASSERT_EQ(note_text(a, 1), std::to_string(n));
    }
}

TEST_F(BookFileSave, FailedWriteLeavesTheOldFileByteForByte) {
    // The file on disk holds the full fixture's bytes before every attempt.
    const std::string path = dir + "/FRIENDS.LST";
    const std::string old_bytes = full_fixture().file;
    spit(path, old_bytes);
    install(full_fixture().book);
    // The book now differs from the file, so a failed save could not be mistaken for a successful
    // one.
    set_field(book.addresses.front(), FIELD_NAME, "Changed since the last save");
    book.book_modified = true;
    // The size of the new save, used for the last failure point.
    const size_t size = book_file_bytes().size();

    // Failures are tried before any byte, after one, just before and at the header's end,
    // mid-file, and one byte short of the end.
    for (long long after : {0LL, 1LL, 17LL, 18LL, 500LL, static_cast<long long>(size) - 1}) {
        SCOPED_TRACE(after);
        fileio.fail_write_after = after;
        std::vector<std::string> rows;
        std::vector<uint8_t> attrs;
        // The row and its attributes are taken while the message is waiting for its key.
        backend.wait_input = [&](int) {
            rows.push_back(row_text(1));
            attrs = row_attrs(1, 2, 52);
            enqueue_key(0x1C, 13, 0);
        };
        enqueue_key(0x1E, 'a', 0);  // typed ahead: discarded, not taken as the answer
        bool ok = true;
        ASSERT_TRUE(run_script([&] { ok = write_book_file(path); }));
        EXPECT_FALSE(ok);
        ASSERT_EQ(rows.size(), 1u);
        // The message text fills columns 2 to 40 of the row.
        EXPECT_EQ(rows[0].substr(1, 39), "File error; writing address halted. . .");
        EXPECT_EQ(rows[0].substr(40, 12), "press a key.") << "at column 41";
        EXPECT_EQ(attrs.front(), 0x04);
        EXPECT_EQ(attrs.back(), 0x84);
        EXPECT_EQ(message_row(), "");
        EXPECT_TRUE(slurp(path) == old_bytes) << "the old file is untouched";
        EXPECT_EQ(names(), std::vector<std::string>{"FRIENDS.LST"}) << "no temporary file is left";
        // After a failed save, the book still counts as modified.
        EXPECT_TRUE(book.book_modified);
    }

    // With failures off, the save succeeds and only the book file is left.
    fileio.fail_write_after = -1;
    EXPECT_TRUE(write_book_file(path));
    EXPECT_TRUE(slurp(path) == book_file_bytes());
    EXPECT_EQ(names(), std::vector<std::string>{"FRIENDS.LST"});
}

// Saving through a link writes into the file it points to, keeps the link, and keeps the target's
// mode 0640.
TEST_F(BookFileSave, SymlinkTargetIsReplacedWithItsPermissions) {
    fs::create_directory(dir + "/real");
    const std::string target = dir + "/real/BOOK.LST";
    spit(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string relative_link = dir + "/REL.LST", absolute_link = dir + "/ABS.LST";
    // The relative link resolves against the link's own directory.
    fs::create_symlink("real/BOOK.LST", relative_link);
    fs::create_symlink(target, absolute_link);
    install(full_fixture().book);

    for (const std::string& link : {relative_link, absolute_link}) {
        // The target goes back to "old" before each save, so each link is checked on its own.
        spit(target, "old");
        ASSERT_TRUE(write_book_file(link)) << link;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_TRUE(slurp(target) == book_file_bytes()) << link;
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        // The mode bits are compared after the save, so replacing the file must carry the 0640
        // over.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << link;
    }
    // Only BOOK.LST is in the real directory, so no temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/real"), fs::directory_iterator{}), 1);

    // A new file gets the ordinary permissions of the user's umask.
    const mode_t mask = umask(022);
    ASSERT_TRUE(write_book_file(dir + "/NEW.LST"));
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/NEW.LST").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A file far larger than one read of the disk, read from the disk: addresses of every
// length lie across the places where one read ends and the next begins, and one holds
// more notes than the reader ever looks at in one piece. Whole or cut anywhere among
// those places, the file gives the book the same bytes in memory give it.
TEST_F(BookFileSave, LargeFileFromDiskReadsAsTheSameBytesInMemory) {
    // Seed 23 makes the 3000 addresses the same on every run.
    std::mt19937 rng(23);
    FileBytes f;
    f.header().settings(2, 0, 0x0FFF);
    // An empty list block and a memo count of 0, so the addresses start at offset 18 + 6 + 48 + 2
    // = 74.
    for (int k = 1; k <= 16; ++k) f.list_entry(1u << (k - 1), "");
    f.u16(0);
    std::vector<size_t> address_ends;
    for (int i = 0; i < 3000; ++i) {
        std::array<std::string, 11> fields;
        for (int field = 0; field < 11; ++field)
            fields[static_cast<size_t>(field)] = letters(static_cast<int>(rng() % (field < 7 ? 32 : 15)), i + field);
        // Address 1500 gets 700 notes, and every other address gets zero to three.
        std::vector<std::string> notes(i == 1500 ? 700 : rng() % 4);
        // Note lengths run from 0 to 48, within the note limit.
        for (std::string& n : notes) n = letters(static_cast<int>(rng() % 49), i);
        // Bits take any 16-bit value and highlight is 0 or 1.
        f.address(fields, rng() & 0xFFFF, rng() % 2, notes);
        address_ends.push_back(f.size());
    }
    const std::string path = dir + "/LARGE.LST";
    std::vector<size_t> cuts = {f.size()};
    // For every multiple of 64 KiB inside the file, cuts are made one byte before, at it, one byte
    // after, and 100 bytes after.
    for (size_t read_end = 64 * 1024; read_end < f.size(); read_end += 64 * 1024)
        for (size_t cut : {read_end - 1, read_end, read_end + 1, read_end + 100}) cuts.push_back(cut);
    cuts.push_back(address_ends[1499] + 20 * 1024);  // inside the address with many notes
    for (size_t cut : cuts) {
        const std::string bytes = f.bytes.substr(0, cut);
        // The in-memory read is the reference that the disk read must match.
        const Load in_memory = load_bytes(bytes, true);
        ASSERT_TRUE(in_memory.returned);
        // Every cut short of the whole file is expected to report damage.
        EXPECT_EQ(in_memory.error, cut != f.size()) << "a cut address is told of; cut at " << cut;
        const Book from_memory = capture();

        reset_all();
        spit(path, bytes);
        ByteStream stream;
        FileError err = FileError::NONE;
        ASSERT_TRUE(open_read_stream(path, stream, err));
        // The header is skipped on the stream before read_book_file, just as load_bytes drops it.
        ASSERT_TRUE(stream_skip(stream, HEADER.size()));
        Load from_disk;
        // The disk read answers keys the same way the in-memory load does, so the message lists
        // can be compared.
        backend.wait_input = [&from_disk](int) {
            from_disk.messages.push_back(message_row());
            enqueue_key(0x1C, 13, 0);
        };
        ASSERT_TRUE(run_script([&] { from_disk.error = read_book_file(stream); })) << cut;
        EXPECT_EQ(from_disk.error, in_memory.error) << cut;
        // Both reads must show the same messages in the same order.
        EXPECT_EQ(from_disk.messages, in_memory.messages) << cut;
        EXPECT_EQ(capture(), from_memory) << "cut at " << cut;
        // Only the whole file is checked for its address count and its save.
        if (cut == f.size()) {
            EXPECT_EQ(book.addresses.size(), 3000u);
            EXPECT_TRUE(book_file_bytes() == f.bytes) << "the whole file saves back byte for byte";
        }
        reset_all();
    }
}

TEST_F(BookFileSave, UnwritablePlacesFailWithoutHarm) {
    // Every message is answered with Enter, so a failing save still returns.
    backend.wait_input = [&](int) { enqueue_key(0x1C, 13, 0); };
    bool ok = true;
    ASSERT_TRUE(run_script([&] { ok = write_book_file(dir + "/missing/BOOK.LST"); }));
    EXPECT_FALSE(ok);
    // The missing directory is reported as NOT_FOUND, a directory as IS_DIRECTORY, and a new name
    // in a real directory as NONE.
    EXPECT_EQ(check_save_target(dir + "/missing/BOOK.LST"), FileError::NOT_FOUND);
    EXPECT_EQ(check_save_target(dir), FileError::IS_DIRECTORY);
    EXPECT_EQ(check_save_target(dir + "/NEW.LST"), FileError::NONE);

    // The permission half is skipped for root.
    if (geteuid() == 0) GTEST_SKIP() << "root may write anything";
    const std::string locked = dir + "/LOCKED.LST";
    spit(locked, "keep me");
    // Mode 0444 gives ACCESS_DENIED, the save fails, and the content stays as it was.
    chmod(locked.c_str(), 0444);
    EXPECT_EQ(check_save_target(locked), FileError::ACCESS_DENIED);
    ASSERT_TRUE(run_script([&] { ok = write_book_file(locked); }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(slurp(locked), "keep me");
}

TEST_F(BookFileSave, FilesAreReadThroughTheStreamInChunks) {
    // Bigger than one read chunk, so the reader crosses chunk borders.
    Book b = reset_book_values();
    // 3000 addresses, each with fields of 31 and 20 letters and a 48-letter note, push the file
    // past 200000 bytes.
    for (int i = 0; i < 3000; ++i) b.addresses.push_back({{letters(31, i), letters(20, i + 1)}, 1, 0, {letters(48, i)}});
    install(b);
    const std::string path = dir + "/BIG.LST";
    // The file is written through write_book_file and then read back through a stream.
    ASSERT_TRUE(write_book_file(path));
    ASSERT_GT(fs::file_size(path), 200000u);
    reset_all();

    ByteStream stream;
    FileError err = FileError::OTHER;
    ASSERT_TRUE(open_read_stream(path, stream, err));
    // The header is read through the same stream, so read_book_file continues from byte 18.
    std::string head(18, '\0');
    ASSERT_TRUE(stream_read(stream, head.data(), head.size()));
    ASSERT_TRUE(is_book_header(head));
    // The stream holds the whole file, so read_book_file is expected to report no error.
    EXPECT_FALSE(read_book_file(stream));
    EXPECT_EQ(stream.fd, -1) << "the reader closes the stream";
    // The book read back equals the one that was written.
    EXPECT_EQ(capture(), b);

    // Opening a directory fails with IS_DIRECTORY, and a missing file with NOT_FOUND.
    EXPECT_FALSE(open_read_stream(dir, stream, err));
    EXPECT_EQ(err, FileError::IS_DIRECTORY);
    EXPECT_FALSE(open_read_stream(dir + "/NONE.LST", stream, err));
    EXPECT_EQ(err, FileError::NOT_FOUND);
}

TEST_F(BookFileSave, FreeSpaceAndMountPoint) {
    // With no override, a real directory reports some free space.
    EXPECT_GT(free_space_for(dir + "/BOOK.LST"), 0);
    // fileio.free_bytes replaces the measured space, even for a path that does not exist. With -1
    // the missing path reports -1.
    fileio.free_bytes = 1000;
    EXPECT_EQ(free_space_for(dir + "/BOOK.LST"), 1000);
    EXPECT_EQ(free_space_for("/no/such/dir/BOOK.LST"), 1000);
    fileio.free_bytes = -1;
    EXPECT_EQ(free_space_for("/no/such/dir/BOOK.LST"), -1);
    // A path under /proc reports /proc as its mount point.
    EXPECT_EQ(mount_point_for("/proc/self/status"), "/proc");
    const std::string mount = mount_point_for(dir + "/BOOK.LST");
    EXPECT_FALSE(mount.empty());
    // The temp directory must lie under its mount point: either the mount is "/", or the path
    // starts with the mount followed by a slash.
    EXPECT_EQ(dir.rfind(mount == "/" ? "/" : mount + "/", 0), 0u) << mount;
}

// ---------------------------------------------------------------- the rescue file

class Rescue : public BookFileSave {
protected:
    void SetUp() override {
        BookFileSave::SetUp();
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        BookFileSave::TearDown();
    }
    fs::path old_cwd;
};

// Returns an empty Book{} when the file cannot be opened or its header fails. That value has zero
// slot masks, so it never equals a book that was really loaded.
Book load_file(const std::string& path) {
    reset_all();
    ByteStream stream;
    FileError err = FileError::NONE;
    if (!open_read_stream(path, stream, err)) return {};
    std::string head(18, '\0');
    // The header is read through the stream and checked before the body is decoded.
    if (!stream_read(stream, head.data(), head.size()) || !is_book_header(head)) return {};
    read_book_file(stream);
    return capture();
}

// The current file is a relative path, so the rescue lands beside it in sub under the current
// directory, and the returned path is absolute.
TEST_F(Rescue, WrittenBesideTheCurrentFileWithoutDrawing) {
    install(full_fixture().book);
    book.book_modified = true;
    files.current_file = "sub/FRIENDS.LST";
    fs::create_directory(dir + "/sub");
    // A copy of the screen cells, compared after the rescue is written.
    const auto before = video.cells;

    const std::string first = write_rescue_file(files.current_file);
    EXPECT_EQ(first, dir + "/sub/RESCUE1.LST");
    EXPECT_TRUE(video.cells == before) << "nothing is drawn while the program is being ended";
    // The second rescue takes the next free number.
    const std::string second = write_rescue_file(files.current_file);
    EXPECT_EQ(second, dir + "/sub/RESCUE2.LST") << "an earlier rescue is never replaced";
    // The rescue loads back as exactly the fixture book.
    EXPECT_EQ(load_file(first), full_fixture().book);
    // Any file in sub other than a rescue would be a leftover.
    for (const auto& e : fs::directory_iterator(dir + "/sub"))
        EXPECT_TRUE(e.path().filename().string().starts_with("RESCUE")) << "nothing else is left: " << e.path();
}

TEST_F(Rescue, WithoutACurrentFileItGoesToTheCurrentDirectory) {
    install(full_fixture().book);
    // After reset_all there is no current file, so the rescue goes to the current directory.
    EXPECT_EQ(write_rescue_file(files.current_file), dir + "/RESCUE1.LST");

    // A current file in a place that takes no files: the current directory instead.
    files.current_file = dir + "/gone/BOOK.LST";
    // RESCUE1.LST is already there, so this one becomes RESCUE2.LST.
    EXPECT_EQ(write_rescue_file(files.current_file), dir + "/RESCUE2.LST");
    EXPECT_EQ(load_file(dir + "/RESCUE2.LST"), full_fixture().book);
}

// Names the file list shows whole (13 cells), and only those.
TEST_F(Rescue, NamesAreShortAndKnownAgain) {
    // Numbers of one to three digits, up to 13 characters with the extension.
    for (const char* name : {"RESCUE1.LST", "RESCUE42.LST", "RESCUE100.LST"}) {
        EXPECT_TRUE(is_rescue_file_name(name)) << name;
        EXPECT_LE(std::string(name).size(), static_cast<size_t>(FILE_CELL)) << name;
    }
    // Rejected: no number, a leading zero, a trailing suffix, a letter in place of the number,
    // lower case, and a prefix.
    for (const char* name : {"RESCUE.LST", "RESCUE01.LST", "RESCUE1.LST.part", "RESCUEX.LST", "rescue1.lst", "MY_RESCUE1.LST"})
        EXPECT_FALSE(is_rescue_file_name(name)) << name;
}

// A rescue shows no more than the book did: its mode, or the owner's alone for a book without a
// file, whatever the umask; and it goes on down the places until one takes it, else says where it tried.
TEST_F(Rescue, KeepsTheBooksModeAndGoesDownThePlaces) {
    install(full_fixture().book);
    // Under umask 022 a plain new file would be 0644, so the 0600 expected for a private book
    // shows the mode is taken from the book.
    const mode_t old_mask = umask(022);
    struct Case {
        const char* what;
        std::string book;           // the current file ("" none)
        mode_t book_mode;
        mode_t expected_mode;
    };
    fs::create_directory(dir + "/books");
    const Case cases[] = {
        {"a private book", dir + "/books/PRIVATE.LST", 0600, 0600},
        {"a shared book", dir + "/books/SHARED.LST", 0644, 0644},
        {"a group book", dir + "/books/GROUP.LST", 0640, 0640},
        {"no file yet", "", 0, 0600},
    };
    for (const Case& c : cases) {
        if (!c.book.empty()) {
            std::ofstream(c.book) << "x";
            fs::permissions(c.book, static_cast<fs::perms>(c.book_mode));
        }
        const std::string path = write_rescue_file(c.book);
        ASSERT_FALSE(path.empty()) << c.what;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected_mode) << c.what;
        // Each rescue is removed, so every case writes RESCUE1 afresh.
        fs::remove(path);
    }
    umask(old_mask);
    // Root can write into directories without write permission, so the rest of the test is skipped
    // for root.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into write-protected directories";

    // Nothing writable but $TMPDIR: the book's directory, the current directory and $HOME are shut.
    fs::create_directory(dir + "/home");
    fs::create_directory(dir + "/tmp");
    // The book's directory, the home directory and the current directory lose write permission.
    fs::permissions(dir + "/books", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir + "/home", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    // HOME and TMPDIR are saved so they can be restored at the end.
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
    setenv("HOME", (dir + "/home").c_str(), 1);
    // TMPDIR ends in a slash, yet the rescue path has a single slash before the name.
    setenv("TMPDIR", (dir + "/tmp/").c_str(), 1);
    EXPECT_EQ(write_rescue_file(dir + "/books/SHARED.LST"), dir + "/tmp/RESCUE1.LST");

    char tried[RESCUE_PATH_BYTES];
    // The places tried, in order: the book's directory, the current directory, HOME, TMPDIR, and
    // /tmp.
    rescue_places_tried(dir + "/books/SHARED.LST", tried, sizeof tried);
    EXPECT_EQ(std::string(tried), dir + "/books, " + dir + ", " + dir + "/home, " + dir + "/tmp, /tmp");
    unsetenv("HOME");
    // prepare_rescue_places is called again after HOME is unset. The list that follows has no home
    // entry.
    prepare_rescue_places();
    rescue_places_tried("BOOK.LST", tried, sizeof tried);
    // A bare name lies in the current directory, which is listed once.
    EXPECT_EQ(std::string(tried), dir + ", " + dir + "/tmp, /tmp") << "the book's directory is the current one: tried once";

    // Permissions and the environment are put back, and the places are prepared again, so TearDown
    // can remove the directory.
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(dir + "/books", fs::perms::owner_all);
    fs::permissions(dir + "/home", fs::perms::owner_all);
    setenv("HOME", old_home.c_str(), 1);
    if (old_tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1); else unsetenv("TMPDIR");
    prepare_rescue_places();
}

// The rescue holds the book as the user sees it: a line typed but not yet accepted
// is in it, while the book in memory keeps the text it had.
TEST_F(Rescue, HoldsTheLineBeingEditedWithoutChangingTheBook) {
    // Each case edits one kind of line, types over it and writes a rescue mid-edit, then compares
    // the stored text with the rescued text.
    struct Case {
        const char* name;
        std::function<void()> edit;  // runs the editor on the prepared book
        std::function<std::string()> stored;  // the text in memory
        std::function<std::string(const Book&)> rescued;
        std::string seen;
    };
    const Case cases[] = {
        {"an address line", [] { edit_form_line(5); }, [] { return std::string(field_text(*book.current, FIELD_NAME)); },
         [](const Book& b) { return b.addresses.at(0).fields[FIELD_NAME]; }, "Grace Hopper"},
        {"a note line", [] { edit_note_line(6); }, [] { return std::string(note_text(*book.current, 0)); },
         [](const Book& b) { return b.addresses.at(0).notes.at(0); }, "Grace Hopper"},
        {"a month memo", [] { edit_month_memo(); }, [] { return memos.chain.front().text; },
         [](const Book& b) { return b.memos.at(0).text; }, "Grace Hopper"},
    };
    for (const Case& c : cases) {
        reset_all();
        add_address("Ada Lovelace");
        const std::string_view note[] = {"Ada Lovelace"};
        set_all_notes(*book.current, note);
        // Sets the address's current note to the first note line.
        book.current->current_note = 0;
        // The calendar shows March 2024, the month of the memo added next, so edit_month_memo
        // finds that memo.
        calendar.month = 3;
        calendar.year = 2024;
        memos.chain.push_back(MemoRecord{0, 3, 2024, "Ada Lovelace"});
        memos.current = memos.chain.begin();
        // The book is marked modified before the edit begins.
        book.book_modified = true;
        std::string path, stored_meanwhile;
        // The script types "Grace Hopper" and then, while the editor still holds the line, writes
        // the rescue and reads what the book stores.
        script({burst("Grace Hopper"), happen([&] {
                    path = write_rescue_file(files.current_file);
                    stored_meanwhile = c.stored();
                })});
        // The script runs out while the editor waits for a key, so the run does not come back.
        EXPECT_FALSE(run_script(c.edit)) << c.name;
        EXPECT_EQ(stored_meanwhile, "Ada Lovelace") << c.name << ": the book itself is not changed";
        ASSERT_FALSE(path.empty()) << c.name;
        // The rescue is loaded like any book file, and the edited text is looked up in it.
        const Book rescued = load_file(path);
        EXPECT_EQ(c.rescued(rescued), c.seen) << c.name << "\n" << rescued;
        fs::remove(path);
    }
}

}  // namespace
