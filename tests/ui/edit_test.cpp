/*
 * Tests the field editor through the in-process harness. run_editor plays a calling screen: it
 * draws the text and the cursor, then loops edit_field and idle_tick over scripted keys until a
 * non-zero result or the end of the script. Most tests are case tables, each case starting from
 * reset_all and checked on the resulting text, the cursor's index and cell, the result, the grid
 * via box_shows, and the tones heard. Later sections call single steps (moves, Home/End,
 * Backspace, drawing, buffer set-up, load and store) directly, without the key loop.
 */
#include "ui/edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/harness.h"

namespace {

// Boxes are given as left, top, right, bottom, all inclusive: columns 10..14 make five cells.
constexpr EditBox ROW5{10, 5, 14, 5};   // one row of five cells
constexpr EditBox ROW18{10, 5, 27, 5};  // one row of eighteen, the size of an address line
constexpr EditBox GRID{20, 8, 24, 10};  // three rows of five

class Edit : public ::testing::Test {
protected:
    // Each test starts from a blank screen in attribute 0x07, an empty speaker and the fake clock
    // at its start time.
    void SetUp() override { reset_all(); }
};

// Maps a text index to its cell row by row. In GRID, index 7 is at column 20 + 7 % 5 = 22, row 8 +
// 7 / 5 = 9.
EditCursor cursor_at(const EditBox& box, int index) {
    return EditCursor{index, box.left + index % box.width(), box.top + index / box.width()};
}

// The box shows the text cell by cell, in the text pair except the cursor's cell.
::testing::AssertionResult box_shows(const EditBox& box, const std::string& text, const EditCursor& cursor,
                                     uint8_t text_attr = 0x03, uint8_t cursor_attr = 0x50) {
    // Only the first text.size() cells are compared. The cell at the cursor's index must carry
    // cursor_attr and every other cell text_attr; the first mismatch fails with the whole screen
    // attached.
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        const EditCursor at = cursor_at(box, i);
        const uint8_t want_attr = i == cursor.index ? cursor_attr : text_attr;
        if (char_at(at.column, at.row) != static_cast<uint8_t>(text[static_cast<size_t>(i)]) ||
            attr_at(at.column, at.row) != want_attr)
            return ::testing::AssertionFailure()
                   << "cell " << i << " at (" << at.column << "," << at.row << ") shows '" << char(char_at(at.column, at.row))
                   << "' in " << std::hex << int(attr_at(at.column, at.row)) << ", expected '" << text[static_cast<size_t>(i)]
                   << "' in " << int(want_attr) << "\n"
                   << screen_text();
    }
    return ::testing::AssertionSuccess();
}

struct Outcome {
    std::string text;
    EditCursor cursor;
    int result;
    // False when the script ran out while the result was still 0, which is how a case shows the
    // editor kept waiting.
    bool returned;  // the loop ended with a result rather than waiting for more keys
};

// What a calling screen does: draw the text and the cursor, then edit_field and
// the idle work until there is a result (or the script runs out).
Outcome run_editor(const EditBox& box, std::string text, int index, const std::vector<Step>& keys) {
    // The text keeps its starting length for the whole run; edit_field is never given a different
    // one.
    const int len = static_cast<int>(text.size());
    EditCursor cursor = cursor_at(box, index);
    show_edit_text(text, len, box, cursor, 1);
    draw_edit_cursor(text, cursor);
    script(keys);
    int result = 0;
    // idle_tick runs between keys as it would on a calling screen, so timed work such as the
    // character note can expire here.
    bool returned = run_script([&] {
        while (result == 0) {
            edit_field(text, len, box, cursor, result);
            idle_tick();
        }
    });
    return Outcome{text, cursor, result, returned};
}

// Fifteen letters filling GRID with no blank anywhere, so an insert finds no room in any row.
const std::string ABC_GRID = "abcde" "fghij" "klmno";

// ---------------------------------------------------------------- keys through edit_field

TEST_F(Edit, KeysEditTheTextAndTheScreenFollows) {
    struct Case {
        const char* name;
        EditBox box;
        std::string before;
        int index;
        std::vector<Step> keys;
        bool insert;
        std::string after;
        int index_after;
        int result;
    };
    // The held bits travel with the key in its QueuedKey, not as a separate shift state.
    const Step SHIFT_DEL = key(KEY_DEL, SHIFT_LEFT);
    const Step SHIFT_BACKSPACE = key(KEY_BACKSPACE, SHIFT_LEFT);
    // An insert pushes characters into the next row only while the current row is full. In "abcde"
    // "fg   " "hijkl", an x at 1 pushes the e into row 2, which absorbs it because it ends in two
    // blanks, so row 3 is untouched.
    const std::vector<Case> cases = {
        // typing
        {"overwrite", ROW5, "abcde", 2, {ch('x')}, false, "abxde", 3, 0},
        {"overwrite at a row end goes on to the next row", GRID, ABC_GRID, 4, {ch('x')}, false,
         "abcdx" "fghij" "klmno", 5, 0},
        {"insert on a full one-row field drops the last character", ROW5, "abcde", 0, {ch('x')}, true, "xabcd", 1, 0},
        {"insert into a row with room pushes that row only", GRID, "ab   " "cdefg" "hijkl", 0, {ch('x')}, true,
         "xab  " "cdefg" "hijkl", 1, 0},
        {"the push stops at the row that ends in two blanks", GRID, "abcde" "fg   " "hijkl", 1, {ch('x')}, true,
         "axbcd" "efg  " "hijkl", 2, 0},
        {"a row ending in one blank does not stop the push", GRID, "abcde" "fghi " "jk   ", 1, {ch('x')}, true,
         "axbcd" "efghi" " jk  ", 2, 0},
        {"with no room anywhere the text's last character is lost", GRID, ABC_GRID, 0, {ch('x')}, true,
         "xabcd" "efghi" "jklmn", 1, 0},
        {"typing at the bottom-right cell replaces it and stays", GRID, ABC_GRID, 14, {ch('x'), ch('y')}, false,
         "abcde" "fghij" "klmny", 14, 0},
        {"inserting at the bottom-right cell replaces it and stays", GRID, ABC_GRID, 14, {ch('x')}, true,
         "abcde" "fghij" "klmnx", 14, 0},
        {"keypad dot without Shift types a dot", GRID, ABC_GRID, 7, {key(KeyEvent{0x53, '.'})}, false,
         "abcde" "fg.ij" "klmno", 8, 0},
        {"keypad 8 under Num Lock types 8, not Up", GRID, ABC_GRID, 7, {key(KeyEvent{0x48, '8'})}, false,
         "abcde" "fg8ij" "klmno", 8, 0},
        {"Ins switches insert mode silently for the next character", ROW5, "abcde", 0, {key(KEY_INS), ch('x')}, false,
         "xabcd", 1, 0},
        // deleting
        {"Del mid-row closes up within the row", GRID, ABC_GRID, 6, {key(KEY_DEL)}, false,
         "abcde" "fhij " "klmno", 6, 0},
        {"Del on the last character of a row", GRID, "abcde" "fg   " "hi   ", 4, {key(KEY_DEL)}, false,
         "abcd " "fg   " "hi   ", 4, 0},
        {"Del on a trailing blank moves the rest of the text up to the cursor", GRID, "ab   " "cd   " "ef   ", 2,
         {key(KEY_DEL)}, false, "abcd " "  ef " "     ", 2, 0},
        {"Backspace mid-row", GRID, ABC_GRID, 7, {key(KEY_BACKSPACE)}, false, "abcde" "fhij " "klmno", 6, 0},
        {"Backspace at the left column of row 2 does nothing", GRID, ABC_GRID, 5, {key(KEY_BACKSPACE)}, false,
         ABC_GRID, 5, 0},
        {"Backspace at the first cell does nothing", GRID, ABC_GRID, 0, {key(KEY_BACKSPACE)}, false, ABC_GRID, 0, 0},
        {"Shift+Del mid-row blanks the rest of that row only", GRID, ABC_GRID, 7, {SHIFT_DEL}, false,
         "abcde" "fg   " "klmno", 7, 0},
        {"right Shift with the keypad's Del does the same", GRID, ABC_GRID, 7, {key(KeyEvent{0x53, '.'}, SHIFT_RIGHT)},
         false, "abcde" "fg   " "klmno", 7, 0},
        {"Shift+Backspace blanks the row up to the cursor", GRID, ABC_GRID, 8, {SHIFT_BACKSPACE}, false,
         "abcde" "   ij" "klmno", 8, 0},
        // Shift belongs to the key it was held with, also when keys come in a burst
        {"burst of Del, Shift+Backspace, Shift+Del, Enter", GRID, ABC_GRID, 7,
         {Step{{QueuedKey{0x53, 0, 0}, QueuedKey{0x0E, 8, SHIFT_RIGHT}, QueuedKey{0x53, 0, SHIFT_LEFT},
                QueuedKey{0x1C, 13, 0}}}},
         false, "abcde" "     " "klmno", 7, EDIT_ACCEPT},
        // moves
        {"Right at a row end wraps", GRID, ABC_GRID, 4, {key(KEY_RIGHT)}, false, ABC_GRID, 5, 0},
        {"Left at a row start wraps", GRID, ABC_GRID, 5, {key(KEY_LEFT)}, false, ABC_GRID, 4, 0},
        {"Right at the bottom-right cell stays", GRID, ABC_GRID, 14, {key(KEY_RIGHT)}, false, ABC_GRID, 14, 0},
        {"Left at the top-left cell stays", GRID, ABC_GRID, 0, {key(KEY_LEFT)}, false, ABC_GRID, 0, 0},
        {"Down", GRID, ABC_GRID, 2, {key(KEY_DOWN)}, false, ABC_GRID, 7, 0},
        {"Up at the top row stays", GRID, ABC_GRID, 2, {key(KEY_UP)}, false, ABC_GRID, 2, 0},
        {"PgDn then Up", GRID, ABC_GRID, 2, {key(KEY_PGDN), key(KEY_UP)}, false, ABC_GRID, 7, 0},
        {"PgUp keeps the column", GRID, ABC_GRID, 13, {key(KEY_PGUP)}, false, ABC_GRID, 3, 0},
        {"End then Home on a one-row field", ROW18, "Jane Doe          ", 3, {key(KEY_END), key(KEY_HOME)}, false,
         "Jane Doe          ", 0, 0},
        // leaving
        {"ESC cancels", ROW5, "abcde", 2, {key(KEY_ESC)}, false, "abcde", 2, EDIT_CANCEL},
        {"Enter accepts", ROW5, "abcde", 2, {key(KEY_ENTER)}, false, "abcde", 2, EDIT_ACCEPT},
        {"typing then Enter", ROW5, "     ", 0, {ch('a'), ch('b'), key(KEY_ENTER)}, true, "ab   ", 2, EDIT_ACCEPT},
    };
    // Each case resets and sets insert mode directly. A case whose keys never end the field runs
    // out of script, so returned must match result != 0. None of these keys may make a sound.
    for (const Case& c : cases) {
        reset_all();
        input.insert_on = c.insert;
        input.num_lock = true;  // the editor does no keypad translation, Num Lock or not
        const Outcome out = run_editor(c.box, c.before, c.index, c.keys);
        EXPECT_EQ(out.text, c.after) << c.name;
        EXPECT_EQ(out.cursor.index, c.index_after) << c.name;
        const EditCursor want = cursor_at(c.box, c.index_after);
        EXPECT_EQ(out.cursor.column, want.column) << c.name;
        EXPECT_EQ(out.cursor.row, want.row) << c.name;
        EXPECT_EQ(out.result, c.result) << c.name;
        EXPECT_EQ(out.returned, c.result != 0) << c.name;
        EXPECT_TRUE(box_shows(c.box, out.text, out.cursor)) << c.name;
        EXPECT_TRUE(speaker.tones.empty()) << c.name;
    }
}

// A refused key leaves text, cursor and screen as they were and plays 1047 then 523. The result
// stays 0, so each run ends on the empty script.
TEST_F(Edit, KeysWithoutAMeaningAreRefusedWithTwoTones) {
    struct Case {
        const char* name;
        Step key;
    };
    const Case cases[] = {
        {"Tab", key(KEY_TAB)},
        {"Shift+Tab", key(KEY_SHIFT_TAB)},
        {"Ctrl-Break", brk()},
        {"F5", key(KeyEvent{0x3F, 0})},
        {"F10", key(KEY_F10)},
        {"Alt+A", key(KeyEvent{0x1E, 0})},
        {"Ctrl+A", key(KeyEvent{0x1E, 0x01})},
        {"Ctrl+Enter", key(KeyEvent{0x1C, 10})},
        {"Ctrl+Backspace (0x7F)", key(KeyEvent{0x0E, 0x7F})},
        {"a glyph of code page 437 below the blank", key(KeyEvent{0x00, 0x1A})},
        {"a character code page 437 lacks", key(KeyEvent{SCAN_UNTYPABLE, ASCII_UNTYPABLE})},
        {"0xFF, the code page's other blank", key(KeyEvent{0x00, 0xFF})},
    };
    // The cursor starts at index 7 of the full grid, away from every edge, so no refusal can be
    // taken for a move stopped by a wall.
    for (const Case& c : cases) {
        reset_all();
        const Outcome out = run_editor(GRID, ABC_GRID, 7, {c.key});
        EXPECT_EQ(speaker.tones, (std::vector<int>{1047, 523})) << c.name;
        EXPECT_EQ(out.text, ABC_GRID) << c.name;
        EXPECT_EQ(out.cursor.index, 7) << c.name;
        EXPECT_EQ(out.result, 0) << c.name;
        EXPECT_TRUE(box_shows(GRID, out.text, out.cursor)) << c.name;
    }
}

// Letters of code page 437 are typed like any other; a letter the code page lacks is
// typed as its one-letter Latin spelling; a character without one is refused, and only
// that character is dropped, typed or pasted, with one tone at most for a paste.
TEST_F(Edit, TypedAndPastedTextAgainstTheResultingText) {
    // Columns 17..47 give 17 + 31 - 1 = 47, the 31 cells that store_edit_text below is given.
    constexpr EditBox LINE{17, 6, 47, 6};  // an address line of 31 cells
    const std::string many_x(10000, 'x');
    struct Case {
        const char* name;
        Step input;
        std::string stored;  // code page 437
        int refusals;        // two-tone signals heard
    };
    const Case cases[] = {
        {"typed accents", burst("Müller and more"), "M\x81ller and more", 0},
        {"pasted accents", paste("AéBC"), "A\x82" "BC", 0},
        {"signs and Greek", paste("½£ßΩ±°"), "\xAB\x9C\xE1\xEA\xF1\xF8", 0},
        {"a refused character inside a paste", paste("A€BC"), "ABC", 1},
        {"one tone for every refusal of one paste", paste("a€b中c→d"), "abcd", 1},
        {"a paste longer than the line after a refused one", paste("→" + many_x), std::string(31, 'x'), 1},
        {"typed fast, a refused character drops only itself", burst("A€BC"), "ABC", 1},
        {"typed fast, a letter the code page lacks is spelled", burst("Zoë Müller-Łukasik"),
         "Zo\x89 M\x81ller-Lukasik", 0},
        {"pasted, the same", paste("Erdős Ţiriac"), "Erdos Tiriac", 0},
        {"a character the code page lacks, typed alone", burst("中"), "", 1},
    };
    // Each case starts from 31 blanks at index 0 and ends with Enter. store_edit_text drops the
    // trailing blanks before comparing. Each refusal adds the pair 1047, 523 and one bell. In the
    // long paste, only the arrow is refused: extra x's keep replacing the bottom-right cell, so 31
    // x's remain and there is no second signal.
    for (const Case& c : cases) {
        reset_all();
        const Outcome out = run_editor(LINE, std::string(31, ' '), 0, {c.input, key(KEY_ENTER)});
        EXPECT_EQ(out.result, EDIT_ACCEPT) << c.name;
        EXPECT_EQ(store_edit_text(out.text, 31), c.stored) << c.name;
        std::vector<int> tones;
        for (int i = 0; i < c.refusals; ++i) tones.insert(tones.end(), {1047, 523});
        EXPECT_EQ(speaker.tones, tones) << c.name;
        EXPECT_EQ(speaker.bells, c.refusals) << c.name;
    }

    // Two pastes, each with a refused character: a tone for each.
    reset_all();
    // The one-tone limit is per paste, so two pastes that each hold a refused character give two
    // bells.
    const Outcome out = run_editor(LINE, std::string(31, ' '), 0, {paste("a€b"), paste("c€d"), key(KEY_ENTER)});
    EXPECT_EQ(store_edit_text(out.text, 31), "abcd");
    EXPECT_EQ(speaker.bells, 2);

    // A file name box takes only ASCII: the file system's names are not code page 437.
    reset_all();
    // The fifth field marks a file-name box. There, ü is dropped rather than stored as a code page
    // 437 letter, so the text reads Mller.
    constexpr EditBox NAME_BOX{33, 8, 76, 8, true};
    const Outcome name = run_editor(NAME_BOX, std::string(44, ' '), 0, {paste("Müller"), key(KEY_ENTER)});
    EXPECT_EQ(store_edit_text(name.text, 44), "Mller");
}

// The tone alone does not say what was wrong: the character is named on the message row,
// over what was there, for a moment that keys typed after it do not cut short.
TEST_F(Edit, ACharacterWithoutASpellingIsNamedOnTheMessageRowForAMoment) {
    // The note is shown over what is on row 1 and must put it back afterwards, so the row is
    // captured before editing starts.
    constexpr EditBox LINE{17, 6, 47, 6};
    put_text(2, 1, "Find: mul", ATTR_PLAIN);
    const std::string before = row_text(1, 1, 61);
    std::string during, later, after;
    bool in_error_colour = false;
    // The first capture runs right after the burst. The second runs halfway through the note's
    // time, after a further key. The third runs once the full time has passed.
    script({burst("a€b"), happen([&] {
                during = row_text(1, 1, 61);
                in_error_colour = attrs_are(1, 2, 35, ATTR_ERROR.colour);
            }), pause(CHARACTER_NOTE_MS / 2), ch('c'),
            happen([&] { later = row_text(1, 1, 61); }), pause(CHARACTER_NOTE_MS / 2),
            happen([&] { after = row_text(1, 1, 61); }), key(KEY_ENTER)});
    std::string text(31, ' ');
    EditCursor cursor = cursor_at(LINE, 0);
    // run_edit_field is the whole loop and returns on Enter. The checks below are asserted only
    // when it did.
    ASSERT_TRUE(run_script([&] { run_edit_field(text, 31, LINE, cursor); }));
    EXPECT_EQ(store_edit_text(text, 31), "abc");
    const std::string note = " Character U+20AC is not available.";
    // The note is padded with blanks to 61 columns, so the old text beneath is wiped for the
    // moment.
    EXPECT_EQ(during, note + std::string(61 - note.size(), ' '));
    EXPECT_TRUE(in_error_colour);
    EXPECT_EQ(later, during) << "a key typed after it leaves the note in place";
    EXPECT_EQ(after, before) << "then the row is as it was";
    EXPECT_EQ(speaker.bells, 1);
}

TEST_F(Edit, InsIsRefusedSilently) {
    // Ins makes no tone and leaves the text as it was; this test then expects shift_state(8) to
    // hold.
    const Outcome out = run_editor(GRID, ABC_GRID, 7, {key(KEY_INS)});
    EXPECT_TRUE(speaker.tones.empty());
    EXPECT_TRUE(shift_state(8));
    EXPECT_EQ(out.text, ABC_GRID);
}

TEST_F(Edit, F1ShowsTheTypingHelpAndGivesTheScreenBack) {
    script({key(KEY_F1)});
    std::string text = ABC_GRID;
    EditCursor cursor = cursor_at(GRID, 7);
    show_edit_text(text, 15, GRID, cursor, 1);
    draw_edit_cursor(text, cursor);
    int result = 0;
    // No key follows F1, so the run ends on the empty script while help is still on the screen.
    EXPECT_FALSE(run_script([&] {
        while (result == 0) edit_field(text, 15, GRID, cursor, result);
    }));
    EXPECT_NE(row_text(3).find("HELP for TYPING"), std::string::npos) << screen_text();

    reset_all();
    // box_shows checks that the box, covered by help, is redrawn with the cursor where it was.
    const Outcome out = run_editor(GRID, ABC_GRID, 7, {key(KEY_F1), key(KEY_ESC), key(KEY_ESC)});
    EXPECT_EQ(out.result, EDIT_CANCEL) << "the first ESC closes help, the second leaves the editor";
    EXPECT_TRUE(box_shows(GRID, ABC_GRID, out.cursor));
}

TEST_F(Edit, F2QuickSavesWithoutLeavingTheEditor) {
    // No current file: the quick save explains itself until a key is waiting.
    std::string text = ABC_GRID;
    EditCursor cursor = cursor_at(GRID, 7);
    int result = 0;
    script({key(KEY_F2)});
    // After reset_all there is no current file, so F2 leaves "Invalid file" on row 1 and waits;
    // the run ends on the empty script.
    EXPECT_FALSE(run_script([&] {
        while (result == 0) edit_field(text, 15, GRID, cursor, result);
    }));
    EXPECT_NE(row_text(1).find("Invalid file"), std::string::npos) << row_text(1);

    reset_all();
    const Outcome out = run_editor(GRID, ABC_GRID, 7, {key(KEY_F2), key(KEY_ENTER)});
    EXPECT_EQ(out.result, EDIT_ACCEPT) << "the key that ends the message acts in the editor";
    EXPECT_EQ(out.text, ABC_GRID);
}

// edit_key takes one key directly. It reports CHANGED for edits and MOVED for moves. It reports
// NOT_OWNED for keys the caller handles, and for these it must leave text, cursor, screen and
// speaker untouched.
TEST_F(Edit, KeysTheEditorDoesNotOwnGoBackUntouched) {
    struct Case {
        const char* name;
        KeyEvent key;
        EditorKey want;
    };
    const Case cases[] = {
        {"a letter is typed", {0x1E, 'a'}, EditorKey::CHANGED},
        {"Backspace deletes", KEY_BACKSPACE, EditorKey::CHANGED},
        {"Del deletes", KEY_DEL, EditorKey::CHANGED},
        {"Left moves", KEY_LEFT, EditorKey::MOVED},
        {"PgDn moves", KEY_PGDN, EditorKey::MOVED},
        {"Enter is the caller's", KEY_ENTER, EditorKey::NOT_OWNED},
        {"ESC is the caller's", KEY_ESC, EditorKey::NOT_OWNED},
        {"Tab is the caller's", KEY_TAB, EditorKey::NOT_OWNED},
        {"Shift+Tab is the caller's", KEY_SHIFT_TAB, EditorKey::NOT_OWNED},
        {"F1 is the caller's", KEY_F1, EditorKey::NOT_OWNED},
        {"F2 is the caller's", KEY_F2, EditorKey::NOT_OWNED},
        {"Ctrl+A is the caller's", {0x1E, 1}, EditorKey::NOT_OWNED},
    };
    for (const Case& c : cases) {
        reset_all();
        std::string text = ABC_GRID;
        EditCursor cursor = cursor_at(GRID, 7);
        // The box is drawn first, so the screen snapshot can show whether a NOT_OWNED key drew
        // anything.
        show_edit_text(text, 15, GRID, cursor, 1);
        draw_edit_cursor(text, cursor);
        const std::string screen = screen_text();
        EXPECT_EQ(edit_key(text, 15, GRID, cursor, c.key, false), c.want) << c.name;
        if (c.want == EditorKey::NOT_OWNED) {
            EXPECT_EQ(text, ABC_GRID) << c.name;
            EXPECT_EQ(cursor.index, 7) << c.name;
            EXPECT_EQ(screen_text(), screen) << c.name;
            EXPECT_TRUE(speaker.tones.empty()) << c.name << ": the caller decides whether to refuse it";
        }
    }
}

// ---------------------------------------------------------------- single steps

using MoveStep = int (*)(const std::string&, const EditBox&, EditCursor&);

// A step returns 1 when the cursor moved and 0 otherwise. Right and Left redraw the cursor cell
// even at the grid's ends. Up, Down and the row jumps draw nothing at a limit, leaving the blank
// screen's 0x07. No text is drawn beforehand, so only cells the step touches change.
TEST_F(Edit, MovesReturnWhetherTheCursorMoved) {
    struct Case {
        const char* name;
        MoveStep step;
        int index;
        int moved;
        int index_after;
        bool draws;  // whether the cursor cell is (re)drawn
    };
    const Case cases[] = {
        {"right", edit_cursor_right, 1, 1, 2, true},
        {"right wraps at a row end", edit_cursor_right, 4, 1, 5, true},
        {"right at the bottom-right cell", edit_cursor_right, 14, 0, 14, true},
        {"left wraps at a row start", edit_cursor_left, 10, 1, 9, true},
        {"left at the top-left cell", edit_cursor_left, 0, 0, 0, true},
        {"up", edit_cursor_up, 13, 1, 8, true},
        {"up at the top row", edit_cursor_up, 3, 0, 3, false},
        {"down", edit_cursor_down, 3, 1, 8, true},
        {"down at the bottom row", edit_cursor_down, 13, 0, 13, false},
        {"top row", edit_top_row, 13, 1, 3, true},
        {"top row from the top row", edit_top_row, 3, 0, 3, false},
        {"bottom row", edit_bottom_row, 1, 1, 11, true},
        {"bottom row from the bottom row", edit_bottom_row, 11, 0, 11, false},
    };
    for (const Case& c : cases) {
        reset_all();
        const std::string text = ABC_GRID;
        EditCursor cursor = cursor_at(GRID, c.index);
        EXPECT_EQ(c.step(text, GRID, cursor), c.moved) << c.name;
        const EditCursor want = cursor_at(GRID, c.index_after);
        EXPECT_EQ(cursor.index, want.index) << c.name;
        EXPECT_EQ(cursor.column, want.column) << c.name;
        EXPECT_EQ(cursor.row, want.row) << c.name;
        if (c.draws) {
            EXPECT_EQ(attr_at(cursor.column, cursor.row), 0x50) << c.name;
            EXPECT_EQ(char_at(cursor.column, cursor.row), text[static_cast<size_t>(cursor.index)]) << c.name;
        } else {
            EXPECT_EQ(attr_at(cursor.column, cursor.row), 0x07) << c.name << ": nothing is drawn";
        }
        // A move must also put the old cell back in the text pair, or two cells would look like
        // cursors.
        if (c.moved) {
            const EditCursor old = cursor_at(GRID, c.index);
            EXPECT_EQ(attr_at(old.column, old.row), 0x03) << c.name << ": the old cell goes back to the text pair";
        }
    }
}

// Home and End each take two presses. End goes first to just after the last character, then to the
// row end. Home goes to the first character, then the row start. In "Jane Doe" followed by blanks,
// End from 0 gives 8 and then 17.
TEST_F(Edit, HomeAndEndTakeTwoSteps) {
    struct Press {
        MoveStep step;
        int moved;
        int index_after;
    };
    struct Case {
        const char* name;
        EditBox box;
        std::string text;
        int index;
        std::vector<Press> presses;
    };
    const std::vector<Case> cases = {
        {"Jane Doe: End, End, Home, Home", ROW18, "Jane Doe          ", 0,
         {{edit_end, 1, 8}, {edit_end, 1, 17}, {edit_home, 1, 0}, {edit_home, 0, 0}}},
        {"End from the row end goes back after the last character", ROW18, "Jane Doe          ", 17,
         {{edit_end, 1, 8}}},
        {"Home: first character, then the row start", ROW5, "  ab ", 4, {{edit_home, 1, 2}, {edit_home, 1, 0}}},
        {"End on a blank row: row start first, then row end", ROW5, "     ", 2, {{edit_end, 1, 0}, {edit_end, 1, 4}}},
        {"Home on a blank row goes to the row start, then stays", ROW5, "     ", 2,
         {{edit_home, 1, 0}, {edit_home, 0, 0}}},
        {"End on a full row at the last cell stays", ROW5, "abcde", 4, {{edit_end, 0, 4}}},
        {"End on a full row goes to the last cell", ROW5, "abcde", 1, {{edit_end, 1, 4}}},
        {"Home and End work on the cursor's own row", GRID, "abcde" "fg   " "klmno", 9,
         {{edit_home, 1, 5}, {edit_end, 1, 7}, {edit_end, 1, 9}}},
    };
    for (const Case& c : cases) {
        reset_all();
        EditCursor cursor = cursor_at(c.box, c.index);
        int n = 0;
        // The presses run in order on one cursor, each press starting where the last one stopped.
        for (const Press& p : c.presses) {
            ++n;
            EXPECT_EQ(p.step(c.text, c.box, cursor), p.moved) << c.name << ", press " << n;
            const EditCursor want = cursor_at(c.box, p.index_after);
            EXPECT_EQ(cursor.index, want.index) << c.name << ", press " << n;
            EXPECT_EQ(cursor.column, want.column) << c.name << ", press " << n;
            EXPECT_EQ(cursor.row, want.row) << c.name << ", press " << n;
        }
    }
}

// At index 5, the left column of row 2, Backspace returns 0 and changes nothing. At 6 it removes
// the f before the cursor, closes up row 2 with a blank at its end, and moves the cursor to 5.
TEST_F(Edit, BackspaceReportsWhetherItDidAnything) {
    std::string text = ABC_GRID;
    EditCursor cursor = cursor_at(GRID, 5);
    EXPECT_EQ(edit_backspace(text, 15, GRID, cursor), 0);
    cursor = cursor_at(GRID, 6);
    EXPECT_EQ(edit_backspace(text, 15, GRID, cursor), 1);
    EXPECT_EQ(text, "abcde" "ghij " "klmno");
    EXPECT_EQ(cursor.index, 5);
}

// ---------------------------------------------------------------- drawing

TEST_F(Edit, ShowFromTheCursorDrawsOnlyTheRestWrappingAtTheRightColumn) {
    // With last argument 0, drawing starts at the cursor's index 7 (column 22, row 9). Row 8 and
    // columns 20..21 of row 9 keep the blank screen's 0x07.
    const std::string text = ABC_GRID;
    show_edit_text(text, 15, GRID, cursor_at(GRID, 7), 0);
    EXPECT_EQ(row_text(8, 20, 24), "     ");
    EXPECT_TRUE(attrs_are(8, 20, 24, 0x07)) << "cells before the cursor are untouched";
    EXPECT_TRUE(attrs_are(9, 20, 21, 0x07));
    EXPECT_EQ(row_text(9, 22, 24), "hij");
    EXPECT_TRUE(attrs_are(9, 22, 24, 0x03));
    EXPECT_EQ(row_text(10, 20, 24), "klmno");
    EXPECT_TRUE(attrs_are(10, 20, 24, 0x03));
    EXPECT_TRUE(attrs_are(10, 25, 26, 0x07)) << "nothing beyond the right column";
}

TEST_F(Edit, MonochromeUsesTheMonochromePairs) {
    // Without colour, the text and cursor pairs become 0x0F and 0x70 instead of 0x03 and 0x50.
    video.colour_flag = false;
    const Outcome out = run_editor(ROW5, "abcde", 0, {ch('x')});
    EXPECT_TRUE(box_shows(ROW5, "xbcde", out.cursor, 0x0F, 0x70));
}

// ---------------------------------------------------------------- set-up and take-down

struct FatalExit {
    // Carries the exit code out of the fatal hook, so the test can check the screen instead of the
    // process ending.
    int code;
};

// init_edit_buffer blanks the text to the given length, which may exceed the box's 15 cells but
// not fall short of them. At 14 the program stops: the screen is cleared, the message stays alone
// on row 1 in 0x04, it is presented, and the code is 0. The text put on row 12 shows that the
// clear took place.
TEST_F(Edit, InitBlanksTheTextOrStopsTheProgramWhenItIsTooShort) {
    std::string text = "leftover";
    init_edit_buffer(text, 15, GRID);
    EXPECT_EQ(text, std::string(15, ' '));
    init_edit_buffer(text, 20, GRID);
    EXPECT_EQ(text, std::string(20, ' ')) << "a longer text is allowed";

    ui_hooks.fatal_exit = [](int code) { throw FatalExit{code}; };
    put_text(30, 12, "something", ATTR_PLAIN);
    int code = -1;
    try {
        init_edit_buffer(text, 14, GRID);
    } catch (const FatalExit& e) {
        code = e.code;
    }
    // The hook is cleared again so that a later fatal error does not throw into code that does not
    // catch it.
    ui_hooks.fatal_exit = nullptr;
    EXPECT_EQ(code, 0);
    const std::string message = "Fatal error: editing matrix incorrectly initialized";
    const int end = static_cast<int>(message.size());
    EXPECT_EQ(row_text(1, 1, end), message);
    EXPECT_TRUE(attrs_are(1, 1, end, 0x04));
    EXPECT_EQ(row_text(1, end + 1, 80), std::string(80 - end, ' '));
    EXPECT_TRUE(attrs_are(1, end + 1, 80, 0x07));
    for (int row = 2; row <= 25; ++row) {
        EXPECT_EQ(row_text(row), std::string(80, ' ')) << row;
        EXPECT_TRUE(attrs_are(row, 1, 80, 0x07)) << row;
    }
    EXPECT_GE(fake.presents, 1) << "the message reaches the display before the program ends";
}

// Loading pads with blanks or cuts at len, and stops at an embedded NUL, so "ab\0cd" loads as "ab
// ". trimmed_length counts up to the last non-blank, keeping leading and inner blanks: " a b "
// gives 4. Storing returns that prefix.
TEST_F(Edit, LoadFillsWithBlanksAndStoreTrimsThem) {
    struct Case {
        std::string source;
        int len;
        std::string loaded;
        std::string stored;
    };
    const Case cases[] = {
        {"Jane Doe", 18, "Jane Doe          ", "Jane Doe"},
        {"", 5, "     ", ""},
        {"ab", 5, "ab   ", "ab"},
        {" a b ", 5, " a b ", " a b"},
        {"abcdefg", 5, "abcde", "abcde"},
        {std::string("ab\0cd", 5), 5, "ab   ", "ab"},
    };
    for (const Case& c : cases) {
        std::string text;
        load_edit_text(text, c.len, c.source);
        EXPECT_EQ(text, c.loaded) << c.source;
        EXPECT_EQ(trimmed_length(text, c.len), static_cast<int>(c.stored.size())) << c.source;
        EXPECT_EQ(store_edit_text(text, c.len), c.stored) << c.source;
    }
}

}  // namespace
