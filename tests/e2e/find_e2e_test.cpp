// Find through the real terminal: a book of many addresses loaded from a file,
// Ctrl+F and a few letters, Enter, and the marked line is the address found.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "model/book.h"
#include "model/book_file.h"
#include "support/harness.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

TEST(FindEndToEnd, CtrlFTypedAndEnterMarksTheFoundAddress) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    reset_all();
    for (int i = 0; i < 60; ++i) add_address("Person " + std::to_string(100 + i));
    add_address("Wilhelmina M\x81ller");
    for (int i = 0; i < 20; ++i) add_address("Zed " + std::to_string(i));
    book.current = book.addresses.begin();

    Tmux t(BIN + "; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/many.LST", std::ios::binary) << encode_book();
    ASSERT_TRUE(load_from_title(t, "many.LST", "Person 100")) << t.screen();
    EXPECT_EQ(t.screen().find("Wilhelmina"), std::string::npos) << "the address is far down the book\n" << t.screen();

    t.keys("C-f");
    ASSERT_TRUE(t.wait_for("Find:")) << t.screen();
    t.keys("-l mull");
    ASSERT_TRUE(t.wait_for("Wilhelmina")) << "the page follows the typing\n" << t.screen();
    t.keys("Enter");
    EXPECT_TRUE(t.until([&] { return t.row(1).find("Find:") == std::string::npos; })) << t.screen();
    EXPECT_EQ(t.row(4).rfind("\u25BAWilhelmina M\u00FCller", 0), 0u) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
}

}  // namespace
