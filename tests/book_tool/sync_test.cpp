// quillmarker-book sync run in-process on a book and a vdir in a temporary directory:
// the card changed line by line, and the command both ways (first sync, changes, conflicts,
// deletions and their guard, a lost state, and what must change nothing).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/book.h"
#include "book_tool/book_tool.h"
#include "book_tool/sync.h"
#include "model/lists.h"
#include "platform/fileio.h"
#include "support/harness.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the card, line by line

// A card as a phone keeps it: a photo folded over several lines, grouped and typed
// properties, an X- property, LF line ends.
constexpr const char* PHONE_CARD =
    "BEGIN:VCARD\n"
    "VERSION:3.0\n"
    "UID:abc-1\n"
    "FN:Ann Lee\n"
    "N:Lee;Ann;;;\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0\n"
    " aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAA\n"
    "item1.EMAIL;TYPE=INTERNET,pref:ann.lee@example.org\n"
    "TEL;TYPE=CELL:+44 20 7946 0958\n"
    "TEL;TYPE=HOME:555-0100\n"
    "ADR;TYPE=HOME:;;1 High St;Bath;;BA1 1AA;United Kingdom\n"
    "CATEGORIES:Friends,Climbing\n"
    "NOTE:met at the crag\n"
    "X-SOCIALPROFILE;TYPE=twitter:ann\n"
    "END:VCARD\n";

// The card the book would write for the address (the structured values come from it).
constexpr const char* MADE_CARD =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee-Smith\r\nN:Lee-Smith;Ann;;;\r\nORG:Acme;Sales\r\n"
    "ADR:;;2 Low Rd;Bath;;BA2 2BB;\r\nLABEL:2 Low Rd\\nBath BA2 2BB\r\nEND:VCARD\r\n";

// Splits on '\n' only, so a CRLF card would leave '\r' on each line; PHONE_CARD uses LF, so its
// lines compare as written, and a closing newline adds no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each case patches PHONE_CARD with MADE_CARD as the source of structured values, then checks that
// only the named lines left or arrived.
TEST(SyncCard, OnlyThePropertiesOfTheChangedUnitsChange) {
    struct Case {
        const char* what;
        std::vector<UnitChange> changes;
        std::vector<std::string> gone;   // lines of the card no longer there
        std::vector<std::string> added;  // new lines (before END:VCARD or in place)
    };
    // In the lists case Friends is in the fifth field and not the fourth and leaves the card,
    // Climbing is in neither and stays, and Work, in the fourth only, is added after it.
    const std::vector<Case> cases = {
        {"home phone: the line that held the old number, its type kept",
         {{SyncUnit::HOME_PHONE, "555-0100", "555-0199", {}, {}}},
         {"TEL;TYPE=HOME:555-0100"},
         {"TEL;TYPE=HOME:555-0199"}},
        {"the mobile held compact in the book is the same number",
         {{SyncUnit::OTHER_PHONE, "+442079460958", "+44 20 7946 0000", {}, {}}},
         {"TEL;TYPE=CELL:+44 20 7946 0958"},
         {"TEL;TYPE=CELL:+44 20 7946 0000"}},
        {"a work phone the card did not have is added",
         {{SyncUnit::WORK_PHONE, "", "555-0300", {}, {}}},
         {},
         {"TEL;TYPE=WORK:555-0300"}},
        {"an e-mail address cleared in the book goes, group and all",
         {{SyncUnit::EMAIL, "ann.lee@example.org", "", {}, {}}},
         {"item1.EMAIL;TYPE=INTERNET,pref:ann.lee@example.org"},
         {}},
        {"the name changes FN and N",
         {{SyncUnit::NAME, "Ann Lee", "Ann Lee-Smith", {}, {}}},
         {"FN:Ann Lee", "N:Lee;Ann;;;"},
         {"FN:Ann Lee-Smith", "N:Lee-Smith;Ann;;;"}},
        {"the street keeps the card's country and the address's type",
         {{SyncUnit::STREET, "1 High St", "2 Low Rd", {}, {}}},
         {"ADR;TYPE=HOME:;;1 High St;Bath;;BA1 1AA;United Kingdom"},
         {"ADR;TYPE=HOME:;;2 Low Rd;Bath;;BA2 2BB;United Kingdom"}},
        {"an organisation the card did not have",
         {{SyncUnit::DEPARTMENT, "", "Sales", {}, {}}, {SyncUnit::LOCATION, "", "Acme", {}, {}}},
         {},
         {"ORG:Acme;Sales"}},
        {"the note, escaped",
         {{SyncUnit::NOTES, "", "", {"met at the crag", "owes me; a rope, really"}, {}}},
         {"NOTE:met at the crag"},
         {"NOTE:met at the crag\\nowes me\\; a rope\\, really"}},
        {"leaving a list of the book keeps the card's own category",
         {{SyncUnit::LISTS, "", "", {"Work"}, {"Friends", "Work"}}},
         {"CATEGORIES:Friends,Climbing"},
         {"CATEGORIES:Climbing,Work"}},
        {"a highlight",
         {{SyncUnit::HIGHLIGHT, "", "2", {}, {}}},
         {},
         {"X-QUILLMARKER-HIGHLIGHT:2"}},
    };
    // The card before patching, split the same way as the result so the two compare line for line.
    const std::vector<std::string> before = lines_of(PHONE_CARD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh patch of the untouched PHONE_CARD per case, so no case sees another's changes.
        const std::string patched = patch_card(PHONE_CARD, MADE_CARD, c.changes);
        std::vector<std::string> after = lines_of(patched);
        // Every line not named as gone is there as it was, in its order.
        std::vector<std::string> kept;
        // A line listed as gone is dropped wherever it occurs in the old card.
        for (const std::string& line : before)
            if (std::find(c.gone.begin(), c.gone.end(), line) == c.gone.end()) kept.push_back(line);
        std::vector<std::string> rest;
        // Added lines may stand anywhere in the result; only the order of the untouched lines is
        // checked.
        for (const std::string& line : after)
            if (std::find(c.added.begin(), c.added.end(), line) == c.added.end()) rest.push_back(line);
        EXPECT_EQ(rest, kept) << patched;
        for (const std::string& line : c.added)
            EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line << "\n" << patched;
        // New properties must go before END:VCARD, never after it.
        EXPECT_EQ(after.back(), "END:VCARD");
        // MADE_CARD has CRLF ends, but the patched card keeps the LF ends of the card it came
        // from.
        EXPECT_EQ(patched.find('\r'), std::string::npos) << "the card's own line ends";
    }
}

// A version 2.1 card whose note is quoted-printable and folded; the patched note must come out as
// plain folded UTF-8.
TEST(SyncCard, NewValuesAreUtf8FoldedAndTheOldEncodingIsDropped) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Bo\r\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:caf=E9 au=\r\n lait\r\n"
        "END:VCARD\r\n";
    // 120 extra characters push the NOTE line past 76 bytes, so the patch has to fold it.
    const std::string long_note(120, 'x');
    // No made card is given, as a note change takes nothing from it.
    const std::string patched = patch_card(card, "", {{SyncUnit::NOTES, "", "", {"Zoë " + long_note}, {}}});
    EXPECT_NE(patched.find("NOTE:Zoë xxx"), std::string::npos) << patched;
    EXPECT_EQ(patched.find("QUOTED-PRINTABLE"), std::string::npos);
    // Every physical line, continuations included, fits in 76 bytes.
    for (const std::string& line : lines_of(patched)) EXPECT_LE(line.size(), 76u) << line;
    // Reading the note back unfolds it to the exact text, the multi-byte letter included, so
    // folding split nothing.
    EXPECT_EQ(card_property(patched, "NOTE"), "Zoë " + long_note);
    // The property next to the replaced note is untouched.
    EXPECT_EQ(card_property(patched, "FN"), "Bo");
}

// ---------------------------------------------------------------- the command

std::string read_file(const std::string& path) {
    // Binary mode keeps CRLF as bytes; a file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next line runs the tool.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each test gets its own temporary directory holding the book file and the vdir; global program
// state is reset before and after so no test sees another's book.
class SyncTest : public ::testing::Test {
protected:
    std::string dir, book_path, vdir;

    void SetUp() override {
        // The global book, lists and screen are cleared before the book is started without a
        // display.
        reset_all();
        start_headless_book();
        std::string pattern = (fs::temp_directory_path() / "qm_sync_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place in the string's buffer; a failure stops the test
        // here.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The book lives beside the vdir inside the same directory, so snapshot() covers both.
        book_path = dir + "/BOOK.LST";
        vdir = dir + "/contacts";
        fs::create_directory(vdir);
    }
    void TearDown() override {
        // Deleting the whole directory removes the book, every card and the sync state.
        fs::remove_all(dir);
        reset_all();
    }

    // Runs the tool in-process as "sync BOOK VDIR" followed by any extra options.
    ToolRun sync(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"sync", book_path, vdir};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_tool(std::move(args));
    }

    // A book of addresses given as name, e-mail, home phone and notes; list 1 is Friends.
    void make_book(const std::vector<std::array<std::string, 3>>& rows) {
        // List slot 1 is named after the empty book is made, so addresses can be put into Friends
        // by its mask.
        new_empty_book();
        lists.slots[1].name = "Friends";
        for (const auto& row : rows) {
            // The set_field calls below write through book.current, so insert_address has to leave
            // it on the new address.
            book.current = book.addresses.end();
            ASSERT_TRUE(insert_address());
            set_field(*book.current, FIELD_NAME, row[0]);
            set_field(*book.current, FIELD_EMAIL, row[1]);
            set_field(*book.current, FIELD_HOME_PHONE, row[2]);
        }
        // Written to disk so the sync command reads the same book.
        save();
    }
    void load() {
        // Gets the reason on failure and is shown in the assertion message.
        const char* why = "";
        ASSERT_EQ(load_book_file(book_path, why), BookOpen::LOADED) << why;
    }
    void save() {
        const char* why = "";
        ASSERT_TRUE(save_book_file(book_path, why)) << why;
    }
    // Loads the book, changes one address with `change`, saves it.
    template <class Change>
    void change_address(const std::string& name, Change change) {
        // Loads from disk, so changes made by earlier syncs are kept; with duplicate names the
        // last match is changed.
        load();
        AddressRecord* found = nullptr;
        for (AddressRecord& r : book.addresses)
            if (field_text(r, FIELD_NAME) == name) found = &r;
        // An ASSERT in a helper returns only from the helper; the calling test goes on after the
        // failure is recorded.
        ASSERT_NE(found, nullptr) << name;
        change(*found);
        save();
    }
    // Only .vcf files count, sorted by name so counts and loops are stable.
    std::vector<std::string> card_files() const {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(vdir))
            if (e.path().extension() == ".vcf") files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    // The card whose FN is the name.
    std::string card_path(const std::string& name) const {
        // Reads every card and matches on the unfolded FN; a miss records a failure and gives a
        // path that does not exist, so later reads see an empty file.
        for (const std::string& f : card_files())
            if (card_property(read_file(vdir + "/" + f), "FN") == name) return vdir + "/" + f;
        ADD_FAILURE() << "no card for " << name;
        return vdir + "/none";
    }
    // Every file of the book and the vdir with its bytes.
    std::map<std::string, std::string> snapshot() const {
        // Keys are full paths and values whole contents, so equal snapshots mean no file was
        // added, removed or changed in any byte; timestamps are not compared.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
        return files;
    }
    // Reloads the saved book, so it shows what a sync wrote, and leaves it loaded for address().
    std::vector<std::string> names_in_book() {
        load();
        std::vector<std::string> names;
        for (const AddressRecord& r : book.addresses) names.emplace_back(field_text(r, FIELD_NAME));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Searches the book as last loaded; callers load it first, directly or through
    // names_in_book().
    const AddressRecord& address(const std::string& name) {
        for (const AddressRecord& r : book.addresses)
            if (field_text(r, FIELD_NAME) == name) return r;
        ADD_FAILURE() << "no address " << name;
        return book.addresses.front();
    }
};

// Each note line ends with '|', so a single line "x" gives "x|" and an empty note gives "".
std::string notes_of(const AddressRecord& r) {
    std::string notes;
    for (std::string_view line : NoteLines(r)) notes += std::string(line) + "|";
    return notes;
}

// A CRLF card holding things the book has no field for (a folded photo, a birthday, an X-
// property), used to show such cards are kept byte for byte.
constexpr const char* SERVER_CARD =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:server-card-1\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRo\r\n"
    " fHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAA\r\n"
    "EMAIL;TYPE=INTERNET:ann.lee@example.org\r\nTEL;TYPE=HOME:555-0100\r\nBDAY:1980-04-01\r\n"
    "X-SOCIALPROFILE;TYPE=twitter:ann\r\nEND:VCARD\r\n";

TEST_F(SyncTest, FirstSyncPairsEverythingAndASecondChangesNoFile) {
    // Two book addresses and one card; the first sync must give each side the other's entries.
    make_book({{"Bob Ray", "bob@example.org", "555-0001"}, {"Cy Dee", "", "555-0002"}});
    write_file(vdir + "/server-card-1.vcf", SERVER_CARD);
    const ToolRun first = sync();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(names_in_book(), (std::vector<std::string>{"Ann Lee", "Bob Ray", "Cy Dee"}));
    // FIELD_SPARE_A holds the sync id of each address.
    for (const AddressRecord& r : book.addresses) EXPECT_FALSE(field_text(r, FIELD_SPARE_A).empty()) << "every address has an id";
    EXPECT_EQ(field_text(address("Ann Lee"), FIELD_SPARE_A), "server-card-1") << "the incoming UID is the id";
    ASSERT_EQ(card_files().size(), 3u);
    EXPECT_EQ(read_file(vdir + "/server-card-1.vcf"), SERVER_CARD) << "a card the book did not change stays as it was";
    const std::string bob = read_file(card_path("Bob Ray"));
    // A card made from the book carries a UID whose compact form is exactly the id stored in the
    // book.
    EXPECT_EQ(compact_uid(card_property(bob, "UID")), std::string(field_text(address("Bob Ray"), FIELD_SPARE_A)))
        << "a new id is a UUID, kept compact";
    // A new card is named after its UID.
    EXPECT_EQ(fs::path(card_path("Bob Ray")).filename().string(), card_property(bob, "UID") + ".vcf");

    // The second sync must find nothing to do and leave every byte, the state file included, as it
    // was.
    const auto before = snapshot();
    const ToolRun second = sync();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("are in step (3 addresses)"), std::string::npos) << second.out;
    EXPECT_EQ(snapshot(), before);
    struct stat st {};
    // The state file is written into the vdir by the sync.
    ASSERT_EQ(stat((vdir + "/" + SYNC_STATE_FILE).c_str(), &st), 0);
}

TEST_F(SyncTest, ChangesGoBothWaysAndTheCardKeepsWhatTheBookCannotHold) {
    make_book({{"Bob Ray", "bob@example.org", "555-0001"}});
    write_file(vdir + "/server-card-1.vcf", SERVER_CARD);
    ASSERT_EQ(sync().status, 0);

    // The book changes Ann's phone; the phone changes Bob's e-mail address.
    change_address("Ann Lee", [](AddressRecord& r) { set_field(r, FIELD_HOME_PHONE, "555-0199"); });
    const std::string bob_path = card_path("Bob Ray");
    std::string bob = read_file(bob_path);
    bob.replace(bob.find("bob@example.org"), 15, "robert@example.org");
    write_file(bob_path, bob);

    const ToolRun run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    std::string ann = SERVER_CARD;
    // 8 is the length of "555-0100"; everything else in the server card, CRLF ends and photo
    // included, must stay the same.
    ann.replace(ann.find("555-0100"), 8, "555-0199");
    EXPECT_EQ(read_file(vdir + "/server-card-1.vcf"), ann) << "only the phone's line changed";
    load();
    EXPECT_EQ(field_text(address("Bob Ray"), FIELD_EMAIL), "robert@example.org");
    EXPECT_EQ(field_text(address("Ann Lee"), FIELD_HOME_PHONE), "555-0199");
    // Taking Bob's change into the book must not rewrite the card it came from.
    EXPECT_EQ(read_file(bob_path), bob) << "the card that brought the change is not written back";

    // A third sync with no new changes leaves every file alone.
    const auto before = snapshot();
    EXPECT_EQ(sync().status, 0);
    EXPECT_EQ(snapshot(), before) << "in step after one sync";
}

TEST_F(SyncTest, AFieldChangedOnBothSidesTakesTheCardsValueAndKeepsTheBooksInANote) {
    make_book({{"Bob Ray", "bob@example.org", "555-0001"}});
    ASSERT_EQ(sync().status, 0);
    // The book changes the home and work phones and the card changes the home phone and the
    // e-mail, so only the home phone overlaps.
    change_address("Bob Ray", [](AddressRecord& r) {
        set_field(r, FIELD_HOME_PHONE, "555-1111");
        set_field(r, FIELD_WORK_PHONE, "555-2222");
    });
    const std::string path = card_path("Bob Ray");
    std::string card = read_file(path);
    card.replace(card.find("555-0001"), 8, "555-3333");
    card.replace(card.find("bob@example.org"), 15, "bob@example.net");
    write_file(path, card);

    const ToolRun run = sync();
    // Status 1 reports a conflict while still completing the sync.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("conflict: Bob Ray: Home Phone changed on both sides"), std::string::npos) << run.err;
    load();
    const AddressRecord& bob = address("Bob Ray");
    // On the overlapping field the card wins, and the book's value is kept as a "Conflict:" note
    // line that reaches both sides.
    EXPECT_EQ(field_text(bob, FIELD_HOME_PHONE), "555-3333");
    EXPECT_EQ(field_text(bob, FIELD_WORK_PHONE), "555-2222") << "changes that do not overlap merge";
    EXPECT_EQ(field_text(bob, FIELD_EMAIL), "bob@example.net");
    EXPECT_EQ(notes_of(bob), "Conflict: Home Phone: 555-1111|");
    const std::string merged = read_file(path);
    // The merged card holds the card's home phone and the book's new work phone.
    EXPECT_NE(merged.find("TEL;TYPE=HOME:555-3333"), std::string::npos) << merged;
    EXPECT_NE(merged.find("TEL;TYPE=WORK:555-2222"), std::string::npos) << merged;
    EXPECT_EQ(card_property(merged, "NOTE"), "Conflict: Home Phone: 555-1111");

    // Once merged, the conflict is not raised again.
    const ToolRun again = sync();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("in step"), std::string::npos) << again.out;
}

TEST_F(SyncTest, ListsAndCategoriesGoBothWays) {
    make_book({{"Bob Ray", "", ""}, {"Cy Dee", "", ""}});
    // Slot 1 is Friends, so the card must carry CATEGORIES:Friends after the sync.
    change_address("Bob Ray", [](AddressRecord& r) { r.list_bits = lists.slots[1].mask; });
    ASSERT_EQ(sync().status, 0);
    EXPECT_EQ(card_property(read_file(card_path("Bob Ray")), "CATEGORIES"), "Friends");

    // The phone puts Cy into Friends and a list of its own; the book takes Bob out.
    const std::string cy_path = card_path("Cy Dee");
    std::string cy = read_file(cy_path);
    // Inserted before END:VCARD with CRLF, to match the card's line ends.
    cy.insert(cy.find("END:VCARD"), "CATEGORIES:Friends,Climbing\r\n");
    write_file(cy_path, cy);
    change_address("Bob Ray", [](AddressRecord& r) { r.list_bits = 0; });
    const ToolRun run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    load();
    // Cy ends in Friends and in a new list for Climbing, the category the book did not have.
    EXPECT_EQ(address("Cy Dee").list_bits, lists.slots[1].mask | lists.slots[2].mask);
    EXPECT_EQ(lists.slots[2].name, "Climbing") << "a new category takes the free named list";
    // Bob's card has no category left after the book took him out of Friends.
    EXPECT_EQ(card_property(read_file(card_path("Bob Ray")), "CATEGORIES"), "");
}

TEST_F(SyncTest, DeletionsGoBothWaysAndWipingMoreThanHalfNeedsForce) {
    make_book({{"A One", "", "1"}, {"B Two", "", "2"}, {"C Three", "", "3"}, {"D Four", "", "4"}});
    ASSERT_EQ(sync().status, 0);
    // Removing A's card must delete A from the book, and deleting B from the book must delete its
    // card.
    fs::remove(card_path("A One"));
    // B's card path is taken while the card still exists, to check afterwards that it has gone.
    const std::string b_card = card_path("B Two");
    load();
    // delete_current_address acts on book.current, so it is pointed at B first.
    book.current = std::find_if(book.addresses.begin(), book.addresses.end(),
                                [](const AddressRecord& r) { return field_text(r, FIELD_NAME) == "B Two"; });
    delete_current_address();
    save();

    ToolRun run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_in_book(), (std::vector<std::string>{"C Three", "D Four"}));
    EXPECT_FALSE(fs::exists(b_card));
    EXPECT_EQ(card_files().size(), 2u);

    // An emptied vdir (or a wrong one) would take every address: nothing is done without --force.
    for (const std::string& f : card_files()) fs::remove(vdir + "/" + f);
    const auto before = snapshot();
    run = sync();
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(), before);
    // With --force the same wipe goes through and the book ends empty.
    run = sync({"--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(names_in_book().empty());
}

TEST_F(SyncTest, ADeletionMetByAChangeOnTheOtherSideKeepsTheChange) {
    make_book({{"A One", "", "1"}, {"B Two", "", "2"}, {"C Three", "", "3"}});
    ASSERT_EQ(sync().status, 0);
    // The book deletes A, whose card the phone changed; the phone deletes B, which the book changed.
    const std::string a_path = card_path("A One");
    std::string a = read_file(a_path);
    // 15 is the length of "TEL;TYPE=HOME:1"; the replacement changes A's home phone on the card to
    // 11.
    a.replace(a.find("TEL;TYPE=HOME:1"), 15, "TEL;TYPE=HOME:11");
    write_file(a_path, a);
    fs::remove(card_path("B Two"));
    load();
    book.current = std::find_if(book.addresses.begin(), book.addresses.end(),
                                [](const AddressRecord& r) { return field_text(r, FIELD_NAME) == "A One"; });
    delete_current_address();
    for (AddressRecord& r : book.addresses)
        if (field_text(r, FIELD_NAME) == "B Two") set_field(r, FIELD_HOME_PHONE, "22");
    save();

    const ToolRun run = sync();
    // Each side's change wins over the other side's deletion; both are reported by name and the
    // status is 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("A One"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("B Two"), std::string::npos) << run.err;
    EXPECT_EQ(names_in_book(), (std::vector<std::string>{"A One", "B Two", "C Three"}));
    // A is brought back into the book with the card's changed phone.
    EXPECT_EQ(field_text(address("A One"), FIELD_HOME_PHONE), "11");
    // B's card is written again with the book's changed phone.
    EXPECT_EQ(card_property(read_file(card_path("B Two")), "TEL"), "22");
}

TEST_F(SyncTest, WithoutItsStateASyncAddsNothingTwice) {
    make_book({{"Bob Ray", "bob@example.org", "555-0001"}, {"Cy Dee", "", ""}});
    write_file(vdir + "/server-card-1.vcf", SERVER_CARD);
    ASSERT_EQ(sync().status, 0);
    // Without the state file the next sync must pair existing cards and addresses instead of
    // copying them again.
    fs::remove(vdir + "/" + SYNC_STATE_FILE);
    const ToolRun run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_in_book(), (std::vector<std::string>{"Ann Lee", "Bob Ray", "Cy Dee"}));
    EXPECT_EQ(card_files().size(), 3u);
    // The sync writes a new state file.
    EXPECT_TRUE(fs::exists(vdir + "/" + SYNC_STATE_FILE));

    // A book whose ids were lost (saved by an older program) is paired by content.
    load();
    // With ids cleared and no state left, pairing has to go by content alone.
    for (AddressRecord& r : book.addresses) set_field(r, FIELD_SPARE_A, "");
    save();
    fs::remove(vdir + "/" + SYNC_STATE_FILE);
    EXPECT_EQ(sync().status, 0);
    // Three addresses and three cards remain, so nothing was added twice.
    EXPECT_EQ(names_in_book().size(), 3u);
    EXPECT_EQ(card_files().size(), 3u);
}

TEST_F(SyncTest, DryRunAndWhatCannotBeReadChangeNothing) {
    make_book({{"Bob Ray", "bob@example.org", "555-0001"}});
    write_file(vdir + "/server-card-1.vcf", SERVER_CARD);
    auto before = snapshot();
    // --dry-run reports what a sync would do and must leave every file as it was.
    ToolRun run = sync({"--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("would be card added"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("would be address added: Ann Lee"), std::string::npos) << run.out;
    EXPECT_EQ(snapshot(), before);

    struct Bad {
        const char* what;
        std::vector<std::string> args;
    };
    // Created before the snapshot below, so it counts as part of the unchanged state.
    write_file(dir + "/not-a-book.LST", "hello");
    const std::vector<Bad> bad = {
        {"a vdir that is not there", {"quillmarker-book", "sync", book_path, dir + "/missing"}},
        {"a book that is not a book", {"quillmarker-book", "sync", dir + "/not-a-book.LST", vdir}},
        {"a vdir that is a file", {"quillmarker-book", "sync", book_path, book_path}},
        {"an unknown option", {"quillmarker-book", "sync", book_path, vdir, "--all"}},
        {"one path only", {"quillmarker-book", "sync", book_path}},
    };
    before = snapshot();
    // Each case is copied by value so its strings can lend run_book_tool writable char* arguments.
    for (Bad b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<char*> argv;
        for (std::string& a : b.args) argv.push_back(a.data());
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        // Bad arguments or an unusable book or vdir give status 2.
        EXPECT_EQ(run_book_tool(static_cast<int>(argv.size()), argv.data(), out, err), 2);
        // Only stderr is checked; stdout is read and discarded.
        read_stream(out);
        EXPECT_FALSE(read_stream(err).empty());
        EXPECT_EQ(snapshot(), before);
    }

    // A card that cannot be read is left alone and said; the rest syncs.
    write_file(vdir + "/broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half\r\n");
    run = sync();
    // Status 1 names the broken file while the rest still syncs; the file itself stays.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("broken.vcf"), std::string::npos) << run.err;
    EXPECT_EQ(names_in_book(), (std::vector<std::string>{"Ann Lee", "Bob Ray"}));
    EXPECT_TRUE(fs::exists(vdir + "/broken.vcf"));
}

TEST_F(SyncTest, ABookAnotherProgramIsSavingIsLeftAlone) {
    make_book({{"Bob Ray", "bob@example.org", "555-0001"}});
    write_file(vdir + "/server-card-1.vcf", SERVER_CARD);
    // A lock held on the book stands for another program saving it.
    FileLock other;
    ASSERT_EQ(lock_file(book_path, other), FileError::NONE);
    const auto before = snapshot();
    const ToolRun run = sync();
    // The sync refuses with status 2 and writes nothing while the lock is held.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("another program"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(), before);
    unlock_file(other);
    // Once the lock is released the same sync succeeds.
    EXPECT_EQ(sync().status, 0);
}

}  // namespace
