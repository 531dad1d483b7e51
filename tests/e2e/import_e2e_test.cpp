// A text file becomes a book: loaded into the import screen of the real binary
// in tmux, two addresses stored, saved under a name, and loaded by a second run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

TEST(ImportEndToEnd, TextFileImportedSavedAndLoadedAgain) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo FIRST=$? > first; " + BIN + "; echo SECOND=$? > second; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/people.txt")
        << "Ann M\xC3\xBCller\r\nSales\r\nBuilding 2\r\n12 Oak St\r\nSpringfield, IL 62701\r\nann@example.com\r\n"
           "555-0101\r\n555-0102\r\n555-0103\r\n\r\n"
           "Bob Jones\r\nAccounts\r\nFloor 3\r\n1 Elm St\r\nSalem, OR 97301\r\nbob@example.com\r\n"
           "555-0201\r\n555-0202\r\n555-0203\r\n";
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();

    // File, Load; a typed character opens the pattern, which becomes *.txt.
    t.keys("f");
    ASSERT_TRUE(t.wait_for("Active list:")) << t.screen();
    t.keys("l");
    t.keys("'*'");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l .txt");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("people.txt")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Importing an ASCII file into Quillmarker")) << t.screen();
    ASSERT_TRUE(t.wait_for("Ann Müller")) << t.screen();
    EXPECT_NE(t.row(21).find("Bob Jones"), std::string::npos) << "the Next Line\n" << t.screen();

    // Two Stores: the second reaches the end of the file and closes the screen.
    t.keys("s");
    ASSERT_TRUE(t.wait_for("Accounts")) << t.screen();
    t.keys("s");
    ASSERT_TRUE(t.wait_for("Save the imported file with the 'Save' command.")) << t.screen();
    EXPECT_EQ(t.screen().find("Importing an ASCII file"), std::string::npos) << t.screen();

    // The key that ends the message is the File menu's S: Save asks for a name.
    t.keys("s");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l imported");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("[imported.LST]")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_gone("Active list:")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << "the book was saved, so Quit does not ask\n" << t.screen();
    EXPECT_EQ(t.file("first"), "FIRST=0\n");
    EXPECT_EQ(t.file("imported.LST").substr(0, 16), "\tQuillmarker 1.0");

    // The second run loads the book that the import made.
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    t.keys("f");
    ASSERT_TRUE(t.wait_for("imported.LST")) << t.screen();
    t.keys("l");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Bob Jones")) << t.screen();
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("Ann Müller"), std::string::npos) << screen;
    EXPECT_NE(t.row(25).find("[imported.LST]"), std::string::npos) << screen;
    EXPECT_TRUE(t.wait_gone("Active list:")) << "a book closes the File menu\n" << t.screen();

    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("second"), "SECOND=0\n");
}

}  // namespace
