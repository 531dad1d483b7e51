// The File menu against real files in a scratch directory: New, Load, Save,
// Delete, the quick save and the free-space warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "model/calendar.h"
#include "screens/calendar/panel.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "platform/fileio.h"
#include "screens/print/print.h"
#include "support/harness.h"
#include "shell/shell.h"
#include "screens/utility/utility.h"

namespace {

namespace fs = std::filesystem;

// Drives the File menu with scripted keys against real files in a fresh temporary directory, then
// checks screen cells, colour attributes, the book in memory and the bytes on disk. BookBytes
// writes book files by hand so Load can be checked against known input, while book_of encodes
// books through the program's own encoder. The FileMenu fixture creates the directory with mkdtemp
// and changes into it; on teardown it changes back, gives the owner full permissions on everything
// inside so even locked entries can be removed, and resets the seams. Each case queues keys with
// script and runs file_menu or save_book under run_script, which the tests read as true when the
// function returned before the keys ran out and false when it was still waiting for input.
const std::string HEADER("\x09Quillmarker 1.0\x1A\0", 18);
// Expected on the message row when a quick save has no current file to write to.
const std::string NO_FILE_MESSAGE = "Invalid file; save your data from within the \"File\" menu.";
// Tail added after messages that end in ". . ."; the tests add its length when they measure the
// row.
const std::string PRESS = "press a key.";

// A book file put together byte by byte, little-endian as the format has it.
struct BookBytes {
    // Every build starts with the 18-byte header, so whatever the builders add is the body.
    std::string bytes = HEADER;
    // Only the low 8 bits are kept, so 0x1234 appends 0x34.
    BookBytes& u8(int v) {
        bytes += static_cast<char>(v & 0xFF);
        return *this;
    }
    // Little-endian: u16(0x0FFF) appends 0xFF and then 0x0F.
    BookBytes& u16(int v) { return u8(v).u8(v >> 8); }
    // One length byte, then the raw text; the length byte is the size masked to 8 bits, so only
    // texts shorter than 256 bytes read back whole.
    BookBytes& text8(const std::string& t) {
        u8(static_cast<int>(t.size()));
        bytes += t;
        return *this;
    }
    // Sort key 2, Entire List, every switch on; slot 1 named.
    BookBytes& settings_and_lists(const std::string& slot1_name) {
        // 0x0FFF has the low twelve bits set.
        u8(2).u8(0).u16(0).u16(0x0FFF);
        // Sixteen list slots, each a 16-bit mask with one bit (slot 1 gets 0x0001, slot 16 gets
        // 0x8000) followed by a length-prefixed name that is empty for every slot but the first.
        for (int k = 1; k <= 16; ++k) u16(1 << (k - 1)).text8(k == 1 ? slot1_name : "");
        return *this;
    }
    BookBytes& memo(int month, int year, const std::string& t) {
        // The memo text has a 16-bit length, unlike text8, so it is not limited to 255 bytes.
        u8(0).u8(month).u16(year).u16(0).u16(static_cast<int>(t.size()));
        bytes += t;
        return *this;
    }
    // An address with only its name, in list 1.
    BookBytes& address(const std::string& name) {
        text8(name);
        // Ten zero length bytes leave the ten fields after the name empty.
        for (int f = 1; f < 11; ++f) u8(0);
        // The 16-bit 1 here is the same bit as slot 1's mask, which puts the address in list 1.
        return u8(0).u16(1).u8(0).u16(0).u16(0);
    }
};

// Binary mode keeps CR, LF and NUL bytes as given; the temporary stream closes at the end of the
// statement, so the file is complete before the next line reads it.
void write_file(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

// Returns the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// symlink_status counts a dangling symlink as present, and a directory counts as well.
bool exists(const std::string& name) { return fs::exists(fs::symlink_status(name)); }

// Names in the order the book in memory holds them, which need not be the order they were written
// to a file.
std::vector<std::string> address_names() {
    std::vector<std::string> names;
    for (const AddressRecord& a : book.addresses) names.emplace_back(field_text(a, FIELD_NAME));
    return names;
}

// Joins the parts in the order given, so key sequences can be composed.
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Clears the name box from its first cell and types the name, then Enter.
std::vector<Step> type_name(const std::string& name) {
    // Ends with Enter so the typed name is submitted.
    return concat({{key(KEY_DEL, SHIFT_LEFT)}, text(name), {key(KEY_ENTER)}});
}

// Queues the keys and runs the menu; the result is true only when the menu returned, which in
// these tests means through Exit or a finished Load.
bool run_file_menu(const std::vector<Step>& keys) {
    script(keys);
    return run_script([] { file_menu(); });
}

// With an effective uid of 0 permission checks do not apply, so the cases that need a denied
// access are skipped.
bool root() { return geteuid() == 0; }

// A book file holding addresses of these names (the book in memory is emptied).
std::string book_of(std::initializer_list<const char*> names) {
    // Resetting first means only the given names are encoded; resetting afterwards leaves the
    // caller with an empty book.
    reset_all();
    for (const char* name : names) add_address(name);
    std::string bytes = encode_book();
    reset_all();
    return bytes;
}

class FileMenu : public ::testing::Test {
protected:
    // Program state and screen are cleared before anything is drawn. mkdtemp replaces the XXXXXX
    // in the buffer itself, which is why pattern.data() is passed and the same string is then used
    // as the path. If creation fails, ASSERT stops SetUp.
    void SetUp() override {
        reset_all();
        clear_screen(0x00, 0x00);
        old_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "qm_menu_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fs::current_path(pattern);
        // Taken after the change of directory, so here_ is the path the program itself sees; Load
        // expects current_file to be here_ plus the file name.
        here_ = fs::current_path().string();
    }
    void TearDown() override {
        // Change back first so the directory being removed is no longer the working one.
        fs::current_path(old_);
        // Adding owner_all to every entry lets remove_all empty directories made read-only and
        // delete files with no permissions.
        for (const auto& entry : fs::recursive_directory_iterator(here_))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(here_);
        // Seams such as heap.fail and the fileio settings go back to their defaults for the next
        // test.
        reset_seams();
    }
    // The pattern the menu is expected to show: the working directory joined with *.LST.
    std::string pattern() const { return here_ + "/*.LST"; }

    fs::path old_;
    std::string here_;
};

// ---------------------------------------------------------------- the menu

TEST_F(FileMenu, OpensWithItsBoxTheActiveListAndThePatternAndLeavesWithX) {
    // A header-only file gives the list exactly one entry.
    write_file("A.LST", HEADER);
    lists.slots[1].name = "Friends";
    lists.active = 1;
    // With no keys the menu draws and waits, so run_script reports it unfinished.
    script({});
    EXPECT_FALSE(run_script([] { file_menu(); }));

    // Row 4, columns 32 to 79, is the bar; the twelve trailing spaces are its padding.
    EXPECT_EQ(row_text(4, 32, 79), "  New   Load   Save   Delete   Exit " + std::string(12, ' ')) << screen_text();
    EXPECT_TRUE(attrs_are(4, 33, 37, 0x20)) << "New starts highlighted";
    EXPECT_EQ(attr_at(34, 4), 0x20);
    // 0x02 marks a hot letter, 0x20 the highlighted item.
    EXPECT_EQ(attr_at(40, 4), 0x02) << "hot letter of Load";
    EXPECT_EQ(attr_at(64, 4), 0x02) << "hot x of Exit";
    EXPECT_EQ(row_text(6, 33, 52), "Active list: Friends");
    // The separator's ends sit at columns 31 and 80.
    EXPECT_EQ(row_text(7, 31, 31) + row_text(7, 80, 80), "╟╢");
    EXPECT_EQ(row_text(8, 33, 33 + static_cast<int>(pattern().size()) - 1), pattern());
    EXPECT_EQ(attr_at(33, 8), 0x0E);
    // Column 33 is a space; names in the list start at column 34.
    EXPECT_EQ(row_text(10, 33, 47), " A.LST         ");
    EXPECT_EQ(row_text(2, 51, 51) + row_text(3, 51, 51), "│╧");
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");

    // ESC is ignored; only Exit leaves.
    EXPECT_TRUE(run_file_menu({key(KEY_ESC), key(KEY_END), key(KEY_ENTER)}));

    // The hot letter works in upper and lower case.
    EXPECT_TRUE(run_file_menu({key(KEY_LEFT), ch('X')}));
    EXPECT_TRUE(run_file_menu({ch('x')}));
}

TEST_F(FileMenu, ArrowsWrapAndTheHighlightFollows) {
    // One Left from New lands on Exit at columns 62 to 67.
    EXPECT_FALSE(run_file_menu({key(KEY_LEFT)}));
    EXPECT_TRUE(attrs_are(4, 62, 67, 0x20)) << "Left from New wraps to Exit";
    // Two Rights from New land on Save; New's first cell drops back to the hot-letter colour.
    EXPECT_FALSE(run_file_menu({key(KEY_RIGHT), key(KEY_RIGHT)}));
    EXPECT_TRUE(attrs_are(4, 46, 51, 0x20)) << "Save";
    EXPECT_EQ(attr_at(34, 4), 0x02);
}

TEST_F(FileMenu, OutOfMemoryRefusesToOpen) {
    // Allocation fails, so the menu shows its refusal and waits for a key, hence unfinished.
    heap.fail = true;
    EXPECT_FALSE(run_file_menu({}));
    EXPECT_EQ(row_text(1, 2, 61), "Insufficient memory; unable to change files. . .press a key.");
}

// ---------------------------------------------------------------- names and paths

TEST(FileMenuNames, DefaultExtension) {
    // The cut lies between 42 and 43 typed characters: 42 plus ".LST" is 46 characters and is
    // extended, 43 plus ".LST" would be 47 and is left as typed.
    const std::string n42(42, 'a'), n43(43, 'a');
    const struct {
        std::string typed, expected;
    } cases[] = {
        {"friends", "friends.LST"},
        {"Friends", "Friends.LST"},        // case kept
        {"data.d/friends", "data.d/friends.LST"},
        {"~/friends", "~/friends.LST"},
        {"notes.txt", "notes.txt"},
        {"docs/", "docs/"},               // a directory gets no extension
        {"", ""},
        {n42, n42 + ".LST"},
        {n43, n43},                         // too long to be extended
    };
    // Existing extensions, a leading tilde and a trailing slash are all kept as typed, and an
    // empty name stays empty.
    for (const auto& c : cases) EXPECT_EQ(default_extension(c.typed), c.expected) << c.typed;
}

// The pattern is the directory part plus "*" and the last extension, so a.tar.gz gives *.gz; with
// no extension, or with the long one in the last case, it is *.*. The name is the last component.
TEST(FileMenuNames, AdoptedPathSetsPatternAndName) {
    const struct {
        std::string path, pattern, name;
    } cases[] = {
        {"/home/pat/Friends.LST", "/home/pat/*.LST", "Friends.LST"},
        {"book.dat", "*.dat", "book.dat"},
        {"~/notes/plain", "~/notes/*.*", "plain"},
        {"a.tar.gz", "*.gz", "a.tar.gz"},
        {"/srv/" + std::string(36, 'd') + "/x.longextension", "/srv/" + std::string(36, 'd') + "/*.*",
         "x.longextension"},
    };
    for (const auto& c : cases) {
        // Each case starts from cleared file state so nothing carries over.
        reset_files();
        adopt_file_path(c.path);
        EXPECT_EQ(file_browser.pattern, c.pattern) << c.path;
        EXPECT_EQ(files.current_file_name, c.name) << c.path;
    }
    // An empty path leaves the pattern at *.*.
    adopt_file_path("");
    EXPECT_EQ(file_browser.pattern, "*.*");
}

// ---------------------------------------------------------------- New

TEST_F(FileMenu, NewCreatesAnEmptyBookWithTheExtensionAdded) {
    // State that New must wipe: an address, a memo, a list name and a non-default display switch.
    add_address("Old address");
    memos.chain.emplace_back(MemoRecord{0, 3, 2024, "old memo"});
    lists.slots[1].name = "Old list";
    print_state.display_switches = 0x0001;
    book.book_modified = false;

    // 'n' alone opens the name box and waits in it.
    script({ch('n')});
    EXPECT_FALSE(run_script([] { file_menu(); }));
    EXPECT_EQ(row_text(8, 33, 33 + static_cast<int>(pattern().size()) - 1), pattern()) << "New starts from the pattern";
    // » and « frame the box at columns 32 and 77.
    EXPECT_EQ(row_text(8, 32, 32) + row_text(8, 77, 79), "»«  ");
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");

    // The second run presses New and types a name, which creates the file.
    EXPECT_FALSE(run_file_menu(concat({{ch('n')}, type_name("friends")})));
    ASSERT_TRUE(exists("friends.LST")) << screen_text();
    // A new book file is only the 18-byte header.
    EXPECT_EQ(read_file("friends.LST"), HEADER);
    EXPECT_EQ(files.current_file, "friends.LST");
    EXPECT_EQ(files.current_file_name, "friends.LST");
    // The pattern is taken from the new name, with no directory because none was typed.
    EXPECT_EQ(file_browser.pattern, "*.LST");
    EXPECT_EQ(row_text(8, 33, 37), "*.LST");
    EXPECT_EQ(row_text(10, 34, 44), "friends.LST") << "the list is read again";
    // The name is centred in 15 columns: " [friends.LST] " has one space on each side of its 13
    // characters.
    EXPECT_EQ(row_text(25, 59, 73), " [friends.LST] ");
    EXPECT_TRUE(book.addresses.empty());
    EXPECT_TRUE(memos.chain.empty());
    EXPECT_TRUE(lists.slots[1].name.empty());
    EXPECT_EQ(print_state.display_switches, ALL_DISPLAY_SWITCHES);
    EXPECT_FALSE(book.book_modified);
    EXPECT_TRUE(attrs_are(4, 33, 37, 0x20)) << "the menu stays, at rest";
}

TEST_F(FileMenu, NewWithALongNameAddsNoExtension) {
    const std::string n42(42, 'b'), n43(43, 'c');
    // Both names go into one script; the second New starts from the state the first one left.
    EXPECT_FALSE(run_file_menu(concat({{ch('n')}, type_name(n42), {ch('n')}, type_name(n43)})));
    EXPECT_TRUE(exists(n42 + ".LST"));
    EXPECT_TRUE(exists(n43));
    EXPECT_EQ(files.current_file, n43);
}

TEST_F(FileMenu, NewRefusesNamesItCannotUseAndKeepsTheTypedText) {
    // The fixtures for the cases: an existing file that must survive, a directory with the name
    // "box" extends to, and a directory that takes no new files.
    write_file("old.LST", "keep me");
    fs::create_directory("box.LST");
    fs::create_directory("locked");
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        std::string typed, message;
        bool needs_non_root;
    } cases[] = {
        {"old", "File exists; use a different file name.", false},
        {"box", "Directory name; use a different file name.", false},
        {"nodir/x", "Invalid entry; use a different path and file name.", false},
        {"locked/x", "Access denied; unable to create a file.", true},
    };
    for (const auto& c : cases) {
        if (c.needs_non_root && root()) continue;
        reset_all();
        // Each typed name gets ".LST" first, so "old" meets old.LST and "box" meets the box.LST
        // directory.
        EXPECT_FALSE(run_file_menu(concat({{ch('n')}, type_name(c.typed)})));
        EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(c.message.size())), c.message) << c.typed;
        EXPECT_EQ(row_text(8, 33, 32 + static_cast<int>(c.typed.size())), c.typed) << "the typed text stays";
        // A refused name never becomes the current file.
        EXPECT_TRUE(files.current_file.empty());
    }
    EXPECT_EQ(read_file("old.LST"), "keep me");
    // The unwritable directory got no file.
    EXPECT_FALSE(exists("locked/x.LST"));

    // The key that dismisses the message goes on editing.
    reset_all();
    // The message stands over "old"; 'e' dismisses it and is typed as well, then 'r', so Enter
    // submits "older", which becomes older.LST.
    EXPECT_FALSE(run_file_menu(concat({{ch('n')}, type_name("old"), text("er"), {key(KEY_ENTER)}})));
    EXPECT_TRUE(exists("older.LST"));
}

TEST_F(FileMenu, NewAsksToSaveUnsavedChangesFirst) {
    add_address("Unsaved");
    book.book_modified = true;
    // With unsaved changes New asks first, so no name box appears yet.
    EXPECT_FALSE(run_file_menu({ch('n')}));
    EXPECT_EQ(row_text(1, 2, 34), "Do you wish to save your changes?");

    // Esc cancels New altogether: the book is kept and row 8 has no » because the box never
    // opened.
    EXPECT_FALSE(run_file_menu({ch('n'), key(KEY_ESC)}));
    EXPECT_EQ(address_names(), std::vector<std::string>{"Unsaved"});
    EXPECT_EQ(row_text(8, 32, 32), " ") << "no name was asked for";
}

// ---------------------------------------------------------------- Save

TEST_F(FileMenu, SaveAsksForANameAndForLeaveToReplace) {
    add_address("Ada Lovelace");
    book.book_modified = true;
    // "book" becomes book.LST, and the save clears the modified flag.
    EXPECT_FALSE(run_file_menu(concat({{ch('s')}, type_name("book")})));
    ASSERT_TRUE(exists("book.LST")) << screen_text();
    const std::string first = read_file("book.LST");
    // The file starts with the 18-byte header.
    EXPECT_EQ(first.substr(0, 18), HEADER);
    EXPECT_NE(first.find("Ada Lovelace"), std::string::npos);
    EXPECT_FALSE(book.book_modified);
    EXPECT_EQ(files.current_file, "book.LST");
    // Ten characters centred in 15: two spaces before and three after, the odd one going to the
    // right.
    EXPECT_EQ(row_text(25, 59, 73), "  [book.LST]   ");

    // The box now starts with the current file; No keeps the file and the typing.
    add_address("Charles Babbage");
    book.book_modified = true;
    // The box now starts with the current file name.
    EXPECT_FALSE(run_file_menu({ch('s')}));
    EXPECT_EQ(row_text(8, 33, 40), "book.LST");
    // Enter on an existing name asks before replacing it.
    EXPECT_FALSE(run_file_menu({ch('s'), key(KEY_ENTER)}));
    EXPECT_EQ(row_text(1, 2, 34), "Do you wish to replace this file?");
    // 'n' answers No and Esc leaves the box; the file is byte for byte what the first save wrote,
    // and the book is still modified.
    EXPECT_FALSE(run_file_menu({ch('s'), key(KEY_ENTER), ch('n'), key(KEY_ESC)}));
    EXPECT_EQ(read_file("book.LST"), first);
    EXPECT_TRUE(book.book_modified);

    // F2 in the menu is Save too.
    EXPECT_FALSE(run_file_menu({key(KEY_F2), key(KEY_ENTER), ch('y')}));
    EXPECT_NE(read_file("book.LST").find("Charles Babbage"), std::string::npos);
    EXPECT_FALSE(book.book_modified);
    EXPECT_TRUE(attrs_are(4, 46, 51, 0x20)) << "Save is highlighted";
}

TEST_F(FileMenu, QuickSaveWithoutAFileLeavesTheKeyToTheScreenBelow) {
    write_file("a.LST", HEADER);
    write_file("b.LST", HEADER);
    // 'l' enters the browser and F2 there is a quick save; the fixture left no current file, so
    // the message shows.
    EXPECT_FALSE(run_file_menu({ch('l'), key(KEY_F2)}));
    EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(NO_FILE_MESSAGE.size())), NO_FILE_MESSAGE);

    // The Right that dismisses the message moves the browser too.
    EXPECT_FALSE(run_file_menu({ch('l'), key(KEY_F2), key(KEY_RIGHT)}));
    // The message row is blank again after the dismissing key.
    EXPECT_EQ(row_text(1, 2, 30), std::string(29, ' '));
    // Entries are 16 columns apart (34, 50, 66), so index 1, b.LST, is highlighted at column 50.
    EXPECT_EQ(file_browser.current, 1);
    EXPECT_EQ(attr_at(50, 10), 0x20);
}

TEST_F(FileMenu, QuickSaveReportsFilesItCannotWrite) {
    write_file("locked.LST", HEADER);
    fs::permissions("locked.LST", fs::perms::owner_read);
    fs::create_directory("folder.LST");
    // A writable book in a directory that takes no new files: the temporary file cannot be made.
    fs::create_directory("shut");
    write_file("shut/open.LST", HEADER);
    // The file is written before the directory loses its write permission; afterwards the book
    // itself can still be opened for writing.
    fs::permissions("shut", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        std::string file, message;
        bool needs_non_root;
    } cases[] = {
        {"nodir/x.LST", "Path error; check the file name. . .", false},
        {"folder.LST", "Directory name; unable to save file. . .", false},
        {"locked.LST", "Access denied; unable to save file. . .", true},
        {"shut/open.LST", "Access denied; unable to save file. . .", true},
    };
    for (const auto& c : cases) {
        if (c.needs_non_root && root()) continue;
        reset_all();
        add_address("Unsaved");
        book.book_modified = true;
        files.current_file = c.file;
        // The quick save is called directly; it waits on the error message, so it is unfinished.
        EXPECT_FALSE(run_script([] { save_book(true); }));
        EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(c.message.size() + PRESS.size())), c.message + PRESS) << c.file;
        // A failed quick save leaves the book marked modified.
        EXPECT_TRUE(book.book_modified);
    }
    // Neither protected file was changed.
    EXPECT_EQ(read_file("locked.LST"), HEADER);
    EXPECT_EQ(read_file("shut/open.LST"), HEADER);
    // Gives the directory its write permission back.
    fs::permissions("shut", fs::perms::owner_all);
}

// Another program wrote the book after it was loaded here; what F2 then does. The question
// comes only when there is something in the file to lose; No leaves file and book alone.
TEST_F(FileMenu, QuickSaveAsksBeforeReplacingAFileAnotherProgramChanged) {
    const std::string QUESTION = "File changed elsewhere; do you wish to replace it?";
    const std::string IN_USE = "File in use; unable to save file. . .";
    // static, so the captureless lambdas below can use these books, which also lets them turn into
    // std::function; book_of empties the book, and each case resets it anyway.
    static const std::string MINE = book_of({"Mine"}), THEIRS = book_of({"Theirs"}), MORE = book_of({"Mine", "Imported"});
    // A static pointer, for the same reason: the lock case's lambda captures nothing and reaches
    // held through it.
    static FileLock* other_lock;
    FileLock held;
    other_lock = &held;
    struct Case {
        const char* what;
        std::function<void()> change;  // what happens to BOOK.LST after the load
        std::vector<Step> keys;
        std::string message;           // on the message row when the script has run out ("" none)
        bool saved;                    // BOOK.LST holds the book in memory afterwards
    };
    // Replaces the file the way a save does, through save_file_atomically.
    const auto another_save = [] {
        FileError err = FileError::NONE;
        ASSERT_TRUE(save_file_atomically("BOOK.LST", THEIRS, err));
    };
    // Rewrites the same file in place with more addresses.
    const auto an_import_in_place = [] { write_file("BOOK.LST", MORE); };
    const Case cases[] = {
        {"nothing", [] {}, {}, "", true},
        {"another instance's save, then No", another_save, {ch('n')}, "", false},
        {"another instance's save, then Esc", another_save, {key(KEY_ESC)}, "", false},
        {"another instance's save, then Yes", another_save, {ch('y')}, "", true},
        {"a rewrite in place, then Yes", an_import_in_place, {ch('y')}, "", true},
        {"the question stays while unanswered", another_save, {}, QUESTION, false},
        {"deletion: written anew, nothing to ask", [] { fs::remove("BOOK.LST"); }, {}, "", true},
        {"a directory in its place", [] { fs::remove("BOOK.LST"); fs::create_directory("BOOK.LST"); }, {},
         "Directory name; unable to save file. . .press a key.", false},
        {"another program holds its lock", [] { ASSERT_EQ(lock_file("BOOK.LST", *other_lock, 0), FileError::NONE); }, {},
         IN_USE + "press a key.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all();
        // Keeps the wait for a lock short, so the locked case gives up quickly.
        fileio.lock_wait_ms = 50;
        // remove_all, because the previous case may have left a directory under that name.
        fs::remove_all("BOOK.LST");
        write_file("BOOK.LST", MINE);
        files.current_file = "BOOK.LST";
        // Stands for the load: the file as it is now is what later changes are measured against.
        remember_current_file();
        add_address("Ours");
        book.book_modified = true;
        // The change happens after the load and before the save, as it would from another program.
        c.change();
        // Snapshot for the cases that must leave the file untouched; empty when no regular file is
        // there.
        const std::string before = fs::is_regular_file("BOOK.LST") ? read_file("BOOK.LST") : "";

        script(c.keys);
        const bool finished = run_script([] { save_book(true); });
        // With no message expected the save must have finished; otherwise the pending message is
        // checked.
        if (c.message.empty()) {
            EXPECT_TRUE(finished);
        } else {
            EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(c.message.size())), c.message);
        }
        EXPECT_EQ(book.book_modified, !c.saved);
        if (c.saved) {
            // After a save the remembered identity matches the file, so a following F2 does not
            // ask again.
            EXPECT_EQ(files.identity, file_identity(std::string("BOOK.LST"))) << "the next F2 asks nothing";
            // The book in memory holds only the address added after the reset, so the file must
            // hold that one name.
            EXPECT_EQ(book_file_names("BOOK.LST"), std::vector<std::string>{"Ours"});
        } else if (fs::is_regular_file("BOOK.LST")) {
            EXPECT_EQ(read_file("BOOK.LST"), before) << "the other program's file is untouched";
        }
        // Released every time so the next case's save is not blocked by this one's lock.
        unlock_file(held);
    }
}

// The user agreed to replace what was there, but another save came while the question was open:
// what is replaced is asked about again.
TEST_F(FileMenu, AChangeWhileTheQuestionIsOpenIsAskedAboutAgain) {
    static const std::string MINE = book_of({"Mine"}), SECOND = book_of({"Second"});
    reset_all();
    write_file("BOOK.LST", MINE);
    files.current_file = "BOOK.LST";
    remember_current_file();
    add_address("Ours");
    book.book_modified = true;
    // Appending a byte changes the file, so the save asks before replacing it.
    std::ofstream("BOOK.LST", std::ios::app) << "x";
    // While the question is open, another save replaces the file; only then does 'y' arrive.
    script({happen([] {
                FileError err = FileError::NONE;
                save_file_atomically("BOOK.LST", SECOND, err);
            }),
            ch('y')});
    // The 'y' was given for the file as it was before, so the question comes again and the save
    // waits.
    EXPECT_FALSE(run_script([] { save_book(true); }));
    EXPECT_EQ(row_text(1, 2, 51), "File changed elsewhere; do you wish to replace it?");
    // The second writer's book is still there.
    EXPECT_EQ(read_file("BOOK.LST"), SECOND) << "the Yes was for what was there before";
    // A new 'y' for the new question lets the save go through.
    script({ch('y')});
    EXPECT_TRUE(run_script([] { save_book(true); }));
    EXPECT_EQ(book_file_names("BOOK.LST"), std::vector<std::string>{"Ours"});
}

// A save killed before its rename leaves its temporary file beside the book; the next save clears it.
TEST_F(FileMenu, TheNextSaveRemovesTemporaryFilesOfKilledSaves) {
    write_file("BOOK.LST", HEADER);
    // A leftover named dot, book name, dot, suffix beside BOOK.LST; the other file has the same
    // form for another book.
    write_file(".BOOK.LST.Ab12Cd", std::string(1000, 'x'));
    write_file(".OTHER.LST.Ab12Cd", "x");
    files.current_file = "BOOK.LST";
    remember_current_file();
    add_address("Ours");
    book.book_modified = true;
    EXPECT_TRUE(run_script([] { save_book(true); }));
    EXPECT_FALSE(exists(".BOOK.LST.Ab12Cd"));
    // Only the saved book's own leftovers are removed.
    EXPECT_TRUE(exists(".OTHER.LST.Ab12Cd")) << "another book's save may be under way";
}

TEST_F(FileMenu, LowDiskSpaceWarnsAndEscCancels) {
    write_file("book.LST", HEADER);
    // Reported free space is low enough to bring up the warning.
    fileio.free_bytes = 1000;
    files.current_file = "book.LST";
    add_address("Ada Lovelace");
    book.book_modified = true;

    // The warning waits for a key, so the save has not finished.
    EXPECT_FALSE(run_script([] { save_book(true); }));
    const std::string row = row_text(1, 1, 61);
    EXPECT_EQ(row.substr(0, 21), " Disk space is low; \"") << row;
    EXPECT_NE(row.find("\" is almost full. . .press a key."), std::string::npos) << row;
    // The fixed text before the quote is 21 characters, so column 22 is the first character of the
    // mount point.
    EXPECT_EQ(attr_at(22, 1), 0x0E) << "the mount point stands out";
    EXPECT_EQ(row_text(25, 26, 32), "-Cancel");

    const struct {
        KeyEvent answer;
        bool saved;
    } cases[] = {{KEY_ESC, false}, {KeyEvent{0x39, ' '}, true}};
    for (const auto& c : cases) {
        write_file("book.LST", HEADER);
        book.book_modified = true;
        script({key(c.answer)});
        // Starts at the opposite of the expected value, so a save_book that never returned would
        // fail the check.
        bool result = !c.saved;
        EXPECT_TRUE(run_script([&] { result = save_book(true); }));
        EXPECT_EQ(result, c.saved);
        // A completed save wrote more than the header that was put there.
        EXPECT_EQ(read_file("book.LST") != HEADER, c.saved);
        EXPECT_EQ(book.book_modified, !c.saved);
        EXPECT_EQ(row_text(1, 2, 30), std::string(29, ' '));
        // The key help returns to -Menu after the warning.
        EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
    }
}

TEST_F(FileMenu, LowDiskSpaceNamesTheMountPointWholeOrByItsLastComponent) {
    const std::string long_last(40, 'x');
    const struct {
        std::string mount, shown;
    } cases[] = {
        {"/", "/"},
        {"/mnt/robust-full", "/mnt/robust-full"},  // wider than the room before the clock
        {"/srv/volumes/archive/2024/robust-full", "robust-full"},
        {"/srv/" + long_last, std::string(25, 'x') + "»"},
    };
    // The expected row is built from the shown text: short mount points are shown whole, longer
    // ones by their last component, and a last component over 25 characters is cut to 25 with »
    // after it.
    for (const auto& c : cases) {
        reset_all();
        write_file("book.LST", HEADER);
        files.current_file = "book.LST";
        fileio.free_bytes = 1000;
        fileio.mount_point = c.mount;
        EXPECT_FALSE(run_script([] { save_book(true); }));
        const std::string expected = " Disk space is low; \"" + c.shown + "\" is almost full. . .press a key.";
        EXPECT_EQ(row_text(1).substr(0, expected.size()), expected) << c.mount << "\n" << row_text(1);
        EXPECT_EQ(attr_at(22, 1), 0x0E) << c.mount;
    }

    // The clock gives the row back to the warning while it stands, and comes back after it.
    reset_all();
    write_file("book.LST", HEADER);
    files.current_file = "book.LST";
    fileio.free_bytes = 1000;
    fileio.mount_point = "/mnt/robust-full";
    // Two minutes pass while the warning stands, then Esc cancels the save.
    script({pause(120000), key(KEY_ESC)});
    EXPECT_TRUE(run_script([] { save_book(true); }));
    EXPECT_TRUE(utility.clock_on);
    // One idle tick redraws the clock on the freed row.
    idle_tick();
    // The clock starts at column 63 once the warning has gone.
    EXPECT_EQ(row_text(1), std::string(62, ' ') + "9:09 am    3/1/24 ") << "the warning is gone, the clock is back";
}

TEST_F(FileMenu, AFailedSaveUnderANewNameKeepsTheOldNameAndF2SavesThere) {
    add_address("Ada Lovelace");
    book.book_modified = true;
    EXPECT_FALSE(run_file_menu(concat({{ch('s')}, type_name("old")})));
    // This first save gives the book a name to fall back on.
    ASSERT_EQ(files.current_file, "old.LST");

    add_address("Charles Babbage");
    book.book_modified = true;
    // Writes fail partway through the file; the extra Enter dismisses the error.
    fileio.fail_write_after = 40;  // the disk fills up during the save
    EXPECT_FALSE(run_file_menu(concat({{ch('s')}, type_name("new"), {key(KEY_ENTER)}})));
    // The failed save leaves no file under the new name, and the current name, file and status
    // line stay on the old one.
    EXPECT_FALSE(exists("new.LST"));
    EXPECT_EQ(files.current_file, "old.LST");
    EXPECT_EQ(files.current_file_name, "old.LST");
    EXPECT_EQ(row_text(25, 59, 73), "   [old.LST]   ");
    EXPECT_TRUE(book.book_modified);

    // -1 lets writes through again, and the quick save then goes to old.LST.
    fileio.fail_write_after = -1;
    EXPECT_TRUE(run_script([] { EXPECT_TRUE(save_book(true)); }));
    EXPECT_NE(read_file("old.LST").find("Charles Babbage"), std::string::npos);
    EXPECT_FALSE(book.book_modified);

    // Without an earlier name the book still has none, and F2 says so.
    reset_all();
    add_address("Ada Lovelace");
    book.book_modified = true;
    fileio.fail_write_after = 40;
    EXPECT_FALSE(run_file_menu(concat({{ch('s')}, type_name("new"), {key(KEY_ENTER)}})));
    EXPECT_TRUE(files.current_file.empty());
    EXPECT_TRUE(files.current_file_name.empty());
    // The failed Save under a new name gave the book no name, so F2 has nowhere to write.
    EXPECT_FALSE(run_script([] { save_book(true); }));
    EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(NO_FILE_MESSAGE.size())), NO_FILE_MESSAGE);
}

TEST_F(FileMenu, TheFileListShowsTheDirectoryAsItIsAfterSaveLoadAndDelete) {
    write_file("a.LST", HEADER);
    add_address("Ada Lovelace");
    book.book_modified = true;
    EXPECT_FALSE(run_file_menu(concat({{ch('s')}, type_name("b")})));
    // a.LST at column 34 and b.LST at 50: the list was read again after the save.
    EXPECT_EQ(row_text(10, 34, 38) + row_text(10, 50, 54), "a.LSTb.LST") << "the saved file shows at once\n"
                                                                          << screen_text();

    // A file that went away while it was being chosen: the list drops it after the message.
    write_file("c.LST", HEADER);
    // Two Rights reach c.LST, the third entry; it is removed just before Enter, the load fails,
    // and the second Enter dismisses the message.
    const std::vector<Step> load_gone = {ch('l'), key(KEY_RIGHT), key(KEY_RIGHT), happen([] { fs::remove("c.LST"); }),
                                         key(KEY_ENTER), key(KEY_ENTER)};
    EXPECT_FALSE(run_file_menu(load_gone));
    // The third slot at column 66 is blank once the list is read again.
    EXPECT_EQ(row_text(10, 34, 38) + row_text(10, 50, 54) + row_text(10, 66, 70), "a.LSTb.LST     ") << screen_text();

    // b.LST goes away and d.LST appears while b is chosen; 'y' confirms and Esc leaves the menu.
    const std::vector<Step> delete_gone = {ch('d'), key(KEY_RIGHT), happen([] {
                                               fs::remove("b.LST");
                                               write_file("d.LST", HEADER);
                                           }),
                                           key(KEY_ENTER), ch('y'), key(KEY_ESC)};
    EXPECT_FALSE(run_file_menu(delete_gone));
    // The list shows the directory as it is now, not as it was when opened.
    EXPECT_EQ(row_text(10, 34, 38) + row_text(10, 50, 54), "a.LSTd.LST") << screen_text();
}

// ---------------------------------------------------------------- Load

TEST_F(FileMenu, LoadReadsTheChosenBookAndLeavesTheMenu) {
    // a-empty.LST sorts first, so one Right reaches people.LST.
    write_file("a-empty.LST", HEADER);
    // List settings, a 16-bit 1 ahead of the one memo, then two addresses in the reverse of the
    // order expected after loading.
    write_file("people.LST", BookBytes{}.settings_and_lists("Friends").u16(1).memo(3, 2024, "Tea at four")
                                 .address("Charles Babbage").address("Ada Lovelace").bytes);
    // Stale state that the load must replace.
    add_address("Stale");
    lists.slots[2].name = "Stale list";
    book.book_modified = false;

    // Right to people.LST, Enter: the menu closes and the browser takes the keyboard.
    EXPECT_FALSE(run_file_menu({ch('l'), key(KEY_RIGHT), key(KEY_ENTER)}));
    // The book's order is not the file's: the second address written comes first.
    EXPECT_EQ(address_names(), (std::vector<std::string>{"Ada Lovelace", "Charles Babbage"}));
    ASSERT_EQ(memos.chain.size(), 1u);
    EXPECT_EQ(memos.chain.front().text, "Tea at four");
    EXPECT_EQ(lists.slots[1].name, "Friends");
    // Slot 2 is cleared because the file's slot 2 name is empty.
    EXPECT_TRUE(lists.slots[2].name.empty());
    // current_file joins the absolute pattern's directory with the name; current_file_name is only
    // the name.
    EXPECT_EQ(files.current_file, here_ + "/people.LST");
    EXPECT_EQ(files.current_file_name, "people.LST");
    EXPECT_FALSE(book.book_modified);
    EXPECT_EQ(row_text(25, 59, 73), " [people.LST]  ");

    // A header-only file is an empty book.
    EXPECT_TRUE(run_file_menu({ch('l'), key(KEY_ENTER)}));
    EXPECT_TRUE(book.addresses.empty());
    EXPECT_TRUE(memos.chain.empty());
    EXPECT_EQ(files.current_file_name, "a-empty.LST");
}

TEST_F(FileMenu, LoadRefusesWhatItCannotRead) {
    write_file("locked.LST", HEADER);
    fs::permissions("locked.LST", fs::perms::none);
    fs::create_directory("sub.LST");
    const struct {
        std::string pattern, message;
        bool needs_non_root;
    } cases[] = {
        {"empty/*.LST", "Path error; check the file name. . .", false},  // "  No Files"
        {"sub*", "Directory name; unable to load file. . .", false},
        {"locked*", "Access denied; unable to load file. . .", true},
    };
    fs::create_directory("empty");
    for (const auto& c : cases) {
        if (c.needs_non_root && root()) continue;
        reset_all();
        add_address("Kept");
        book.book_modified = false;
        files.current_file = "earlier.LST";
        // Each pattern limits the list to the one entry under test.
        file_browser.pattern = c.pattern;
        EXPECT_FALSE(run_file_menu({ch('l'), key(KEY_ENTER)}));
        EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(c.message.size() + PRESS.size())), c.message + PRESS)
            << c.pattern << "\n" << screen_text();
        // A refused load empties nothing and keeps the earlier current file.
        EXPECT_EQ(address_names(), std::vector<std::string>{"Kept"}) << "nothing was emptied";
        EXPECT_EQ(files.current_file, "earlier.LST");
    }
}

TEST_F(FileMenu, LoadOfAFileThatIsNoBookEmptiesTheBookAndForgetsTheFile) {
    // Bytes that are neither the header nor text.
    write_file("notes.LST", std::string("\x7F" "ELF\x02\x01\x01\0\0", 9));
    add_address("Gone");
    book.book_modified = false;
    EXPECT_FALSE(run_file_menu({ch('l'), key(KEY_ENTER)}));
    EXPECT_EQ(row_text(1, 2, 56), "Invalid file; use Quillmarker or ASCII. . .press a key.");

    // The second Enter dismisses the message: the book is then empty and no file is current,
    // though the name is still shown.
    EXPECT_FALSE(run_file_menu({ch('l'), key(KEY_ENTER), key(KEY_ENTER)}));
    EXPECT_TRUE(book.addresses.empty());
    EXPECT_TRUE(files.current_file.empty());
    EXPECT_EQ(files.current_file_name, "notes.LST");
    EXPECT_TRUE(attrs_are(4, 39, 44, 0x20)) << "the menu stays with Load highlighted";
}

// Load of a text file replaces the book while the File menu stays open: the page beside and
// below the menu shows the imported addresses (or, when nothing was stored, none).
TEST_F(FileMenu, AfterATextImportThePageShowsTheBookInMemory) {
    // CRLF line ends, read as text.
    write_file("new.txt", "New Person\r\nDept\r\n");
    for (const bool store : {true, false}) {
        SCOPED_TRACE(store ? "one address stored" : "import left at once");
        reset_all();
        clear_screen(0x00, 0x00);
        for (const char* name : {"Old One", "Old Two", "Old Three"}) add_address(name);
        book.book_modified = false;
        // The page is drawn first with the old addresses so that any left over would show.
        reset_page(1);
        page.top = book.addresses.begin();
        draw_page(1);
        ASSERT_EQ(row_text(4, 2, 8), "Old One");
        file_browser.pattern = "*.txt";
        std::vector<Step> keys = {ch('l'), key(KEY_ENTER)};
        // After the import, 's' stores the address and 'x' leaves at once, as the trace says.
        if (store) keys.push_back(ch('s'));
        else keys.push_back(ch('x'));
        EXPECT_FALSE(run_file_menu(keys));
        EXPECT_EQ(address_names(), store ? std::vector<std::string>{"New Person"} : std::vector<std::string>{});
        const std::string page_text = row_text(4, 1, 30) + row_text(6, 1, 30) + row_text(21, 1, 50);
        // Rows 4, 6 and 21 no longer show any old address.
        EXPECT_EQ(page_text.find("Old"), std::string::npos) << page_text;
        EXPECT_EQ(row_text(4, 2, 11), store ? "New Person" : "          ");
        // The menu is redrawn over the new page and stays open.
        EXPECT_NE(row_text(4, 31, 80).find("New   Load   Save"), std::string::npos) << "the menu is still open";
        if (store) {
            EXPECT_EQ(row_text(1, 2, 48), "Save the imported file with the 'Save' command.") << "shown over the new page";
        }
    }
}

TEST_F(FileMenu, LoadAsksAboutUnsavedChangesAndEscKeepsTheBook) {
    write_file("a.LST", HEADER);
    add_address("Unsaved");
    book.book_modified = true;
    EXPECT_FALSE(run_file_menu({ch('l')}));
    EXPECT_EQ(row_text(1, 2, 34), "Do you wish to save your changes?");
    // Esc keeps the book, and the browser was never entered: the first entry at column 34 is not
    // highlighted.
    EXPECT_FALSE(run_file_menu({ch('l'), key(KEY_ESC)}));
    EXPECT_EQ(address_names(), std::vector<std::string>{"Unsaved"});
    EXPECT_NE(attr_at(34, 10), 0x20) << "the browser was not entered";
}

// ---------------------------------------------------------------- Delete

TEST_F(FileMenu, DeleteAsksWithTheChosenFileBlinking) {
    write_file("a.LST", HEADER);
    write_file("b.LST", HEADER);
    EXPECT_FALSE(run_file_menu({ch('d'), key(KEY_RIGHT), key(KEY_ENTER)}));
    EXPECT_EQ(row_text(1, 2, 33), "Do you wish to delete this file?");
    // 0x8E marks the blinking chosen file; the other entry keeps 0x07.
    EXPECT_EQ(attr_at(50, 10), 0x8E);
    EXPECT_EQ(attr_at(34, 10), 0x07);

    const struct {
        Step answer;
        bool deleted;
    } cases[] = {{key(KEY_ENTER), false}, {key(KEY_ESC), false}, {ch('y'), true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(exists("b.LST"));
        EXPECT_FALSE(run_file_menu({ch('d'), key(KEY_RIGHT), key(KEY_ENTER), c.answer}));
        EXPECT_EQ(!exists("b.LST"), c.deleted);
        EXPECT_TRUE(exists("a.LST"));
        EXPECT_EQ(row_text(10, 50, 54), c.deleted ? "     " : "b.LST") << "the list is read again";
        // A deleted entry's slot is blank with attribute 0x00.
        EXPECT_EQ(attr_at(50, 10), c.deleted ? 0x00 : 0x07);
    }
}

TEST_F(FileMenu, DeleteRefusesDirectoriesAndTheNoFilesEntry) {
    fs::create_directory("sub.LST");
    // The only entry is a directory, so deletion is refused and the directory stays.
    EXPECT_FALSE(run_file_menu({ch('d'), key(KEY_ENTER), ch('y')}));
    EXPECT_EQ(row_text(1, 2, 45), "Selection error; unable to delete that item.");
    EXPECT_TRUE(fs::is_directory("sub.LST"));

    fs::remove("sub.LST");
    // With nothing left the list shows "No Files", and choosing it gets the same refusal.
    EXPECT_FALSE(run_file_menu({ch('d'), key(KEY_ENTER), ch('y')}));
    EXPECT_EQ(row_text(10, 33, 43), "   No Files");
    EXPECT_EQ(row_text(1, 2, 45), "Selection error; unable to delete that item.");
}

}  // namespace
