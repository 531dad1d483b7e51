// Letters the code page lacks, typed fast into the real binary in tmux: spelled
// in Latin one for one, and a character without a spelling named on the message row.
#include <gtest/gtest.h>

#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

TEST(TypingEndToEnd, ALetterTheCodePageLacksIsSpelledAndTheRestOfTheNameStays) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + " people.LST; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    ASSERT_TRUE(t.wait_for("PRESS ANY KEY TO CONTINUE")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for_row(25, "[people.LST]")) << t.screen();
    t.keys("e");
    ASSERT_TRUE(t.wait_for("Name:")) << t.screen();

    // The whole name arrives in one write, as fast typing or an input method sends it.
    t.keys("-l 'Zoë Müller-Łukasik'");
    ASSERT_TRUE(t.wait_for("»Zoë Müller-Lukasik")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Department:  »")) << t.screen();

    // The euro sign is spelled "EUR", more than one letter: refused, named, and only it is lost.
    t.keys("-l 'Sales € team'");
    ASSERT_TRUE(t.wait_for_row(1, "Character U+20AC is not available.")) << t.screen();
    ASSERT_TRUE(t.wait_for("»Sales  team")) << t.screen();
    EXPECT_TRUE(t.wait_gone("is not available")) << "the note goes after a moment\n" << t.screen();

    t.keys("Enter");
    t.keys("F2");
    EXPECT_NE(t.wait_for_file("people.LST", "Lukasik").find("Zo\x89 M\x81ller-Lukasik"), std::string::npos)
        << "the book keeps the spelled name in its code page";
}

}  // namespace
