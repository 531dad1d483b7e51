// Around the outside: cards imported by quillmarker-book, the book loaded and edited
// in the real binary in tmux, saved with F2, and the cards exported again.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/tmux.h"

namespace {

using namespace e2e;

TEST(RoundTripEndToEnd, ImportedCardEditedInTheProgramExportsWithTheEdit) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/people.vcf") << "BEGIN:VCARD\nVERSION:3.0\nFN:Ada Lovelace\nN:Lovelace;Ada;;;\n"
                                              "ORG:Analytical Society;Engines\nEMAIL:ada@example.com\n"
                                              "TEL;TYPE=WORK:555-0100\nNOTE:Wrote the first program\nEND:VCARD\n"
                                              "BEGIN:VCARD\nVERSION:3.0\nFN:Charles Babbage\nTEL;TYPE=HOME:555-0200\n"
                                              "END:VCARD\n";
    const std::string in_dir = "cd " + t.dir() + " && ";
    int status = -1;
    const std::string imported = run_command(in_dir + BOOK_BIN + " import people.vcf --into people.LST 2>&1", &status);
    ASSERT_EQ(status, 0) << imported;

    ASSERT_TRUE(load_from_title(t, "people.LST", "Wrote the first program")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();

    // Edit, Up into the Other Phone line of Ada (the first card), a number typed, Enter back to the menu.
    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"ORIGINAL\"")) << t.screen();
    ASSERT_NE(t.row(6).find("Ada Lovelace"), std::string::npos) << t.screen();
    t.keys("Up");
    ASSERT_TRUE(t.wait_for("Other Phone: »")) << t.screen();
    t.keys("-l 555-0199");
    ASSERT_TRUE(t.wait_for_row(18, "»555-0199")) << t.screen();
    t.keys("Enter");
    // The markers leave the line when the menu has the keyboard again.
    ASSERT_TRUE(t.until([&] { return t.row(18).find("»") == std::string::npos; })) << t.screen();
    EXPECT_NE(t.row(18).find("555-0199"), std::string::npos) << t.screen();

    // F2 writes the book to people.LST; export reads it back as cards.
    t.keys("F2");
    const std::string expected_ada = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Lovelace\r\nN:Lovelace;Ada;;;\r\n"
                                     "ORG:Analytical Society;Engines\r\nEMAIL;TYPE=INTERNET:ada@example.com\r\n"
                                     "TEL;TYPE=WORK:555-0100\r\nTEL;TYPE=CELL:555-0199\r\n"
                                     "NOTE:Wrote the first program\r\nUID:quillmarker-";  // the id export derives
    std::string exported;
    t.until([&] {
        exported = run_command(in_dir + BOOK_BIN + " export people.LST 2>&1", &status);
        return exported.find("555-0199") != std::string::npos;
    });
    EXPECT_EQ(status, 0) << exported;
    EXPECT_NE(exported.find(expected_ada), std::string::npos) << exported;
    EXPECT_NE(exported.find("FN:Charles Babbage\r\n"), std::string::npos) << exported;
    EXPECT_NE(exported.find("TEL;TYPE=HOME:555-0200\r\n"), std::string::npos) << exported;

    // Saved, so Quit asks nothing. A save drops the keys typed while it runs and shows no end of
    // its own once the file is written, so x goes again until the menu has closed.
    bool closed = false;
    for (int i = 0; i < 10 && !closed; ++i) {
        t.keys("x");
        for (int j = 0; j < 50 && !closed; ++j) closed = t.screen().find("\"ORIGINAL\"") == std::string::npos;
    }
    ASSERT_TRUE(closed) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << "F2 saved the edit, so Quit does not ask\n" << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

}  // namespace
