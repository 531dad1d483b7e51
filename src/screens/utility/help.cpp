/*
 * Shows a full-screen help page for a numbered topic, saving the whole screen before drawing and
 * restoring it on leaving. Each topic is a table of placed lines, and HELP_PAGES and TITLE_PARTS
 * are both indexed by topic minus one, so their entries must stay in the same order. show_help
 * resets help_state and runs a key loop over HELP_KEYS: some keys step to the previous or next
 * topic and wrap around, '?' opens the acknowledgments page, and ESC sets help_state.leave, which
 * ends the loop. Every bound key, and any unbound key, redraws the frame before doing anything
 * else.
 */
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"
#include "platform/platform.h"
#include "screens/utility/utility.h"

namespace {

// One text placed at a screen column and row. The rows used here lie between 7 and 21, inside the
// area that step_topic clears between topics (rows 2 to 22) and above the instruction lines on
// rows 23 and 24.
struct HelpLine {
    int column;
    int row;
    std::string_view text;
};

// Topic 1, the first entry of HELP_PAGES; each table below takes the next topic number in the
// order HELP_PAGES lists them.
constexpr HelpLine TOPIC_MAIN[] = {
    {.column = 5, .row = 7, .text = "Quillmarker's main menu contains these eight options:"},
    {.column = 8, .row = 9, .text = "EDIT    : allows you to create, edit, and delete addresses."},
    {.column = 8, .row = 10, .text = "DISPLAY : allows you to display and print addresses in different ways."},
    {.column = 8, .row = 11, .text = "PRINT   : allows you to print envelopes, labels, calendars, and more."},
    {.column = 8, .row = 12, .text = "SORT    : allows you to sort the addresses."},
    {.column = 8, .row = 13, .text = "LINK    : allows you to create, edit, and delete address lists."},
    {.column = 8, .row = 14, .text = "UTILITY : allows you to modify the sound and clock."},
    {.column = 8, .row = 15, .text = "FILE    : allows you to create, load, save, and delete a file."},
    {.column = 8, .row = 16, .text = "QUIT    : exits Quillmarker and returns you to the shell."},
};

constexpr HelpLine TOPIC_EDIT[] = {
    {.column = 5, .row = 7, .text = "In the edit menu you may use these commands:"},
    {.column = 8, .row = 9, .text = "NEW    : creates a new address."},
    {.column = 8, .row = 10, .text = "DELETE : deletes an address."},
    {.column = 5, .row = 12, .text = "Use the 'Up Arrow' and 'Down Arrow' keys to move through the address."},
    {.column = 5, .row = 13, .text = "To select a different address, activate the edit menu bar.  Then press"},
    {.column = 5, .row = 14, .text = "the 'Page Up' and 'Page Down' keys."},
    {.column = 5, .row = 16, .text = "To find an address, press 'Ctrl+F' and type a part of any of its texts."},
    {.column = 5, .row = 17, .text = "Capitals and accents do not matter: 'muller' finds M\x81ller.  Press"},
    {.column = 5, .row = 18, .text = "'Enter' to keep the address found or 'Esc' to go back to where you"},
    {.column = 5, .row = 19, .text = "were.  'F3' finds the next address with the same text."},
};

constexpr HelpLine TOPIC_DISPLAY[] = {
    {.column = 5, .row = 7, .text = "The addresses may be displayed and printed in different ways.  Use the"},
    {.column = 5, .row = 8, .text = "arrow keys to move to different options.  Press the 'Enter' key to"},
    {.column = 5, .row = 9, .text = "make your selection."},
    {.column = 5, .row = 11, .text = "* Note: Select the option 'yes' next to the NOTE display switch to"},
    {.column = 13, .row = 12, .text = "add notes to an address."},
};

constexpr HelpLine TOPIC_PRINT[] = {
    {.column = 5, .row = 7, .text = "The addresses may be printed in a variety of different ways:"},
    {.column = 8, .row = 9, .text = "ENVELOPE : prints the selected return address and send address."},
    {.column = 8, .row = 10, .text = "ADDRESS  : prints the selected address."},
    {.column = 8, .row = 11, .text = "LABEL    : prints a label with the dimensions 3 1/2\" x 15/16\"."},
    {.column = 8, .row = 12, .text = "CALENDAR : prints the selected calendar and memos."},
    {.column = 8, .row = 13, .text = "OPTIONS  : allows you to form feed, line feed, and select a LPT port."},
};

constexpr HelpLine TOPIC_SORT[] = {
    {.column = 5, .row = 7, .text = "The addresses may be sorted in different ways.  Use the arrow keys to"},
    {.column = 5, .row = 8, .text = "move to different options.  Press the 'Enter' key to begin sorting or"},
    {.column = 5, .row = 9, .text = "'Esc' to cancel the command."},
    {.column = 5, .row = 11, .text = "* Note: Quillmarker remembers how your addresses were most recently"},
    {.column = 13, .row = 12, .text = "sorted."},
};

constexpr HelpLine TOPIC_LINK[] = {
    {.column = 5, .row = 7, .text = "In the link menu you may use these commands:"},
    {.column = 8, .row = 9, .text = "CREATE : creates a new list for addresses."},
    {.column = 8, .row = 10, .text = "EDIT   : modifies an existing list of addresses."},
    {.column = 8, .row = 11, .text = "DELETE : deletes a list but does not delete the addresses."},
    {.column = 5, .row = 13, .text = "To move through the addresses, press the 'Page Up' and 'Page Down' keys."},
};

constexpr HelpLine TOPIC_UTILITY[] = {
    {.column = 5, .row = 7, .text = "The sound and clock may be adjusted in different ways.  Use the arrow"},
    {.column = 5, .row = 8, .text = "keys to move to different options.  Press the 'Enter' key to make your"},
    {.column = 5, .row = 9, .text = "selection."},
};

constexpr HelpLine TOPIC_FILE[] = {
    {.column = 5, .row = 7, .text = "Quillmarker allows you to create, load, save, and delete a file.  Use the"},
    {.column = 5, .row = 8, .text = "file menu to make your selection.  If you choose to create or save a file"},
    {.column = 5, .row = 9, .text = "then you will use the alphanumeric keys to enter the desired path and"},
    {.column = 5, .row = 10, .text = "file name.  To load or delete a file, you will use the arrow keys to"},
    {.column = 5, .row = 11, .text = "select the desired file."},
    {.column = 5, .row = 13, .text = "* Note: You may use the alphanumeric keys to type in a different path"},
    {.column = 13, .row = 14, .text = "when you are loading or deleting a file."},
};

constexpr HelpLine TOPIC_IMPORT[] = {
    {.column = 5, .row = 7, .text = "Quillmarker is able to import an ASCII file or a text file.  The"},
    {.column = 5, .row = 8, .text = "following commands may be used while importing a file:"},
    {.column = 8, .row = 10, .text = "STORE   : stores the arranged address as a Quillmarker address."},
    {.column = 8, .row = 11, .text = "ARRANGE : allows you to move information from one place to another."},
    {.column = 8, .row = 12, .text = "DELETE  : removes information from an address."},
    {.column = 8, .row = 13, .text = "COMBINE : combines two or more lines of information."},
    {.column = 8, .row = 14, .text = "REBUILD : allows you to replace information in an address."},
    {.column = 8, .row = 15, .text = "LIMITER : indicates the furthest bound for a line of information."},
    {.column = 5, .row = 17, .text = "STORE keeps the address, then reads the next nine lines of the file into"},
    {.column = 5, .row = 18, .text = "it, the first from the Next Line.  A line you emptied stays empty, so"},
    {.column = 5, .row = 19, .text = "the first address you arrange is the template for all the others."},
    {.column = 5, .row = 20, .text = "REBUILD empties the address and starts it again: each line you pick takes"},
    {.column = 5, .row = 21, .text = "the Next Line, and the following line of the file becomes the Next Line."},
};

constexpr HelpLine TOPIC_NAVIGATING[] = {
    {.column = 5, .row = 7, .text = "You may navigate the addresses by either scrolling or paging.  Use the"},
    {.column = 5, .row = 8, .text = "arrow keys to scroll through the addresses.  Press the 'Page Up' or"},
    {.column = 5, .row = 9, .text = "'Page Down' key to change pages."},
    {.column = 5, .row = 11, .text = "* Note: You may use the 'Page Up' and 'Page Down' keys throughout"},
    {.column = 13, .row = 12, .text = "Quillmarker to change addresses."},
    {.column = 5, .row = 14, .text = "To find an address, press 'Ctrl+F' and type a part of any of its texts"},
    {.column = 5, .row = 15, .text = "or notes; each letter moves to the first address that holds the text."},
    {.column = 5, .row = 16, .text = "Capitals and accents do not matter: 'muller' finds M\x81ller.  Press"},
    {.column = 5, .row = 17, .text = "'Enter' to keep the address found or 'Esc' to go back to where you"},
    {.column = 5, .row = 18, .text = "were.  'F3' finds the next address with the same text."},
};

constexpr HelpLine TOPIC_CALENDARS[] = {
    {.column = 5, .row = 7, .text = "Quillmarker enables you to select any month of the year from January"},
    {.column = 5, .row = 8, .text = "1583 to December 9999.  Each month may have a memo attached to it."},
    {.column = 5, .row = 9, .text = "Press 'Enter' to create or edit a memo.  Use the arrow keys to select"},
    {.column = 5, .row = 10, .text = "different months."},
};

// 0xAF and 0xAE are the guillemets that bracket every field; 0x11 is the left-pointing triangle.
constexpr HelpLine TOPIC_TYPING[] = {
    {.column = 5, .row = 7, .text = "Most of the information that you will enter in Quillmarker occurs"},
    {.column = 5, .row = 8, .text = "between these two symbols \xAF   \xAE" ".  Use the alphanumeric keys to type in"},
    {.column = 5, .row = 9, .text = "your information, and press 'Enter' when you have finished typing.  You"},
    {.column = 5, .row = 10, .text = "may use the arrow keys to move.  The backspace '\x11" "-' and 'Del' keys are"},
    {.column = 5, .row = 11, .text = "used to delete information."},
    {.column = 5, .row = 13, .text = "The accented letters and signs of the PC's character set (\x82, \x81, \xE1, \xA4,"},
    {.column = 5, .row = 14, .text = "\x9C, \xAB" " and more) may be typed or pasted.  Any other letter is written"},
    {.column = 5, .row = 15, .text = "plainly, such as an L for a Polish L with a stroke; a character that has"},
    {.column = 5, .row = 16, .text = "no plain letter is refused and named on the top row."},
};

// Both arrays below are sized by this count. A shorter initializer list still compiles and pads
// with empty entries, so adding a topic means adding its table and title part to both arrays as
// well as raising the count.
constexpr int TOPIC_COUNT = 12;

// Each span views one of the constexpr tables above, so a page's line count comes from its table's
// size.
constexpr std::span<const HelpLine> HELP_PAGES[TOPIC_COUNT] = {
    TOPIC_MAIN,    TOPIC_EDIT, TOPIC_DISPLAY, TOPIC_PRINT,      TOPIC_SORT,      TOPIC_LINK,
    TOPIC_UTILITY, TOPIC_FILE, TOPIC_IMPORT,  TOPIC_NAVIGATING, TOPIC_CALENDARS, TOPIC_TYPING,
};

// The words put between " HELP for " and the optional " MENU". Topics 10 to 12 get no " MENU", so
// their parts carry no "the".
constexpr std::string_view TITLE_PARTS[TOPIC_COUNT] = {
    "the MAIN",    "the EDIT", "the DISPLAY", "the PRINT",  "the SORT",  "the LINK",
    "the UTILITY", "the FILE", "the IMPORT",  "NAVIGATING", "CALENDARS", "TYPING",
};

// Topics 1 to 9 belong to menus and say so in their titles.
constexpr int LAST_MENU_TOPIC = 9;

// The attribute pair used for the topic pages, their titles and the acknowledgments text; the
// frame and the instruction lines use ATTR_FRAME instead.
constexpr AttrPair HELP_TEXT{7, 7};
constexpr uint8_t TITLE_MARK = 0x04;
constexpr uint8_t SCAN_SLASH = 0x35;

// A topic outside 1 to 12 draws no page lines and adds no name to the title.
bool valid_topic(int topic) { return topic >= 1 && topic <= TOPIC_COUNT; }

void draw_help_frame() { draw_frame(1, 1, 80, 25, 1, 0, ATTR_FRAME); }

// Builds the title as mark, " HELP for ", the part, " MENU" for menu topics, a blank and the mark,
// then centres it on column 41 of row 3.
void draw_help_title(int topic) {
    std::string title;
    title += static_cast<char>(TITLE_MARK);
    title += " HELP for ";
    if (valid_topic(topic)) title += TITLE_PARTS[topic - 1];
    // Topic 0 or a negative topic also passes this test, giving " HELP for  MENU" with no name
    // between.
    if (topic <= LAST_MENU_TOPIC) title += " MENU";
    title += ' ';
    title += static_cast<char>(TITLE_MARK);
    // Topic 4: 1 + 10 + 9 ("the PRINT") + 5 + 1 + 1 = 27 characters, so 41 - 13 puts the title at
    // columns 28 to 54. Topic 10: 1 + 10 + 10 + 1 + 1 = 23, starting at 41 - 11 = 30.
    put_text(41 - static_cast<int>(title.size()) / 2, 3, title, HELP_TEXT);
}

void draw_help_instructions() {
    put_text(10, 23, "Use the arrow keys for more help, type \"?\" for acknowledgments,", ATTR_FRAME);
    put_text(26, 24, "or press the \"ESC\" key to exit.", ATTR_FRAME);
}

// Adds the step and wraps: stepping -1 from topic 1 gives 12, and stepping +1 from 12 gives 1. A
// value outside the range is pulled back to an end, so topic 20 stepped by -1 gives 19, which is
// above 12 and becomes 1.
int stepped_topic(int topic, int step) {
    int next = topic + step;
    if (next < 1) return TOPIC_COUNT;
    if (next > TOPIC_COUNT) return 1;
    return next;
}

// Draws over whatever is already on screen without clearing, so a caller that changes the topic
// has to clear the old page first, as step_topic does.
void draw_topic() {
    draw_help_title(help_state.topic);
    draw_help_instructions();
    draw_help_page(help_state.topic);
}

// Every key, even a refused one, redraws the frame first.
void leave_help(const KeyEvent&) {
    // run_key_loop watches this flag through KeyLoop::done, so setting it ends the loop after this
    // key; show_help then restores the saved screen.
    draw_help_frame();
    help_state.leave = true;
}

// The acknowledgments page replaces the topic until a key is pressed. show_acknowledgments blanks
// its own rows before returning, so draw_topic can redraw the same topic onto an empty area.
void acknowledgments(const KeyEvent&) {
    draw_help_frame();
    show_acknowledgments();
    draw_topic();
}

// Switches the topic by STEP (either -1 or +1 in HELP_KEYS). Clearing columns 2 to 79 on rows 2 to
// 22 removes the old title and page lines, while the frame and the instruction rows below are
// kept.
template <int STEP>
void step_topic(const KeyEvent&) {
    draw_help_frame();
    help_state.topic = stepped_topic(help_state.topic, STEP);
    clear_area(2, 2, 79, 22, ATTR_BLANK);
    draw_topic();
}

// Returning false tells the loop that this unbound key was refused.
bool frame_then_refuse(const KeyEvent&) {
    draw_help_frame();
    return false;
}

// Only the '?' of the main keyboard's slash key counts.
constexpr KeyBinding HELP_KEYS[] = {
    {KEY_ESC, false, leave_help},        {{SCAN_SLASH, '?'}, false, acknowledgments},
    {KEY_HOME, false, step_topic<-1>},   {KEY_UP, false, step_topic<-1>},
    {KEY_LEFT, false, step_topic<-1>},   {KEY_END, false, step_topic<-1>},
    {KEY_PGUP, false, step_topic<1>},    {KEY_RIGHT, false, step_topic<1>},
    {KEY_DOWN, false, step_topic<1>},    {KEY_PGDN, false, step_topic<1>},
};

}  // namespace

// Draws only the topic's lines in HELP_TEXT. It clears nothing, so any lines from a previous topic
// stay on screen unless they are overwritten or cleared first.
void draw_help_page(int topic) {
    if (!valid_topic(topic)) return;
    for (const HelpLine& line : HELP_PAGES[topic - 1]) put_text(line.column, line.row, line.text, HELP_TEXT);
}

// Checks the heap for room for the whole-screen save buffer before allocating it. When the check
// fails, only the error message is shown and nothing is drawn or saved.
void show_help(int topic) {
    if (!heap_probe(area_bytes(1, 1, SCREEN_COLUMNS, SCREEN_ROWS))) {
        say_error("Insufficient memory; unable to display help. . .");
        return;
    }
    std::vector<uint8_t> saved(area_bytes(1, 1, SCREEN_COLUMNS, SCREEN_ROWS));
    save_area(1, 1, SCREEN_COLUMNS, SCREEN_ROWS, saved);
    draw_help_frame();

    // Resetting help_state clears a leave flag left over from the last visit, which would
    // otherwise end the new loop at once. It also makes the requested topic the current one.
    help_state = HelpState{.topic = topic, .leave = false};
    draw_topic();
    // No idle work here: the clock and the indicators are hidden under the page.
    run_key_loop(KeyLoop{.keys = [] { return std::span<const KeyBinding>(HELP_KEYS); },
                         .help = HELP_NONE,
                         .done = &help_state.leave,
                         .unbound = frame_then_refuse,
                         .idle_work = false});
    // Putting back the saved screen removes every trace of the help pages, including the frame
    // drawn when leaving.
    restore_area(1, 1, SCREEN_COLUMNS, SCREEN_ROWS, saved);
}

// Blanks rows 3 to 24 inside the frame, shows the mission and thanks text, and waits for a single
// key. It then blanks rows 3 to 23, which removes its own text and the prompt, and leaves the
// redrawing to the caller.
void show_acknowledgments() {
    clear_area(2, 3, 79, 24, ATTR_BLANK);
    put_text(25, 3, " MISSION and ACKNOWLEDGMENTS ", HELP_TEXT);
    put_text(8, 7, "Quillmarker is given away freely.  You may use it, copy it and pass it", HELP_TEXT);
    put_text(8, 8, "on to anyone who needs an address book; no payment is ever asked.", HELP_TEXT);
    put_text(38, 10, "\xF9 \xF9 \xF9", HELP_TEXT);
    put_text(8, 12, "Thanks to everyone who tried the early versions, reported what went", HELP_TEXT);
    put_text(8, 13, "wrong and suggested what would make the address book more useful.", HELP_TEXT);
    put_text(8, 15, "Thanks as well to the families and friends who put up with the long", HELP_TEXT);
    put_text(8, 16, "evenings of writing and testing while this program took shape.", HELP_TEXT);
    put_text(8, 18, "May your addresses stay current and your calendar full of good days.", HELP_TEXT);
    put_text(63, 20, "- The authors", HELP_TEXT);
    put_text(28, 23, "Press any key to continue.", ATTR_FRAME);
    // Any key continues; the key is read and then discarded, so it does not reach the help key
    // loop.
    read_key();
    clear_area(2, 3, 79, 23, ATTR_BLANK);
}
