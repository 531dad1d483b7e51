/*
 * Draws the fixed parts of the edit screen: the form's labels, the New/Delete/Exit bar, the
 * markers around a form line, the value areas and the duplicate tag. It also makes a new address
 * for the form. Value areas are always blanked before they are written, so a shorter or missing
 * field leaves no old text behind. Values and tag appear only while the current address belongs to
 * the active list.
 */
#include "screens/edit/edit.h"
#include "model/lists.h"
#include "ui/menu.h"
#include "ui/ui.h"

namespace {

struct Label {
    int row;
    const char* text;
};

constexpr Label LABELS[] = {
    {6, "Name:"},      {8, "Department:"}, {9, "Location:"},    {10, "Street:"},     {11, "City, State,"},
    {12, "and Zip:"},  {14, "E-Mail:"},    {16, "Home Phone:"}, {17, "Work Phone:"}, {18, "Other Phone:"},
};

constexpr MenuItem EDIT_ITEMS[] = {{{"~N~ew"}}, {{"~D~elete"}}, {{"E~x~it"}}};
// Row 4, from column 3.
constexpr Menu EDIT_MENU{.shape = MenuShape::ROW, .left = 1, .top = 3, .right = 49, .items = EDIT_ITEMS};

// Indexed by the tag value. All three texts are 11 characters wide, so each one fully covers
// whichever was drawn before it.
constexpr const char* TAG_TEXT[3] = {"\"ORIGINAL\" ", "\"DUPLICATE\"", "   \"NEW\"   "};

bool current_shown() { return has_current_address() && in_active_list(*book.current); }

}  // namespace


void draw_form_labels() {
    for (const Label& l : LABELS) put_text(3, l.row, l.text, ATTR_PLAIN);
}

void draw_edit_menu_bar(int item, int active) {
    draw_bar(EDIT_MENU, item, active ? ATTR_HOT : ATTR_PLAIN, active ? ATTR_SELECTED : ATTR_OTHER_BUTTON);
}

void draw_field_markers(int shown, int line) {
    int row = 0, right = 48;
    if (line >= FIRST_FORM_LINE && line <= LAST_FORM_LINE) {
        row = FORM_LINES[line - FIRST_FORM_LINE].value_row;
        // The right marker sits one column past the field's last column: 17 + width. A line
        // outside 5..13 falls back to row 0 and column 48.
        right = FORM_VALUE_COLUMN + FORM_LINES[line - FIRST_FORM_LINE].width;
    }
    const AttrPair pair = shown ? AttrPair{0x05, 0x07} : ATTR_BLANK;
    put_char(16, row, 0xAF, pair);
    put_char(right, row, 0xAE, pair);
}

void show_form_values() {
    // Columns 17 to 47 on rows 6 to 14 hold the long fields; columns 17 to 30 on rows 16 to 18
    // hold the short phone fields.
    clear_area(17, 6, 47, 14, ATTR_BLANK);
    clear_area(17, 16, 30, 18, ATTR_BLANK);
    if (!current_shown()) return;
    for (const FormLine& l : FORM_LINES) put_text(17, l.value_row, field_text(*book.current, l.field), ATTR_EDIT_TEXT);
}

void draw_form_tag(int tag) {
    if (tag < TAG_ORIGINAL || tag > TAG_NEW || !current_shown()) {
        put_text(36, 18, "             ", ATTR_BLANK);
        return;
    }
    put_text(36, 18, TAG_TEXT[tag], ATTR_FRAME);
}

bool new_address(FormTag tag) {
    // insert_address makes the new record current, so everything after this works on it.
    if (!insert_address()) {
        say_error("Insufficient memory; unable to make address. . .");
        return false;
    }
    warn_if_low_memory();
    clear_area(17, 6, 47, 14, ATTR_BLANK);
    clear_area(17, 16, 30, 18, ATTR_BLANK);
    // In a list other than list 0, the new record takes that list's mask so that it belongs to the
    // active list at once.
    if (lists.active != 0) book.current->list_bits = lists.slots[lists.active].mask;
    draw_form_tag(tag);
    return true;
}
