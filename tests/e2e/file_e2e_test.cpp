// A book survives the program: made, saved through the File menu, and loaded
// again by a second run of the real binary in tmux.
#include <gtest/gtest.h>

#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

// Two Escapes in a row would arrive as Alt+Esc; a pause keeps them apart.
TEST(FileEndToEnd, SavedBookLoadsInTheNextRun) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo FIRST=$? > first; " + BIN + "; echo SECOND=$? > second; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();

    // Two addresses: an empty book opens the edit screen in the Name line of a new one;
    // Enter on the last line goes back to the edit menu.
    const std::string nine_enters = "Enter Enter Enter Enter Enter Enter Enter Enter Enter";
    t.keys("e");
    ASSERT_TRUE(t.wait_for("Name:")) << t.screen();
    t.keys("-l 'Ada Lovelace'");
    t.keys(nine_enters);
    ASSERT_TRUE(t.wait_for("ORIGINAL")) << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("NEW")) << t.screen();
    t.keys("-l 'Charles Babbage'");
    t.keys(nine_enters);
    ASSERT_TRUE(t.wait_for("ORIGINAL")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();

    // A memo for this month: Right goes from the address page to the calendar.
    t.keys("Right");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("-l 'Tea at four'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    ASSERT_TRUE(t.wait_for("Tea at four")) << t.screen();

    // File, Save: the name box starts with the pattern; Shift+Del clears it.
    t.keys("f");
    ASSERT_TRUE(t.wait_for("Active list:")) << t.screen();
    t.keys("s");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l people");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("[people.LST]")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for("Ada Lovelace")) << t.screen();
    EXPECT_TRUE(t.wait_gone("Active list:")) << "Exit closes the File menu\n" << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << "the book was saved, so Quit does not ask\n" << t.screen();
    EXPECT_EQ(t.file("first"), "FIRST=0\n");
    EXPECT_EQ(t.file("people.LST").substr(0, 16), "\tQuillmarker 1.0");

    // The second run starts empty and loads the book through the browser.
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();
    EXPECT_EQ(t.screen().find("Ada Lovelace"), std::string::npos) << t.screen();
    t.keys("f");
    ASSERT_TRUE(t.wait_for("people.LST")) << t.screen();
    t.keys("l");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Charles Babbage")) << t.screen();
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("Ada Lovelace"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Tea at four"), std::string::npos) << screen;
    EXPECT_NE(t.row(25).find("[people.LST]"), std::string::npos) << screen;
    EXPECT_TRUE(t.wait_gone("Active list:")) << "Load closes the File menu\n" << t.screen();

    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("second"), "SECOND=0\n");
}

}  // namespace
