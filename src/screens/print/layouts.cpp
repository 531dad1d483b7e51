// The address layouts: the address-sheet entry, the mailing label and the
// envelope. What part of an address prints follows the display switches, so
// the paper shows what the main screen shows.

#include <array>

#include "screens/print/print.h"
#include "ui/ui.h"

namespace {

constexpr int NAME_LINE_FIELDS = 5;  // name, department, location, street, city-state-zip
constexpr int ENVELOPE_BLOCK_LINES = 5;
constexpr int ENVELOPE_GAP_LINES = 4;

bool prints(const AddressRecord& record, int field) { return switch_on(field) && !field_text(record, field).empty(); }

int name_lines_of(const AddressRecord& record) {
    int n = 0;
    for (int field = FIELD_NAME; field < NAME_LINE_FIELDS; ++field) n += prints(record, field) ? 1 : 0;
    return n;
}

// The address-sheet columns for margin m: telephone numbers, their labels and the e-mail's right edge.
int phone_column(int m) { return 2 * m + 37; }
int label_column(int m) { return 2 * m + 54; }
int email_right(int m) { return m + 57; }

struct PhoneLine {
    int field;
    const char* label;
};
constexpr std::array<PhoneLine, 3> PHONE_LINES = {{
    {FIELD_HOME_PHONE, "home"},
    {FIELD_WORK_PHONE, "work"},
    {FIELD_OTHER_PHONE, "other"},
}};

// Whether a telephone line after line `index` has a number, so an empty line must still end.
bool phone_follows(const AddressRecord& record, size_t index) {
    for (size_t i = index + 1; i < PHONE_LINES.size(); ++i)
        if (prints(record, PHONE_LINES[i].field)) return true;
    return false;
}

void print_address_entry(const AddressRecord& record) {
    const int m = ADDRESS_SHEET_MARGIN;
    int position = 1;
    for (size_t i = 0; i < PHONE_LINES.size(); ++i) {
        int width = 0;
        const bool named = next_name_line(record, position, m, width);
        bool received = named;
        if (prints(record, PHONE_LINES[i].field)) {
            if (!named) {
                print_spaces(m);
                width = m;
            }
            const std::string_view number = field_text(record, PHONE_LINES[i].field);
            print_spaces(phone_column(m) - 1 - width);
            print_text(number);
            print_spaces(label_column(m) - phone_column(m) - static_cast<int>(number.size()));
            print_text(PHONE_LINES[i].label);
            received = true;
        }
        if (received || phone_follows(record, i)) print_new_lines(1);
    }
    for (int line = 0; line < 2; ++line) {
        int width = 0;
        if (next_name_line(record, position, m, width)) print_new_lines(1);
    }
    if (prints(record, FIELD_EMAIL)) {
        const std::string_view email = field_text(record, FIELD_EMAIL);
        print_spaces(email_right(m) - static_cast<int>(email.size()));
        print_text(email);
        print_new_lines(1);
    }
    if (print_state.print_job_active && switch_on(SWITCH_NOTES) && note_count(record) > 0) {
        print_new_lines(1);
        for (std::string_view note : NoteLines(record)) {
            if (note.empty()) continue;
            print_spaces(m);
            print_text(note);
            print_new_lines(1);
        }
    }
    print_new_lines(2);
}

// Ends a layout: the job goes to the port and the message row is cleared.
void finish_layout() {
    end_print_job();
    show_hints(HINTS_MENU);
    clear_message_row();
}

void start_layout() {
    begin_print_job();
    show_hints(HINTS_CANCEL);
}

}  // namespace

bool next_name_line(const AddressRecord& record, int& position, int margin, int& width) {
    while (position >= 1 && position <= NAME_LINE_FIELDS) {
        const int field = position - 1;
        ++position;
        if (!prints(record, field)) continue;
        const std::string_view text = field_text(record, field);
        print_spaces(margin);
        print_text(text);
        width = margin + static_cast<int>(text.size());
        return true;
    }
    return false;
}

void print_address() {
    start_layout();
    if (print_new_lines(1) && has_current_address() && in_active_list(*book.current)) print_address_entry(*book.current);
    finish_layout();
}

void print_label() {
    struct Placement {
        int before, after;
    };
    // Empty lines above and below c name lines, so that every label has five lines.
    static constexpr Placement PLACEMENT[NAME_LINE_FIELDS + 1] = {{0, 5}, {2, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 0}};
    start_layout();
    if (has_current_address() && print_state.print_job_active) {
        const AddressRecord& record = *book.current;
        const Placement p = PLACEMENT[name_lines_of(record)];
        print_new_lines(p.before);
        int position = 1, width = 0;
        while (next_name_line(record, position, 1, width)) print_new_lines(1);
        print_new_lines(p.after);
    } else {
        print_new_lines(LABEL_LINES);
    }
    // The sixth line makes a label one inch at six lines to the inch.
    if (print_state.print_job_active) print_new_lines(1);
    finish_layout();
}

bool print_envelope_block(int margin, const AddressRecord* address) {
    int lines = 0;
    if (address && print_state.print_job_active) {
        int position = 1, width = 0;
        while (next_name_line(*address, position, margin, width)) {
            print_new_lines(1);
            ++lines;
        }
    }
    print_new_lines(ENVELOPE_BLOCK_LINES - lines);
    return print_state.print_job_active;
}

void print_envelope(const AddressRecord* return_address, const AddressRecord* send_address) {
    start_layout();
    const int margin = print_state.envelope_margin;
    if (print_carriage_return() && print_envelope_block(margin, return_address) &&
        print_new_lines(ENVELOPE_GAP_LINES) && print_envelope_block(margin + SEND_INDENT, send_address))
        print_new_lines(ENVELOPE_GAP_LINES);
    finish_layout();
}
