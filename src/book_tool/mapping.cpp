// An address between the book and the exchange formats: taking a record out as
// UTF-8 texts, and fitting a contact into the book's code page and field widths
// without losing anything in silence.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "book_tool/book_tool.h"
#include "model/lists.h"

namespace {

// Repeats are taken out once at the end (a card may bring thousands of changes).
void add_change(std::vector<std::string>& changes, std::string change) { changes.push_back(std::move(change)); }

void drop_repeated_changes(std::vector<std::string>& changes) {
    if (changes.size() < 2) return;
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

bool is_phone_field(int field) {
    return field == FIELD_HOME_PHONE || field == FIELD_WORK_PHONE || field == FIELD_OTHER_PHONE;
}

int field_of_label(std::string_view label) {
    for (const FieldMapping& m : FIELD_MAPPING)
        if (label == m.label) return m.field;
    return -1;
}

// Whether a note line's label is one that import writes: a field's, a property's, the id's,
// the lists', the country's, or a property name of another program (X-...).
bool known_label(std::string_view label) {
    if (field_of_label(label) >= 0 || property_of_label(label)) return true;
    if (label == UID_LABEL || label == LISTS_LABEL || label == COUNTRY_LABEL || label == NAME_PARTS_LABEL ||
        label == ADDRESS_PARTS_LABEL)
        return true;
    for (int field : {FIELD_EMAIL, FIELD_HOME_PHONE, FIELD_WORK_PHONE, FIELD_OTHER_PHONE, FIELD_STREET})
        if (label == type_label(field)) return true;
    if (label.size() > 2 && label.substr(0, 2) == "X-")
        return std::all_of(label.begin(), label.end(),
                           [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; });
    return false;
}

// The field whose TYPE a label keeps, or -1.
int typed_field(std::string_view label);

// Whether the word in upper case is `upper` (compared byte for byte).
bool upper_equals(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if ((word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i]) != upper[i]) return false;
    return true;
}

// The phone number with only what is dialled: no blanks, dots, dashes or parentheses.
std::string dialled(std::string_view number) {
    std::string out;
    // "+49 (0) 30 ...": the trunk zero in parentheses is not dialled after the country code.
    std::string without_trunk(number);
    if (number.starts_with("+"))
        if (const size_t trunk = without_trunk.find("(0)"); trunk != std::string::npos) without_trunk.erase(trunk, 3);
    for (char c : without_trunk)
        if (c != ' ' && c != '.' && c != '-' && c != '(' && c != ')' && c != '/') out += c;
    return out;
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

const LabelledProperty* property_of_label(std::string_view label) {
    if (label.ends_with(")"))
        if (const size_t open = label.find(" ("); open != std::string_view::npos) label = label.substr(0, open);
    for (const LabelledProperty& p : LABELLED_PROPERTIES)
        if (label == p.label) return &p;
    return nullptr;
}

std::string type_of_label(std::string_view label) {
    if (label.ends_with(")"))
        if (const size_t open = label.find(" ("); open != std::string_view::npos)
            return std::string(label.substr(open + 2, label.size() - open - 3));
    const LabelledProperty* p = property_of_label(label);
    return p ? p->type : "";
}

bool type_says_more(std::string_view type, std::string_view own) {
    // VOICE and INTERNET are what a number and an address are anyway; PREF is told by the order.
    // As nearly always: no type, or the property's own (every caller's is in upper case).
    if (type.empty() || (type == own && std::none_of(own.begin(), own.end(), [](char c) { return c >= 'a' && c <= 'z'; })))
        return false;
    size_t start = 0;
    while (start <= type.size()) {
        size_t end = type.find(',', start);
        if (end == std::string_view::npos) end = type.size();
        const std::string_view word = type.substr(start, end - start);
        if (!word.empty() && !upper_equals(word, "VOICE") && !upper_equals(word, "INTERNET") && !upper_equals(word, "PREF") &&
            !upper_equals(word, own))
            return true;
        start = end + 1;
    }
    return false;
}

std::string label_with_type(const char* base, const std::string& type) {
    const LabelledProperty* p = property_of_label(base);
    if (!type_says_more(type, p ? p->type : "")) return base;
    return std::string(base) + " (" + type + ")";
}

bool labelled_as_property(const CardTexts& card, std::string_view label) {
    if (label.starts_with("X-")) return true;
    const LabelledProperty* p = property_of_label(label);
    if (!p) return false;
    // The reader takes a card's first organisation and address for the address's own fields:
    // beside empty ones, another would come back in them.
    const std::string_view property = p->property;
    if (property == "ORG") return !card.fields[FIELD_LOCATION].empty() || !card.fields[FIELD_DEPARTMENT].empty();
    if (property == "ADR")
        return !card.fields[FIELD_STREET].empty() || !card.fields[FIELD_CITY_STATE_ZIP].empty() || !card.country.empty();
    return true;
}

std::string type_label(int field) {
    return std::string(field == FIELD_STREET ? "Address" : field_label(field)) + " type";
}

namespace {
int typed_field(std::string_view label) {
    for (int field : {FIELD_EMAIL, FIELD_HOME_PHONE, FIELD_WORK_PHONE, FIELD_OTHER_PHONE, FIELD_STREET})
        if (label == type_label(field)) return field;
    return -1;
}
}  // namespace

void add_labelled_lines(std::vector<std::string>& lines, std::string_view label, std::string_view value) {
    std::string text = std::string(label) + ": " + std::string(value);
    const auto width = static_cast<size_t>(NOTE_TEXT);
    if (text.size() <= width) {
        lines.push_back(std::move(text));
        return;
    }
    // Each line breaks after a blank where one is near; the lines that go on start with a blank.
    std::string_view rest = text;
    size_t room = width;
    while (!rest.empty()) {
        size_t cut = std::min(room, rest.size());
        if (cut < rest.size()) {
            const size_t blank = rest.substr(0, cut).rfind(' ');
            if (blank != std::string_view::npos && blank + 1 >= cut / 2) cut = blank + 1;
        }
        lines.push_back((room == width ? "" : " ") + std::string(rest.substr(0, cut)));
        rest.remove_prefix(cut);
        room = width - 1;
    }
}

size_t labelled_block(std::span<const std::string_view> lines, std::vector<LabelledView>& values,
                      std::vector<std::string>& joined) {
    size_t start = lines.size();
    size_t continued = 0;  // lines that go on from the one before
    for (size_t i = lines.size(); i-- > 0;) {
        const std::string_view line = lines[i];
        if (!line.empty() && line[0] == ' ') {
            ++continued;
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string_view::npos || !known_label(line.substr(0, colon))) break;
        start = i;
    }
    // Every joined value has its own string before any view into one is taken.
    if (joined.size() < continued) joined.resize(continued);
    size_t used = 0;
    for (size_t i = start; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line[0] == ' ') {
            LabelledView& value = values.back();
            std::string& text = joined[used];
            if (value.text.data() != text.data()) text.assign(value.text);
            text.append(line.substr(1));
            value.text = text;
            if (i + 1 == lines.size() || lines[i + 1][0] != ' ') ++used;
            continue;
        }
        const size_t colon = line.find(": ");
        values.push_back({line.substr(0, colon), line.substr(colon + 2)});
    }
    return start;
}

size_t labelled_block(const std::vector<std::string>& lines, std::vector<LabelledText>& values) {
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    std::vector<LabelledView> found;
    std::vector<std::string> joined;
    const size_t start = labelled_block(views, found, joined);
    for (const LabelledView& v : found) values.push_back({std::string(v.label), std::string(v.text)});
    return start;
}

const char* field_label(int field) {
    for (const FieldMapping& m : FIELD_MAPPING)
        if (m.field == field) return m.label;
    return "";
}

void place_phones(std::span<const Phone> phones, Contact& c) {
    struct Slot {
        PhoneKind kind;
        int field;
        const char* type;  // what export writes for the field
    };
    static constexpr Slot SLOTS[] = {{PhoneKind::HOME, FIELD_HOME_PHONE, "HOME"},
                                     {PhoneKind::WORK, FIELD_WORK_PHONE, "WORK"},
                                     {PhoneKind::CELL, FIELD_OTHER_PHONE, "CELL"}};
    // A field is taken by a number, or by an empty number of its own kind: that is how export
    // says the field is empty, so that another number of the card does not move into it.
    std::array<bool, ADDRESS_FIELDS> taken{};
    const auto is_free = [&](const Slot& slot) { return !taken[static_cast<size_t>(slot.field)]; };
    const auto take = [&](const Slot& slot, const Phone& phone) {
        taken[static_cast<size_t>(slot.field)] = true;
        c.fields[static_cast<size_t>(slot.field)] = phone.number;
        if (type_says_more(phone.type, slot.type)) c.types[static_cast<size_t>(slot.field)] = phone.type;
    };
    for (const Slot& slot : SLOTS) taken[static_cast<size_t>(slot.field)] = !c.fields[static_cast<size_t>(slot.field)].empty();
    std::vector<const Phone*> untyped;
    for (const Phone& phone : phones) {
        if (phone.number.empty()) {
            for (const Slot& slot : SLOTS)
                if (slot.kind == phone.kind && is_free(slot)) take(slot, phone);
            continue;
        }
        if (phone.kind == PhoneKind::FAX || phone.kind == PhoneKind::PAGER) {
            const char* kind = phone.kind == PhoneKind::FAX ? "Fax" : "Pager";
            c.extras.push_back({phone.label.empty() ? label_with_type(kind, phone.type) : phone.label, phone.number});
            continue;
        }
        if (phone.kind == PhoneKind::NONE) {
            untyped.push_back(&phone);
            continue;
        }
        for (const Slot& slot : SLOTS) {
            if (slot.kind != phone.kind) continue;
            if (is_free(slot))
                take(slot, phone);
            else
                c.extras.push_back(
                    {phone.label.empty() ? label_with_type(field_label(slot.field), phone.type) : phone.label, phone.number});
        }
    }
    for (const Phone* phone : untyped) {
        auto free_slot = std::find_if(std::begin(SLOTS), std::end(SLOTS), is_free);
        if (free_slot != std::end(SLOTS))
            take(*free_slot, *phone);
        else
            c.extras.push_back({phone->label.empty() ? label_with_type("Phone", phone->type) : phone->label, phone->number});
    }
}

CardTexts& card_of_record(const AddressRecord& record, RecordTexts& scratch, bool whole_values) {
    AddressView address;
    std::array<uint16_t, ADDRESS_FIELDS> ends;
    const std::string_view joined = joined_texts(record, ends);
    for (size_t field = 0, start = 0; field < address.texts.size(); start = ends[field++])
        address.texts[field] = joined.substr(start, ends[field] - start);
    scratch.notes.clear();
    for (std::string_view line : NoteLines(record)) scratch.notes.push_back(line);
    address.notes = scratch.notes;
    address.list_bits = record.list_bits;
    address.highlight = record.highlight;
    return card_of_address(address, scratch, whole_values);
}

namespace {

// The code page's 0 byte is written as a blank. Where it stands in a text, the text is taken
// with a blank in its place, so that the name, the city line and the labelled lines are taken
// apart at the blanks the card shows. The copies go into `cleaned`.
const AddressView& with_blanks(const AddressView& address, RecordTexts& scratch) {
    const auto has_zero = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    size_t room = 0;
    for (std::string_view text : address.texts) room += has_zero(text) ? text.size() : 0;
    for (std::string_view line : address.notes) room += has_zero(line) ? line.size() : 0;
    if (room == 0) return address;
    scratch.cleaned.clear();
    scratch.cleaned.reserve(room);  // no view into it moves while it is filled
    const auto cleaned = [&](std::string_view text) {
        if (!has_zero(text)) return text;
        const size_t start = scratch.cleaned.size();
        for (char c : text) scratch.cleaned += c == '\0' ? ' ' : c;
        return std::string_view(scratch.cleaned).substr(start);
    };
    AddressView& clean = scratch.clean;
    clean = address;
    for (std::string_view& text : clean.texts) text = cleaned(text);
    scratch.clean_notes.clear();
    for (std::string_view line : address.notes) scratch.clean_notes.push_back(cleaned(line));
    clean.notes = scratch.clean_notes;
    return clean;
}

}  // namespace

CardTexts& card_of_address(const AddressView& raw, RecordTexts& scratch, bool whole_values) {
    CardTexts& c = scratch.card;
    c = CardTexts{};
    c.book_text = true;
    // The id is derived from the texts as stored.
    const std::array<std::string_view, ADDRESS_FIELDS>& stored = raw.texts;
    const AddressView& address = whole_values ? with_blanks(raw, scratch) : raw;
    c.fields = address.texts;
    c.notes = address.notes;
    scratch.lists.clear();
    for (int k = 1; k <= MAX_NAMED_LISTS; ++k) {
        const NamedList& list = lists.slots[k];
        if (!list.name.empty() && (address.list_bits & list.mask)) scratch.lists.push_back(list.name);
    }
    c.lists = scratch.lists;
    c.highlight = address.highlight;
    scratch.extras.clear();
    scratch.uid.clear();
    scratch.uid_derived = false;
    if (!whole_values) return c;  // CSV keeps spare_text_a in its own column
    scratch.values.clear();
    const size_t start = address.notes.empty() ? 0 : labelled_block(address.notes, scratch.values, scratch.joined);
    c.notes = address.notes.first(start);
    std::array<bool, ADDRESS_FIELDS> whole{};
    std::string_view uid;
    // Import writes one country and one of each kind of parts, after the address's own note
    // lines; where an own line looks like one of them, the last is import's, and the earlier
    // one goes back as the note line it is.
    const LabelledView *country = nullptr, *name_parts = nullptr, *address_parts = nullptr;
    const auto take_last = [&](const LabelledView*& taken, const LabelledView& v) {
        if (taken) scratch.extras.push_back(*taken);
        taken = &v;
    };
    for (const LabelledView& v : scratch.values) {
        const int field = field_of_label(v.label);
        if (field >= 0) {
            std::string_view& text = c.fields[static_cast<size_t>(field)];
            // The whole value, while the field still holds its start (the user has not changed it).
            if (!whole[static_cast<size_t>(field)] && v.text.starts_with(text)) {
                text = v.text;
                whole[static_cast<size_t>(field)] = true;
                continue;
            }
        } else if (const int typed = typed_field(v.label); typed >= 0) {
            c.types[static_cast<size_t>(typed)] = v.text;
            continue;
        } else if (v.label == UID_LABEL && stored[FIELD_SPARE_A].empty()) {
            uid = v.text;
            continue;
        } else if (v.label == NAME_PARTS_LABEL) {
            take_last(name_parts, v);
            continue;
        } else if (v.label == ADDRESS_PARTS_LABEL) {
            take_last(address_parts, v);
            continue;
        } else if (v.label == LISTS_LABEL) {
            scratch.lists.push_back(v.text);
            continue;
        } else if (v.label == COUNTRY_LABEL) {
            take_last(country, v);
            continue;
        }
        scratch.extras.push_back(v);
    }
    if (country) c.country = country->text;
    if (name_parts) c.name_parts = name_parts->text;
    if (address_parts) c.address_parts = address_parts->text;
    c.lists = scratch.lists;
    c.extras = scratch.extras;
    scratch.uid_derived = uid.empty() && stored[FIELD_SPARE_A].empty();
    if (!uid.empty())
        scratch.uid = book_text_to_utf8(uid);
    else if (!stored[FIELD_SPARE_A].empty())
        scratch.uid = book_text_to_utf8(expand_uid(stored[FIELD_SPARE_A]));
    else if (scratch.derived_id_known)
        derived_uid_of_hash(scratch.derived_id, scratch.uid);
    else
        derived_uid(stored, scratch.uid);
    c.uid = scratch.uid;
    return c;
}

Contact contact_of_record(const AddressRecord& record, bool whole_values) {
    RecordTexts scratch;
    const CardTexts& card = card_of_record(record, scratch, whole_values);
    Contact c;
    for (size_t field = 0; field < c.fields.size(); ++field) {
        c.fields[field] = book_text_to_utf8(card.fields[field]);
        c.types[field] = book_text_to_utf8(card.types[field]);
    }
    for (std::string_view line : card.notes) c.notes.push_back(book_text_to_utf8(line));
    for (std::string_view name : card.lists) c.lists.push_back(book_text_to_utf8(name));
    // A labelled value with no property of its own goes out as a line of the note, after the
    // address's own lines, and that is what it is to a reader of the card.
    for (const LabelledView& v : card.extras) {
        if (labelled_as_property(card, v.label))
            c.extras.push_back({book_text_to_utf8(v.label), book_text_to_utf8(v.text)});
        else
            c.notes.push_back(book_text_to_utf8(v.label) + ": " + book_text_to_utf8(v.text));
    }
    c.highlight = card.highlight;
    c.name_parts = book_text_to_utf8(card.name_parts);
    c.address_parts = book_text_to_utf8(card.address_parts);
    c.country = book_text_to_utf8(card.country);
    c.uid = card.uid;
    return c;
}

CardTexts card_of_contact(const Contact& c, ContactViews& views) {
    CardTexts card;
    for (size_t field = 0; field < card.fields.size(); ++field) {
        card.fields[field] = c.fields[field];
        card.types[field] = c.types[field];
    }
    views.notes.assign(c.notes.begin(), c.notes.end());
    views.lists.assign(c.lists.begin(), c.lists.end());
    views.extras.clear();
    for (const LabelledText& extra : c.extras) views.extras.push_back({extra.label, extra.text});
    card.notes = views.notes;
    card.lists = views.lists;
    card.extras = views.extras;
    card.name_parts = c.name_parts;
    card.address_parts = c.address_parts;
    card.country = c.country;
    card.uid = c.uid;
    card.highlight = c.highlight;
    return card;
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
        const std::string whole_note = " characters (whole in a note)";
        if (is_phone_field(m.field)) {
            // The same number without its blanks and signs dials the same.
            std::string compact = dialled(text);
            if (!compact.empty() && compact.size() <= limit) {
                add_change(changes, std::string(m.label) + " \"" + field + "\" as \"" + compact + "\"");
                converted[m.field] = std::move(compact);
                views[m.field] = converted[m.field];
                continue;
            }
        }
        // A cut e-mail address or number would be another, plausible one: the field stays
        // empty. A cut name or street still shows whose it is.
        const bool keeps_start = m.field != FIELD_EMAIL && !is_phone_field(m.field);
        views[m.field] = keeps_start ? text.substr(0, limit) : std::string_view();
        add_labelled_lines(labelled, m.label, text);
        add_change(changes, std::string(m.label) + " longer than " + std::to_string(limit) +
                                (keeps_start ? whole_note : " characters (in a note, the field left empty)"));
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
            add_labelled_lines(labelled, LISTS_LABEL, text);
            add_change(changes, "list name \"" + name + "\" longer than " + std::to_string(MAX_LIST_NAME) + " characters (in a note)");
            continue;
        }
        if (const int slot = list_slot_for(text)) {
            bits = static_cast<uint16_t>(bits | lists.slots[slot].mask);
        } else {
            add_labelled_lines(labelled, LISTS_LABEL, text);
            add_change(changes, "list \"" + name + "\" in a note (both named lists are taken)");
        }
    }
    // The id: kept where it fits (a UUID in its compact form), else in a labelled line. The
    // id an export derived from these very texts is not kept: the next export derives it again.
    std::string stored_id;
    // Only an id of the derived shape (the prefix and sixteen digits) can be one: others are
    // not hashed for nothing.
    const bool derived_shape = c.uid.size() == DERIVED_UID_SIZE && c.uid.starts_with(DERIVED_UID_PREFIX);
    if (!c.uid.empty() && (!derived_shape || c.uid != derived_uid(views))) {
        std::string compact = compact_uid(c.uid);
        // An id the code page holds letter for letter is kept as it is: the reserved text may
        // have held anything before it carried ids, and must come back from its export.
        std::vector<std::string> spelled;
        std::string as_book = utf8_to_book_text(c.uid, spelled);
        const bool exact = book_text_to_utf8(as_book) == c.uid;
        if (!compact.empty()) {
            stored_id = std::move(compact);
        } else if (exact && as_book.size() <= static_cast<size_t>(LONG_TEXT) && expand_uid(as_book) == as_book) {
            stored_id = std::move(as_book);
        } else {
            add_labelled_lines(labelled, UID_LABEL, utf8_to_book_text(c.uid, replaced));
        }
        if (!stored_id.empty()) {
            if (!views[FIELD_SPARE_A].empty() && views[FIELD_SPARE_A] != stored_id)
                add_labelled_lines(labelled, field_label(FIELD_SPARE_A), views[FIELD_SPARE_A]);
            views[FIELD_SPARE_A] = stored_id;
        }
    }
    for (int field : {FIELD_EMAIL, FIELD_HOME_PHONE, FIELD_WORK_PHONE, FIELD_OTHER_PHONE, FIELD_STREET}) {
        const std::string& type = c.types[static_cast<size_t>(field)];
        if (!type.empty() && !views[static_cast<size_t>(field)].empty())
            add_labelled_lines(labelled, type_label(field), utf8_to_book_text(type, replaced));
    }
    if (!c.name_parts.empty()) add_labelled_lines(labelled, NAME_PARTS_LABEL, utf8_to_book_text(c.name_parts, replaced));
    if (!c.address_parts.empty())
        add_labelled_lines(labelled, ADDRESS_PARTS_LABEL, utf8_to_book_text(c.address_parts, replaced));
    for (const LabelledText& extra : c.extras) {
        add_labelled_lines(labelled, utf8_to_book_text(extra.label, replaced), utf8_to_book_text(extra.text, replaced));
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
