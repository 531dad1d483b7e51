// The file browser against real directories: matching, sorting, the grid,
// paging, the pattern editor and the default pattern.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "screens/files/files.h"
#include "model/book_file.h"
#include "platform/fileio.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

// Creates or truncates the named file in the current directory with one byte, so it is an ordinary
// non-empty file.
void touch(const std::string& name) { std::ofstream(name, std::ios::binary) << "x"; }

std::vector<std::string> grid_texts() {
    std::vector<std::string> texts;
    // Entry texts are kept in CP437, and converting them back to UTF-8 lets the expectations spell
    // marks such as » and ü directly.
    for (const FileEntry& e : file_browser.entries) texts.push_back(cp437_to_utf8(e.text));
    return texts;
}

// Zero-pads 0..99, so 7 gives "07" and the names F00..F59 sort in the same order as their numbers.
std::string two_digits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

// Lists the pattern as the File menu would.
void open_pattern(const std::string& pattern) {
    file_browser.pattern = pattern;
    open_file_list(0);
}

// Runs the browser over the keys; the result when it returned.
std::optional<bool> browse(const std::vector<Step>& keys) {
    script(keys);
    bool chose = false;
    // A false from run_script gives nullopt. The tests use that for keys that leave the browser
    // still waiting, as after two PgDn with no Enter.
    if (!run_script([&] { chose = browse_files(); })) return std::nullopt;
    return chose;
}

class FileBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        clear_screen(0x00, 0x00);
        old_ = fs::current_path();
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        // mkdtemp needs the trailing XXXXXX and rewrites it in place, so the template is kept in a
        // writable string.
        std::string pattern = (fs::temp_directory_path() / "qm_browser_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fs::current_path(pattern);
        // Read back from current_path rather than copied from the template, so it is the absolute
        // spelling the browser uses when it builds its default pattern.
        here_ = fs::current_path().string();
    }
    void TearDown() override {
        // Leaves the temporary directory before it is removed. HOME is restored or unset because
        // some tests point it elsewhere.
        fs::current_path(old_);
        if (old_home_)
            setenv("HOME", old_home_->c_str(), 1);
        else
            unsetenv("HOME");
        fs::remove_all(here_);
        reset_seams();
    }

    fs::path old_;
    std::optional<std::string> old_home_;
    std::string here_;
};

TEST_F(FileBrowser, PagesOverSixtyFiles) {
    for (int i = 0; i < 60; ++i) touch("F" + two_digits(i) + ".LST");
    const Step down = key(KEY_DOWN), up = key(KEY_UP), pgdn = key(KEY_PGDN), pgup = key(KEY_PGUP);
    const Step right = key(KEY_RIGHT), left = key(KEY_LEFT), home = key(KEY_HOME), end = key(KEY_END);
    // A page has 27 cells, three to a row over nine rows, so the last full page starts at 60 - 27
    // = 33. Down moves by three: nine presses go 0, 3, …, 27, one row past the page, so top moves
    // one row to 3.
    const struct {
        std::vector<Step> keys;
        int top, current;
    } cases[] = {
        {{}, 0, 0},
        {{pgdn}, 0, 26},                   // to the last entry shown
        {{pgdn, pgdn}, 26, 52},            // a page on: the last entry stays in view as the first
        {{pgdn, pgdn, pgdn}, 33, 59},      // the rest of the list
        {{end}, 33, 59},                   // the last page is full
        {{end, pgup}, 33, 33},
        {{end, pgup, pgup}, 7, 7},
        {{end, pgup, pgup, pgup}, 0, 0},
        {{end, up}, 33, 56},
        {{end, left, down}, 33, 59},       // fewer than a row at the end
        {{end, down, right}, 33, 59},
        {{pgdn, right}, 1, 27},            // past the last cell: the page moves by one
        {{pgdn, right, left, left}, 1, 25},
        {{pgdn, right, home}, 0, 0},
        {{left, up}, 0, 0},
        {{down, down, down, down, down, down, down, down, down}, 3, 27},  // a row on
        {{down, down, down, down, down, down, down, down, down, up, up, up, up, up, up, up, up}, 3, 3},
        {{down, down, down, down, down, down, down, down, down, up, up, up, up, up, up, up, up, up}, 0, 0},
    };
    for (const auto& c : cases) {
        open_pattern("*.LST");
        std::vector<Step> keys = c.keys;
        // Enter ends every case with a choice, so the chosen file can be checked against the
        // current index.
        keys.push_back(key(KEY_ENTER));
        ASSERT_EQ(browse(keys), std::optional<bool>(true));
        EXPECT_EQ(file_browser.top, c.top) << "case ending " << c.top << "/" << c.current;
        EXPECT_EQ(file_browser.current, c.current) << "case ending " << c.top << "/" << c.current;
        EXPECT_EQ(chosen_file_path(), "F" + two_digits(c.current) + ".LST");
    }

    // The grid shows the page from the top, the current entry highlighted across its cell.
    open_pattern("*.LST");
    EXPECT_FALSE(browse({pgdn, pgdn}).has_value());
    EXPECT_EQ(row_text(10, 33, 47), " F26.LST       ");
    EXPECT_EQ(row_text(18, 66, 72), "F52.LST");
    // Rows 10 to 18 hold the nine rows. F52, the last cell of the page that starts at F26, sits in
    // the third column, and its highlight spans columns 65 to 78 but not 79.
    EXPECT_TRUE(attrs_are(18, 65, 78, 0x20));
    EXPECT_EQ(attr_at(79, 18), 0x00);
    // A file name starts one column into its cell, so column 34 carries the text attribute while
    // column 33 keeps the background.
    EXPECT_EQ(attr_at(34, 10), 0x07);
    EXPECT_EQ(attr_at(33, 10), 0x00);
    EXPECT_EQ(file_browser.last_shown, 52);

    // ESC leaves without a choice and without the highlight.
    open_pattern("*.LST");
    EXPECT_EQ(browse({pgdn, key(KEY_ESC)}), std::optional<bool>(false));
    EXPECT_TRUE(attrs_are(18, 66, 72, 0x07));
}

TEST_F(FileBrowser, MatchesIgnoringCaseSortsAndShowsDirectories) {
    // Hidden names, the .git directory, the FIFO, the dangling link and the file inside sub are
    // all expected to stay out of the top-level lists below.
    for (const char* name : {"FRIENDS.LST", "friends.lst", "Other.Lst", "notes.txt", ".hidden.LST", "README"}) touch(name);
    fs::create_directory("ARCHIVE.LST");
    fs::create_directory("sub");
    fs::create_directory(".git");
    touch("sub/x.LST");
    mkfifo("pipe.LST", 0600);
    fs::create_symlink("nowhere", "dangling.LST");

    const struct {
        std::string pattern;
        std::vector<std::string> texts;
    } cases[] = {
        {"*.LST", {"/ARCHIVE.LST/", "FRIENDS.LST", "Other.Lst", "friends.lst"}},
        {"*.*", {"/ARCHIVE.LST/", "/sub/", "FRIENDS.LST", "Other.Lst", "README", "friends.lst", "notes.txt"}},
        {"friends.*", {"FRIENDS.LST", "friends.lst"}},
        {"sub/*.lst", {"x.LST"}},
        {"missing/*.LST", {"  No Files"}},
        {"*.none", {"  No Files"}},
    };
    for (const auto& c : cases) {
        open_pattern(c.pattern);
        // The expected lists put directories first, wrapped in slashes, then files in byte order,
        // so upper case comes before lower case.
        EXPECT_EQ(grid_texts(), c.texts) << c.pattern;
    }

    open_pattern("*.LST");
    EXPECT_EQ(row_text(10, 33, 47), "/ARCHIVE.LST/  ") << "a directory starts a column early";
    EXPECT_EQ(row_text(10, 49, 63), " FRIENDS.LST   ");
    EXPECT_EQ(row_text(11, 34, 44), "friends.lst");
    EXPECT_EQ(row_text(8, 33, 37), "*.LST");

    // A chosen entry opens under the pattern's directory, with "~" for the home directory.
    setenv("HOME", here_.c_str(), 1);
    open_pattern("~/sub/*.LST");
    EXPECT_EQ(grid_texts(), std::vector<std::string>{"x.LST"});
    EXPECT_EQ(chosen_file_path(), here_ + "/sub/x.LST");
}

TEST_F(FileBrowser, LongNamesAreCutWithAMarkButOpenedWhole) {
    const std::string long_file = "a_very_long_file_name.LST";
    touch(long_file);
    touch("M\xC3\xBCller.LST");
    fs::create_directory("a_long_directory_name.LST");
    open_pattern("*.LST");
    // File names are cut to twelve characters plus », and directory names to eleven plus » between
    // the slashes. Müller.LST fits and survives the round trip through CP437.
    EXPECT_EQ(grid_texts(), (std::vector<std::string>{"/a_long_dire»/", "Müller.LST", "a_very_long_»"}));
    EXPECT_EQ(row_text(10, 33, 46), "/a_long_dire»/");
    EXPECT_EQ(row_text(10, 66, 78), "a_very_long_»");

    // End selects the last entry, the cut file name, yet the chosen path is the whole name.
    ASSERT_EQ(browse({key(KEY_END), key(KEY_ENTER)}), std::optional<bool>(true));
    EXPECT_EQ(chosen_file_path(), long_file);

    files.current_file_name = long_file;
    show_current_file_name();
    // The status line shows the current file name in brackets, cut the same way.
    EXPECT_EQ(row_text(25, 59, 73), "[a_very_long_»]");
}

TEST_F(FileBrowser, TypingEditsThePatternStartingWithTheKey) {
    touch("a.LST");
    touch("b.txt");
    touch("c.TXT");
    open_pattern("*.LST");

    EXPECT_FALSE(browse({ch('x')}).has_value());
    // The pattern field spans columns 32 to 79. While it is edited, its ends show » and «, and the
    // status line offers Undo.
    EXPECT_EQ(row_text(8, 32, 79), "»x.LST" + std::string(41, ' ') + "«");
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
    EXPECT_EQ(attr_at(34, 10), 0x07) << "the grid loses its highlight while the pattern is edited";

    // Blanks go, case stays; the new list starts at its first entry, highlighted.
    open_pattern("*.LST");
    // The expected "*.tXt" shows the typed '*' kept and Shift+Del clearing the rest of the old
    // pattern. The blanks in ". t X t" are dropped without a change of case, and because matching
    // ignores case, both text files are listed.
    std::vector<Step> keys = {ch('*'), key(KEY_DEL, SHIFT_LEFT)};
    for (const Step& s : text(". t X t")) keys.push_back(s);
    keys.push_back(key(KEY_ENTER));
    EXPECT_FALSE(browse(keys).has_value());
    EXPECT_EQ(file_browser.pattern, "*.tXt");
    EXPECT_EQ(grid_texts(), (std::vector<std::string>{"b.txt", "c.TXT"}));
    EXPECT_EQ(row_text(8, 32, 38), " *.tXt ");
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
    EXPECT_EQ(attr_at(34, 10), 0x20);

    // ESC keeps the old pattern; a pattern emptied to nothing becomes the default again.
    open_pattern("*.LST");
    // The first ESC abandons the edit and restores *.LST; the second leaves the browser with no
    // choice.
    EXPECT_EQ(browse({ch('z'), key(KEY_ESC), key(KEY_ESC)}), std::optional<bool>(false));
    EXPECT_EQ(file_browser.pattern, "*.LST");
    EXPECT_EQ(row_text(8, 32, 38), " *.LST ");
    // Works on the pattern left by the previous browse. A blank and Shift+Del empty it, so Enter
    // installs the default built from the current directory.
    EXPECT_FALSE(browse({ch(' '), key(KEY_DEL, SHIFT_LEFT), key(KEY_ENTER)}).has_value());
    EXPECT_EQ(file_browser.pattern, here_ + "/*.LST");
}

TEST_F(FileBrowser, DefaultPatternIsShortenedToFitItsBox) {
    const std::string deep = "projects/addresses/2024/family";
    fs::create_directories(deep);
    const struct {
        std::string cwd, home, pattern;
    } cases[] = {
        {".", "/nonexistent", here_ + "/*.LST"},
        {deep, here_, "~/" + deep + "/*.LST"},
        {deep, "/nonexistent", "*.LST"},
    };
    for (const auto& c : cases) {
        // Each case starts from the test directory, because the cwd values are relative to it and
        // the previous case may have left the process inside deep.
        fs::current_path(here_);
        fs::current_path(c.cwd);
        setenv("HOME", c.home.c_str(), 1);
        // Clears the file state so that open_file_list builds the default pattern afresh from the
        // working directory and HOME.
        reset_files();
        open_file_list(0);
        EXPECT_EQ(file_browser.pattern, c.pattern);
        EXPECT_LE(file_browser.pattern.size(), 46u);
    }
}

TEST_F(FileBrowser, ShortOfMemoryShowsWhatItCouldList) {
    const struct {
        bool with_files;
        std::string message;
    } cases[] = {
        {true, "Insufficient memory; some files not shown. . .press a key."},
        {false, "Insufficient memory; no files are shown. . .press a key."},
    };
    for (const auto& c : cases) {
        // Gives each case a fresh d that is either empty or holds one file, whatever the previous
        // case left.
        fs::remove_all("d");
        fs::create_directory("d");
        if (c.with_files) touch("d/a.LST");
        reset_all();
        heap.fail = true;
        file_browser.pattern = "d/*.LST";
        script({});
        // With no keys scripted, the message waits for a key, so run_script reports false and the
        // message can still be read from row 1.
        EXPECT_FALSE(run_script([] { open_file_list(0); }));
        EXPECT_EQ(row_text(1, 2, 1 + static_cast<int>(c.message.size())), c.message);
    }
    // Nothing listed: nothing to browse.
    reset_all();
    heap.fail = true;
    file_browser.pattern = "d/*.LST";
    script({key(KEY_ENTER)});
    // Enter dismisses the message and lets open_file_list return. The d left by the last case
    // holds no file, so nothing is listed and browse returns false with no keys.
    EXPECT_TRUE(run_script([] { open_file_list(0); }));
    EXPECT_TRUE(file_browser.entries.empty());
    EXPECT_EQ(browse({}), std::optional<bool>(false));
}

}  // namespace
