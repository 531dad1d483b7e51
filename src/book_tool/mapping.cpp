// An address between the book and the exchange formats: taking a record out as
// UTF-8 texts, and fitting a contact into the book's code page and field widths
// without losing anything in silence.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "book_tool/book_tool.h"
#include "files/lists.h"

namespace {

// Repeats are taken out once at the end (a card may bring thousands of changes).
void add_change(std::vector<std::string>& changes, std::string change) { changes.push_back(std::move(change)); }

void drop_repeated_changes(std::vector<std::string>& changes) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> kept;
    kept.reserve(changes.size());
    for (std::string& change : changes)
        if (seen.insert(change).second) kept.push_back(std::move(change));
    changes = std::move(kept);
}

void add_note_lines(std::vector<std::string>& lines, std::string&& text) {
    if (text.size() <= static_cast<size_t>(NOTE_TEXT)) {
        lines.push_back(std::move(text));
        return;
    }
    for (std::string& piece : wrap_text(text, NOTE_TEXT)) lines.push_back(std::move(piece));
}

// The slot among the usable named lists that holds the name, else a free one made to
// hold it; 0 when both are taken by other names.
int list_slot_for(const std::string& name) {
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (!lists.slots[k].name.empty() && compare_text(lists.slots[k].name, name, 1) == 0) return k;
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k)
        if (lists.slots[k].name.empty()) {
            lists.slots[k].name = name;
            return k;
        }
    return 0;
}

}  // namespace

const char* field_label(int field) {
    for (const FieldMapping& m : FIELD_MAPPING)
        if (m.field == field) return m.label;
    return "";
}

void place_phones(const std::vector<Phone>& phones, Contact& c) {
    struct Slot {
        PhoneKind kind;
        int field;
    };
    static constexpr Slot SLOTS[] = {
        {PhoneKind::HOME, FIELD_HOME_PHONE}, {PhoneKind::WORK, FIELD_WORK_PHONE}, {PhoneKind::CELL, FIELD_OTHER_PHONE}};
    std::vector<const Phone*> untyped;
    for (const Phone& phone : phones) {
        if (phone.number.empty()) continue;
        if (phone.kind == PhoneKind::FAX || phone.kind == PhoneKind::PAGER) {
            const char* kind = phone.kind == PhoneKind::FAX ? "Fax" : "Pager";
            c.extras.push_back({phone.label.empty() ? kind : phone.label, phone.number});
            continue;
        }
        if (phone.kind == PhoneKind::NONE) {
            untyped.push_back(&phone);
            continue;
        }
        for (const Slot& slot : SLOTS) {
            if (slot.kind != phone.kind) continue;
            std::string& field = c.fields[static_cast<size_t>(slot.field)];
            if (field.empty())
                field = phone.number;
            else
                c.extras.push_back({phone.label.empty() ? field_label(slot.field) : phone.label, phone.number});
        }
    }
    for (const Phone* phone : untyped) {
        auto free_slot = std::find_if(std::begin(SLOTS), std::end(SLOTS),
                                      [&](const Slot& s) { return c.fields[static_cast<size_t>(s.field)].empty(); });
        if (free_slot != std::end(SLOTS))
            c.fields[static_cast<size_t>(free_slot->field)] = phone->number;
        else
            c.extras.push_back({phone->label.empty() ? "Phone" : phone->label, phone->number});
    }
}

Contact contact_of_record(const AddressRecord& record) {
    Contact c;
    for (int field = 0; field < ADDRESS_FIELDS; ++field)
        c.fields[static_cast<size_t>(field)] = book_text_to_utf8(field_text(record, field));
    c.notes.reserve(static_cast<size_t>(note_count(record)));
    for (std::string_view line : NoteLines(record)) c.notes.push_back(book_text_to_utf8(line));
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k) {
        const NamedList& list = lists.slots[k];
        if (!list.name.empty() && (record.list_bits & list.mask)) c.lists.push_back(book_text_to_utf8(list.name));
    }
    c.highlight = record.highlight;
    const std::string_view stored_id = field_text(record, FIELD_SPARE_A);
    if (!stored_id.empty()) {
        c.uid = book_text_to_utf8(expand_uid(stored_id));
    } else {
        std::array<std::string_view, ADDRESS_FIELDS> texts;
        for (int field = 0; field < ADDRESS_FIELDS; ++field) texts[static_cast<size_t>(field)] = field_text(record, field);
        c.uid = derived_uid(texts);
    }
    return c;
}

Fitted add_contact_to_book(const Contact& c, std::vector<std::string>& changes) {
    std::vector<std::string> replaced;  // characters the code page lacks
    // A text of plain printable ASCII is its own book text: it is used where it is, and only
    // the others are converted into `converted`.
    std::array<std::string, ADDRESS_FIELDS> converted;
    std::array<std::string_view, ADDRESS_FIELDS> views;
    // The contact's own note lines: a plain ASCII line that fits is used where it is, the
    // others are converted (and wrapped) into `made`.
    struct NoteLine {
        std::string_view plain;
        int made = -1;
    };
    std::vector<NoteLine> own;
    own.reserve(c.notes.size());
    std::vector<std::string> made;
    std::vector<std::string> labelled;  // note lines for what has no field of its own

    for (const FieldMapping& m : FIELD_MAPPING) {
        const std::string& field = c.fields[m.field];
        std::string_view text = field;
        if (!is_plain_ascii(field)) {
            converted[m.field] = utf8_to_book_text(field, replaced);
            text = converted[m.field];
        }
        const auto limit = static_cast<size_t>(field_limit(m.field));
        if (text.size() <= limit) {
            views[m.field] = text;
            continue;
        }
        views[m.field] = text.substr(0, limit);
        add_note_lines(labelled, std::string(m.label) + ": " + std::string(text));
        add_change(changes, std::string(m.label) + " longer than " + std::to_string(limit) + " characters (whole in a note)");
    }
    for (const std::string& line : c.notes) {
        if (line.size() <= static_cast<size_t>(NOTE_TEXT) && is_plain_ascii(line)) {
            own.push_back({line});
            continue;
        }
        std::string text = utf8_to_book_text(line, replaced);
        if (text.size() > static_cast<size_t>(NOTE_TEXT))
            add_change(changes, "note line longer than " + std::to_string(NOTE_TEXT) + " characters (wrapped)");
        const size_t first = made.size();
        add_note_lines(made, std::move(text));
        for (size_t i = first; i < made.size(); ++i) own.push_back({{}, static_cast<int>(i)});
    }
    uint16_t bits = 0;
    for (const std::string& name : c.lists) {
        // A list's name never starts or ends with a blank, as when it is typed.
        std::string text = utf8_to_book_text(name, replaced);
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty()) continue;
        if (text.size() > static_cast<size_t>(MAX_LIST_NAME)) {
            add_note_lines(labelled, std::string(LISTS_LABEL) + ": " + text);
            add_change(changes, "list name \"" + name + "\" longer than " + std::to_string(MAX_LIST_NAME) + " characters (in a note)");
            continue;
        }
        if (const int slot = list_slot_for(text)) {
            bits = static_cast<uint16_t>(bits | lists.slots[slot].mask);
        } else {
            add_note_lines(labelled, std::string(LISTS_LABEL) + ": " + text);
            add_change(changes, "list \"" + name + "\" in a note (both named lists are taken)");
        }
    }
    // The id: kept where it fits (a UUID in its compact form), else in a labelled line. The
    // id an export derived from these very texts is not kept: the next export derives it again.
    std::string stored_id;
    if (!c.uid.empty()) {
        std::string compact = compact_uid(c.uid);
        const bool exact = is_plain_ascii(c.uid);
        if (c.uid == derived_uid(views)) {
            // nothing to keep
        } else if (!compact.empty()) {
            stored_id = std::move(compact);
        } else if (exact && c.uid.size() <= static_cast<size_t>(LONG_TEXT) && expand_uid(c.uid) == c.uid) {
            stored_id = c.uid;
        } else {
            add_note_lines(labelled, utf8_to_book_text(std::string(UID_LABEL) + ": " + c.uid, replaced));
        }
        if (!stored_id.empty()) {
            if (!views[FIELD_SPARE_A].empty() && views[FIELD_SPARE_A] != stored_id)
                add_note_lines(labelled, std::string(field_label(FIELD_SPARE_A)) + ": " + std::string(views[FIELD_SPARE_A]));
            views[FIELD_SPARE_A] = stored_id;
        }
    }
    for (const LabelledText& extra : c.extras) {
        add_note_lines(labelled, utf8_to_book_text(extra.label + ": " + extra.text, replaced));
        add_change(changes, extra.label + " in a note");
    }
    for (const std::string& what : c.left_out) add_change(changes, what + " left out");
    for (const std::string& r : replaced) add_change(changes, r);
    drop_repeated_changes(changes);
    if (own.size() + labelled.size() > static_cast<size_t>(MAX_NOTE_LINES)) return Fitted::TOO_MANY_NOTE_LINES;

    book.current = book.addresses.end();
    if (!insert_address()) return Fitted::OUT_OF_MEMORY;
    AddressRecord& record = *book.current;
    set_all_fields(record, views);
    record.list_bits = bits;
    record.highlight = static_cast<uint8_t>(std::clamp(c.highlight, 0, 255));
    // The contact's own lines first, then the labelled ones.
    std::vector<std::string_view> lines;
    lines.reserve(own.size() + labelled.size());
    for (const NoteLine& line : own) lines.push_back(line.made < 0 ? line.plain : std::string_view(made[static_cast<size_t>(line.made)]));
    lines.insert(lines.end(), labelled.begin(), labelled.end());
    // The same check as adding the lines one by one: the heap probe.
    for (size_t i = 0; i < lines.size(); ++i)
        if (!make_note_line()) return Fitted::OUT_OF_MEMORY;
    set_all_notes(record, lines);
    book.book_modified = true;
    return Fitted::ADDED;
}

void clear_contact(Contact& c) {
    for (std::string& field : c.fields) field.clear();
    c.notes.clear();
    c.lists.clear();
    c.highlight = 0;
    c.extras.clear();
    c.left_out.clear();
    c.uid.clear();
    for (std::string& type : c.types) type.clear();
    c.name_parts.clear();
    c.address_parts.clear();
    c.country.clear();
    c.line = 0;
}
