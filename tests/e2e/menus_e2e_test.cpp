// Every menu of the real binary in tmux at 80 x 25, on a small book loaded through
// the File menu: what each item does to the page, to the files and to the ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/book.h"
#include "model/book_file.h"
#include "screens/files/files.h"
#include "platform/fileio.h"
#include "support/harness.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

// Each key once the one before has shown its effect.
void press(Tmux& t, const std::vector<std::string>& keys) {
    for (const std::string& k : keys) ASSERT_TRUE(t.press(k)) << "no effect of " << k << "\n" << t.screen();
}

// Three addresses in last-name order, so that sorting by first name changes the page.
std::string three_addresses() {
    reset_all();
    AddressRef babbage = add_address("Charles Babbage");
    set_field(*babbage, FIELD_STREET, "1 Dorset St");
    set_field(*babbage, FIELD_CITY_STATE_ZIP, "London W1");
    set_field(*babbage, FIELD_HOME_PHONE, "555-0200");
    AddressRef hopper = add_address("Grace Hopper");
    set_field(*hopper, FIELD_DEPARTMENT, "Navy");
    set_field(*hopper, FIELD_OTHER_PHONE, "555-0300");
    AddressRef lovelace = add_address("Ada Lovelace");
    set_field(*lovelace, FIELD_DEPARTMENT, "Analytical Engines");
    set_field(*lovelace, FIELD_EMAIL, "ada@example.com");
    set_field(*lovelace, FIELD_WORK_PHONE, "555-0100");
    book.current = book.addresses.begin();
    return encode_book();
}

// Past the title, then File, Load of people.LST (the only book in the directory);
// the address page has the keyboard afterwards.
void start_with_book(Tmux& t) { ASSERT_TRUE(load_from_title(t, "people.LST", "Charles Babbage")) << t.screen(); }

// From the address page to the menu bar, whose hint bar offers ESC-Cancel.
void to_menu_bar(Tmux& t) {
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
}

// The book has unsaved changes: Quit asks, and No ends the program without saving.
void quit_dropping_changes(Tmux& t) {
    to_menu_bar(t);
    t.keys("q");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to save your changes?")) << "the book counts as changed\n" << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

// The address page (columns 1 to 50 of rows 4 to 23) without the cursor marks, one
// line per row, trailing blanks and blank rows at the end dropped.
std::string page(Tmux& t) {
    std::istringstream rows(t.screen());
    std::string row, text;
    for (int r = 1; std::getline(rows, row) && r <= 23; ++r) {
        if (r < 4) continue;
        for (const char* frame : {"│", "├", "║", "╟"}) row = row.substr(0, row.find(frame));
        // On a separator the marks stand in place of its end bullets.
        for (const auto& [mark, plain] : {std::pair{"►·", "•·"}, std::pair{"·◄", "·•"}, std::pair{"►", " "}, std::pair{"◄", " "}})
            for (size_t at; (at = row.find(mark)) != std::string::npos;) row.replace(at, std::string(mark).size(), plain);
        row.erase(row.find_last_not_of(' ') + 1);
        text += row + "\n";
    }
    text.erase(text.find_last_not_of('\n') + 1);
    return text + "\n";
}

// Rows 2 to 25: what a screen shows apart from the clock.
std::string below_clock(Tmux& t) {
    const std::string s = t.screen();
    return s.substr(s.find('\n') + 1);
}

const std::string SEPARATOR = "•················································•";

const std::string LOADED_PAGE = " Charles Babbage                 555-0200       h\n"
                                " 1 Dorset St\n"
                                " London W1\n" +
                                SEPARATOR + "\n" +
                                " Grace Hopper\n"
                                " Navy\n"
                                "                                 555-0300       o\n" +
                                SEPARATOR + "\n" +
                                " Ada Lovelace\n"
                                " Analytical Engines              555-0100       w\n"
                                "                                  ada@example.com\n" +
                                SEPARATOR + "\n";

struct HelpCase {
    const char* screen;
    std::vector<std::string> open;   // from the menu bar
    int row;                         // where the screen shows
    const char* shown;
    const char* title;
    std::vector<std::string> close;  // back to the address page
};

TEST(MenusEndToEnd, HelpFromEveryScreenShowsItsTopicAndGivesTheScreenBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/people.LST", std::ios::binary) << three_addresses();
    start_with_book(t);
    EXPECT_EQ(page(t), LOADED_PAGE) << t.screen();

    const std::vector<HelpCase> cases = {
        {"address page", {"Down"}, 25, "ESC-Menu", "HELP for NAVIGATING", {}},
        {"edit menu", {"e"}, 18, "\"ORIGINAL\"", "HELP for the EDIT MENU", {"x"}},
        {"address form", {"e", "Down"}, 6, "»Charles Babbage", "HELP for TYPING", {"Escape", "x"}},
        {"display menu", {"d"}, 4, "Everything   Nothing   Exit", "HELP for the DISPLAY MENU", {"x"}},
        {"print menu", {"p"}, 4, "Envelope   Address   Label   Calendar   Options   Exit", "HELP for the PRINT MENU", {"x"}},
        {"printer options", {"p", "o"}, 6, "Line Feed", "HELP for the PRINT MENU", {"x", "x"}},
        {"envelope", {"p", "e"}, 8, "Margin    1", "HELP for the PRINT MENU", {"x", "x"}},
        {"sort menu", {"s"}, 4, "First Name", "HELP for the SORT MENU", {"x"}},
        {"link menu", {"l"}, 4, "Create   Edit   Delete   Exit", "HELP for the LINK MENU", {"x"}},
        {"utility menu", {"u"}, 4, "Sound    on", "HELP for the UTILITY MENU", {"x"}},
        {"file menu", {"f"}, 4, "New   Load   Save   Delete   Exit", "HELP for the FILE MENU", {"x"}},
        {"calendar", {"Down", "Right"}, 3, "╔════", "HELP for CALENDARS", {"Escape"}},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.screen);
        to_menu_bar(t);
        press(t, c.open);
        ASSERT_TRUE(t.wait_for_row(c.row, c.shown)) << t.screen();
        const std::string before = below_clock(t);
        t.keys("F1");
        ASSERT_TRUE(t.wait_for_row(3, c.title)) << t.screen();
        EXPECT_NE(t.row(24).find("or press the \"ESC\" key to exit."), std::string::npos) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.wait_gone("HELP for")) << t.screen();
        EXPECT_TRUE(t.until([&] { return below_clock(t) == before; }))
            << "help gives back the screen as it was\nbefore:\n" << before << "after:\n" << below_clock(t);
        press(t, c.close);
        ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
        // The pull-downs show ESC-Menu too: the page is whole again once the screen has closed.
        EXPECT_TRUE(t.until([&] { return page(t) == LOADED_PAGE; })) << t.screen();
    }

    // Nothing changed, so Quit ends the program without a question.
    to_menu_bar(t);
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
}

// The form's Name value; the edit screen shows the current address there.
std::string form_name(Tmux& t) {
    std::string r = t.row(6);
    const size_t at = r.find("Name:");
    if (at == std::string::npos) return "";
    r = r.substr(at + 5);
    r = r.substr(0, std::min(r.find("«"), r.find("║")));
    if (const size_t m = r.find("»"); m != std::string::npos) r.erase(0, m + std::string("»").size());
    r.erase(0, r.find_first_not_of(' '));
    r.erase(r.find_last_not_of(' ') + 1);
    return r;
}

TEST(MenusEndToEnd, EditMenuPagesFindsMakesAndDeletesAndQuitSavesOnYes) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/people.LST", std::ios::binary) << three_addresses();
    start_with_book(t);
    to_menu_bar(t);
    t.keys("e");
    ASSERT_TRUE(t.wait_for("\"ORIGINAL\"")) << t.screen();
    EXPECT_EQ(form_name(t), "Charles Babbage") << t.screen();

    // Page Down and Page Up step through the book from the menu.
    t.keys("NPage");
    ASSERT_TRUE(t.until([&] { return form_name(t) == "Grace Hopper"; })) << t.screen();
    t.keys("PPage");
    ASSERT_TRUE(t.until([&] { return form_name(t) == "Charles Babbage"; })) << t.screen();

    // Ctrl+F finds from the current address on as the text is typed; F3 finds the next one.
    t.keys("C-f");
    ASSERT_TRUE(t.wait_for_row(1, "Find:")) << t.screen();
    t.keys("-l 555-0");
    ASSERT_TRUE(t.wait_for_row(1, "555-0")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.until([&] { return t.row(1).find("Find:") == std::string::npos; })) << t.screen();
    EXPECT_EQ(form_name(t), "Charles Babbage") << "the current address matches first\n" << t.screen();
    for (const char* next : {"Grace Hopper", "Ada Lovelace", "Charles Babbage"}) {
        SCOPED_TRACE(next);
        t.keys("F3");
        EXPECT_TRUE(t.until([&] { return form_name(t) == next; })) << t.screen();
    }
    t.keys("C-f");
    ASSERT_TRUE(t.wait_for_row(1, "Find:")) << t.screen();
    t.keys("-l love");
    ASSERT_TRUE(t.until([&] { return form_name(t) == "Ada Lovelace"; })) << "the form follows the typing\n" << t.screen();
    t.keys("-l zz");
    ASSERT_TRUE(t.wait_for_row(1, "not found")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.until([&] { return t.row(1).find("Find:") == std::string::npos; })) << t.screen();
    EXPECT_EQ(form_name(t), "Charles Babbage") << "ESC goes back to where the find started\n" << t.screen();

    // New, typed into; Esc after a change undoes the line, a second Esc returns to the menu.
    t.keys("n");
    ASSERT_TRUE(t.wait_for("\"NEW\"")) << t.screen();
    t.keys("-l 'Dorothy Vaughan'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Department:  »")) << t.screen();
    t.keys("-l Wrong");
    ASSERT_TRUE(t.wait_for("»Wrong")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("Wrong")) << t.screen();
    t.keys("-l NASA");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Location:    »")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("\"ORIGINAL\"")) << "the menu has the keyboard again\n" << t.screen();
    EXPECT_EQ(form_name(t), "Dorothy Vaughan") << t.screen();
    EXPECT_NE(t.row(8).find("NASA"), std::string::npos) << t.screen();

    // Delete asks first: No keeps the address, Yes takes it out of the book.
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        t.keys("d");
        ASSERT_TRUE(t.wait_for_row(1, "Do you wish to delete this address?")) << t.screen();
        t.keys(answer);
        ASSERT_TRUE(t.wait_gone("Do you wish to delete")) << t.screen();
    }
    EXPECT_NE(form_name(t), "Dorothy Vaughan") << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
    EXPECT_EQ(t.screen().find("Dorothy"), std::string::npos) << t.screen();

    // The book changed (an address made and deleted): Quit asks; ESC stays, Yes saves first.
    to_menu_bar(t);
    t.keys("q");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to save your changes?")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("Do you wish to save")) << t.screen();
    EXPECT_EQ(t.file("exit"), "") << "ESC keeps the program running";
    std::ofstream(t.dir() + "/people.LST") << "stale\n";
    t.keys("q");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to save your changes?")) << t.screen();
    t.keys("y");
    // The file was written by someone else after the load: the save asks before it replaces it.
    ASSERT_TRUE(t.wait_for_row(1, "File changed elsewhere; do you wish to replace it?")) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
    EXPECT_EQ(book_file_names(t.dir() + "/people.LST"), (std::vector<std::string>{"Charles Babbage", "Grace Hopper", "Ada Lovelace"}))
        << "Yes wrote the book to its file before the program ended";
}

TEST(MenusEndToEnd, NotesAreAddedEditedAndDeletedOnTheAddressPage) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/people.LST", std::ios::binary) << three_addresses();
    start_with_book(t);

    // The cursor starts on Babbage's name line, where no note can go.
    t.keys("C-a");
    ASSERT_TRUE(t.wait_for_row(1, "Unable to insert a note at this location.")) << t.screen();
    t.keys("Down");  // the key that ends the message also moves the cursor
    ASSERT_TRUE(t.wait_gone("Unable to insert")) << t.screen();
    press(t, {"Down", "Down"});
    ASSERT_TRUE(t.wait_for_row(7, "►··")) << "the cursor is on the separator\n" << t.screen();

    // Ctrl+A on the separator makes the first note line below a spacer.
    t.keys("C-a");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("-l 'Difference Engine'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
    ASSERT_TRUE(t.wait_for_row(8, "Difference Engine")) << t.screen();
    EXPECT_EQ(t.row(7).substr(0, 4), "    ") << "a blank spacer row above the notes\n" << t.screen();

    // Ctrl+E edits the line under the cursor: Shift+Del clears it to the end first.
    t.keys("C-e");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l 'Printed the tables'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(8, "Printed the tables")) << t.screen();
    EXPECT_EQ(t.screen().find("Difference"), std::string::npos) << t.screen();

    // Ctrl+D asks, then deletes it; the spacer goes with the last note line.
    t.keys("C-d");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to delete this information?")) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.wait_gone("Printed the tables")) << t.screen();
    EXPECT_EQ(page(t), LOADED_PAGE) << t.screen();

    // A note added and deleted still counts as a change.
    quit_dropping_changes(t);
}

TEST(MenusEndToEnd, SortDisplayLinkAndUtilityChangeWhatTheScreenShows) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/people.LST", std::ios::binary) << three_addresses();
    start_with_book(t);

    // Sort: First Name puts Ada first, Last Name gives the order back. The page starts at
    // the current address after a sort; PgUp brings the addresses sorted above it into view.
    const std::string first_name_page = " Ada Lovelace\n"
                                        " Analytical Engines              555-0100       w\n"
                                        "                                  ada@example.com\n" +
                                        SEPARATOR + "\n" +
                                        " Charles Babbage                 555-0200       h\n"
                                        " 1 Dorset St\n"
                                        " London W1\n" +
                                        SEPARATOR + "\n" +
                                        " Grace Hopper\n"
                                        " Navy\n"
                                        "                                 555-0300       o\n" +
                                        SEPARATOR + "\n";
    struct SortCase {
        const char* key;
        std::string page;
    };
    for (const SortCase& c : {SortCase{"f", first_name_page}, SortCase{"l", LOADED_PAGE}}) {
        SCOPED_TRACE(c.key);
        to_menu_bar(t);
        t.keys("s");
        ASSERT_TRUE(t.wait_for_row(4, "First Name")) << t.screen();
        press(t, {c.key});
        ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
        t.keys("PPage");
        EXPECT_TRUE(t.until([&] { return page(t) == c.page; })) << t.screen();
    }

    // Display: each switch row, Nothing and Everything, judged by the page they leave.
    struct DisplayCase {
        const char* what;
        std::vector<std::string> keys;  // inside the Display menu, ending on the bar
        std::string page;
    };
    const std::vector<DisplayCase> display = {
        {"Telephone off", {"Down", "Right", "Down", "Down", "Down", "Enter", "Escape"},
         " Charles Babbage\n 1 Dorset St\n London W1\n" + SEPARATOR + "\n Grace Hopper\n Navy\n" + SEPARATOR +
             "\n Ada Lovelace\n Analytical Engines\n                                  ada@example.com\n" + SEPARATOR + "\n"},
        {"Nothing", {"n"}, SEPARATOR + "\n" + SEPARATOR + "\n" + SEPARATOR + "\n"},
        {"Everything", {"e"}, LOADED_PAGE},
        {"Name and E-Mail off", {"Up", "Home", "Enter", "Down", "Down", "Enter", "Escape"},
         " 1 Dorset St                     555-0200       h\n London W1\n" + SEPARATOR + "\n Navy\n\n" +
             "                                 555-0300       o\n" + SEPARATOR +
             "\n Analytical Engines\n                                 555-0100       w\n" + SEPARATOR + "\n"},
        {"Everything again", {"e"}, LOADED_PAGE},
    };
    for (const DisplayCase& c : display) {
        SCOPED_TRACE(c.what);
        to_menu_bar(t);
        t.keys("d");
        ASSERT_TRUE(t.wait_for_row(4, "Everything   Nothing   Exit")) << t.screen();
        press(t, c.keys);
        t.keys("x");
        ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
        EXPECT_TRUE(t.until([&] { return page(t) == c.page; })) << page(t);
    }

    // Link: Create a list, put Babbage in it, rename it; Display makes it the active list.
    to_menu_bar(t);
    t.keys("l");
    ASSERT_TRUE(t.wait_for_row(6, "Active list: Entire List")) << t.screen();
    t.keys("c");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("-l Friends");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(7, "Friends                no")) << t.screen();
    press(t, {"Down", "Enter"});
    ASSERT_TRUE(t.wait_for_row(7, "Friends                yes")) << t.screen();
    press(t, {"Escape", "e", "Enter"});
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l Pals");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(7, "Pals                   yes")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
    to_menu_bar(t);
    t.keys("d");
    ASSERT_TRUE(t.wait_for_row(7, "Pals")) << t.screen();
    // The switch column was used last, so Down enters it; Left crosses to the list column.
    press(t, {"Down", "Left", "Down", "Enter", "Escape", "x"});
    ASSERT_TRUE(t.wait_for_row(3, " Pals ")) << "the title rule names the active list\n" << t.screen();
    EXPECT_TRUE(t.until([&] {
        return page(t) == " Charles Babbage                 555-0200       h\n 1 Dorset St\n London W1\n" + SEPARATOR + "\n";
    })) << t.screen();

    // Deleting the active list makes the Entire List active again.
    to_menu_bar(t);
    t.keys("l");
    ASSERT_TRUE(t.wait_for_row(6, "Active list: Pals")) << t.screen();
    press(t, {"d"});
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to delete this list?")) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.wait_for_row(6, "Active list: Entire List")) << t.screen();
    EXPECT_EQ(t.row(7).find("Pals"), std::string::npos) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for_row(3, " Entire List ")) << t.screen();
    EXPECT_TRUE(t.until([&] { return page(t) == LOADED_PAGE; })) << t.screen();

    // Utility: Clock off blanks the time on row 1 at once; Sound and Clock show their state.
    ASSERT_TRUE(t.wait_for_row(1, ":")) << "the clock is on at start\n" << t.screen();
    to_menu_bar(t);
    t.keys("u");
    ASSERT_TRUE(t.wait_for_row(4, "Sound    on")) << t.screen();
    t.keys("s");
    ASSERT_TRUE(t.wait_for_row(4, "Sound    off")) << t.screen();
    t.keys("c");
    ASSERT_TRUE(t.wait_for_row(5, "Clock    off")) << t.screen();
    EXPECT_TRUE(t.until([&] { return t.row(1).find_first_not_of(' ') == std::string::npos; })) << t.screen();
    press(t, {"s", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << "Enter on Exit closes the menu\n" << t.screen();
    EXPECT_TRUE(t.row(1).find_first_not_of(' ') == std::string::npos) << "the clock stays off\n" << t.screen();

    quit_dropping_changes(t);
}

// The calendar month's name as the print title spells it.
std::string this_month_title() {
    static const char* const NAMES[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return NAMES[parts.tm_mon];
}

TEST(MenusEndToEnd, EveryPrintLayoutAndPaperCommandReachesThePort) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t("export QUILLMARKER_LPT1=one.prn QUILLMARKER_LPT2=two.prn QUILLMARKER_LPT3=three.prn "
           "QUILLMARKER_LPT4=four.prn; " +
           BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    std::ofstream(t.dir() + "/people.LST", std::ios::binary) << three_addresses();
    start_with_book(t);

    // A memo for the calendar month, for the month sheet.
    t.keys("Right");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("-l 'Lecture at the Royal Society on Thursday evening'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();
    to_menu_bar(t);
    t.keys("p");
    ASSERT_TRUE(t.wait_for_row(4, "Envelope   Address")) << t.screen();

    const std::string crlf = "\r\n";
    std::string printed;

    // Address: the sheet entry of the current address, margin 7, telephone at column 51.
    t.keys("a");
    printed += crlf + "       Charles Babbage" + std::string(50 - 22, ' ') + "555-0200" + std::string(67 - 58, ' ') +
               "home" + crlf + "       1 Dorset St" + crlf + "       London W1" + crlf + crlf + crlf;
    EXPECT_EQ(t.wait_for_file("one.prn", printed), printed);

    // Label: three name lines, one empty line above and below, and the sixth line.
    t.keys("l");
    printed += crlf + " Charles Babbage" + crlf + " 1 Dorset St" + crlf + " London W1" + crlf + crlf + crlf;
    EXPECT_EQ(t.wait_for_file("one.prn", printed), printed);

    // Envelope: the send box stepped on to Hopper with PgDn; the margin set to 3.
    t.keys("e");
    ASSERT_TRUE(t.wait_for_row(8, "Margin    1")) << t.screen();
    t.keys("m");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("-l '3 '");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(8, "Margin    3")) << t.screen();
    press(t, {"Left", "NPage"});
    ASSERT_TRUE(t.wait_for_row(17, "Grace Hopper")) << t.screen();
    press(t, {"Escape"});
    t.keys("p");
    const std::string send(3 + 25, ' ');
    printed += "\r   Charles Babbage" + crlf + "   1 Dorset St" + crlf + "   London W1" + crlf + crlf + crlf +
               crlf + crlf + crlf + crlf + send + "Grace Hopper" + crlf + send + "Navy" + crlf + crlf + crlf + crlf +
               crlf + crlf + crlf + crlf;
    EXPECT_EQ(t.wait_for_file("one.prn", printed), printed);
    t.keys("x");
    ASSERT_TRUE(t.wait_for_row(4, "Envelope   Address")) << t.screen();

    // Calendar: the month sheet with the memo in lines of 28 characters.
    t.keys("c");
    const std::string sheet = t.wait_for_file("one.prn", "evening" + crlf);
    ASSERT_GT(sheet.size(), printed.size()) << sheet;
    const std::string month = sheet.substr(printed.size());
    EXPECT_NE(month.find("Sun Mon Tue Wed Thu Fri Sat" + crlf), std::string::npos) << month;
    std::string bold;
    for (char ch : this_month_title()) bold += std::string(1, ch) + "\b" + ch;
    EXPECT_TRUE(month.find(bold) != std::string::npos || month.find(this_month_title()) != std::string::npos) << month;
    EXPECT_NE(month.find(crlf + crlf + "Lecture at the Royal Society" + crlf + " on Thursday evening" + crlf),
              std::string::npos)
        << month;
    printed = sheet;

    // Options: Form Feed on LPT1, then Port steps to LPT4, where Line Feed goes, and back to LPT1.
    t.keys("o");
    ASSERT_TRUE(t.wait_for_row(8, "Port LPT1")) << t.screen();
    t.keys("f");
    printed += "\f";
    EXPECT_EQ(t.wait_for_file("one.prn", printed), printed);
    for (const char* port : {"LPT2", "LPT3", "LPT4"}) {
        t.keys("p");
        ASSERT_TRUE(t.wait_for_row(8, port)) << t.screen();
    }
    t.keys("l");
    EXPECT_EQ(t.wait_for_file("four.prn", "\n"), "\n");
    t.keys("p");
    ASSERT_TRUE(t.wait_for_row(8, "LPT1")) << t.screen();
    t.keys("l");
    printed += "\n";
    EXPECT_EQ(t.wait_for_file("one.prn", printed), printed);
    EXPECT_FALSE(std::filesystem::exists(t.dir() + "/two.prn"));
    EXPECT_FALSE(std::filesystem::exists(t.dir() + "/three.prn"));
    press(t, {"x", "x"});
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();

    // Ctrl+D in the calendar deletes the month's memo after a question.
    ASSERT_TRUE(t.wait_for_row(13, "Lecture at the Royal Society")) << t.screen();
    t.keys("Right");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Cancel")) << t.screen();
    t.keys("C-d");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to delete this information?")) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.wait_gone("Lecture at the Royal Society")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Menu")) << t.screen();

    quit_dropping_changes(t);
}

TEST(MenusEndToEnd, FileMenuDeletesMakesNewAndImportsWithHelp) {
    if (!have_tmux()) GTEST_SKIP() << "tmux not installed";
    Tmux t(BIN + "; echo EXIT=$? > exit; echo AFTER-RUN; sleep 60");
    const std::string bytes = three_addresses();
    std::ofstream(t.dir() + "/people.LST", std::ios::binary) << bytes;
    start_with_book(t);
    std::ofstream(t.dir() + "/spare.LST", std::ios::binary) << bytes;

    // Delete: the browser lists people.LST and spare.LST; Right picks spare.LST.
    to_menu_bar(t);
    t.keys("f");
    ASSERT_TRUE(t.wait_for("spare.LST")) << t.screen();
    press(t, {"d", "Right"});
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to delete this file?")) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.wait_gone("spare.LST")) << t.screen();
    EXPECT_FALSE(std::filesystem::exists(t.dir() + "/spare.LST"));
    EXPECT_TRUE(std::filesystem::exists(t.dir() + "/people.LST"));

    // New: an existing name is refused; a new one is made as an empty book and becomes the file.
    t.keys("n");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l people");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(1, "File exists; use a different file name.")) << t.screen();
    t.keys("Home");  // the key that ends the message also acts in the name box
    t.keys("S-DC");
    ASSERT_TRUE(t.wait_gone("File exists")) << t.screen();
    t.keys("-l fresh");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(25, "[fresh.LST]")) << t.screen();
    EXPECT_EQ(t.file("fresh.LST").substr(0, 16), "\tQuillmarker 1.0");
    t.keys("x");
    ASSERT_TRUE(t.wait_gone("Active list:")) << t.screen();
    EXPECT_EQ(t.screen().find("Charles Babbage"), std::string::npos) << "New empties the book\n" << t.screen();

    // An ASCII file through Load opens the import screen, which has its own help.
    std::ofstream(t.dir() + "/notes.txt") << "Katherine Johnson\r\nNASA\r\n";
    t.keys("f");
    ASSERT_TRUE(t.wait_for("Active list:")) << t.screen();
    press(t, {"l"});
    t.keys("'*'");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l .txt");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("notes.txt")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Importing an ASCII file into Quillmarker")) << t.screen();
    ASSERT_TRUE(t.wait_for("Katherine Johnson")) << t.screen();
    t.keys("F1");
    ASSERT_TRUE(t.wait_for_row(3, "HELP for the IMPORT MENU")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Importing an ASCII file into Quillmarker")) << t.screen();
    t.keys("s");
    ASSERT_TRUE(t.wait_for("Save the imported file with the 'Save' command.")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_for("Katherine Johnson")) << t.screen();
    ASSERT_TRUE(t.wait_gone("Active list:")) << t.screen();
    EXPECT_EQ(t.file("fresh.LST").size(), 18u) << "the import has no file of its own yet";

    // Save over the empty book: the name box starts with the pattern; replacing asks first.
    to_menu_bar(t);
    t.keys("f");
    ASSERT_TRUE(t.wait_for("Active list:")) << t.screen();
    t.keys("s");
    ASSERT_TRUE(t.wait_for_row(25, "ESC-Undo")) << t.screen();
    t.keys("S-DC");
    t.keys("-l fresh");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_row(1, "Do you wish to replace this file?")) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.wait_gone("Do you wish to replace")) << t.screen();
    ASSERT_TRUE(t.wait_for_row(25, "[fresh.LST]")) << t.screen();
    t.keys("x");
    ASSERT_TRUE(t.wait_gone("Active list:")) << t.screen();
    to_menu_bar(t);
    t.keys("q");
    ASSERT_TRUE(t.wait_for("AFTER-RUN")) << "the import was saved, so Quit does not ask\n" << t.screen();
    EXPECT_EQ(t.file("exit"), "EXIT=0\n");
    EXPECT_EQ(book_file_names(t.dir() + "/fresh.LST"), std::vector<std::string>{"Katherine Johnson"});
}

}  // namespace
