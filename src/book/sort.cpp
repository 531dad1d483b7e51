#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "files/files.h"
#include "shell/shell.h"
#include "ui/ui.h"
#include "utility/utility.h"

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

// Where the words of a text start. A word starts at a character that is
// neither blank nor comma and follows a blank or the start of the text. A
// comma leaves that state alone, so "Doe,Jane" is one word while in ",Jane"
// the word starts at the J.
struct Words {
    std::array<uint8_t, (KEY_LIMIT + 1) / 2> starts{};
    int count = 0;
    int before_last_comma = -1;  // words seen when the last comma came; -1 without a comma
};

Words scan_words(std::string_view text) {
    Words w;
    bool after_blank = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            after_blank = true;
        } else if (c == ',') {
            w.before_last_comma = w.count;
        } else if (after_blank) {
            w.starts[static_cast<size_t>(w.count++)] = static_cast<uint8_t>(i);
            after_blank = false;
        }
    }
    return w;
}

std::string_view word_at(std::string_view text, size_t start, std::string_view stops) {
    const size_t end = text.find_first_of(stops, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The chosen word first (cut at any of `chosen_stops`), then every other word
// in text order, each cut at its next blank, with single blanks between.
void chosen_word_first(std::string_view text, const Words& w, int chosen, std::string_view chosen_stops, KeyText& key) {
    key.add(word_at(text, w.starts[static_cast<size_t>(chosen)], chosen_stops));
    for (int i = 0; i < w.count; ++i) {
        if (i == chosen) continue;
        key.add(" ");
        key.add(word_at(text, w.starts[static_cast<size_t>(i)], " "));
    }
}

void build_key(const AddressRecord& record, KeyText& key) {
    const int value = sorting.sort_key;
    const KeySource& source = KEY_SOURCES[value >= 1 && value <= HIGHEST_SORT_KEY ? value : 0];
    if (source.form == FORM_EMPTY) return;
    std::string_view text = field_text(record, source.field);
    if (text.size() > KEY_LIMIT) text = text.substr(0, KEY_LIMIT);
    if (source.form == FORM_PLAIN) {
        key.add_normalized(text);
        return;
    }
    const Words w = scan_words(text);
    if (w.count == 0) return;
    const int last = w.count - 1;
    if (source.form == FORM_LAST_NAME) {
        // The word before the last comma; a comma ahead of every word counts as none.
        const int chosen = w.before_last_comma >= 1 ? w.before_last_comma - 1 : last;
        chosen_word_first(text, w, chosen, " ,", key);
    } else if (source.form == FORM_STATE) {
        // The word after the last comma, unless the comma followed the last word.
        const int after = w.before_last_comma;
        chosen_word_first(text, w, after >= 0 && after < w.count ? after : last, " ", key);
    } else {
        chosen_word_first(text, w, last, " ", key);
    }
}

// ---------------------------------------------------------------- sorting the chain

// A key with its letters in capitals, so that plain byte order is the order of
// compare_text ignoring case; the zeros after the key make a text sort before
// its own extensions. A large book is sorted with one entry per address, so an
// entry carries only the key's first SORT_HEAD bytes and the address's place in
// the chain; the rare keys that agree that far are built again to be told apart.
constexpr size_t SORT_HEAD = 28;

struct SortEntry {
    // The head as numbers that compare as its bytes do: three 8-byte words and a 4-byte one.
    std::array<uint64_t, 3> words;
    uint32_t last;
    uint32_t position;  // in chain order; equal keys keep it, which makes the sort stable
};

void fold_key(const AddressRecord& record, std::array<unsigned char, KEY_LIMIT + 1>& folded) {
    KeyText key;
    build_key(record, key);
    for (size_t i = 0; i < folded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(key.bytes[i]);
        folded[i] = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
    }
}

SortEntry entry_for(const AddressRecord& record, uint32_t position) {
    std::array<unsigned char, KEY_LIMIT + 1> folded;
    fold_key(record, folded);
    SortEntry e{{}, 0, position};
    size_t at = 0;
    for (uint64_t& w : e.words)
        for (int b = 0; b < 8; ++b) w = w << 8 | folded[at++];
    for (int b = 0; b < 4; ++b) e.last = e.last << 8 | folded[at++];
    return e;
}

// Key order, then chain order.
bool entry_before(const SortEntry& x, const SortEntry& y, const std::vector<AddressRef>& records) {
    for (size_t i = 0; i < x.words.size(); ++i)
        if (x.words[i] != y.words[i]) return x.words[i] < y.words[i];
    if (x.last != y.last) return x.last < y.last;
    if ((x.last & 0xFF) != 0) {
        std::array<unsigned char, KEY_LIMIT + 1> a, b;
        fold_key(*records[x.position], a);
        fold_key(*records[y.position], b);
        if (const int c = std::memcmp(a.data() + SORT_HEAD, b.data() + SORT_HEAD, a.size() - SORT_HEAD); c != 0)
            return c < 0;
    }
    return x.position < y.position;
}

// How many keys are built between two looks at the keyboard while sorting.
constexpr size_t KEYS_PER_LOOK = 4096;

// Takes one waiting key: true for Esc; any other key is refused as in every loop.
bool cancel_requested() {
    if (!key_waiting()) return false;
    const KeyEvent k = read_key();
    if (k == KEY_ESC) return true;
    reject_key(k);
    return false;
}

// Every key is built once, in chain order; comparing each with the one before
// is the check that lets an ordered book cost one comparison per address.
// Only a book found out of order is sorted (stably, so equal keys keep their
// order) and relinked by moving each record to the end in key order, which
// keeps every record in place and the current address the same record.
// False when Esc stopped it; the chain then keeps its old order.
bool sort_chain() {
    std::vector<SortEntry> order;
    std::vector<AddressRef> records;
    order.reserve(book.addresses.size());
    records.reserve(book.addresses.size());
    bool in_order = true;
    for (AddressRef a = book.addresses.begin(); a != book.addresses.end(); ++a) {
        // The next record's texts are fetched from memory while this key is built.
        if (const AddressRef next = std::next(a); next != book.addresses.end()) __builtin_prefetch(next->texts.get());
        order.push_back(entry_for(*a, static_cast<uint32_t>(records.size())));
        records.push_back(a);
        const size_t n = order.size();
        if (in_order) {
            if (n < 2 || !entry_before(order[n - 1], order[n - 2], records)) continue;
            in_order = false;
            show_hints(2);
            if (cancel_requested()) return false;
        } else if (n % KEYS_PER_LOOK == 0) {
            show_busy(2, 1, "SORTING");
            if (cancel_requested()) return false;
        }
    }
    if (in_order) return true;
    // Sorted in place: a stable sort would want a second buffer as large again.
    std::sort(order.begin(), order.end(),
              [&](const SortEntry& x, const SortEntry& y) { return entry_before(x, y, records); });
    show_busy(2, 1, "SORTING");
    if (cancel_requested()) return false;
    for (const SortEntry& e : order) book.addresses.splice(book.addresses.end(), book.addresses, records[e.position]);
    return true;
}

// ---------------------------------------------------------------- the Sort menu

constexpr int MENU_LEFT = 26, MENU_TOP = 3, MENU_RIGHT = 41, MENU_BOTTOM = 12;
constexpr int SORT_BAR_ITEM = 4;
constexpr int HELP_SORT_MENU = 5;
constexpr AttrPair ATTR_COMMITTED{0x0E, 0x0F};

struct SortMenuItem {
    int row;
    const char* lead;  // plain text at column 28 ahead of the hot part (only Exit has one)
    int hot_column;
    const char* hot;
    int rest_column;
    const char* rest;
    const char* whole;  // the selected look, from column 28
    int sort_key;       // 0 for Exit
    uint8_t scan;
};

constexpr int ITEM_COUNT = 8;
constexpr int EXIT_ITEM = 8;
constexpr SortMenuItem SORT_ITEMS[ITEM_COUNT] = {
    {.row = 4, .lead = "", .hot_column = 28, .hot = " F", .rest_column = 30, .rest = "irst Name ",
     .whole = " First Name ", .sort_key = 1, .scan = 0x21},
    {.row = 5, .lead = "", .hot_column = 28, .hot = " L", .rest_column = 30, .rest = "ast Name  ",
     .whole = " Last Name  ", .sort_key = 2, .scan = 0x26},
    {.row = 6, .lead = "", .hot_column = 28, .hot = " C", .rest_column = 30, .rest = "ity       ",
     .whole = " City       ", .sort_key = 6, .scan = 0x2E},
    {.row = 7, .lead = "", .hot_column = 28, .hot = " S", .rest_column = 30, .rest = "tate      ",
     .whole = " State      ", .sort_key = 7, .scan = 0x1F},
    {.row = 8, .lead = "", .hot_column = 28, .hot = " Z", .rest_column = 30, .rest = "ip Code   ",
     .whole = " Zip Code   ", .sort_key = 8, .scan = 0x2C},
    {.row = 9, .lead = "", .hot_column = 28, .hot = " H", .rest_column = 30, .rest = "ome Phone ",
     .whole = " Home Phone ", .sort_key = 11, .scan = 0x23},
    {.row = 10, .lead = "", .hot_column = 28, .hot = " W", .rest_column = 30, .rest = "ork Phone ",
     .whole = " Work Phone ", .sort_key = 12, .scan = 0x11},
    {.row = 11, .lead = " E", .hot_column = 30, .hot = "x", .rest_column = 31, .rest = "it       ",
     .whole = " Exit       ", .sort_key = 0, .scan = 0x2D},
};

struct SortMenuState {
    int item = 1;
    bool leave = false;
};
SortMenuState sort_menu_state;

int item_for_key(int key) {
    for (int i = 0; i < EXIT_ITEM - 1; ++i)
        if (SORT_ITEMS[i].sort_key == key) return i + 1;
    return EXIT_ITEM;
}

// Active look while choosing; the committed look once a choice is made.
void draw_sort_items(bool committed) {
    const AttrPair hot = committed ? ATTR_PLAIN : ATTR_HOT;
    for (const SortMenuItem& m : SORT_ITEMS) {
        if (*m.lead) put_text(28, m.row, m.lead, ATTR_PLAIN);
        put_text(m.hot_column, m.row, m.hot, hot);
        put_text(m.rest_column, m.row, m.rest, ATTR_PLAIN);
    }
    const SortMenuItem& selected = SORT_ITEMS[sort_menu_state.item - 1];
    put_text(28, selected.row, selected.whole, committed ? ATTR_COMMITTED : ATTR_SELECTED);
}

void select_sort_item(int item) {
    sort_menu_state.item = item;
    draw_sort_items(false);
}

// Commits the selected item: items with a key sort the book by it; Exit only leaves.
void commit_selection() {
    draw_sort_items(true);
    const int key = SORT_ITEMS[sort_menu_state.item - 1].sort_key;
    if (key != 0) {
        sorting.sort_key = key;
        sort_book();
        reset_page(0);
    }
    sort_menu_state.leave = true;
}

void on_letter(const KeyEvent& k) {
    for (int i = 0; i < EXIT_ITEM - 1; ++i)
        if (SORT_ITEMS[i].scan == k.scan) {
            sort_menu_state.item = i + 1;
            commit_selection();
            return;
        }
}
void on_exit(const KeyEvent&) { sort_menu_state.leave = true; }
void on_enter(const KeyEvent&) { commit_selection(); }
void on_up(const KeyEvent&) { select_sort_item(sort_menu_state.item == 1 ? EXIT_ITEM : sort_menu_state.item - 1); }
void on_down(const KeyEvent&) { select_sort_item(sort_menu_state.item == EXIT_ITEM ? 1 : sort_menu_state.item + 1); }
void on_home(const KeyEvent&) {
    if (sort_menu_state.item != 1) select_sort_item(1);
}
void on_end(const KeyEvent&) {
    if (sort_menu_state.item != EXIT_ITEM) select_sort_item(EXIT_ITEM);
}
void on_nothing(const KeyEvent&) {}
void on_help(const KeyEvent&) { show_help(HELP_SORT_MENU); }
void on_save(const KeyEvent&) { save_book(true); }

struct MenuKey {
    KeyEvent key;
    bool letter;  // the key's scan code with either case of the letter
    void (*act)(const KeyEvent&);
};

constexpr MenuKey SORT_MENU_KEYS[] = {
    {{0x21, 'F'}, true, on_letter}, {{0x26, 'L'}, true, on_letter}, {{0x2E, 'C'}, true, on_letter},
    {{0x1F, 'S'}, true, on_letter}, {{0x2C, 'Z'}, true, on_letter}, {{0x23, 'H'}, true, on_letter},
    {{0x11, 'W'}, true, on_letter}, {{0x2D, 'X'}, true, on_exit},   {KEY_ENTER, false, on_enter},
    {KEY_UP, false, on_up},         {KEY_DOWN, false, on_down},     {KEY_HOME, false, on_home},
    {KEY_END, false, on_end},       {KEY_ESC, false, on_nothing},   {KEY_F1, false, on_help},
    {KEY_F2, false, on_save},
};

void sort_menu_key(const KeyEvent& k) {
    for (const MenuKey& m : SORT_MENU_KEYS)
        if (key_matches(m.key, m.letter, k)) {
            m.act(k);
            return;
        }
    reject_key(k);
}

void draw_sort_box() {
    for (int column : {27, 32}) put_char(column, 2, 0xB3, ATTR_FRAME);
    draw_frame(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, 0, 0, ATTR_FRAME);
    for (int column : {27, 32}) put_char(column, 3, 0xCF, ATTR_FRAME);
}

}  // namespace

void reset_sorting() { sorting = SortState{}; }

std::string make_sort_key(const AddressRecord& record) {
    KeyText key;
    build_key(record, key);
    return std::string(key.bytes.data(), static_cast<size_t>(key.length));
}

void sort_book() {
    if (sorting.sort_key < 1) return;
    show_busy(2, 1, "SORTING");
    sort_chain();
    clear_message_row();
    show_hints(1);
}

void sort_menu() {
    std::vector<uint8_t> saved;
    if (!open_pull_down(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, saved, "Insufficient memory; unable to sort. . .", SORT_BAR_ITEM)) return;
    draw_list_title(0);
    show_hints(1);
    draw_sort_box();

    sort_menu_state = SortMenuState{.item = item_for_key(sorting.sort_key), .leave = false};
    draw_sort_items(false);
    while (!sort_menu_state.leave) {
        KeyEvent k;
        if (poll_key(k)) {
            translate_keypad(k);
            sort_menu_key(k);
            if (sort_menu_state.leave) break;
        }
        idle_tick();
    }

    restore_area(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, saved);
    draw_list_title(1);
    browse_addresses(SORT_BAR_ITEM, 1);
}
