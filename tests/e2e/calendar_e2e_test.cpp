// The calendar in the real binary: tmux at 80 x 25, keys sent with send-keys,
// the screen read back with capture-pane.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

int this_year() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

TEST(CalendarEndToEnd, AMemoWrittenInTheCalendarShowsUnderItsMonth) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Entire List")) << t.screen();

    // An empty book hands Down on the menu bar to the calendar.
    t.keys("Down");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << "the calendar did not take the keyboard\n" << t.screen();
    EXPECT_NE(t.row(3).find("╔"), std::string::npos) << t.screen();

    // Home goes to January, PgDn a year on: a month that is not today's.
    const std::string title = "January  " + std::to_string(this_year() + 1);
    t.keys("Home");
    t.keys("NPage");
    ASSERT_TRUE(t.wait_for(title)) << t.screen();
    EXPECT_NE(t.row(4).find(title), std::string::npos) << t.screen();

    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Undo")) << t.screen();
    t.keys("-l 'Dentist at nine   '");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("ESC-Cancel")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("ESC-Menu")) << t.screen();

    const std::string screen = t.screen();
    EXPECT_NE(t.row(3).find("┌"), std::string::npos) << "the calendar frame is single again\n" << screen;
    EXPECT_NE(t.row(4).find(title), std::string::npos) << screen;
    EXPECT_NE(t.row(13).find("│Dentist at nine" + std::string(13, ' ') + "│"), std::string::npos)
        << "the memo starts the memo area\n" << screen;

    // The memo is an unsaved change, so Quit asks first.
    t.keys("q");
    ASSERT_TRUE(t.wait_for("Do you wish to save your changes?")) << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

}  // namespace
