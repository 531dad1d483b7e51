// Text pasted into the real binary in tmux: accented letters arrive as the code
// page's own, and a character the code page lacks costs only itself.
#include <gtest/gtest.h>

#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

// Pastes the text the way a terminal does when the program asked for bracketed paste.
void paste(Tmux& t, const std::string& text) {
    t.tmux("set-buffer -- '" + text + "'");
    t.tmux("paste-buffer -p -t q");
}

TEST(PasteEndToEnd, AccentedTextPastedIntoAMemoAndTheAddressForm) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();

    // The calendar takes the keyboard in an empty book; Enter opens this month's memo.
    t.keys("Down");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    paste(t, "Café € crème");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << t.screen();
    EXPECT_NE(t.screen().find("Café  crème"), std::string::npos) << "the euro sign alone is dropped\n" << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();

    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"NEW\"")) << t.screen();
    paste(t, "Zoë Müller");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Department:  »")) << t.screen();
    EXPECT_NE(t.screen().find("Zoë Müller"), std::string::npos) << t.screen();
    ASSERT_TRUE(t.press("Escape")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for("►Zoë Müller")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("Do you wish to save your changes?")) << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

}  // namespace
