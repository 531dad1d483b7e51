// A book named on the command line of the real binary in tmux: loaded after the
// title, made when it is missing, imported when it is text; and the help pages
// that tell a new user how to find an address and how an import goes on.
#include <gtest/gtest.h>

#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

// Two cards made into friends.LST by quillmarker-book before the program starts.
const std::string MAKE_FRIENDS =
    "printf 'BEGIN:VCARD\\nVERSION:3.0\\nFN:Ada Lovelace\\nEND:VCARD\\n"
    "BEGIN:VCARD\\nVERSION:3.0\\nFN:Charles Babbage\\nEND:VCARD\\n' > people.vcf && " +
    BOOK_BIN + " import people.vcf --into friends.LST 2>/dev/null; ";

bool past_title(Tmux& t) {
    if (!t.wait_for("PRESS ANY KEY TO CONTINUE")) return false;
    t.keys("Space");
    return t.wait_gone("PRESS ANY KEY TO CONTINUE");
}

TEST(StartEndToEnd, ABookNamedAfterTheWordIsOnTheAddressPageAfterTheTitle) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(MAKE_FRIENDS + BIN + " mono friends.LST; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(past_title(t)) << t.screen();
    ASSERT_TRUE(t.wait_for("Charles Babbage")) << t.screen();
    EXPECT_NE(t.screen().find("Ada Lovelace"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(25).find("[friends.LST]"), std::string::npos) << t.screen();

    // The address page has the keyboard, as after File, Load: F10 gives it to the menu bar.
    t.keys("F10");
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << "nothing changed, so Quit does not ask\n" << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

TEST(StartEndToEnd, AMissingBookIsMadeAndF2SavesTheFirstAddressIntoIt) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    // Its first letter made this a display word once: c for colour, and no book.
    Tmux t(BIN + " contacts.LST; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(past_title(t)) << t.screen();
    ASSERT_TRUE(t.wait_for_row(25, "[contacts.LST]")) << t.screen();
    EXPECT_EQ(t.wait_for_file("contacts.LST", "Quillmarker 1.0").substr(0, 16), "\tQuillmarker 1.0");

    t.keys("e");
    ASSERT_TRUE(t.wait_for("Name:")) << t.screen();
    t.keys("-l 'Grace Hopper'");
    ASSERT_TRUE(t.wait_for("»Grace Hopper")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Department:  »")) << t.screen();
    t.keys("F2");
    EXPECT_NE(t.wait_for_file("contacts.LST", "Grace Hopper").find("Grace Hopper"), std::string::npos)
        << "F2 writes to the book named on the command line";
}

TEST(StartEndToEnd, ATextFileNamedOnTheCommandLineGoesToTheImportScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t("printf 'Ada Lovelace\\nAnalytical Engines\\n' > people.txt; " + BIN +
           " people.txt; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(past_title(t)) << t.screen();
    ASSERT_TRUE(t.wait_for("Importing an ASCII file into Quillmarker")) << t.screen();
    EXPECT_NE(t.row(6).find("Ada Lovelace"), std::string::npos) << t.screen();

    // One Store takes the whole file; the main screen then shows the new address.
    t.keys("s");
    ASSERT_TRUE(t.wait_for("Save the imported file with the 'Save' command.")) << t.screen();
    t.keys("F10");
    ASSERT_TRUE(t.wait_gone("Importing an ASCII file")) << t.screen();
    ASSERT_TRUE(t.wait_for("Analytical Engines")) << t.screen();
    t.keys("F2");
    ASSERT_TRUE(t.wait_for("Invalid file; save your data from within the \"File\" menu.")) << t.screen();
    EXPECT_EQ(t.file("people.txt"), "Ada Lovelace\nAnalytical Engines\n") << "F2 does not write over the text file";
}

TEST(StartEndToEnd, AnythingElseIsTheWordAndTheUsageTextTellsOfTheBook) {
    int status = -1;
    const std::string usage = run_command(BIN + " help.doc </dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(usage.find("COLOR - attempts to display the program in color."), std::string::npos) << usage;
    EXPECT_NE(usage.find("$ quillmarker MONO contacts.LST"), std::string::npos) << usage;
}

TEST(HelpEndToEnd, FindAndTheImportAreExplainedOnTheirPages) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(MAKE_FRIENDS + BIN + " friends.LST; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(past_title(t)) << t.screen();
    ASSERT_TRUE(t.wait_for("Charles Babbage")) << t.screen();

    // The address page's topic, and the import's next to it.
    t.keys("F1");
    ASSERT_TRUE(t.wait_for_row(3, "HELP for NAVIGATING")) << t.screen();
    EXPECT_NE(t.screen().find("To find an address, press 'Ctrl+F'"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("'muller' finds Müller"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("'F3' finds the next address with the same text."), std::string::npos) << t.screen();
    t.keys("Left");
    ASSERT_TRUE(t.wait_for_row(3, "HELP for the IMPORT MENU")) << t.screen();
    EXPECT_NE(t.screen().find("reads the next nine lines of the file"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("REBUILD empties the address"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("HELP for")) << t.screen();

    // The Edit menu's topic, and the typing topic two to the left of it.
    t.keys("F10");
    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"ORIGINAL\"")) << t.screen();
    t.keys("F1");
    ASSERT_TRUE(t.wait_for_row(3, "HELP for the EDIT MENU")) << t.screen();
    EXPECT_NE(t.screen().find("To find an address, press 'Ctrl+F'"), std::string::npos) << t.screen();
    t.keys("Left");
    ASSERT_TRUE(t.wait_for_row(3, "HELP for the MAIN MENU")) << t.screen();
    t.keys("Left");
    ASSERT_TRUE(t.wait_for_row(3, "HELP for TYPING")) << t.screen();
    EXPECT_NE(t.screen().find("(é, ü, ß, ñ,"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("no plain letter is refused"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("HELP for")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
    t.keys("F10");
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

}  // namespace
