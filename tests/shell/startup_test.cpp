/*
 * Covers start-up. select_display_mode turns a command letter into a video mode and colour flag,
 * usage_text gives the help printed for words it does not know, and read_command_line splits the
 * arguments into a letter and a book name. The CommandLine fixture runs in a fresh scratch
 * directory, so the test controls whether a named file exists. It then calls show_main_screen with
 * a book name to check loading, import and creation.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/book.h"
#include "screens/files/files.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

TEST(StartUp, DisplayModeFromTheCommandLetter) {
    struct Case {
        char letter;
        bool can_colour;
        int start_mode;
        int mode;
        bool colour_flag;
    };
    // Each row gives the letter, whether the terminal can show colour and the starting mode, then
    // the expected mode and colour flag. With no letter, modes 3 and 7 are kept, while mode 4
    // becomes 3, or 2 when the terminal has no colour.
    const Case cases[] = {
        {'\0', true, 3, 3, true},   // colour terminal, no word: nothing switched
        {'\0', false, 7, 7, false}, // terminal without colours
        {'M', true, 3, 7, false},
        {'B', true, 3, 2, false},
        {'C', false, 7, 7, true},   // colour asked of a monochrome terminal: colour attributes anyway
        {'C', true, 7, 3, true},
        {'\0', true, 4, 3, true},   // a graphics mode is switched to colour text
        {'\0', false, 4, 2, false}, // ... or to plain text when colour is impossible
    };
    for (const Case& c : cases) {
        reset_all();
        video.can_colour = c.can_colour;
        video.mode = c.start_mode;
        ASSERT_TRUE(select_display_mode(c.letter));
        EXPECT_EQ(video.mode, c.mode) << c.letter << " " << c.can_colour;
        EXPECT_EQ(video.colour_flag, c.colour_flag) << c.letter << " " << c.can_colour;
    }
    // H and / are not display letters, so select_display_mode returns false for them.
    EXPECT_FALSE(select_display_mode('H'));
    EXPECT_FALSE(select_display_mode('/'));
}

TEST(StartUp, UsageTextForOtherWords) {
    const std::string usage = usage_text();
    // The first 57 characters are the opening blank line and the centred title line.
    EXPECT_EQ(usage.substr(0, 57), "\n                Quillmarker (tm) a superb address book!\n");
    EXPECT_NE(usage.find("    use this facility type in the program's name and then press the \"ENTER\"\n"), std::string::npos);
    EXPECT_NE(usage.find("\n          B&W   - attempts to display the program in black and white.\n\n"), std::string::npos);
    EXPECT_NE(usage.find("\n    The name of an address book may follow the command, or come alone: a\n"), std::string::npos);
    const std::string last = "    and of a book opened in monochrome:   $ quillmarker MONO contacts.LST\n";
    EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
    int lines = 0;
    for (char c : usage) lines += c == '\n';
    // The text has 27 newlines and ends with one, the last line being the monochrome example.
    EXPECT_EQ(lines, 27);
    // Measures each line between newlines, without the newline itself, and requires it to fit an
    // 80-column screen.
    for (size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
}

// A scratch directory as the current one, for the files the command line names.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        // Saves the starting directory so TearDown can return to it before deleting the scratch
        // one.
        old_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "qm_start_XXXXXX").string();
        // mkdtemp replaces the six X's in place, which is why the pattern is a writable
        // std::string.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fs::current_path(pattern);
        // here_ is read back from current_path after the change, so it holds the path as the
        // system resolves it.
        here_ = fs::current_path().string();
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(here_);
    }
    // Reads a whole file as bytes, to compare what the program left on disk.
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path old_;
    std::string here_;
};

TEST_F(CommandLine, AnExistingFileOrALstNameIsTheBookAndTheOtherTheWord) {
    // notes.txt is a plain text file, mono is a file whose name is also a display word, and
    // colours is a directory whose name begins like one.
    std::ofstream("notes.txt") << "Ada Lovelace\n";
    std::ofstream("mono") << "a file named like a word is a book\n";
    fs::create_directory("colours");
    struct Case {
        std::vector<std::string> args;
        char letter;
        std::string book;
        bool usage;
    };
    // An argument is the book when it names an existing regular file, or when it ends in .LST in
    // any case with a name in front. Any other argument is the word, and its first letter,
    // upper-cased, becomes the letter. When both arguments could be the book, the first is taken
    // as the word, as with mono notes.txt and a.LST b.LST. Two words, three arguments, or a word
    // that is no display word set usage.
    const Case cases[] = {
        {{}, '\0', "", false},
        {{"b&w"}, 'B', "", false},
        {{"contacts.LST"}, '\0', "contacts.LST", false},  // a missing book: not the word "c"
        {{"mybook.lst"}, '\0', "mybook.lst", false},      // the extension in any case
        {{"dir/book.LST"}, '\0', "dir/book.LST", false},
        {{"notes.txt"}, '\0', "notes.txt", false},        // an existing text file, for the import
        {{"mono"}, '\0', "mono", false},                  // the file wins over the word
        {{"colours"}, 'C', "", false},                    // a directory is no book
        {{"notes.doc"}, '\0', "", true},                  // missing and no .LST: the word "n"
        {{"MONO", "friends.LST"}, 'M', "friends.LST", false},
        {{"friends.LST", "color"}, 'C', "friends.LST", false},
        {{"mono", "notes.txt"}, 'M', "notes.txt", false},  // both are files: the first is the word
        {{"color", "mono2"}, 'C', "", true},              // two words
        {{"a.LST", "b.LST"}, 'A', "b.LST", true},
        {{"help", "friends.LST"}, 'H', "friends.LST", true},
        {{"c", "friends.LST", "x"}, '\0', "", true},
        {{".LST"}, '\0', "", true},                      // no name before the extension
        {{"dir/.LST"}, '\0', "", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // argv[0] is the program's name, as a real command line would give.
        args.insert(args.begin(), "quillmarker");
        std::vector<char*> argv;
        // argv holds pointers into the strings of args, so args must stay alive and unchanged
        // through read_command_line.
        for (std::string& a : args) argv.push_back(a.data());
        const StartOptions options = read_command_line(static_cast<int>(argv.size()), argv.data());
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(options.usage, c.usage) << shown;
        // When usage is set, the letter and book are not compared.
        if (c.usage) continue;
        EXPECT_EQ(options.letter, c.letter) << shown;
        EXPECT_EQ(options.book, c.book) << shown;
    }
}

TEST_F(CommandLine, ABookIsLoadedOnTheMainScreenAsFileLoadWould) {
    add_address("Ada Lovelace");
    add_address("Charles Babbage");
    // The book is written into the scratch directory and the model is cleared, so the addresses
    // seen later can only come from the file.
    ASSERT_TRUE(write_book_file(here_ + "/friends.LST"));
    reset_all();

    script({});
    // The name is relative, so it is found in the scratch directory that is now current.
    EXPECT_FALSE(run_script([] { show_main_screen("friends.LST"); }));
    EXPECT_EQ(files.current_file, "friends.LST");
    EXPECT_EQ(row_text(25, 59, 73), " [friends.LST] ") << screen_text();
    EXPECT_EQ(file_browser.pattern, "*.LST") << "the File menu lists the book's directory";
    EXPECT_NE(screen_text().find("Ada Lovelace"), std::string::npos) << screen_text();
    EXPECT_NE(screen_text().find("Charles Babbage"), std::string::npos) << screen_text();
    EXPECT_FALSE(book.book_modified);
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ") << "the address page has the keyboard, as after a Load";
}

TEST_F(CommandLine, ATextFileGoesToTheImportScreen) {
    std::ofstream("people.txt") << "Ada Lovelace\n12 St James's Square\nLondon\n";
    script({});
    EXPECT_FALSE(run_script([] { show_main_screen("people.txt"); }));
    EXPECT_NE(row_text(4).find("Importing an ASCII file into Quillmarker"), std::string::npos) << screen_text();
    EXPECT_NE(row_text(6).find("Ada Lovelace"), std::string::npos) << screen_text();
    EXPECT_EQ(files.current_file, "") << "F2 during the import must not write over the text file";

    // Stored and left: the main screen comes back with the address on its page.
    reset_all();
    // s stores the imported address and ESC leaves the import screen.
    script({ch('s'), key(KEY_ESC)});
    EXPECT_FALSE(run_script([] { show_main_screen("people.txt"); }));
    // The text file must come through byte for byte, while the book in memory is marked modified.
    EXPECT_EQ(read("people.txt"), "Ada Lovelace\n12 St James's Square\nLondon\n");
    EXPECT_NE(screen_text().find("Ada Lovelace"), std::string::npos) << screen_text();
    EXPECT_TRUE(book.book_modified);
    EXPECT_EQ(row_text(4).find("Importing"), std::string::npos) << screen_text();
}

TEST_F(CommandLine, AMissingBookIsMadeAsNewMakesIt) {
    script({});
    EXPECT_FALSE(run_script([] { show_main_screen("family.LST"); }));
    EXPECT_EQ(files.current_file, "family.LST");
    EXPECT_EQ(row_text(25, 59, 73), " [family.LST]  ") << screen_text();
    // The expected file is built with an explicit length of 18 because it ends in a NUL byte,
    // which a plain string literal would cut off.
    EXPECT_EQ(read("family.LST"), std::string("\x09Quillmarker 1.0\x1A\0", 18)) << "an empty book, on disk at once";
    EXPECT_TRUE(book.addresses.empty());
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' ')) << "nothing to say";

    // Where no file can be made, the program says so and starts without a book.
    reset_all();
    script({});
    // The missing directories make the file impossible to create.
    EXPECT_FALSE(run_script([] { show_main_screen("no/such/dir/family.LST"); }));
    EXPECT_EQ(row_text(1, 1, 61), " Invalid entry; use a different path and file name.          ") << screen_text();
    EXPECT_EQ(files.current_file, "");
    EXPECT_EQ(row_text(25, 59, 73), std::string(15, ' ')) << screen_text();
    // The program must not make the missing directories itself.
    EXPECT_FALSE(fs::exists("no"));
}

}  // namespace
