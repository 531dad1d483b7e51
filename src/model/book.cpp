/*
 * Keeps each address record's eleven texts and its note lines packed into one arena block, and
 * moves the book's current address and the browser page through the chain. Most changes copy a
 * record's texts and lines out as views, change them, and repack the whole block through pack and
 * replace_block; set_all_notes can instead extend a block that has no lines yet. Readers walk the
 * length bytes at the block's head. Inserting or deleting addresses and note lines also updates
 * the shared book cursor and the page's top note, so the page keeps showing the same line.
 */
#include "model/book.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/lists.h"
#include "platform/platform.h"
#include "platform/text.h"

// Clearing the chain first leaves current at end(), so the page is reset with no reference to a
// freed record.
void reset_book() {
    free_all_addresses();
    book.book_modified = false;
    reset_page(1);
}

bool book_has_addresses() { return !book.addresses.empty(); }

bool has_current_address() { return book.current != book.addresses.end(); }

namespace {

// The longest text a length byte can count.
constexpr size_t MAX_STORED_TEXT = 255;
constexpr size_t NOTE_COUNT_BYTES = 2;  // the 16-bit line count

// A length byte holds at most 255, so a 300-character text is stored as its first 255.
size_t stored_length(std::string_view text) { return std::min(text.size(), MAX_STORED_TEXT); }

// Where the note lines start in a record's block: after the lengths and the texts.
// The eleven lengths are added eight and three at a time (a find asks this of every record).
size_t texts_end(const char* block) {
    static_assert(ADDRESS_FIELDS == 11);
    uint64_t first, last;
    // On a little-endian machine byte 0 lands in the low byte; the second read covers bytes 3 to
    // 10, and shifting by 40 keeps only bytes 8 to 10. Both reads stay inside the eleven length
    // bytes every block starts with.
    std::memcpy(&first, block, 8);
    std::memcpy(&last, block + 3, 8);
    last >>= 40;  // bytes 8 to 10
    // The bytes in 16-bit lanes, then the lanes summed into the top one.
    constexpr uint64_t EVEN = 0x00FF00FF00FF00FFULL, LANES = 0x0001000100010001ULL;
    // Each 16-bit lane sums at most four lengths (1020), and multiplying by LANES adds all lanes
    // into the top one; the whole sum is at most 11*255 = 2805, so no lane overflows. Eleven
    // lengths of 1 give 11, so the notes start at byte 22.
    const uint64_t pairs = (first & EVEN) + ((first >> 8) & EVEN) + (last & EVEN) + ((last >> 8) & EVEN);
    return ADDRESS_FIELDS + static_cast<size_t>((pairs * LANES) >> 48);
}

// A record without a block yields null, which block_count reads as zero lines.
const char* notes_of(const AddressRecord& r) { return r.block ? r.block.get() + texts_end(r.block.get()) : nullptr; }

int block_count(const char* notes) {
    if (!notes) return 0;
    // The count is little-endian: bytes 0x2C, 0x01 give 300.
    return static_cast<unsigned char>(notes[0]) | static_cast<unsigned char>(notes[1]) << 8;
}

// The two count bytes, plus a length byte and the cut text for each line: lines "ab" and "" take 2
// + 3 + 1 = 6 bytes.
size_t notes_size(std::span<const std::string_view> lines, size_t count) {
    size_t total = NOTE_COUNT_BYTES;
    for (size_t i = 0; i < count; ++i) total += 1 + stored_length(lines[i]);
    return total;
}

// Writes the count and the lines at `at`.
void put_notes(char* at, std::span<const std::string_view> lines, size_t count) {
    *at++ = static_cast<char>(count & 0xFF);
    *at++ = static_cast<char>(count >> 8);
    // Callers cap count at MAX_NOTE_LINES, so it fits the two count bytes. A blank line is written
    // as its 0 length byte alone.
    for (size_t i = 0; i < count; ++i) {
        const size_t n = stored_length(lines[i]);
        *at++ = static_cast<char>(n);
        if (n != 0) std::memcpy(at, lines[i].data(), n);
        at += n;
    }
}

// One exactly sized block for the texts and the note lines, or none when there are neither.
ArenaBlock pack(const std::array<std::string_view, ADDRESS_FIELDS>& texts, std::span<const std::string_view> lines) {
    size_t total = 0;
    for (std::string_view t : texts) total += stored_length(t);
    // Lines past MAX_NOTE_LINES are dropped.
    const size_t count = std::min<size_t>(lines.size(), MAX_NOTE_LINES);
    // A record with no texts and no lines holds no block, and every reader treats a null block as
    // empty texts and zero lines.
    if (total == 0 && count == 0) return {};
    // Only "Ann" as a name and no lines gives 11 + 3 + 2 = 16 bytes.
    ArenaBlock block = ArenaBlock::of_size(ADDRESS_FIELDS + total + notes_size(lines, count));
    char* at = block.get() + ADDRESS_FIELDS;
    for (int f = 0; f < ADDRESS_FIELDS; ++f) {
        const std::string_view t = texts[static_cast<size_t>(f)];
        const size_t n = stored_length(t);
        block[f] = static_cast<char>(n);
        if (n != 0) std::memcpy(at, t.data(), n);
        at += n;
    }
    put_notes(at, lines, count);
    return block;
}

// The views point into the record's current block and die with it.
std::array<std::string_view, ADDRESS_FIELDS> all_texts(const AddressRecord& r) {
    std::array<std::string_view, ADDRESS_FIELDS> texts{};
    if (!r.block) return texts;
    const char* at = r.block.get() + ADDRESS_FIELDS;
    for (size_t f = 0; f < texts.size(); ++f) {
        const size_t n = static_cast<unsigned char>(r.block[f]);
        texts[f] = std::string_view(at, n);
        at += n;
    }
    return texts;
}

std::vector<std::string_view> all_notes(const AddressRecord& r) {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<size_t>(note_count(r)));
    for (std::string_view t : NoteLines(r)) lines.push_back(t);
    return lines;
}

// The new block is built from the old one before the old one goes.
void replace_block(AddressRecord& r, const std::array<std::string_view, ADDRESS_FIELDS>& texts,
                   std::span<const std::string_view> lines) {
    // The texts and lines passed in often view the old block (set_field passes all_texts(r)), so
    // they are copied into the new block before the assignment frees the old one.
    ArenaBlock block = pack(texts, lines);
    r.block = std::move(block);
}

// Records never move, so comparing addresses identifies the page's top record.
bool is_page_top(const AddressRecord& r) { return page.top != book.addresses.end() && &*page.top == &r; }

}  // namespace

std::string_view field_text(const AddressRecord& r, int field) {
    if (!r.block || field < 0 || field >= ADDRESS_FIELDS) return {};
    const char* block = r.block.get();
    size_t offset = ADDRESS_FIELDS;
    // The offset sums the lengths before the field: with lengths 3 and 5 first, field 2 starts at
    // 11 + 3 + 5 = 19.
    for (int f = 0; f < field; ++f) offset += static_cast<unsigned char>(block[f]);
    return std::string_view(block + offset, static_cast<unsigned char>(block[field]));
}

std::string_view joined_texts(const AddressRecord& r, std::array<uint16_t, ADDRESS_FIELDS>& ends) {
    uint16_t end = 0;
    for (int f = 0; f < ADDRESS_FIELDS; ++f) {
        // Without a block every end stays 0 and the view is empty.
        if (r.block) end = static_cast<uint16_t>(end + static_cast<unsigned char>(r.block[f]));
        ends[static_cast<size_t>(f)] = end;
    }
    return r.block ? std::string_view(r.block.get() + ADDRESS_FIELDS, end) : std::string_view();
}

void set_field(AddressRecord& r, int field, std::string_view text) {
    if (field < 0 || field >= ADDRESS_FIELDS) return;
    // Changing one text still repacks the whole block. An out-of-range field has already returned,
    // with nothing changed.
    std::array<std::string_view, ADDRESS_FIELDS> texts = all_texts(r);
    texts[static_cast<size_t>(field)] = text;
    replace_block(r, texts, all_notes(r));
}

void set_all_fields(AddressRecord& r, const std::array<std::string_view, ADDRESS_FIELDS>& texts) {
    replace_block(r, texts, all_notes(r));
}

void set_texts_and_notes(AddressRecord& r, const std::array<std::string_view, ADDRESS_FIELDS>& texts,
                         std::span<const std::string_view> lines) {
    replace_block(r, texts, lines);
}

// ---------------------------------------------------------------- note lines

NoteLines::NoteLines(const AddressRecord& r, int from) {
    const char* notes = notes_of(r);
    count_ = block_count(notes);
    if (count_ == 0) return;
    first_ = Iterator{notes + NOTE_COUNT_BYTES, 0};
    while (first_.index < from && first_.index < count_) ++first_;
}

int note_count(const AddressRecord& r) { return block_count(notes_of(r)); }

std::string_view note_text(const AddressRecord& r, int index) {
    if (index < 0 || index >= note_count(r)) return {};
    // Builds a walk that passes over the first `index` lines.
    return *NoteLines(r, index).begin();
}

void set_note_text(AddressRecord& r, int index, std::string_view text) {
    // An index out of range changes nothing.
    if (index < 0 || index >= note_count(r)) return;
    std::vector<std::string_view> lines = all_notes(r);
    lines[static_cast<size_t>(index)] = text;
    replace_block(r, all_texts(r), lines);
}

void set_all_notes(AddressRecord& r, std::span<const std::string_view> lines) {
    const size_t count = std::min<size_t>(lines.size(), MAX_NOTE_LINES);
    // A record whose texts were just given, with no lines yet (a book being read), gets
    // its lines added to the end of the same block when nothing was taken since.
    if (r.block && count > 0) {
        // put_notes rewrites the two zero count bytes in place, so the block grows from at + 2 to
        // the new notes' end.
        const size_t at = texts_end(r.block.get());
        if (block_count(r.block.get() + at) == 0 && r.block.extend(at + NOTE_COUNT_BYTES, at + notes_size(lines, count))) {
            put_notes(r.block.get() + at, lines, count);
            return;
        }
    }
    // Used when there is no block, the record already has lines, or the block cannot be extended.
    replace_block(r, all_texts(r), lines);
}

std::string_view text_in_edit_now() {
    const TextInEdit& e = text_in_edit;
    if (!e.buffer) return {};
    // The length is clamped to the buffer; "Ann  " with length 5 gives "Ann".
    size_t n = std::min(static_cast<size_t>(e.length), e.buffer->size());
    while (n > 0 && (*e.buffer)[n - 1] == ' ') --n;
    return std::string_view(e.buffer->data(), n);
}

bool make_address() {
    book.current = book.addresses.end();
    // Current is set to end() before probing, which is why insert_address saves and restores it.
    return heap_probe(sizeof(AddressRecord)) && heap_probe(252);
}

bool insert_address() {
    const AddressRef old = book.current;
    if (!make_address()) {
        book.current = old;
        return false;
    }
    // A new record goes before the one that was current: the file reader
    // relies on this to rebuild the chain from a file that lists it backwards.
    book.current = book.addresses.emplace(old);
    // Passing 0 puts the page top on the new record.
    reset_page(0);
    return true;
}

void delete_current_address() {
    if (book.current == book.addresses.end()) return;
    const AddressRef d = book.current;
    // The new current is chosen before erase invalidates d: deleting C from A, B, C makes B
    // current.
    AddressRef next = std::next(d);
    if (next != book.addresses.end())
        book.current = next;
    else if (d != book.addresses.begin())
        book.current = std::prev(d);
    else
        book.current = book.addresses.end();
    book.addresses.erase(d);
}

void free_all_addresses() {
    book.addresses.clear();
    book.current = book.addresses.end();
}

bool make_note_line() {
    AddressRecord& r = *book.current;
    r.current_note = NO_NOTE;
    // Dereferences the current address, so a current address must exist. The line limit keeps the
    // count within 16 bits.
    return note_count(r) < MAX_NOTE_LINES && heap_probe(49);
}

bool insert_note_line(int before) {
    if (!has_current_address()) return false;
    AddressRecord& r = *book.current;
    const int p = r.current_note;
    if (!make_note_line()) {
        r.current_note = p;
        return false;
    }
    // Without a cursor the line goes after every existing one, so no line is ever lost.
    const int where = p == NO_NOTE ? note_count(r) : (before ? p : p + 1);
    std::vector<std::string_view> lines = all_notes(r);
    lines.insert(lines.begin() + where, std::string_view{});
    replace_block(r, all_texts(r), lines);
    r.current_note = where;
    // An insertion at or above the top line pushes that line down one index, so the top index
    // follows it.
    if (page.has_top_note && is_page_top(r) && where <= page.top_note) ++page.top_note;
    return true;
}

void delete_current_note(AddressRecord& r) {
    const int d = r.current_note;
    // Any cursor other than NO_NOTE must name an existing line.
    if (d == NO_NOTE) return;
    std::vector<std::string_view> lines = all_notes(r);
    lines.erase(lines.begin() + d);
    replace_block(r, all_texts(r), lines);
    const int left = static_cast<int>(lines.size());
    // The next line slides into the removed one's place; else the previous, else none.
    r.current_note = d < left ? d : (left > 0 ? d - 1 : NO_NOTE);
    // When d equals top_note the index stays, so the top now shows the line that slid up.
    if (page.has_top_note && is_page_top(r) && d < page.top_note) --page.top_note;
}

bool in_active_list(const AddressRecord& r) {
    // List 0 is the Entire List and holds every record.
    return lists.active == 0 || (r.list_bits & lists.slots[lists.active].mask) != 0;
}

bool step_next_in_list() {
    // On false the current address stays where it was.
    if (book.current == book.addresses.end()) return false;
    for (AddressRef a = std::next(book.current); a != book.addresses.end(); ++a)
        if (in_active_list(*a)) {
            book.current = a;
            return true;
        }
    return false;
}

bool step_prev_in_list() {
    if (book.current == book.addresses.end()) return false;
    for (AddressRef a = book.current; a != book.addresses.begin();) {
        // Stepping back before testing leaves the current record itself out; the loop stops after
        // begin() has been tested.
        --a;
        if (in_active_list(*a)) {
            book.current = a;
            return true;
        }
    }
    return false;
}

// "  Ann   Lee  " gives "Ann Lee ": leading blanks are dropped, and each run after text, trailing
// ones included, becomes one blank.
std::string normalize_spaces(std::string_view text) {
    std::string out;
    bool seen_text = false, in_blanks = false;
    for (char c : text) {
        if (c == ' ') {
            if (seen_text) in_blanks = true;
            continue;
        }
        if (in_blanks) out += ' ';
        in_blanks = false;
        seen_text = true;
        out += c;
    }
    if (in_blanks) out += ' ';
    return out;
}

namespace {

bool same_text(const AddressRecord& a, const AddressRecord& b, int field) {
    // Comparing normalized forms makes a difference in spacing alone count as the same text.
    return compare_text(normalize_spaces(field_text(a, field)), normalize_spaces(field_text(b, field)), 1) == 0;
}

}  // namespace

FormTag duplicate_status() {
    if (!has_current_address()) return TAG_NONE;
    AddressRecord& current = *book.current;
    const bool has_prev = book.current != book.addresses.begin();
    const bool has_next = std::next(book.current) != book.addresses.end();
    if (!has_prev && !has_next) return TAG_ORIGINAL;
    // The previous record is tried first. The next is tried only when the previous has a different
    // name, so a previous with the same name but another differing field ends the test as
    // TAG_ORIGINAL.
    AddressRef neighbour = has_prev ? std::prev(book.current) : std::next(book.current);
    if (!same_text(current, *neighbour, FIELD_NAME)) {
        // Sorting puts equal names together, so the twin may stand on either side.
        if (!(has_prev && has_next)) return TAG_ORIGINAL;
        neighbour = std::next(book.current);
        if (!same_text(current, *neighbour, FIELD_NAME)) return TAG_ORIGINAL;
    }
    // The two spare texts are not compared.
    static constexpr int COMPARED[] = {FIELD_DEPARTMENT, FIELD_LOCATION,   FIELD_STREET,     FIELD_CITY_STATE_ZIP,
                                       FIELD_EMAIL,      FIELD_HOME_PHONE, FIELD_WORK_PHONE, FIELD_OTHER_PHONE};
    for (int field : COMPARED)
        if (!same_text(current, *neighbour, field)) return TAG_ORIGINAL;
    return TAG_DUPLICATE;
}

void reset_page(int forget_top) {
    page = PageState{};
    // A nonzero forget_top leaves the page with no top record.
    page.top = forget_top ? book.addresses.end() : book.current;
}
