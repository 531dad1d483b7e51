/*
 * Checks the sort keys built from an address's fields, the order sort_book gives the chain, and
 * the Sort menu's drawing and keys. make_sort_key builds a key string from the field and form
 * chosen by sorting.sort_key. sort_book reorders the global chain by those keys using
 * compare_text, and sort_menu chooses a key, sorts, and passes control to the browser.
 * pass_and_move_order is a slow reference whose exact order, ties included, sort_book must
 * reproduce. Large books, with keys fed in through backend.poll_input, cover cancelling a sort
 * part way and refusing keys while it runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/edit/edit.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "support/harness.h"
#include "screens/utility/utility.h"

namespace {

// ---------------------------------------------------------------- helpers

// Appends an address at the end of the chain and leaves it current.
AddressRecord& append_address(int field, const std::string& text) {
    // insert_address puts the new record before the current one, so pointing current at end()
    // makes it append.
    book.current = book.addresses.end();
    EXPECT_TRUE(insert_address());
    set_field(*book.current, field, text);
    return *book.current;
}

void make_book(int field, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) append_address(field, t);
    // Current goes back to the first record and the page is reset, so a sort starts from a plain
    // browser state.
    book.current = book.addresses.begin();
    reset_page(0);
}

std::vector<std::string> field_order(int field) {
    std::vector<std::string> out;
    for (AddressRecord& r : book.addresses) out.emplace_back(field_text(r, field));
    return out;
}

std::vector<const AddressRecord*> chain_order() {
    std::vector<const AddressRecord*> out;
    for (const AddressRecord& r : book.addresses) out.push_back(&r);
    return out;
}

// Reports false at the first neighbouring pair whose keys compare greater. An empty chain and a
// one-record chain count as ordered.
bool chain_in_key_order() {
    std::string previous;
    bool first = true;
    for (const AddressRecord& r : book.addresses) {
        std::string key = make_sort_key(r);
        if (!first && compare_text(previous, key, 1) > 0) return false;
        previous = std::move(key);
        first = false;
    }
    return true;
}

std::string key_of(int sort_key, int field, const std::string& text) {
    // Starts from a one-record book, so the key depends only on this text and sort_key.
    reset_all();
    sorting.sort_key = sort_key;
    AddressRecord& r = append_address(field, text);
    return make_sort_key(r);
}

// The chain's order reached by moving each address over the earlier ones
// whose keys are greater, pass after pass, checking before each pass: the
// slow procedure whose result the real sort has to reproduce exactly.
std::vector<int> pass_and_move_order(const std::vector<std::string>& keys) {
    const int n = static_cast<int>(keys.size());
    // The chain is kept as index links, with -1 marking the end in both directions.
    std::vector<int> prev(n), next(n);
    for (int i = 0; i < n; ++i) {
        prev[i] = i - 1;
        next[i] = i + 1 < n ? i + 1 : -1;
    }
    int first = n ? 0 : -1;
    auto greater = [&](int a, int b) { return compare_text(keys[a], keys[b], 1) > 0; };
    for (;;) {
        bool out_of_order = false;
        // The check pass: any neighbouring pair whose first key is greater than the second calls
        // for another moving pass.
        for (int a = first; a != -1 && next[a] != -1; a = next[a])
            if (greater(a, next[a])) out_of_order = true;
        if (!out_of_order) break;
        for (int outer = first; outer != -1; outer = next[outer]) {
            // key_a keeps outer's original index, so after a move the comparisons still use the
            // key of the record that started this outer step.
            const int key_a = outer;  // the key is not rebuilt when outer moves back
            for (int inner = next[outer]; inner != -1; inner = next[inner]) {
                if (!greater(key_a, inner)) continue;
                // t is never -1, because inner always lies after outer.
                const int t = prev[inner];
                if (next[inner] != -1) prev[next[inner]] = t;
                next[t] = next[inner];
                // Unlinks inner and links it back in just before outer. When outer was the first
                // record, inner becomes the new first.
                if (prev[outer] != -1)
                    next[prev[outer]] = inner;
                else
                    first = inner;
                prev[inner] = prev[outer];
                prev[outer] = inner;
                next[inner] = outer;
                // Both loops resume from inner's old predecessor. Example: for keys b,a, a moves
                // before b, t is b, next[b] is -1, and both loops end. The next check finds a,b in
                // order and stops.
                outer = t;
                inner = t;
            }
        }
    }
    std::vector<int> order;
    for (int a = first; a != -1; a = next[a]) order.push_back(a);
    return order;
}

// ---------------------------------------------------------------- key forms

struct KeyCase {
    int sort_key;
    const char* text;
    const char* key;
};

TEST(SortKeys, FormsOfTheNameAndTheCityLine) {
    static constexpr KeyCase CASES[] = {
        {2, "Jane Doe", "Doe Jane"},
        {2, "Doe, Jane", "Doe Jane"},
        {2, "Jane Doe, Jr.", "Doe Jane Jr."},
        {2, "Doe,Jane", "Doe"},
        {2, "doe, John", "doe John"},
        {2, "Ann Doe", "Doe Ann"},
        {2, "", ""},
        {2, "   ", ""},
        {2, ",", ""},
        {2, "   Jane    Doe  ", "Doe Jane"},
        {2, ",Jane Doe", "Doe Jane"},        // a comma ahead of every word chooses the last
        {2, "Jane Doe,", "Doe Jane"},        // the word before a final comma, cut at the comma
        {2, "A, B, C", "B A, C"},            // the last comma wins; other words keep their commas
        {2, "Prince", "Prince"},
        {2, "a b c d e f g h i j k l m n o p", "p a b c d e f g h i j k l m n o"},
        {7, "Old Town, ST 12345", "ST Old Town, 12345"},
        {7, "Springfield IL 62704", "62704 Springfield IL"},  // no comma: the zip form's word
        {7, "Old Town, ST", "ST Old Town,"},
        {7, "Old Town,", "Town, Old"},       // the comma followed the last word
        {7, ",ST 12345", "ST 12345"},        // the word after a leading comma is the first
        {7, "Old Town,ST 12345", "12345 Old Town,ST"},
        {7, "", ""},
        {8, "Old Town, ST 12345", "12345 Old Town, ST"},
        {8, "  Old   Town, ST   10 ", "10 Old Town, ST"},
        {8, "", ""},
        {8, "a b c d e f g h i j k l m n o p", "p a b c d e f g h i j k l m n o"},
        {1, "  Jane   Doe  ", "Jane Doe "},
        {6, "Old  Town, ST 12345", "Old Town, ST 12345"},
        {6, "", ""},
    };
    // Indexed by sort_key; the cases use only entries 1 and 2 (name) and 6, 7 and 8 (city line).
    const int fields[] = {0, FIELD_NAME, FIELD_NAME, 0, 0, 0, FIELD_CITY_STATE_ZIP, FIELD_CITY_STATE_ZIP,
                          FIELD_CITY_STATE_ZIP};
    for (const KeyCase& c : CASES)
        EXPECT_EQ(key_of(c.sort_key, fields[c.sort_key], c.text), c.key)
            << "sort key " << c.sort_key << " of '" << c.text << "'";
}

// Each value takes its own field and form. Values of 0 and below, 9, 14 and above give an empty
// key even though every field holds text.
TEST(SortKeys, EachSortKeyValueTakesItsText) {
    struct ValueCase {
        int sort_key;
        const char* key;
    };
    static constexpr ValueCase CASES[] = {
        {-5, ""},           {0, ""},
        {1, "Jane Doe"},    {2, "Doe Jane"},         {3, "Sales"},     {4, "Floor 2"},
        {5, "1 Main St"},   {6, "Old Town, ST 12345"}, {7, "ST Old Town, 12345"},
        {8, "12345 Old Town, ST"}, {9, ""},           {10, "jd@example.com"},
        {11, "555-0101"},   {12, "555-0102"},        {13, "555-0103"},
        {14, ""},           {127, ""},
    };
    reset_all();
    AddressRecord& r = append_address(FIELD_NAME, "Jane Doe");
    set_field(r, FIELD_DEPARTMENT, "Sales");
    set_field(r, FIELD_LOCATION, "Floor 2");
    set_field(r, FIELD_STREET, "1 Main St");
    set_field(r, FIELD_CITY_STATE_ZIP, "Old Town, ST 12345");
    set_field(r, FIELD_SPARE_A, "spare a");
    set_field(r, FIELD_EMAIL, "jd@example.com");
    set_field(r, FIELD_HOME_PHONE, "555-0101");
    set_field(r, FIELD_WORK_PHONE, "555-0102");
    set_field(r, FIELD_OTHER_PHONE, "555-0103");
    set_field(r, FIELD_SPARE_B, "spare b");
    for (const ValueCase& c : CASES) {
        sorting.sort_key = c.sort_key;
        EXPECT_EQ(make_sort_key(r), c.key) << "sort key " << c.sort_key;
    }
}

TEST(SortKeys, StartsWithLastNameAndResets) {
    reset_all();
    // reset_all and reset_sorting both set the key to 2.
    EXPECT_EQ(sorting.sort_key, 2);
    sorting.sort_key = 11;
    reset_sorting();
    EXPECT_EQ(sorting.sort_key, 2);
}

// ---------------------------------------------------------------- sort_book

TEST(SortBook, OrdersAsTheExamplesSay) {
    struct OrderCase {
        int sort_key;
        int field;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // With key 7, a text without a comma puts its last word first, as in "NV Reno", which sorts
    // ahead of "NY Albany,". With key 8, zip codes compare as text, so "10" comes before "12345",
    // "6" and "9". Empty keys come first.
    const OrderCase cases[] = {
        {2, FIELD_NAME, {"doe, John", "Jane Doe", "Ann Doe"}, {"Ann Doe", "Jane Doe", "doe, John"}},
        {1, FIELD_NAME, {"Bob", "ann Smith", "Ann Doe"}, {"Ann Doe", "ann Smith", "Bob"}},
        {2, FIELD_NAME, {"Zed", "", "Amy", ""}, {"", "", "Amy", "Zed"}},
        {8, FIELD_CITY_STATE_ZIP, {"Town, ST 9", "Town, ST 6", "Town, ST 12345", "Town, ST 10"},
         {"Town, ST 10", "Town, ST 12345", "Town, ST 6", "Town, ST 9"}},
        {7, FIELD_CITY_STATE_ZIP, {"Reno NV", "Austin, TX 73301", "Albany, NY 12207"},
         {"Reno NV", "Albany, NY 12207", "Austin, TX 73301"}},
        {13, FIELD_OTHER_PHONE, {"555-9", "555-1", ""}, {"", "555-1", "555-9"}},
        // Below 1 nothing is ever moved; above 13 every key is empty.
        {0, FIELD_NAME, {"b", "a"}, {"b", "a"}},
        {-1, FIELD_NAME, {"b", "a"}, {"b", "a"}},
        {14, FIELD_NAME, {"b", "a"}, {"b", "a"}},
        {9, FIELD_NAME, {"b", "a"}, {"b", "a"}},
    };
    for (const OrderCase& c : cases) {
        reset_all();
        sorting.sort_key = c.sort_key;
        make_book(c.field, c.before);
        sort_book();
        EXPECT_EQ(field_order(c.field), c.after) << "sort key " << c.sort_key;
    }
}

TEST(SortBook, MatchesThePassAndMoveOrderOnRandomBooks) {
    // Few distinct texts, so equal keys (and empty ones) are common.
    const std::vector<std::string> pool = {
        "",          "Jane Doe",  "jane doe",   "Doe, Jane",          "Ann Doe",          "doe, John",
        "Doe,Jane",  "  Bob",     "Bob ",       "A, B, C",            "Jane Doe, Jr.",    "Old Town, ST 12345",
        "Reno NV",   ",Zed",      "Town, ST 9", "Town, ST 10",        "555-0101",         "555-0102",
        "zed",       "ZED",       "a b c d",    "Albany, NY 12207",   "x",                "X",
        // Keys that agree far into their length, told apart only by their last letters.
        "Longest street name in town Ab", "Longest street name in town Aa", "longest street name in town ab",
        "Longest street name in town A",  "Longest street name in town, ST 99",
    };
    // A fixed seed keeps the random books the same on every run.
    std::mt19937 rng(20240301);
    for (int value = -1; value <= 14; ++value)
        for (int round = 0; round < 25; ++round) {
            reset_all();
            sorting.sort_key = value;
            // From 0 to 29 records, so empty and one-record books are covered too.
            const int n = static_cast<int>(rng() % 30);
            for (int i = 0; i < n; ++i) {
                AddressRecord& r = append_address(FIELD_NAME, pool[rng() % pool.size()]);
                for (int f = FIELD_DEPARTMENT; f < ADDRESS_FIELDS; ++f) set_field(r, f, pool[rng() % pool.size()]);
            }
            const int current = n ? static_cast<int>(rng() % n) : 0;
            book.current = n ? std::next(book.addresses.begin(), current) : book.addresses.end();
            const AddressRecord* current_record = n ? &*book.current : nullptr;

            const std::vector<const AddressRecord*> before = chain_order();
            std::vector<std::string> keys;
            for (const AddressRecord* r : before) keys.push_back(make_sort_key(*r));
            std::vector<const AddressRecord*> expected;
            // Values below 1 must leave the chain as it was; every other value must match the
            // reference order exactly.
            if (value >= 1)
                for (int i : pass_and_move_order(keys)) expected.push_back(before[i]);
            else
                expected = before;

            sort_book();
            ASSERT_EQ(chain_order(), expected) << "sort key " << value << ", round " << round;
            if (n) {
                // The same record, not just one with equal text, stays current after the sort.
                EXPECT_EQ(&*book.current, current_record);
            }
        }
}

TEST(SortBook, EqualKeysKeepTheirOrderAcrossKeys) {
    reset_all();
    // Three Does whose last-name keys are equal, ordered differently by city.
    const std::vector<std::pair<std::string, std::string>> people = {
        {"Jane Doe", "Cork"}, {"Ann Roe", "Bath"}, {"Jane Doe", "Avon"}, {"jane doe", "Bath"}};
    for (const auto& [name, city] : people) {
        AddressRecord& r = append_address(FIELD_NAME, name);
        set_field(r, FIELD_CITY_STATE_ZIP, city);
    }
    sorting.sort_key = 6;
    // After sorting by city line, the names read Jane Doe (Avon), Ann Roe, jane doe (both Bath),
    // Jane Doe (Cork).
    sort_book();
    EXPECT_EQ(field_order(FIELD_CITY_STATE_ZIP), (std::vector<std::string>{"Avon", "Bath", "Bath", "Cork"}));
    EXPECT_EQ(field_order(FIELD_NAME), (std::vector<std::string>{"Jane Doe", "Ann Roe", "jane doe", "Jane Doe"}));
    sorting.sort_key = 2;
    // The three Doe keys tie, so they keep their city order, and Roe moves behind them.
    sort_book();
    // The three Does keep the city order they had; Roe goes last.
    EXPECT_EQ(field_order(FIELD_CITY_STATE_ZIP), (std::vector<std::string>{"Avon", "Bath", "Cork", "Bath"}));
    sorting.sort_key = 6;
    sort_book();
    // Ann Roe and jane doe tie on "Bath", so they keep the name order of the previous sort.
    EXPECT_EQ(field_order(FIELD_NAME), (std::vector<std::string>{"Jane Doe", "jane doe", "Ann Roe", "Jane Doe"}));
}

TEST(SortBook, OrderedBookIsOnlyCheckedAndKeepsTypedKeys) {
    reset_all();
    make_book(FIELD_NAME, {"Ann Doe", "Jane Doe", "Bob Roe"});
    const auto before = chain_order();
    // A key queued before the sort must still be in the queue afterwards.
    enqueue_key(0x31, 'n', 0);
    sort_book();
    EXPECT_EQ(chain_order(), before);
    // The check reads no keys, so typing ahead survives an ordered book.
    EXPECT_EQ(input.queue.size(), 1u);
    EXPECT_TRUE(speaker.tones.empty());
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST(SortBook, SwitchedOffSortDrawsNothing) {
    reset_all();
    make_book(FIELD_NAME, {"b", "a"});
    // Key 0 returns before drawing anything, so the text at row 1, column 2 survives.
    sorting.sort_key = 0;
    put_text(2, 1, "untouched", ATTR_PLAIN);
    sort_book();
    EXPECT_EQ(row_text(1, 2, 10), "untouched");
}

// A big shuffled book whose sort meets `arrival` at the keyboard's third look.
struct BigSort {
    // Every record's address before the sort, so the tests can prove none was lost or duplicated.
    std::set<const AddressRecord*> records;
    const AddressRecord* current = nullptr;
    std::string label_seen, hint_seen;
};

BigSort sort_big_book_with(const std::vector<QueuedKey>& arrival, bool with_break) {
    reset_all();
    std::mt19937 rng(7);
    static const char* FIRST[] = {"Ann", "Bob", "Cy", "Dee", "Eve", "Flo", "Gus", "Hal"};
    static const char* LAST[] = {"Abbot", "Baker", "Cohen", "Diaz", "Evans", "Fox", "Gray", "Hunt", "Ito", "Jones"};
    for (int i = 0; i < 50000; ++i)
        append_address(FIELD_NAME, std::string(FIRST[rng() % 8]) + " " + LAST[rng() % 10] + std::to_string(rng() % 1000));
    book.current = std::next(book.addresses.begin(), 31337);
    BigSort result;
    result.current = &*book.current;
    for (const AddressRecord& r : book.addresses) result.records.insert(&r);
    int looks = 0;
    // The third poll records the row 1 label and the row 25 hint shown while sorting, then queues
    // the arrival keys and a break if asked.
    backend.poll_input = [&] {
        if (++looks != 3) return;
        result.label_seen = row_text(1, 4, 10);
        result.hint_seen = row_text(25, 26, 32);
        for (const QueuedKey& k : arrival) enqueue_key(k.scan, k.ascii, k.held);
        if (with_break) enqueue_break();
    };
    sort_book();
    // Removes the hook so that later tests never feed keys through it.
    backend.poll_input = [] {};
    return result;
}

TEST(SortBook, EscDuringALongSortKeepsEveryAddressOnce) {
    // Esc arrives at the third poll and stops the sort part way.
    const BigSort s = sort_big_book_with({QueuedKey{0x01, 27, 0}}, false);
    EXPECT_EQ(s.label_seen, "SORTING");
    EXPECT_EQ(s.hint_seen, "-Cancel");
    ASSERT_EQ(book.addresses.size(), 50000u);
    std::set<const AddressRecord*> after;
    for (const AddressRecord& r : book.addresses) EXPECT_TRUE(after.insert(&r).second) << "an address twice";
    EXPECT_EQ(after, s.records);
    EXPECT_EQ(&*book.current, s.current);
    // The chain is left between the old and the sorted order, yet it still holds each record
    // exactly once.
    EXPECT_FALSE(chain_in_key_order()) << "Esc did not stop the sort";
    EXPECT_TRUE(input.queue.empty());
    EXPECT_TRUE(speaker.tones.empty());
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST(SortBook, OtherKeysDuringASortAreRefusedAndItFinishes) {
    struct Arrival {
        std::vector<QueuedKey> keys;
        bool with_break;
    };
    // First 'a' followed by Esc, then a break with no keys. The refused key flushes the queue, so
    // the Esc is lost too and the sort runs to the end.
    const Arrival arrivals[] = {{{QueuedKey{0x1E, 'a', 0}, QueuedKey{0x01, 27, 0}}, false}, {{}, true}};
    for (const Arrival& a : arrivals) {
        const BigSort s = sort_big_book_with(a.keys, a.with_break);
        EXPECT_FALSE(speaker.tones.empty());
        EXPECT_TRUE(input.queue.empty()) << "the refusal flushes typed-ahead keys";
        EXPECT_EQ(book.addresses.size(), 50000u);
        EXPECT_TRUE(chain_in_key_order());
        EXPECT_EQ(&*book.current, s.current);
    }
}

TEST(SortBook, LeavingTheAddressFormSorts) {
    reset_all();
    make_book(FIELD_NAME, {"Amy Able"});
    // A new address goes before the current one; leaving the form puts it in its place.
    std::vector<Step> keys = {ch('n')};
    for (const Step& s : text("Zed Zulu")) keys.push_back(s);
    keys.push_back(key(KEY_UP));
    script(keys);
    EXPECT_FALSE(run_script([] { edit_screen(); }));
    EXPECT_EQ(field_order(FIELD_NAME), (std::vector<std::string>{"Amy Able", "Zed Zulu"}));
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "Zed Zulu");
}

// ---------------------------------------------------------------- the Sort menu

const char* const ITEM_TEXT[8] = {" First Name ", " Last Name  ", " City       ", " State      ",
                                  " Zip Code   ", " Home Phone ", " Work Phone ", " Exit       "};

// The row (4..11) drawn in the pair `attr` from column 28 to 39, or 0.
int row_in(uint8_t attr) {
    // Returns the first row from 4 to 11 whose columns 28 to 39 all carry attr, or 0 when none
    // does.
    for (int row = 4; row <= 11; ++row)
        if (attrs_are(row, 28, 39, attr)) return row;
    return 0;
}

bool run_sort_menu(std::initializer_list<Step> keys) {
    script(keys);
    return run_script([] { sort_menu(); });
}

TEST(SortMenu, LayoutAndActiveLook) {
    reset_all();
    EXPECT_FALSE(run_sort_menu({}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(row_text(4 + i, 28, 39), ITEM_TEXT[i]);
    EXPECT_EQ(row_in(0x20), 5) << "last name, the start-up key, is selected";
    // Rows 4 and 6 to 10 draw columns 28 and 29 in 0x02, then the rest in 0x07. Exit, on row 11,
    // differs only at column 30, the 'x' that the x key matches.
    for (int row : {4, 6, 7, 8, 9, 10}) {
        EXPECT_TRUE(attrs_are(row, 28, 29, 0x02)) << row;
        EXPECT_TRUE(attrs_are(row, 30, 39, 0x07)) << row;
    }
    EXPECT_TRUE(attrs_are(11, 28, 29, 0x07));
    EXPECT_EQ(attr_at(30, 11), 0x02);
    EXPECT_TRUE(attrs_are(11, 31, 39, 0x07));
    // Double frame hung from the Sort item of the bar.
    EXPECT_EQ(row_text(2, 27, 32), "│Sort│");
    EXPECT_EQ(row_text(3, 26, 41), "╔╧════╧════════╗");
    EXPECT_EQ(row_text(12, 26, 41), "╚══════════════╝");
    EXPECT_EQ(row_text(7, 26, 26), "║");
    EXPECT_EQ(attr_at(27, 2), 0x06);
    EXPECT_EQ(attr_at(28, 2), 0x07) << "no menu-bar item is highlighted";
    EXPECT_EQ(row_text(3, 1, 2), "──") << "the list title is single-lined while the menu is open";
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST(SortMenu, FirstSelectionFollowsTheSortKey) {
    // Each key value selects its item's row. Values with no item, such as 0, 3 and 13, select Exit
    // on row 11.
    static constexpr std::pair<int, int> CASES[] = {{1, 4}, {2, 5}, {6, 6}, {7, 7}, {8, 8},
                                                    {11, 9}, {12, 10}, {13, 11}, {0, 11}, {3, 11}};
    for (const auto& [value, row] : CASES) {
        reset_all();
        sorting.sort_key = value;
        EXPECT_FALSE(run_sort_menu({}));
        EXPECT_EQ(row_in(0x20), row) << "sort key " << value;
    }
}

TEST(SortMenu, MovingTheSelectionWraps) {
    struct MoveCase {
        std::vector<Step> keys;
        int row;
    };
    // Home then Up wraps round to Exit, End then Down wraps round to the top row, and two Downs
    // from Last Name reach row 7. Moving never sounds a tone.
    const MoveCase cases[] = {
        {{key(KEY_HOME), key(KEY_UP)}, 11},
        {{key(KEY_END), key(KEY_DOWN)}, 4},
        {{key(KEY_DOWN), key(KEY_DOWN)}, 7},
        {{key(KEY_END)}, 11},
        {{key(KEY_ESC)}, 5},
    };
    for (const MoveCase& c : cases) {
        reset_all();
        script(c.keys);
        EXPECT_FALSE(run_script([] { sort_menu(); }));
        EXPECT_EQ(row_in(0x20), c.row);
        EXPECT_TRUE(speaker.tones.empty());
    }
}

TEST(SortMenu, ChoosingAKeySortsAndReturnsThroughTheBrowser) {
    struct ChoiceCase {
        Step key;
        int sort_key;
        std::vector<std::string> order;
    };
    // Work phones follow the first names; last names run the other way.
    const std::vector<std::pair<std::string, std::string>> people = {
        {"Zoe Able", "555-0103"}, {"Amy Zeta", "555-0101"}, {"Bob Moss", "555-0102"}};
    // 'f' and 'F' choose first name (key 1), 'l' last name (key 2), and 'w' work phone (key 12).
    const ChoiceCase cases[] = {
        {ch('f'), 1, {"Amy Zeta", "Bob Moss", "Zoe Able"}},
        {ch('F'), 1, {"Amy Zeta", "Bob Moss", "Zoe Able"}},
        {ch('l'), 2, {"Zoe Able", "Bob Moss", "Amy Zeta"}},  // the key in force sorts again
        {ch('w'), 12, {"Amy Zeta", "Bob Moss", "Zoe Able"}},
    };
    for (const ChoiceCase& c : cases) {
        reset_all();
        for (const auto& [name, phone] : people) set_field(append_address(FIELD_NAME, name), FIELD_WORK_PHONE, phone);
        book.current = book.addresses.begin();
        reset_page(0);
        const AddressRecord* current = &*book.current;
        std::vector<uint8_t> snapshot;  // the menu as it looked while the sort ran
        // Copies the column-28 attribute of rows 4 to 11 the first time row 1 shows SORTING, so
        // the drawing made during the sort can be checked afterwards.
        backend.poll_input = [&] {
            if (snapshot.empty() && row_text(1, 4, 10) == "SORTING")
                for (int r = 4; r <= 11; ++r) snapshot.push_back(attr_at(28, r));
        };
        EXPECT_FALSE(run_sort_menu({c.key}));
        EXPECT_EQ(sorting.sort_key, c.sort_key);
        EXPECT_EQ(field_order(FIELD_NAME), c.order);
        EXPECT_EQ(&*book.current, current);
        // Committed look: the chosen item in yellow, the hot letters plain.
        const int chosen = c.sort_key == 1 ? 0 : c.sort_key == 2 ? 1 : 6;
        ASSERT_EQ(snapshot.size(), 8u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(snapshot[i], i == chosen ? 0x0E : 0x07) << "item " << i + 1;
        // The browser has the keyboard: the page is drawn, the list title double again.
        EXPECT_EQ(row_text(3, 1, 2), "══");
        // The browser draws its current-address marker at column 1 of row 4.
        EXPECT_EQ(char_at(1, 4), 0x10);
    }
}

TEST(SortMenu, EnterCommitsTheSelectionAndEscInTheBrowserHighlightsSort) {
    reset_all();
    make_book(FIELD_NAME, {"Bob", "Amy"});
    // Up moves from Last Name to First Name, and Enter sorts by key 1. Esc then leaves the
    // browser, which marks Sort on the bar with 0x20.
    EXPECT_TRUE(run_sort_menu({key(KEY_UP), key(KEY_ENTER), key(KEY_ESC)}));
    EXPECT_EQ(sorting.sort_key, 1);
    EXPECT_EQ(field_order(FIELD_NAME), (std::vector<std::string>{"Amy", "Bob"}));
    EXPECT_EQ(row_text(2, 27, 32), " Sort ");
    EXPECT_TRUE(attrs_are(2, 27, 32, 0x20));
}

TEST(SortMenu, ExitLeavesWithoutSorting) {
    // Both cases of the letter x, and End followed by Enter, leave through Exit.
    const std::vector<std::vector<Step>> ways = {{ch('x')}, {ch('X')}, {key(KEY_END), key(KEY_ENTER)}};
    for (const auto& way : ways) {
        reset_all();
        sorting.sort_key = 1;
        make_book(FIELD_NAME, {"Bob", "Amy"});
        script(way);
        EXPECT_FALSE(run_script([] { sort_menu(); }));
        EXPECT_EQ(sorting.sort_key, 1);
        EXPECT_EQ(field_order(FIELD_NAME), (std::vector<std::string>{"Bob", "Amy"}));
        EXPECT_NE(row_text(4).find("Bob"), std::string::npos) << "the page, not the menu, is on screen";
        // Row 11 no longer shows the Exit item, so the menu has been taken down.
        EXPECT_NE(row_text(11, 28, 39), ITEM_TEXT[7]);
    }
}

TEST(SortMenu, EmptyBookGoesStraightBackToTheBar) {
    reset_all();
    // In an empty book 'c' still stores key 6, then control goes straight back to the bar, with
    // the list title double-lined.
    EXPECT_TRUE(run_sort_menu({ch('c')}));
    EXPECT_EQ(sorting.sort_key, 6);
    EXPECT_TRUE(attrs_are(2, 27, 32, 0x20));
    EXPECT_EQ(row_text(3, 1, 2), "══");
    EXPECT_EQ(row_text(25, 26, 32), "-Menu  ");
}

TEST(SortMenu, UnknownKeysAreRefused) {
    reset_all();
    EXPECT_FALSE(run_sort_menu({ch('q'), key(KEY_LEFT)}));
    // The two refused keys give four tones between them, and the selection stays on Last Name.
    EXPECT_EQ(speaker.tones.size(), 4u);
    EXPECT_EQ(row_in(0x20), 5);
}

TEST(SortMenu, NoMemoryForTheMenu) {
    reset_all();
    // With no memory for the menu, only the message is drawn, with column 42 of row 1 in 0x84.
    heap.fail = true;
    EXPECT_FALSE(run_sort_menu({}));
    EXPECT_EQ(row_text(1, 2, 53), "Insufficient memory; unable to sort. . .press a key.");
    EXPECT_EQ(attr_at(42, 1), 0x84);
    reset_all();
    heap.fail = true;
    // 'l' here only dismisses the message: row 1 is blank again, Sort is marked on the bar, and no
    // menu item was ever drawn.
    EXPECT_TRUE(run_sort_menu({ch('l')}));
    EXPECT_EQ(row_text(1, 1, 61), std::string(61, ' '));
    EXPECT_TRUE(attrs_are(2, 27, 32, 0x20));
    EXPECT_NE(row_text(4, 28, 39), ITEM_TEXT[0]);
}

}  // namespace
