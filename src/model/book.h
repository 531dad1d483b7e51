// The address book: address records with their note lines, kept in one chain
// with a current address; the flag that says the book has unsaved changes; the
// browser's place in the chain; and the sort keys the chain is kept in order of.
// Nothing here draws: the screens show what these functions report.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "model/arena.h"

// Texts of an address in their record (and file) order.
enum AddressField : int {
    FIELD_NAME,
    FIELD_DEPARTMENT,
    FIELD_LOCATION,
    FIELD_STREET,
    FIELD_CITY_STATE_ZIP,
    FIELD_SPARE_A,
    FIELD_EMAIL,
    FIELD_HOME_PHONE,
    FIELD_WORK_PHONE,
    FIELD_OTHER_PHONE,
    FIELD_SPARE_B,
    ADDRESS_FIELDS
};

constexpr int LONG_TEXT = 31;   // the five address lines, the e-mail and spare_text_a
constexpr int SHORT_TEXT = 14;  // the telephones and spare_text_b
constexpr int NOTE_TEXT = 48;
constexpr int MAX_NOTE_LINES = 0xFFFF;  // what the file can count
constexpr int NO_NOTE = -1;             // the note cursor on no line

// Records live in place in the chain's pool and are never copied or moved.
// A large book holds a great many records, so their texts and note lines share
// one block from the arena (model/arena.h) of exactly their size:
// ADDRESS_FIELDS length bytes, then the texts in field order with no
// terminators, then a 16-bit line count and each line as a length byte and its
// characters (a blank line is a 0 byte). A record with neither texts nor note
// lines holds no block at all. Read and change them only through field_text,
// set_field, set_all_fields and the note functions below; the note cursor is
// the index of a line.
struct AddressRecord {
    ArenaBlock block;
    int current_note = NO_NOTE;
    uint16_t list_bits = 0;
    uint8_t highlight = 0;

    AddressRecord() = default;
    AddressRecord(const AddressRecord&) = delete;
    AddressRecord& operator=(const AddressRecord&) = delete;
};

// The records of every chain live in one pool, in fixed blocks of slots that never
// move, and are named by a 32-bit number; the chains are links between those numbers,
// kept apart from the records in two arrays. Walking a chain then reads four bytes
// an address from a small array instead of a record scattered somewhere in memory
// (which is what a sort or a load spends its time on), a reference to an address is
// four bytes, and a book holds no link pointers. A chain behaves as a std::list
// would: its references stay valid until their address is erased, and splicing
// moves addresses between chains without touching them.
namespace chain_pool {
constexpr uint32_t SLOT_BITS = 12;  // slots per block: 4096
constexpr uint32_t NO_SLOT = 0xFFFFFFFF;
// The links of slot s: the slots after and before it. Each direction is an array of
// its own, so that a walk one way reads four bytes an address from an array that
// stays in the cache even when the walk goes through the chain in an order far
// from the records' order in memory.
inline constinit uint32_t* next = nullptr;
inline constinit uint32_t* prev = nullptr;
inline constinit AddressRecord** blocks = nullptr;
inline AddressRecord& record(uint32_t slot) {
    return blocks[slot >> SLOT_BITS][slot & ((uint32_t{1} << SLOT_BITS) - 1)];
}
}  // namespace chain_pool

class AddressChain {
public:
    template <bool CONST>
    class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = AddressRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<CONST, const AddressRecord*, AddressRecord*>;
        using reference = std::conditional_t<CONST, const AddressRecord&, AddressRecord&>;

        Iter() = default;
        explicit Iter(uint32_t slot) : slot_(slot) {}
        template <bool OTHER>
            requires(CONST && !OTHER)
        Iter(Iter<OTHER> other) : slot_(other.slot()) {}

        reference operator*() const { return chain_pool::record(slot_); }
        pointer operator->() const { return &chain_pool::record(slot_); }
        Iter& operator++() {
            slot_ = chain_pool::next[slot_];
            return *this;
        }
        Iter operator++(int) {
            Iter was = *this;
            ++*this;
            return was;
        }
        Iter& operator--() {
            slot_ = chain_pool::prev[slot_];
            return *this;
        }
        Iter operator--(int) {
            Iter was = *this;
            --*this;
            return was;
        }
        friend bool operator==(Iter a, Iter b) { return a.slot_ == b.slot_; }
        // The pool slot of the address (the chain's own slot for end()).
        uint32_t slot() const { return slot_; }

    private:
        uint32_t slot_ = chain_pool::NO_SLOT;
    };
    using value_type = AddressRecord;
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    AddressChain();
    ~AddressChain();
    AddressChain(const AddressChain&) = delete;
    AddressChain& operator=(const AddressChain&) = delete;

    iterator begin() { return iterator(chain_pool::next[head_]); }
    iterator end() { return iterator(head_); }
    const_iterator begin() const { return const_iterator(chain_pool::next[head_]); }
    const_iterator end() const { return const_iterator(head_); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    AddressRecord& front() { return *begin(); }
    AddressRecord& back() { return *std::prev(end()); }
    const AddressRecord& front() const { return *begin(); }
    const AddressRecord& back() const { return *std::prev(end()); }

    // A new empty record linked before `before`.
    iterator emplace(const_iterator before);
    AddressRecord& emplace_back() { return *emplace(end()); }
    // Unlinks and frees the record; returns the one after it.
    iterator erase(const_iterator at);
    void pop_back() { erase(std::prev(end())); }
    void clear();
    // Moves every address of `other` before `before`.
    void splice(const_iterator before, AddressChain& other);
    // Moves one address (of this chain or `other`) before `before`.
    void splice(const_iterator before, AddressChain& other, const_iterator at);
    // Links the whole chain anew in the order of `slots`, which holds each of its
    // addresses' slots once (a sort's result).
    void relink(const uint32_t* slots, size_t count);

private:
    uint32_t head_;  // the slot standing for end(): its links lead to the first and the last
    size_t count_ = 0;
};
using AddressRef = AddressChain::iterator;

struct BookState {
    AddressChain addresses;                       // first to last
    AddressRef current = addresses.end();         // end(): no current address
    bool book_modified = false;

    BookState() = default;
    BookState(const BookState&) = delete;
    BookState& operator=(const BookState&) = delete;
};
inline BookState book;

// Tags of the address form.
enum FormTag : int { TAG_NONE = -1, TAG_ORIGINAL = 0, TAG_DUPLICATE = 1, TAG_NEW = 2 };

// An empty book with no unsaved changes and a reset page (tests call this).
void reset_book();
// Whether the chain holds at least one address.
bool book_has_addresses();
// Whether there is a current address.
bool has_current_address();
// Text number `field` (AddressField order) of a record; valid until the record's texts change.
std::string_view field_text(const AddressRecord& record, int field);
// Replaces text number `field`, cut to 255 characters (keeping to field_limit is the caller's job).
void set_field(AddressRecord& record, int field, std::string_view text);
// Replaces all the texts at once, in one allocation, each cut to 255 characters.
void set_all_fields(AddressRecord& record, const std::array<std::string_view, ADDRESS_FIELDS>& texts);
// All the texts back to back in field order with nothing between them, for a
// scan of a whole record; ends[f] gets the offset just past text f.
std::string_view joined_texts(const AddressRecord& record, std::array<uint16_t, ADDRESS_FIELDS>& ends);
// The longest text field `field` may hold (inline: the load asks it for every text).
inline int field_limit(int field) { return field >= FIELD_HOME_PHONE ? SHORT_TEXT : LONG_TEXT; }

// ---------------------------------------------------------------- note lines

// How many note lines the record has.
int note_count(const AddressRecord& record);
// The text of note line `index` (0-based); empty for a blank line or an index out of range.
std::string_view note_text(const AddressRecord& record, int index);
// Replaces the text of note line `index`, cut to 255 characters (keeping to NOTE_TEXT is the caller's job).
void set_note_text(AddressRecord& record, int index, std::string_view text);
// Replaces all the note lines at once, in one allocation.
void set_all_notes(AddressRecord& record, std::span<const std::string_view> lines);
// Replaces the texts and the note lines together, in one allocation: what a record read whole
// from a file is given.
void set_texts_and_notes(AddressRecord& record, const std::array<std::string_view, ADDRESS_FIELDS>& texts,
                         std::span<const std::string_view> lines);

// The note lines of a record in order, from line `from` on, as texts: for (std::string_view t : NoteLines(r)).
// Valid while the record's notes are not changed.
class NoteLines {
public:
    explicit NoteLines(const AddressRecord& record, int from = 0);
    // All the lines of a record whose joined_texts were just taken: they follow those texts,
    // so the lengths need not be gone through again (a find does this for every record).
    static NoteLines after(const AddressRecord& record, std::string_view joined) {
        NoteLines lines;
        if (!record.block) return lines;
        const auto* notes = reinterpret_cast<const unsigned char*>(joined.data() + joined.size());
        lines.count_ = notes[0] | notes[1] << 8;
        if (lines.count_ > 0) lines.first_ = Iterator{joined.data() + joined.size() + 2, 0};
        return lines;
    }
    struct Iterator {
        const char* at;
        int index;
        std::string_view operator*() const { return {at + 1, static_cast<unsigned char>(*at)}; }
        Iterator& operator++() {
            at += 1 + static_cast<unsigned char>(*at);
            ++index;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index != other.index; }
    };
    Iterator begin() const { return first_; }
    Iterator end() const { return Iterator{nullptr, count_}; }

private:
    NoteLines() = default;
    Iterator first_{nullptr, 0};
    int count_ = 0;
};

// Whether a new address record could be had (the heap probe); the current address is then none.
bool make_address();
// Makes a record and links it before the current address, making it current; false (current
// address unchanged) when memory is short.
bool insert_address();
// Unlinks and frees the current address; its next (else previous) neighbour becomes current.
void delete_current_address();
// Frees every address and note; no address is current.
void free_all_addresses();
// Whether a note line could be had for the current address (the heap probe); its note cursor is then none.
bool make_note_line();
// Adds a blank note line before (or after) the current address's note cursor and makes it the cursor;
// false (cursor unchanged) when memory is short. The page's top line stays on the line it showed.
bool insert_note_line(int before);
// Removes the record's current note; its next (else previous) line becomes the cursor. A page top
// below the removed line stays on the line it showed; a top on the removed line shows the line after.
void delete_current_note(AddressRecord& record);
// Whether the record belongs to the active list (always, for the Entire List).
bool in_active_list(const AddressRecord& record);
// Moves the current address to the next member of the active list; false when none follows.
bool step_next_in_list();
// Moves the current address to the previous member of the active list; false when none precedes.
bool step_prev_in_list();
// The comparison form of a text: leading blanks dropped, runs of blanks made one.
std::string normalize_spaces(std::string_view text);
// TAG_ORIGINAL, TAG_DUPLICATE (a neighbour holds the same texts), or TAG_NONE without a current address.
FormTag duplicate_status();

// ---------------------------------------------------------------- the text being edited

struct MemoRecord;

// A text of the book on screen in a field editor, typed but not yet accepted. A
// rescue file holds the book as the user sees it, so it writes this text in place
// of the stored one; the book itself keeps its text until the editor stores it.
struct TextInEdit {
    const AddressRecord* record = nullptr;  // the address whose text (field) or note line (note) it is,
    int field = -1;
    int note = NO_NOTE;
    const MemoRecord* memo = nullptr;       // or the memo it is
    const std::string* buffer = nullptr;    // the editor's text, blank-padded
    int length = 0;                         // cells of the buffer that belong to the text
};
inline TextInEdit text_in_edit;

// Names the editor's buffer as the text in edit for as long as the scope lasts.
struct TextInEditScope {
    explicit TextInEditScope(const TextInEdit& edit) { text_in_edit = edit; }
    ~TextInEditScope() { text_in_edit = TextInEdit{}; }
    TextInEditScope(const TextInEditScope&) = delete;
    TextInEditScope& operator=(const TextInEditScope&) = delete;
};

// The text in edit as the editor would store it (trailing blanks dropped); allocates nothing.
std::string_view text_in_edit_now();

// ---------------------------------------------------------------- the browser's place

struct PageState {
    AddressRef top = book.addresses.end();  // the address whose line is on row 4
    int top_phase = 1;
    int top_counter = 1;
    int top_note = 0;                       // index of the top address's note line; meaningful only while has_top_note
    bool has_top_note = false;
    int cursor_row = 4;
    int last_row = 1;
    int cursor_kind = 0;  // 0 an address line, 1 a note line, -1 a separator
};
inline PageState page;

// Every page field to its reset value; the top is the current address unless forget_top.
void reset_page(int forget_top);

// ---------------------------------------------------------------- sorting

// The key the chain is kept in order of: 1..13 pick a text and its key form,
// below 1 never sorts, above 13 (like 9) gives every address the empty key.
struct SortState {
    int sort_key = 2;
};
inline SortState sorting;

// Start-up state of the sort key (tests call this).
void reset_sorting();
// The record's key text for the current sort key.
std::string make_sort_key(const AddressRecord& record);
// Where a sort stands when it lets its caller look in: the first address out of order has
// just been found, or another stretch of work has been done.
enum class SortStage { FOUND_DISORDER, WORKING };
// Answers whether to go on; false stops the sort.
using SortLook = bool (*)(SortStage stage);
// Puts the whole chain in ascending key order, equal keys keeping their order, asking `look`
// now and then; false when it was stopped (the chain then keeps its old order).
bool sort_addresses(SortLook look);
