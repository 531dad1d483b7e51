#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "model/book.h"

namespace {

// ---------------------------------------------------------------- key forms

enum KeyForm : int { FORM_EMPTY, FORM_PLAIN, FORM_LAST_NAME, FORM_STATE, FORM_ZIP };

struct KeySource {
    int field;  // unused with FORM_EMPTY
    KeyForm form;
};

// Indexed by the sort key; 0 stands for every value below 1, which never sorts.
constexpr KeySource KEY_SOURCES[] = {
    {.field = FIELD_NAME, .form = FORM_EMPTY},
    {.field = FIELD_NAME, .form = FORM_PLAIN},
    {.field = FIELD_NAME, .form = FORM_LAST_NAME},
    {.field = FIELD_DEPARTMENT, .form = FORM_PLAIN},
    {.field = FIELD_LOCATION, .form = FORM_PLAIN},
    {.field = FIELD_STREET, .form = FORM_PLAIN},
    {.field = FIELD_CITY_STATE_ZIP, .form = FORM_PLAIN},
    {.field = FIELD_CITY_STATE_ZIP, .form = FORM_STATE},
    {.field = FIELD_CITY_STATE_ZIP, .form = FORM_ZIP},
    {.field = FIELD_NAME, .form = FORM_EMPTY},
    {.field = FIELD_EMAIL, .form = FORM_PLAIN},
    {.field = FIELD_HOME_PHONE, .form = FORM_PLAIN},
    {.field = FIELD_WORK_PHONE, .form = FORM_PLAIN},
    {.field = FIELD_OTHER_PHONE, .form = FORM_PLAIN},
};
constexpr int HIGHEST_SORT_KEY = 13;

// A key never outgrows the text it comes from, and no text is longer than 31
// characters, so a key fits a buffer of 32 with its terminator; a text that
// somehow were longer is read only as far as that.
constexpr int KEY_LIMIT = 31;

struct KeyText {
    std::array<char, KEY_LIMIT + 1> bytes{};  // zero after the key
    int length = 0;

    void add(std::string_view part) {
        const int room = KEY_LIMIT - length;
        const int n = static_cast<int>(part.size()) < room ? static_cast<int>(part.size()) : room;
        if (n <= 0) return;  // an empty part may have no bytes at all to copy from
        std::memcpy(bytes.data() + length, part.data(), static_cast<size_t>(n));
        length += n;
    }
    // The text as normalize_spaces gives it, built in place so that no key costs an allocation.
    void add_normalized(std::string_view text) {
        bool seen_text = false, in_blanks = false;
        for (char c : text) {
            if (c == ' ') {
                if (seen_text) in_blanks = true;
                continue;
            }
            if (in_blanks) add_char(' ');
            in_blanks = false;
            seen_text = true;
            add_char(c);
        }
        if (in_blanks) add_char(' ');
    }
    void add_char(char c) {
        if (length < KEY_LIMIT) bytes[static_cast<size_t>(length++)] = c;
    }
};

// Where the words of a text start and end. A word starts at a character that is
// neither blank nor comma and follows a blank or the start of the text, and runs
// to the next blank. A comma leaves that state alone, so "Doe,Jane" is one word
// while in ",Jane" the word starts at the J.
struct Words {
    std::array<uint8_t, (KEY_LIMIT + 1) / 2> starts{}, ends{};
    int count = 0;
    int before_last_comma = -1;  // words seen when the last comma came; -1 without a comma
};

Words scan_words(std::string_view text) {
    Words w;
    bool after_blank = true, in_word = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            if (in_word) w.ends[static_cast<size_t>(w.count - 1)] = static_cast<uint8_t>(i);
            in_word = false;
            after_blank = true;
        } else if (c == ',') {
            w.before_last_comma = w.count;
        } else if (after_blank) {
            w.starts[static_cast<size_t>(w.count++)] = static_cast<uint8_t>(i);
            after_blank = false;
            in_word = true;
        }
    }
    if (in_word) w.ends[static_cast<size_t>(w.count - 1)] = static_cast<uint8_t>(text.size());
    return w;
}

// The chosen word first (cut at a comma too when `comma_stops`), then every other
// word in text order, with single blanks between.
void chosen_word_first(std::string_view text, const Words& w, int chosen, bool comma_stops, KeyText& key) {
    const size_t start = w.starts[static_cast<size_t>(chosen)], end = w.ends[static_cast<size_t>(chosen)];
    std::string_view word = text.substr(start, end - start);
    if (comma_stops) word = word.substr(0, word.find(','));
    key.add(word);
    for (int i = 0; i < w.count; ++i) {
        if (i == chosen) continue;
        key.add_char(' ');
        key.add(text.substr(w.starts[static_cast<size_t>(i)], w.ends[static_cast<size_t>(i)] - w.starts[static_cast<size_t>(i)]));
    }
}

// Flags (the high bit of each byte) where eight bytes hold a blank.
uint64_t blanks_in(uint64_t w) {
    constexpr uint64_t LOW = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = w ^ 0x2020202020202020ULL;  // a blank becomes a zero byte
    return ~(((x & LOW) + LOW) | x) & ~LOW;
}

// Whether a text copied whole into the key already is its own normalized form:
// no blank ahead of it and no two blanks in a row (the zeros after it are no blanks).
bool already_normalized(const KeyText& key) {
    uint64_t carry = 0;  // the last byte of the word before was a blank
    for (size_t i = 0; i < key.bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, key.bytes.data() + i, 8);
        const uint64_t blanks = blanks_in(w);
        if (i == 0 && (blanks & 0x80) != 0) return false;
        if ((blanks & (blanks << 8)) != 0 || (blanks & carry) != 0) return false;
        carry = blanks >> 56;
    }
    return true;
}

void build_key(const AddressRecord& record, KeyText& key) {
    const int value = sorting.sort_key;
    const KeySource& source = KEY_SOURCES[value >= 1 && value <= HIGHEST_SORT_KEY ? value : 0];
    if (source.form == FORM_EMPTY) return;
    std::string_view text = field_text(record, source.field);
    if (text.size() > KEY_LIMIT) text = text.substr(0, KEY_LIMIT);
    if (source.form == FORM_PLAIN) {
        // Most texts are their own normalized form: copied whole, and looked at word by word.
        key.add(text);
        if (already_normalized(key)) return;
        key = KeyText{};
        key.add_normalized(text);
        return;
    }
    const Words w = scan_words(text);
    if (w.count == 0) return;
    const int last = w.count - 1;
    if (source.form == FORM_LAST_NAME) {
        // The word before the last comma; a comma ahead of every word counts as none.
        const int chosen = w.before_last_comma >= 1 ? w.before_last_comma - 1 : last;
        chosen_word_first(text, w, chosen, true, key);
    } else if (source.form == FORM_STATE) {
        // The word after the last comma, unless the comma followed the last word.
        const int after = w.before_last_comma;
        chosen_word_first(text, w, after >= 0 && after < w.count ? after : last, false, key);
    } else {
        chosen_word_first(text, w, last, false, key);
    }
}

// ---------------------------------------------------------------- sorting the chain

// A key with its letters in capitals, so that plain byte order is the order of
// compare_text ignoring case; the zeros after the key make a text sort before
// its own extensions. A large book is sorted with one entry per address, so an
// entry carries only the key's first SORT_HEAD bytes and the address's place in
// the chain; the rare keys that agree that far are built again to be told apart.
constexpr size_t SORT_HEAD = 20;

struct SortEntry {
    // The head as numbers that compare as its bytes do: two 8-byte words, then the
    // last 4 bytes above the position in chain order, which equal keys keep (so the
    // sort is stable) and which a plain comparison of the numbers takes care of.
    uint64_t first, second, tail;
    uint32_t position() const { return static_cast<uint32_t>(tail); }
    uint32_t last_bytes() const { return static_cast<uint32_t>(tail >> 32); }
};

// The letters of eight bytes in capitals: a byte from 'a' to 'z' (and no other) loses 0x20.
uint64_t to_capitals(uint64_t w) {
    constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
    const uint64_t low = w & ~HIGH;
    const uint64_t from_a = low + (0x80 - 'a') * ONES;      // a high bit where a byte is 'a' or above
    const uint64_t past_z = low + (0x80 - 'z' - 1) * ONES;  // a high bit where it is above 'z'
    return w ^ ((from_a & ~past_z & ~w & HIGH) >> 2);
}

void fold_key(const AddressRecord& record, std::array<unsigned char, KEY_LIMIT + 1>& folded) {
    KeyText key;
    build_key(record, key);
    static_assert(sizeof folded % 8 == 0);
    for (size_t i = 0; i < folded.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, key.bytes.data() + i, 8);
        w = to_capitals(w);
        std::memcpy(folded.data() + i, &w, 8);
    }
}

// Bytes in the order of their significance: the first the highest.
template <class Word>
Word big_endian(const unsigned char* bytes) {
    Word w;
    std::memcpy(&w, bytes, sizeof w);
    if constexpr (sizeof(Word) == 8)
        return __builtin_bswap64(w);
    else
        return __builtin_bswap32(w);
}

SortEntry entry_for(const AddressRecord& record, uint32_t position) {
    std::array<unsigned char, KEY_LIMIT + 1> folded;
    fold_key(record, folded);
    return SortEntry{big_endian<uint64_t>(folded.data()), big_endian<uint64_t>(folded.data() + 8),
                     uint64_t{big_endian<uint32_t>(folded.data() + 16)} << 32 | position};
}

const AddressRecord& record_at(uint32_t slot) { return chain_pool::record(slot); }

// Key order, then chain order; `slots` names the record of each position.
bool entry_before(const SortEntry& x, const SortEntry& y, const std::vector<uint32_t>& slots) {
    if (x.first != y.first) return x.first < y.first;
    if (x.second != y.second) return x.second < y.second;
    // Heads alike to their last byte, and that byte not the end of the key.
    if (x.last_bytes() == y.last_bytes() && (x.last_bytes() & 0xFF) != 0) {
        std::array<unsigned char, KEY_LIMIT + 1> a, b;
        fold_key(record_at(slots[x.position()]), a);
        fold_key(record_at(slots[y.position()]), b);
        if (const int c = std::memcmp(a.data() + SORT_HEAD, b.data() + SORT_HEAD, a.size() - SORT_HEAD); c != 0)
            return c < 0;
    }
    return x.tail < y.tail;
}

// The entries are put in order of their heads one byte at a time, in place (each
// entry moved straight to its bucket), and only short runs are sorted by comparison.
// Every entry differs from every other (its position tells them apart), so the order
// comes out the same as a stable sort's.
constexpr int HEAD_BYTES = static_cast<int>(SORT_HEAD);
constexpr size_t RADIX_SMALLEST = 32;

// Byte `byte` of the head (0 the first).
unsigned head_byte(const SortEntry& e, int byte) {
    if (byte < 8) return static_cast<unsigned>(e.first >> (56 - 8 * byte)) & 0xFF;
    if (byte < 16) return static_cast<unsigned>(e.second >> (56 - 8 * (byte - 8))) & 0xFF;
    return static_cast<unsigned>(e.tail >> (56 - 8 * (byte - 16))) & 0xFF;
}

// How many entries are put in order between two looks by the caller (at the keyboard, on screen).
constexpr size_t ENTRIES_PER_LOOK = 4096;

// The caller's looks while the entries are sorted: one each time another stretch of them is in place.
struct Looks {
    SortLook look;
    size_t done = 0, looked_at = 0;
    bool stopped = false;

    void finished(size_t n) {
        done += n;
        if (done - looked_at < ENTRIES_PER_LOOK) return;
        looked_at = done;
        if (!look(SortStage::WORKING)) stopped = true;
    }
};

// Word `word` of the head: its first, second or last eight bytes (the last four only).
uint64_t head_word(const SortEntry& e, int word) { return word == 0 ? e.first : word == 1 ? e.second : e.tail >> 32; }

template <class Less>
void radix_sort(SortEntry* begin, SortEntry* end, int byte, const Less& less, Looks& looks) {
    if (looks.stopped) return;
    const size_t n = static_cast<size_t>(end - begin);
    if (n <= RADIX_SMALLEST) {
        std::sort(begin, end, less);
        looks.finished(n);
        return;
    }
    if (byte == HEAD_BYTES) {
        // Heads alike: a head that ends in a zero is a key that ended within it, so only
        // the positions are left to tell them apart.
        if ((begin->last_bytes() & 0xFF) == 0)
            std::sort(begin, end, [](const SortEntry& x, const SortEntry& y) { return x.tail < y.tail; });
        else
            std::sort(begin, end, less);
        looks.finished(n);
        return;
    }
    // A run of entries whose heads agree far on (a common name) passes over the rest of
    // a word they share at one look, not one byte at a time.
    const uint64_t shared = head_word(*begin, byte / 8);
    if (std::all_of(begin + 1, end, [&](const SortEntry& e) { return head_word(e, byte / 8) == shared; })) {
        radix_sort(begin, end, std::min(HEAD_BYTES, (byte / 8 + 1) * 8), less, looks);
        return;
    }
    std::array<size_t, 256> counts{};
    for (const SortEntry* e = begin; e != end; ++e) ++counts[head_byte(*e, byte)];
    if (counts[head_byte(*begin, byte)] == n) {
        radix_sort(begin, end, byte + 1, less, looks);
        return;
    }
    std::array<size_t, 256> next, last;
    for (size_t d = 0, at = 0; d < 256; ++d) {
        next[d] = at;
        at += counts[d];
        last[d] = at;
    }
    // Each entry taken out of place goes to the next free slot of its bucket, and the one
    // it displaces goes on the same way, until one belongs where the first was taken.
    for (size_t d = 0; d < 256; ++d) {
        while (next[d] < last[d]) {
            SortEntry moving = begin[next[d]];
            for (size_t to = head_byte(moving, byte); to != d; to = head_byte(moving, byte))
                std::swap(moving, begin[next[to]++]);
            begin[next[d]++] = moving;
        }
    }
    for (size_t d = 0, at = 0; d < 256; at += counts[d++]) {
        if (counts[d] > 1)
            radix_sort(begin + at, begin + at + counts[d], byte + 1, less, looks);
        else
            looks.finished(counts[d]);
    }
}

// Every key is built once; comparing each with the one before it in the chain is
// the check that lets an ordered book cost one comparison per address. Only a
// book found out of order is sorted (stably, so equal keys keep their order) and
// relinked, which keeps every record in place and the current address the same
// record. False when the caller's look stopped it; the chain then keeps its old order.
bool sort_chain(SortLook look) {
    AddressChain& chain = book.addresses;
    const size_t count = chain.size();
    // The chain is walked a stretch ahead of the keys being built: the next records and
    // their texts, which lie anywhere in memory once a book has been sorted, are asked
    // for while the keys before them are built (a record twice as far ahead as its
    // texts, which are found through it).
    std::vector<uint32_t> slots(count);
    std::vector<SortEntry> order(count);
    constexpr size_t AHEAD = 8;
    AddressRef walk = chain.begin();
    size_t walked = 0;
    for (size_t i = 0; i < count; ++i) {
        for (; walked < count && walked <= i + 2 * AHEAD; ++walked, ++walk) {
            slots[walked] = walk.slot();
            __builtin_prefetch(&*walk);
        }
        if (i + AHEAD < count) {
            const char* texts = record_at(slots[i + AHEAD]).block.get();
            __builtin_prefetch(texts);
            __builtin_prefetch(texts + 64);
        }
        order[i] = entry_for(record_at(slots[i]), static_cast<uint32_t>(i));
    }
    bool in_order = true;
    for (size_t i = 1; i < count && in_order; ++i) in_order = !entry_before(order[i], order[i - 1], slots);
    if (in_order) return true;
    if (!look(SortStage::FOUND_DISORDER)) return false;
    // Sorted in place: a stable sort would want a second buffer as large again.
    Looks looks{look};
    radix_sort(order.data(), order.data() + order.size(), 0,
               [&](const SortEntry& x, const SortEntry& y) { return entry_before(x, y, slots); }, looks);
    if (looks.stopped || !look(SortStage::WORKING)) return false;
    // The records stay where they are: only the links are written, in the new order.
    for (size_t i = 0; i < count; ++i) order[i].tail = slots[order[i].position()];
    for (size_t i = 0; i < count; ++i) slots[i] = order[i].position();
    chain.relink(slots.data(), count);
    return true;
}

}  // namespace

void reset_sorting() { sorting = SortState{}; }

std::string make_sort_key(const AddressRecord& record) {
    KeyText key;
    build_key(record, key);
    return std::string(key.bytes.data(), static_cast<size_t>(key.length));
}

bool sort_addresses(SortLook look) {
    if (sorting.sort_key < 1) return true;
    return sort_chain(look);
}
