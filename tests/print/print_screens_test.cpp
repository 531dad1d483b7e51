// The Print menu, the printer options and the envelope screen, driven by keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/book.h"
#include "screens/files/files.h"
#include "screens/print/print.h"
#include "print/print_support.h"
#include "shell/shell.h"
#include "support/harness.h"

namespace {

using namespace print_test;

// Drives the Print menu, the printer options box and the envelope screen with scripted keys, then
// checks the text screen, the speaker and the port files. run_menu feeds a key script to
// print_menu, and EnvelopeScreen puts 'e' in front of its keys so each envelope case starts from
// that menu. The helpers read rows, columns and attributes back from the screen. Cases that share
// a test body call reset_all() first and add again any address they need, because the screen, the
// tone list and the print state carry over between scripts. Each refused key adds two tones.
class PrintScreens : public PrintTest {
protected:
    bool run_menu(const std::vector<Step>& keys) {
        script(keys);
        return run_script([] { print_menu(); });
    }
    // The menu bar row: row 4, columns 14 to 71.
    std::string menu_row() { return row_text(4, 14, 71); }
    // The 1-based item of the Print menu drawn in `attr`, 0 for none.
    int print_item_in(uint8_t attr) {
        // The first screen column of each of the six items. The probe two columns further in falls
        // on a letter of the item's name, e.g. column 17 is the n of Envelope and column 28 the d
        // of Address.
        static constexpr int COLUMN[6] = {15, 26, 36, 44, 55, 65};
        for (int i = 0; i < 6; ++i)
            if (attr_at(COLUMN[i] + 2, 4) == attr) return i + 1;
        return 0;
    }
};

TEST_F(PrintScreens, POnTheMenuBarOpensThePrintMenuOnEnvelope) {
    // The menu hangs from the Print title, which is framed in columns 19 to 25 of row 2, and the
    // box's top edge joins it on row 3.
    script({ch('p')});
    EXPECT_FALSE(run_script([] { show_main_screen(); }));
    EXPECT_EQ(menu_row(), "  Envelope   Address   Label   Calendar   Options   Exit  ");
    EXPECT_EQ(row_text(2, 19, 25), "│Print│");
    EXPECT_EQ(row_text(3, 13, 26), "╔═════╧═════╧═");
    EXPECT_EQ(print_item_in(0x20), 1);
    EXPECT_EQ(attr_at(27, 4), 0x02) << "hot letter A";
    EXPECT_EQ(attr_at(67, 4), 0x02) << "Exit's hot letter is its x";
    EXPECT_EQ(attr_at(66, 4), 0x07);
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST_F(PrintScreens, MenuKeys) {
    struct Case {
        const char* what;
        std::vector<Step> keys;
        int highlighted;
        int tones;
    };
    // Left and Right wrap between Envelope and Exit. End jumps to Exit and Home to Envelope. ESC
    // leaves the highlight where it is and makes no sound. Up and a key with no character (scan
    // 0x1E, ASCII 0) are each refused with two tones.
    const std::vector<Case> cases = {
        {"Left from Envelope wraps to Exit", {key(KEY_LEFT)}, 6, 0},
        {"Right from Exit wraps to Envelope", {key(KEY_END), key(KEY_RIGHT)}, 1, 0},
        {"Home", {key(KEY_RIGHT), key(KEY_RIGHT), key(KEY_HOME)}, 1, 0},
        {"ESC does nothing, silently", {key(KEY_ESC)}, 1, 0},
        {"Up is refused", {key(KEY_UP)}, 1, 2},
        {"Alt+A (no character) is refused", {key(KeyEvent{0x1E, 0})}, 1, 2},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, since the tone list and the highlighted item would
        // otherwise carry over.
        reset_all();
        EXPECT_FALSE(run_menu(c.keys)) << c.what;
        EXPECT_EQ(print_item_in(0x20), c.highlighted) << c.what;
        EXPECT_EQ(static_cast<int>(speaker.tones.size()), c.tones) << c.what;
    }
}

TEST_F(PrintScreens, LettersPrintTheCurrentAddressAndXLeaves) {
    add_address("Ada Lovelace");
    // Letters choose items without Enter, in either case. 'l' prints the label and 'A' the address
    // sheet, and both jobs are appended to the LPT1 file in that order.
    EXPECT_FALSE(run_menu({ch('l'), ch('A')}));
    EXPECT_EQ(printed(), lines(2) + " Ada Lovelace\r\n" + lines(2) + "\r\n" + "\r\n" + spaces(7) + "Ada Lovelace\r\n" + lines(2));
    EXPECT_EQ(print_item_in(0x20), 2) << "the last letter's item stays highlighted";
    EXPECT_EQ(row_text(1, 1, 61), spaces(61));
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");

    reset_all();
    add_address("Ada Lovelace");
    // End then Enter chooses Exit.
    EXPECT_FALSE(run_menu({key(KEY_END), key(KEY_ENTER)}));
    EXPECT_NE(menu_row(), "  Envelope   Address   Label   Calendar   Options   Exit  ") << "Exit closed the menu";
    EXPECT_EQ(row_text(3, 1, 1), "═") << "the list title is double again";
}

TEST_F(PrintScreens, F1ShowsThePrintingHelpFromEveryPrintScreen) {
    // Help comes up from the menu itself, from the options box, from the envelope screen's menu,
    // and from the send box that Left reaches there.
    const std::vector<std::vector<Step>> cases = {
        {key(KEY_F1)},
        {ch('o'), key(KEY_F1)},
        {ch('e'), key(KEY_F1)},
        {ch('e'), key(KEY_LEFT), key(KEY_F1)},
    };
    for (const std::vector<Step>& keys : cases) {
        reset_all();
        add_address("Ada Lovelace");
        EXPECT_FALSE(run_menu(keys));
        EXPECT_NE(row_text(3).find("HELP for the PRINT MENU"), std::string::npos) << keys.size() << "\n" << screen_text();
    }
}

TEST_F(PrintScreens, OptionsFeedThePaperAndStepThePort) {
    // The options box opens in columns 54 to 68 with Line Feed highlighted. Meanwhile Options on
    // the menu bar is drawn in 0x0E.
    EXPECT_FALSE(run_menu({ch('o')}));
    EXPECT_EQ(row_text(5, 54, 68), "╦═════════════╦");
    EXPECT_EQ(row_text(6, 56, 66), " Line Feed ");
    EXPECT_EQ(row_text(7, 56, 66), " Form Feed ");
    EXPECT_EQ(row_text(8, 56, 66), " Port LPT1 ");
    EXPECT_EQ(row_text(9, 56, 66), " Exit      ");
    EXPECT_TRUE(attrs_are(6, 56, 66, 0x20));
    EXPECT_EQ(print_item_in(0x0E), 5) << "the Print menu's row is not live meanwhile";

    const std::vector<std::string> names = {" LPT2 ", " LPT3 ", " LPT4 ", " LPT1 "};
    // Each 'p' steps the port once. printer_port counts from 0 for LPT1, so presses % 4 gives the
    // expected index: one press gives LPT2 (1), and four presses come back to LPT1 (0).
    for (int presses = 1; presses <= 4; ++presses) {
        reset_all();
        std::vector<Step> keys = {ch('o')};
        for (int i = 0; i < presses; ++i) keys.push_back(ch('p'));
        EXPECT_FALSE(run_menu(keys));
        EXPECT_EQ(row_text(8, 61, 66), names[static_cast<size_t>(presses - 1)]);
        EXPECT_EQ(print_state.printer_port, presses % 4);
    }

    // A stopped job does not block the paper commands; they go to the port chosen.
    reset_all();
    print_state.print_job_active = false;
    // 'l' sends a line feed to LPT1 and 'F' a form feed. Down moves to Port, Enter steps it to
    // LPT2, and the last 'l' sends its line feed there. So LPT1 receives "\n\f" and LPT2 receives
    // "\n".
    EXPECT_FALSE(run_menu({ch('o'), ch('l'), ch('F'), key(KEY_DOWN), key(KEY_ENTER), ch('l')}));
    EXPECT_EQ(printed(1), "\n\f");
    EXPECT_EQ(printed(2), "\n");
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");

    reset_all();
    // Each refused arrow costs two tones, hence four in all. Then 'x' closes the box.
    EXPECT_FALSE(run_menu({ch('o'), key(KEY_LEFT), key(KEY_RIGHT), ch('x')}));
    EXPECT_EQ(speaker.tones.size(), 4u) << "Left and Right are refused";
    EXPECT_EQ(print_item_in(0x20), 5) << "the Print menu is live again on Options";
    EXPECT_EQ(row_text(6, 56, 66), spaces(11)) << "the box is gone";
}

TEST_F(PrintScreens, OptionsSayWhereThePortGoesCutToFit) {
    // The message row shows "LPTn: " and the destination, filled to 60 columns from column 2. A
    // longer value is cut and ends in "...": "LPT3: " (6) + the bar and 50 x's (51) + "..." (3)
    // make exactly 60.
    point_port(2, "|lp -d PDF");
    point_port(3, "|" + std::string(70, 'x'));
    struct Case {
        int presses;
        std::string row;
    };
    const std::vector<Case> cases = {
        {0, "LPT1: " + (dir_ / "LPT1.out").string()},
        {1, "LPT2: |lp -d PDF"},
        {2, "LPT3: |" + std::string(50, 'x') + "..."},
    };
    for (const Case& c : cases) {
        reset_all();
        std::vector<Step> keys = {ch('o')};
        for (int i = 0; i < c.presses; ++i) keys.push_back(ch('p'));
        EXPECT_FALSE(run_menu(keys));
        EXPECT_EQ(row_text(1, 2, 61), c.row + spaces(60 - static_cast<int>(c.row.size()))) << c.presses;
    }
}

TEST_F(PrintScreens, WithoutMemoryForTheirScreenBuffersNothingOpens) {
    struct Case {
        const char* what;
        void (*screen)();
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the Print menu", print_menu, "Insufficient memory; unable to print. . .press a key."},
        {"the options", printer_options, "Insufficient memory; unable to modify. . .press a key."},
        {"the envelope screen", envelope_screen, "Insufficient memory; unable to print. . .press a key."},
    };
    for (const Case& c : cases) {
        reset_all();
        std::vector<std::string> seen;
        // Every wait first records the message row, because the message is gone by the time
        // run_script returns.
        auto inner = backend.wait_input;
        backend.wait_input = [&seen, inner](int timeout) {
            seen.push_back(row_text(1, 2, 61));
            inner(timeout);
        };
        // With heap.fail set, the screen buffers cannot be had. The one Enter answers the message,
        // and the screen then returns without drawing anything.
        heap.fail = true;
        script({key(KEY_ENTER)});
        EXPECT_TRUE(run_script(c.screen)) << c.what << " returns after the key";
        bool shown = false;
        // rfind at position 0 tests whether a recorded row starts with the message.
        for (const std::string& r : seen) shown = shown || r.rfind(c.message, 0) == 0;
        EXPECT_TRUE(shown) << c.what;
        EXPECT_EQ(row_text(1, 1, 61), spaces(61)) << c.what;
        EXPECT_EQ(row_text(6, 56, 66), spaces(11)) << c.what << ": nothing drawn";
    }
}

class EnvelopeScreen : public PrintScreens {
protected:
    // Ada and Cy get list bits 1 and Bob gets none, so stepping within the list of slot 1 skips
    // Bob. Ada is made current, and both boxes open on her.
    void SetUp() override {
        PrintScreens::SetUp();
        lists.slots[1].name = "Friends";
        add_address("Ada", 1);
        add_address("Bob", 0);
        add_address("Cy", 1);
        book.current = nth_address(0);
    }
    bool run_envelope(std::vector<Step> keys) {
        keys.insert(keys.begin(), ch('e'));
        return run_menu(keys);
    }
    // The send box text is row 17, columns 40–71, and the return box text is row 8, columns 5–36.
    // Both are 32 columns wide, which is why shown() pads a name to 32.
    std::string send_line() { return row_text(17, 40, 71); }
    std::string return_line() { return row_text(8, 5, 36); }
    static std::string shown(const std::string& name) { return name + spaces(32 - static_cast<int>(name.size())); }
};

TEST_F(EnvelopeScreen, OpensOnTheCurrentAddressInBothBoxes) {
    // With no list active, the send box is titled Entire List. Print starts highlighted, Margin
    // shows 1, and Envelope on the menu bar is dimmed to 0x0E.
    EXPECT_FALSE(run_envelope({}));
    EXPECT_EQ(return_line(), shown("Ada"));
    EXPECT_EQ(send_line(), shown("Ada"));
    EXPECT_EQ(row_text(15, 48, 62), "─ Entire List ─");
    EXPECT_EQ(row_text(5, 13, 13), "╩");
    EXPECT_EQ(row_text(3, 80, 80), "─");
    EXPECT_EQ(row_text(6, 67, 74), " Print  ");
    EXPECT_TRUE(attrs_are(6, 67, 74, 0x20));
    EXPECT_EQ(row_text(8, 67, 78), " Margin    1");
    EXPECT_EQ(row_text(6, 3, 3), "┌") << "boxes single-lined without the focus";
    EXPECT_EQ(print_item_in(0x0E), 1);

    reset_all();
    // Puts the ┐ corner byte (0xBF) at column 80 of row 3 before opening. Closing must then bring
    // back that corner, not leave the screen's "─".
    put_char(80, 3, 0xBF, ATTR_FRAME);
    EXPECT_FALSE(run_envelope({ch('x')}));
    EXPECT_EQ(row_text(3, 80, 80), "┐") << "closing restores the calendar's corner";
}

TEST_F(EnvelopeScreen, LeftAndRightGoRoundTheBoxesAndBackToTheRememberedItem) {
    struct Case {
        std::vector<Step> keys;
        const char* focus;  // "send", "return" or the menu item's text
    };
    // Left goes from the menu to the send box, then to the return box, then back to the menu;
    // Right runs the other way round. The menu keeps its item: Down moves from Print to Clear, and
    // Clear is highlighted again after a round of the boxes. Up from Print wraps to Exit, and ESC
    // in a box returns to the remembered item.
    const std::vector<Case> cases = {
        {{key(KEY_DOWN), key(KEY_LEFT)}, "send"},
        {{key(KEY_DOWN), key(KEY_LEFT), key(KEY_LEFT)}, "return"},
        {{key(KEY_DOWN), key(KEY_LEFT), key(KEY_LEFT), key(KEY_LEFT)}, " Clear  "},
        {{key(KEY_RIGHT)}, "return"},
        {{key(KEY_RIGHT), key(KEY_RIGHT)}, "send"},
        {{key(KEY_END), key(KEY_RIGHT), key(KEY_RIGHT), key(KEY_RIGHT)}, " Exit   "},
        {{key(KEY_UP), key(KEY_LEFT), key(KEY_ESC)}, " Exit   "},
    };
    for (const Case& c : cases) {
        reset_all();
        add_address("Ada");
        EXPECT_FALSE(run_envelope(c.keys));
        const std::string focus = c.focus;
        // The focused box has a double frame and 0x0E text; the other box keeps a single frame.
        if (focus == "send") {
            EXPECT_EQ(row_text(15, 38, 38), "╔");
            EXPECT_TRUE(attrs_are(17, 40, 42, 0x0E));
            EXPECT_EQ(row_text(6, 3, 3), "┌");
        } else if (focus == "return") {
            EXPECT_EQ(row_text(6, 3, 3), "╔");
            EXPECT_TRUE(attrs_are(8, 5, 7, 0x0E));
            EXPECT_EQ(row_text(15, 38, 38), "┌");
        } else {
            bool found = false;
            for (int row = 6; row <= 9; ++row)
                if (attrs_are(row, 67, 74, 0x20)) {
                    EXPECT_EQ(row_text(row, 67, 74), focus);
                    found = true;
                }
            EXPECT_TRUE(found) << focus;
        }
        if (focus == "send" || focus == "return") {
            EXPECT_EQ(attr_at(68, 6), 0x07) << "the menu is dimmed";
        }
    }
}

TEST_F(EnvelopeScreen, PageKeysStepTheSendBoxWithinTheListAndTheReturnBoxOverTheBook) {
    lists.active = 1;
    // With slot 1 active, PageDown moves the send box from Ada to Cy, skipping Bob. The return box
    // steps over the whole book, so its PageDown reaches Bob.
    EXPECT_FALSE(run_envelope({key(KEY_LEFT), key(KEY_PGDN), key(KEY_LEFT), key(KEY_PGDN)}));
    EXPECT_EQ(send_line(), shown("Cy")) << "Bob is not in Friends";
    EXPECT_EQ(return_line(), shown("Bob"));
    EXPECT_EQ(row_text(15, 50, 60), "─ Friends ─");

    // PageDown and PageUp stop at the list's last and first members instead of wrapping.
    EXPECT_FALSE(run_envelope({key(KEY_LEFT), key(KEY_PGDN), key(KEY_PGDN), key(KEY_PGUP), key(KEY_PGUP), key(KEY_PGUP)}));
    EXPECT_EQ(send_line(), shown("Ada")) << "the ends of the chain keep the address";
}

TEST_F(EnvelopeScreen, ClearEmptiesBothBoxesAndPageKeysBringBackWhatTheyHeld) {
    // With no list active, PageDown takes the send box to Bob. ESC goes back to the menu, 'c'
    // clears both boxes, and 'p' prints 18 blank lines after the carriage return.
    EXPECT_FALSE(run_envelope({key(KEY_LEFT), key(KEY_PGDN), key(KEY_ESC), ch('c'), ch('p')}));
    EXPECT_EQ(printed(), "\r" + lines(18));
    EXPECT_EQ(send_line(), spaces(32));
    EXPECT_EQ(return_line(), spaces(32));

    reset_all();
    add_address("Ada");
    add_address("Bob");
    book.current = nth_address(0);
    // After Clear, the first page key in a box brings back the address it held instead of
    // stepping. PageUp in the send box restores Bob rather than moving to Ada, and PageDown in the
    // return box restores Ada rather than Bob.
    EXPECT_FALSE(run_envelope({key(KEY_LEFT), key(KEY_PGDN), key(KEY_ESC), ch('c'), key(KEY_LEFT), key(KEY_PGUP),
                               key(KEY_LEFT), key(KEY_PGDN)}));
    EXPECT_EQ(send_line(), shown("Bob")) << "the address it had before the Clear, not moved";
    EXPECT_EQ(return_line(), shown("Ada"));
}

TEST_F(EnvelopeScreen, PrintSendsTheTwoBoxesAtTheMargin) {
    // Right reaches the return box and PageDown sets it to Bob. ESC returns to the menu on Print,
    // and Enter prints Bob at margin 1, then Ada 26 columns in.
    EXPECT_FALSE(run_envelope({key(KEY_RIGHT), key(KEY_PGDN), key(KEY_ESC), key(KEY_ENTER)}));
    EXPECT_EQ(printed(), "\r Bob\r\n" + lines(4) + lines(4) + spaces(26) + "Ada\r\n" + lines(4) + lines(4));
    EXPECT_TRUE(attrs_are(6, 67, 74, 0x20)) << "the menu is live again after printing";
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST_F(EnvelopeScreen, MarginEntry) {
    struct Case {
        const char* what;
        std::vector<Step> typed;
        int margin;
    };
    // Typing fills at most two cells. "4x" leaves 4, two blanks read as 0, and ESC drops the
    // typing and keeps the margin at 1.
    const std::vector<Case> cases = {
        {"a digit and a letter", {ch('4'), ch('x'), key(KEY_ENTER)}, 4},
        {"two blanks", {ch(' '), ch(' '), key(KEY_ENTER)}, 0},
        {"two digits", {ch('9'), ch('9'), key(KEY_ENTER)}, 99},
        {"ESC keeps the margin", {ch('7'), key(KEY_ESC)}, 1},
    };
    for (const Case& c : cases) {
        reset_all();
        add_address("Ada");
        std::vector<Step> keys = {ch('m')};
        keys.insert(keys.end(), c.typed.begin(), c.typed.end());
        EXPECT_FALSE(run_envelope(keys)) << c.what;
        EXPECT_EQ(print_state.envelope_margin, c.margin) << c.what;
        EXPECT_EQ(row_text(8, 75, 78), " " + format_number(c.margin, 10, 4)) << c.what;
        EXPECT_EQ(row_text(25, 26, 32), "-Menu  ") << c.what;
    }

    reset_all();
    add_address("Ada");
    // A lone 'm' leaves the editor open when the script ends, so the editing state can be checked.
    EXPECT_FALSE(run_envelope({ch('m')}));
    EXPECT_EQ(row_text(8, 75, 78), "»1 «") << "brackets round the two cells being edited";
    EXPECT_EQ(row_text(25, 26, 32), "-Undo  ");
    EXPECT_EQ(attr_at(68, 6), 0x07) << "the menu is dimmed meanwhile";
    EXPECT_TRUE(attrs_are(8, 67, 74, 0x0E));
}

}  // namespace
