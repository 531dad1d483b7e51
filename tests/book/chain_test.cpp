/*
 * Exercises the address chain and the storage behind each record: inserting and deleting addresses
 * and note lines, stepping through the active list, space normalising, and how field texts and
 * note lines share one block per record. The fixture calls reset_all() before every test, and the
 * tests then work on the global book, page and lists state. Results are read back through
 * field_text, NoteLines and screen rows. insert_address puts each new record before the current
 * one and makes it current, so books built with make_names come out in reverse order of the names
 * given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.h"
#include "screens/book/browser.h"
#include "screens/edit/edit.h"
#include "screens/files/files.h"
#include "model/book_file.h"
#include "support/harness.h"

namespace {

// Resets every global before each test, so records, lists and heap failures from one test never
// reach the next.
class Chain : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
};

// Makes silent addresses with the given names, each before the previous one.
void make_names(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        // An ASSERT in a void helper returns from the helper only, and the calling test then
        // records the failure.
        ASSERT_TRUE(insert_address());
        // The record just inserted is current, so the name goes onto it. For {"b", "c"} after "a",
        // the chain becomes c b a.
        set_field(*book.current, FIELD_NAME, n);
    }
}

std::vector<std::string> names_in_order() {
    std::vector<std::string> out;
    for (const AddressRecord& r : book.addresses) out.emplace_back(field_text(r, FIELD_NAME));
    return out;
}

std::vector<std::string> notes_of(const AddressRecord& r) {
    std::vector<std::string> out;
    // Copies each line out of the views NoteLines yields, so the result stays valid after later
    // changes move the record's block.
    for (std::string_view n : NoteLines(r)) out.emplace_back(n);
    return out;
}

TEST_F(Chain, InsertingGoesBeforeTheCurrentAddress) {
    ASSERT_TRUE(insert_address());
    // The first insert into an empty book makes the only record both the first one and the current
    // one.
    EXPECT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(book.current, book.addresses.begin());
    set_field(*book.current, FIELD_NAME, "a");
    make_names({"b", "c"});
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "c");
    // Moving current to the last record ("a") makes the next insert land between b and a.
    book.current = std::prev(book.addresses.end());
    make_names({"d"});
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"c", "b", "d", "a"}));
    EXPECT_EQ(page.top, book.current) << "the page starts at the new address";
}

// The chain starts as c b a with b current. Deleting b moves to the next record, a. Deleting a,
// the last record, falls back to the previous one, c. Deleting c empties the book.
TEST_F(Chain, DeletingMovesToTheNextElseThePrevious) {
    make_names({"a", "b", "c"});  // c b a
    book.current = std::next(book.addresses.begin());
    delete_current_address();
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "a");
    delete_current_address();
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "c");
    delete_current_address();
    EXPECT_FALSE(has_current_address());
    EXPECT_TRUE(book.addresses.empty());
    // With no current address the delete does nothing and leaves the book empty.
    delete_current_address();  // nothing to do
    EXPECT_TRUE(book.addresses.empty());
}

TEST_F(Chain, MemoryShortageKeepsTheBookAsItWas) {
    make_names({"a"});
    const AddressRef a = book.current;
    // Every allocation now fails. The scripted 'x' is the key that dismisses the memory message.
    heap.fail = true;
    script({ch('x')});
    bool result = true;
    EXPECT_TRUE(run_script([&] { result = new_address(TAG_NEW); }));
    EXPECT_FALSE(result);
    EXPECT_EQ(book.addresses.size(), 1u);
    EXPECT_EQ(book.current, a);
    // After the key, columns 1 to 61 of row 1 carry attribute 0x00 again.
    EXPECT_TRUE(attrs_are(1, 1, 61, 0x00)) << "message cleared after its key";

    // A pause instead of a key leaves the message on screen, where the next check reads it.
    script({pause(10)});
    run_script([&] { new_note_line(0); });
    EXPECT_EQ(row_text(1, 2, 60), "Insufficient memory; unable to make a note. . .press a key.");
    // A failed note insert leaves the record without lines and with no current line.
    EXPECT_TRUE(note_count(*a) == 0);
    EXPECT_EQ(a->current_note, NO_NOTE);
}

TEST_F(Chain, NoteLinesFollowTheirCursor) {
    make_names({"a"});
    AddressRecord& r = *book.current;
    for (const char* t : {"one", "two", "three"}) {
        // With argument 0 each new line goes after the current one and becomes current, so the
        // three lines end up in typing order.
        ASSERT_TRUE(insert_note_line(0));
        set_note_text(r, r.current_note, t);
    }
    EXPECT_EQ(notes_of(r), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(note_text(r, r.current_note), "three");
    r.current_note = 1;
    // With argument 1 the new line goes before the current one: at index 1, ahead of "two".
    ASSERT_TRUE(insert_note_line(1));
    set_note_text(r, r.current_note, "before two");
    EXPECT_EQ(notes_of(r), (std::vector<std::string>{"one", "before two", "two", "three"}));
    // Deleting "before two" leaves the line that followed it, "two", as the current line.
    delete_current_note(r);
    EXPECT_EQ(note_text(r, r.current_note), "two");
    r.current_note = note_count(r) - 1;
    // Deleting the last line ("three") moves the current line back to the one before it.
    delete_current_note(r);
    EXPECT_EQ(note_text(r, r.current_note), "two");
    delete_current_note(r);
    delete_current_note(r);
    EXPECT_TRUE(note_count(r) == 0);
    EXPECT_EQ(r.current_note, NO_NOTE);
    // A delete when no lines remain must do nothing.
    delete_current_note(r);
}

TEST_F(Chain, StepsFollowTheActiveList) {
    // Each name is inserted before the previous one, so the chain reads a b c d e, with a current.
    make_names({"e", "d", "c", "b", "a"});  // a b c d e, a current
    for (AddressRecord& r : book.addresses)
        if (field_text(r, FIELD_NAME) == "b" || field_text(r, FIELD_NAME) == "d") r.list_bits = 2;
    lists.slots[2].name = "Work";
    lists.active = 2;
    // From a, the steps skip every record that lacks list_bits 2: they reach b, then d, and fail
    // at the end without moving.
    EXPECT_TRUE(step_next_in_list());
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "b");
    EXPECT_TRUE(step_next_in_list());
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "d");
    EXPECT_FALSE(step_next_in_list());
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "d");
    EXPECT_TRUE(step_prev_in_list());
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "b");
    EXPECT_FALSE(step_prev_in_list());
    // With no record in list 1, both directions fail and b stays current.
    lists.active = 1;  // a list nobody belongs to
    EXPECT_FALSE(step_next_in_list());
    EXPECT_FALSE(step_prev_in_list());
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "b");
    lists.active = 0;
    // Active list 0 takes in every record, so stepping back from b reaches a.
    EXPECT_TRUE(step_prev_in_list());
    EXPECT_EQ(field_text(*book.current, FIELD_NAME), "a");
}

TEST_F(Chain, NormalizeSpaces) {
    struct Case {
        const char *in, *out;
    };
    // Runs of spaces shrink to one, leading spaces go, and one trailing space stays: "  Jane   Doe
    // " becomes "Jane Doe ". A text of spaces only becomes empty.
    const Case cases[] = {{"  Jane   Doe  ", "Jane Doe "}, {"   ", ""}, {"a  b", "a b"}, {"", ""}, {"x", "x"}};
    for (const Case& c : cases) EXPECT_EQ(normalize_spaces(c.in), c.out) << '"' << c.in << '"';
}

// The texts share one block, so every change must leave the other ten intact,
// whatever their neighbours' lengths do.
TEST_F(Chain, FieldTextsKeepTheirNeighbours) {
    // A record that stands alone, outside the book, so only its own block is involved.
    AddressRecord r;
    std::array<std::string, ADDRESS_FIELDS> model{};
    const auto expect_model = [&](const char* when) {
        for (int f = 0; f < ADDRESS_FIELDS; ++f) EXPECT_EQ(field_text(r, f), model[static_cast<size_t>(f)]) << when << ": field " << f;
    };
    struct Change {
        int field;
        const char* text;
    };
    // The changes grow and shrink the first field, the last field and fields in between, and end
    // with every text empty.
    const Change changes[] = {
        {FIELD_SPARE_B, "last"},  {FIELD_NAME, "Jane Doe"}, {FIELD_CITY_STATE_ZIP, "Springfield, IL 62701"},
        {FIELD_NAME, "J"},        {FIELD_SPARE_B, ""},      {FIELD_HOME_PHONE, "555-0100"},
        {FIELD_NAME, ""},         {FIELD_CITY_STATE_ZIP, ""}, {FIELD_HOME_PHONE, ""},
    };
    for (const Change& c : changes) {
        set_field(r, c.field, c.text);
        model[static_cast<size_t>(c.field)] = c.text;
        expect_model(c.text);
    }
    // Once every text is empty the record must give up its block.
    EXPECT_FALSE(r.block) << "a record without text holds no block";

    // One text taken from the record itself, and one past what a length byte can count.
    set_field(r, FIELD_STREET, "1 Main Street");
    // The source view points into the very block that set_field rewrites, so the copy must survive
    // the block changing under it.
    set_field(r, FIELD_EMAIL, field_text(r, FIELD_STREET).substr(2));
    const std::string long_text(300, 'x');
    set_field(r, FIELD_SPARE_A, long_text);
    model[FIELD_STREET] = "1 Main Street";
    model[FIELD_EMAIL] = "Main Street";
    // Texts longer than 255 bytes are cut to 255, the most a length byte counts.
    model[FIELD_SPARE_A] = long_text.substr(0, 255);
    expect_model("aliased and long");

    std::array<std::string_view, ADDRESS_FIELDS> all{};
    for (int f = 0; f < ADDRESS_FIELDS; ++f) {
        // Field f gets f copies of letter 'a'+f, so field 0 is empty and every field has a
        // different length.
        model[static_cast<size_t>(f)] = std::string(static_cast<size_t>(f), static_cast<char>('a' + f));
        all[static_cast<size_t>(f)] = model[static_cast<size_t>(f)];
    }
    set_all_fields(r, all);
    expect_model("all at once");
    // An empty span empties every field, which frees the block.
    set_all_fields(r, {});
    EXPECT_FALSE(r.block);
    EXPECT_EQ(field_text(r, FIELD_SPARE_B), "");
}

// The note lines follow the texts in the same block: a change to either leaves the
// other as it was, and a record read from a file (texts, then lines added to the
// same block) keeps both while the next record is made behind it.
TEST_F(Chain, TextsAndNoteLinesShareTheirBlock) {
    AddressRecord r, next;
    // Only four initialisers are given; the remaining fields are empty views.
    const std::array<std::string_view, ADDRESS_FIELDS> texts{"Jane Doe", "", "Suite 4", "1 Main St"};
    const std::vector<std::string_view> read_lines{"first", "", "third"};
    set_all_fields(r, texts);
    set_all_notes(r, read_lines);
    // next is built right after r, the way a file reader makes its records, so r's block must not
    // be disturbed by it.
    set_all_fields(next, texts);
    set_all_notes(next, {});

    std::array<std::string, ADDRESS_FIELDS> fields;
    std::copy(texts.begin(), texts.end(), fields.begin());
    std::vector<std::string> lines(read_lines.begin(), read_lines.end());
    const auto expect_both = [&](const char* when) {
        for (int f = 0; f < ADDRESS_FIELDS; ++f) EXPECT_EQ(field_text(r, f), fields[static_cast<size_t>(f)]) << when << ": field " << f;
        EXPECT_EQ(notes_of(r), lines) << when;
    };
    expect_both("as read");
    EXPECT_EQ(field_text(next, FIELD_STREET), "1 Main St");
    EXPECT_EQ(note_count(next), 0);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // Each step changes r and updates the mirror in the same expression, so expect_both compares
    // against the new state.
    const Step steps[] = {
        {"a longer name", [&] { set_field(r, FIELD_NAME, fields[FIELD_NAME] = "Jane Q. Doe-Smith"); }},
        {"a line changed", [&] { set_note_text(r, 1, lines[1] = "second"); }},
        {"the last text", [&] { set_field(r, FIELD_SPARE_B, fields[FIELD_SPARE_B] = "spare"); }},
        {"a line removed", [&] {
             // Removes the first line, "first".
             r.current_note = 0;
             delete_current_note(r);
             lines.erase(lines.begin());
         }},
        {"every text emptied", [&] {
             set_all_fields(r, {});
             fields = {};
         }},
        {"lines replaced", [&] {
             const std::vector<std::string_view> two{"x", "y"};
             set_all_notes(r, two);
             lines = {"x", "y"};
         }},
        {"texts again", [&] { set_field(r, FIELD_EMAIL, fields[FIELD_EMAIL] = "jd@example.com"); }},
        {"no lines", [&] {
             set_all_notes(r, {});
             lines.clear();
         }},
    };
    for (const Step& s : steps) {
        s.change();
        expect_both(s.what);
    }
    set_all_fields(r, {});
    // After the last step r holds no lines, so emptying the texts as well must free the block.
    EXPECT_FALSE(r.block) << "neither texts nor lines: no block";
}

TEST_F(Chain, NewAddressJoinsTheActiveList) {
    lists.slots[2].name = "Work";
    lists.active = 2;
    script({pause(1)});
    // new_address with a named active list must give the new record that list's mask.
    run_script([] { new_address(TAG_NEW); });
    EXPECT_EQ(book.current->list_bits, lists.slots[2].mask);
    // Row 18 shows the NEW tag for the address just made.
    EXPECT_EQ(row_text(18, 36, 46), "   \"NEW\"   ");
}

}  // namespace
