// Addresses and notes typed through the real keys of the real binary in tmux,
// then read back off the main screen.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

// The key `times` times, each once the one before has shown its effect.
void press(Tmux& t, const std::string& key, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(t.press(key)) << "no effect of " << key << "\n" << t.screen();
}

TEST(AddressEndToEnd, TwoAddressesWithNotesShowOnTheMainScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(wrapped());
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();

    // An empty book opens the edit screen in the Name line of a new address.
    t.keys("e");
    ASSERT_TRUE(t.wait_for("Name:")) << t.screen();
    t.keys("-l 'Ada Lovelace'");
    t.keys("Enter");
    t.keys("-l 'Analytical Society'");
    press(t, "Enter", 8);
    ASSERT_TRUE(t.wait_for("ORIGINAL")) << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("NEW")) << t.screen();
    t.keys("-l 'Charles Babbage'");
    press(t, "Enter", 9);
    ASSERT_TRUE(t.wait_for("ORIGINAL")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();

    // Sorted by last name, Babbage comes first: his name on row 4, his separator on row 5.
    press(t, "Down");
    press(t, "C-a");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("-l 'Built the Difference Engine'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();
    // Rows now: name, spacer, note, separator; then Lovelace's name, department and separator.
    press(t, "Down", 4);
    press(t, "C-a");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("-l 'Wrote the first program'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();
    press(t, "Escape");

    // The address page is what stands left of the calendar's frame; the cursor marks are left out.
    std::istringstream rows(t.screen());
    std::string row, page;
    for (int r = 1; std::getline(rows, row) && r <= 12; ++r) {
        if (r < 4) continue;
        for (const char* frame : {"│", "├"}) row = row.substr(0, row.find(frame));
        for (const char* mark : {"►", "◄"})
            for (size_t at; (at = row.find(mark)) != std::string::npos;) row.replace(at, std::string(mark).size(), " ");
        row.erase(row.find_last_not_of(' ') + 1);
        page += row + "\n";
    }
    EXPECT_EQ(page,
              " Charles Babbage\n"
              "\n"
              " Built the Difference Engine\n"
              "•················································•\n"
              " Ada Lovelace\n"
              " Analytical Society\n"
              "\n"
              " Wrote the first program\n"
              "•················································•\n")
        << t.screen();

    t.keys("q");
    ASSERT_TRUE(t.wait_for("Do you wish to save your changes?")) << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

}  // namespace
